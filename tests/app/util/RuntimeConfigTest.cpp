// The runtime configuration: options, environment, seeds and defaults, the
// window-session values, graphics presets and window size, folder creation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <tuple>

#include "app/util/Folders.h"
#include "app/util/RuntimeConfig.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::ScopedEnv;

namespace {

// The variables cleared before each test, so that settings in the shell that runs the tests cannot
// change the expected defaults.
const char* const kEnvNames[] = {
    "VELLOC_PROJECT_ROOT",      "VELLOC_ASSETS_DIR",       "VELLOC_RUNTIME_DIR",    "VELLOC_LOGS_DIR",
    "VELLOC_VIDEO_FILE",        "VELLOC_OBJ_FILE",         "VELLOC_OBJ_FILTER_FILE", "VELLOC_MENU_JSON_FILE",
    "VELLOC_DEMO_IMAGE_FILE",   "VELLOC_RUNTIME_IMAGE_FILE", "VELLOC_FONT_FILE",    "VELLOC_WINDOW_STATE_FILE",
    "VELLOC_INFO_LOG_FILE",     "VELLOC_WINDOW_SESSION",   "VELLOC_WINDOWS",        "VELLOC_GFX_PRESET",
    "VELLOC_WINDOW_SIZE",
};

// A fresh layout under a temporary folder: T/cwd is the current folder,
// T/root the seeded project root with its assets, T/data the seeded runtime
// folder, T/home the home folder.
class RuntimeConfigTest : public testing::Test {
protected:
    // The configuration is shared by the whole process, so each test starts from a known state:
    // variables cleared, HOME and the current folder inside the temporary folder, folder creation
    // off, seeds set. The values are filled later, by Init or by the first getter.
    void SetUp() override {
        for (const char* name : kEnvNames) env_.push_back(std::make_unique<ScopedEnv>(name, nullptr));
        // Links in the temporary path are resolved first, because the tests compare paths as text
        // and the current folder is reported in resolved form.
        t_ = fs::weakly_canonical(tmp_.Path());
        fs::create_directories(t_ / "cwd");
        fs::create_directories(t_ / "root" / "assets");
        fs::create_directories(t_ / "home");
        oldCwd_ = fs::current_path();
        fs::current_path(t_ / "cwd");
        env_.push_back(std::make_unique<ScopedEnv>("HOME", (t_ / "home").c_str()));
        SetCreateRuntimeDirs(false);
        Seed();
    }
    // The current folder is restored before the temporary one goes away with the fixture. Emptying
    // the seeds keeps paths into the removed folder from reaching the next test.
    void TearDown() override {
        fs::current_path(oldCwd_);
        SeedRuntimePaths("", "", "");
        SetCreateRuntimeDirs(false);
        env_.clear();
    }
    void Seed() { SeedRuntimePaths(T("{T}/root"), T("{T}/root/assets"), T("{T}/data")); }
    // Replaces "{T}" with the temporary folder.
    std::string T(std::string text) const {
        // The search starts again from the beginning after each replacement, which ends because
        // the inserted path does not itself contain "{T}".
        for (size_t p; (p = text.find("{T}")) != std::string::npos;) text.replace(p, 3, t_.string());
        return text;
    }
    // Builds a command line with the program name first, so Init({}) passes a count of 1. The
    // pointers refer to the strings in args, which outlive the call.
    void Init(const std::vector<std::string>& args) {
        std::vector<const char*> argv{"/opt/quenmar/QuenmarLinux"};
        for (const std::string& a : args) argv.push_back(a.c_str());
        InitRuntimeConfig(static_cast<int>(argv.size()), argv.data());
    }
    void SetEnv(const char* name, const std::string& value) {
        env_.push_back(std::make_unique<ScopedEnv>(name, value.c_str()));
    }

    // Declared first and so destroyed last: the saved variables are put back before the folder is
    // removed.
    testsupport::TempDir tmp_;
    fs::path t_, oldCwd_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

using Getter = std::string (*)();

// One row: the command line and variables to fill from, then the getter to ask. The expected text
// may contain "{T}", which is replaced when the row runs.
struct PathCase {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    Getter getter;
    const char* expected;
};

// An option that has a value wins over the environment, the environment over the seed and the seed
// over the built-in default. An empty value counts as not given at each step, so "--font=" falls
// through to the variable. When an option is repeated, the later one wins, in whichever form it is
// written.
TEST_F(RuntimeConfigTest, OptionEnvironmentSeedDefaultPrecedence) {
    // An option takes the next argument as its value even if that looks like an option: "--font
    // --info-log /x/log.txt" sets the font to "--info-log", and the info log keeps its default.
    // Derived paths follow their base: changing the assets folder to /b moves the font to
    // /b/JetBrainsMono-Medium.ttf, while a new project root moves image.png but leaves the seeded
    // assets folder alone.
    const PathCase cases[] = {
        {"font default", {}, {}, RuntimeConfig::FontFile, "{T}/root/assets/JetBrainsMono-Medium.ttf"},
        {"font env", {}, {{"VELLOC_FONT_FILE", "/x/env.ttf"}}, RuntimeConfig::FontFile, "/x/env.ttf"},
        {"font env empty", {}, {{"VELLOC_FONT_FILE", ""}}, RuntimeConfig::FontFile,
         "{T}/root/assets/JetBrainsMono-Medium.ttf"},
        {"font separate", {"--font", "/x/o.ttf"}, {{"VELLOC_FONT_FILE", "/x/env.ttf"}}, RuntimeConfig::FontFile,
         "/x/o.ttf"},
        {"font joined", {"--font=/x/o.ttf"}, {{"VELLOC_FONT_FILE", "/x/env.ttf"}}, RuntimeConfig::FontFile,
         "/x/o.ttf"},
        {"font last", {"--font"}, {{"VELLOC_FONT_FILE", "/x/env.ttf"}}, RuntimeConfig::FontFile, "/x/env.ttf"},
        {"font joined empty", {"--font="}, {{"VELLOC_FONT_FILE", "/x/env.ttf"}}, RuntimeConfig::FontFile,
         "/x/env.ttf"},
        {"font twice", {"--font", "/x/a.ttf", "--font=/x/b.ttf"}, {}, RuntimeConfig::FontFile, "/x/b.ttf"},
        {"font twice joined first", {"--font=/x/a.ttf", "--font", "/x/b.ttf"}, {}, RuntimeConfig::FontFile,
         "/x/b.ttf"},
        {"font relative", {"--font", "./fonts/../my.ttf"}, {}, RuntimeConfig::FontFile, "{T}/cwd/my.ttf"},
        // Nothing of it exists: only normalised, still relative.
        {"font relative unresolved", {"--font", "fonts/../my.ttf"}, {}, RuntimeConfig::FontFile, "my.ttf"},
        {"value looks like option", {"--font", "--info-log", "/x/log.txt"}, {}, RuntimeConfig::FontFile,
         "--info-log"},
        {"value looks like option 2", {"--font", "--info-log", "/x/log.txt"}, {}, RuntimeConfig::InfoLogFile,
         "{T}/data/logs/infolog.txt"},
        {"one dash ignored", {"-font", "/x/o.ttf"}, {}, RuntimeConfig::FontFile,
         "{T}/root/assets/JetBrainsMono-Medium.ttf"},
        {"capital ignored", {"--Font", "/x/o.ttf", "--FONT=/x/p.ttf"}, {}, RuntimeConfig::FontFile,
         "{T}/root/assets/JetBrainsMono-Medium.ttf"},
        {"root option over seed", {"--project-root", "/p/root"}, {}, RuntimeConfig::ProjectRoot, "/p/root"},
        {"root option keeps assets seed", {"--project-root", "/p/root"}, {}, RuntimeConfig::AssetsDir,
         "{T}/root/assets"},
        {"root option moves runtime image", {"--project-root=/p/root"}, {}, RuntimeConfig::RuntimeImageFile,
         "/p/root/image.png"},
        {"root env", {}, {{"VELLOC_PROJECT_ROOT", "/p/env"}}, RuntimeConfig::ProjectRoot, "/p/env"},
        {"root seed", {}, {}, RuntimeConfig::ProjectRoot, "{T}/root"},
        {"assets option", {"--assets-dir", "/a"}, {{"VELLOC_ASSETS_DIR", "/b"}}, RuntimeConfig::AssetsDir, "/a"},
        {"assets env over seed", {}, {{"VELLOC_ASSETS_DIR", "/b"}}, RuntimeConfig::AssetsDir, "/b"},
        {"assets env drives font", {}, {{"VELLOC_ASSETS_DIR", "/b"}}, RuntimeConfig::FontFile,
         "/b/JetBrainsMono-Medium.ttf"},
        {"runtime option", {"--runtime-dir=/r"}, {}, RuntimeConfig::WindowStateFile, "/r/state/window-state.json"},
        {"runtime seed", {}, {}, RuntimeConfig::RuntimeDir, "{T}/data"},
        {"runtime drives projects", {}, {}, RuntimeConfig::ProjectsDir, "{T}/data/projects"},
        {"logs option", {"--logs-dir", "/l"}, {}, RuntimeConfig::InfoLogFile, "/l/infolog.txt"},
        {"logs env", {}, {{"VELLOC_LOGS_DIR", "/l2"}}, RuntimeConfig::LogsDir, "/l2"},
        {"info log option", {"--info-log", "/i/log.txt"}, {}, RuntimeConfig::InfoLogFile, "/i/log.txt"},
        {"window state env", {}, {{"VELLOC_WINDOW_STATE_FILE", "/w.json"}}, RuntimeConfig::WindowStateFile,
         "/w.json"},
        {"app config", {}, {}, RuntimeConfig::AppConfigFile, "{T}/data/state/app-config.json"},
        {"demo image", {"--demo-image=/d.jpg"}, {}, RuntimeConfig::DemoImageFile, "/d.jpg"},
        {"demo image default", {}, {}, RuntimeConfig::DemoImageFile, "{T}/root/assets/window2_image_button.jpg"},
        {"runtime image env", {}, {{"VELLOC_RUNTIME_IMAGE_FILE", "/r.png"}}, RuntimeConfig::RuntimeImageFile,
         "/r.png"},
        {"video inert", {"--video", "/v.mp4"}, {}, RuntimeConfig::VideoFile, "/v.mp4"},
        {"video default", {}, {}, RuntimeConfig::VideoFile, "{T}/home/Videos/velloc-demo.mp4"},
        {"obj inert", {"--obj=/o.obj"}, {}, RuntimeConfig::ObjFile, "/o.obj"},
        {"obj filter inert", {"--obj-filter", "/f.txt"}, {}, RuntimeConfig::ObjFilterFile, "/f.txt"},
        {"obj filter default", {}, {}, RuntimeConfig::ObjFilterFile, "{T}/root/assets/blender-282.filter.txt"},
        {"menu json env", {}, {{"VELLOC_MENU_JSON_FILE", "/m.json"}}, RuntimeConfig::MenuJsonFile, "/m.json"},
        {"menu json default", {}, {}, RuntimeConfig::MenuJsonFile, "{T}/root/assets/menu_window2.json"},
        {"windows inert", {"--windows", "a,b"}, {}, RuntimeConfig::WindowsOption, "a,b"},
        {"windows env", {}, {{"VELLOC_WINDOWS", "c"}}, RuntimeConfig::WindowsOption, "c"},
        {"data with home", {}, {}, RuntimeConfig::DataDir, "{T}/home/.local/share/velloc"},
        {"map archives", {}, {}, RuntimeConfig::SpringMapArchivesDir, "{T}/home/.local/share/velloc/spring-maps/archives"},
        {"cache", {}, {}, RuntimeConfig::CacheDir, "{T}/data/cache"},
        {"audio envelope", {}, {}, RuntimeConfig::AudioEnvelopeDir, "{T}/data/cache/audio-envelope"},
        {"video thumbnails", {}, {}, RuntimeConfig::VideoThumbnailsDir, "{T}/data/cache/video-thumbnails"},
        {"recordings", {}, {}, RuntimeConfig::RecordingsDir, "{T}/data/recordings"},
        {"pictures", {}, {}, RuntimeConfig::PicturesDir, "{T}/home/Pictures"},
        {"unknown arguments ignored", {"plain", "--nope", "x", "--font-size=3"}, {}, RuntimeConfig::FontFile,
         "{T}/root/assets/JetBrainsMono-Medium.ttf"},
    };
    for (const PathCase& c : cases) {
        // Belongs to one row: the variables are set before Init reads them and are put back before
        // the next row.
        std::vector<std::unique_ptr<ScopedEnv>> env;
        for (const auto& [name, value] : c.env) env.push_back(std::make_unique<ScopedEnv>(name.c_str(), value.c_str()));
        Init(c.args);
        EXPECT_EQ(c.getter(), T(c.expected)) << c.what;
    }
}

// An empty HOME counts the same as an unset one. The data folder then moves below the runtime
// folder, which gives "data/data", the video becomes a bare file name, and the pictures folder
// keeps the literal text "$HOME".
TEST_F(RuntimeConfigTest, WithoutHome) {
    // The cast gives both list elements the type const char*; a bare nullptr has a type of its own
    // and the list would not compile.
    for (const char* home : {"", static_cast<const char*>(nullptr)}) {
        ScopedEnv noHome("HOME", home);
        Init({});
        EXPECT_EQ(RuntimeConfig::DataDir(), T("{T}/data/data"));
        EXPECT_EQ(RuntimeConfig::VideoFile(), "velloc-demo.mp4");
        EXPECT_EQ(RuntimeConfig::PicturesDir(), "$HOME/Pictures");
    }
}

// With the seeds emptied, the root is searched for from the current folder upwards: a marker one
// level up makes that level the root, and without a marker the current folder is used. The assets
// and runtime folders then hang below the root that was found.
TEST_F(RuntimeConfigTest, ProjectRootSearchWithoutSeed) {
    SeedRuntimePaths("", "", "");
    struct {
        const char* marker;  // where "CMakeLists.txt" is made, relative to T
        const char* root;
    } cases[] = {{nullptr, "{T}/cwd"}, {"cwd/CMakeLists.txt", "{T}/cwd"}, {"CMakeLists.txt", "{T}"}};
    for (const auto& c : cases) {
        // A new folder for each row, so that the marker of one row cannot be found by the next.
        testsupport::TempDir scratch;
        fs::path t = fs::weakly_canonical(scratch.Path());
        fs::create_directories(t / "cwd");
        if (c.marker) fs::create_directories(t / c.marker);  // a folder marks as well as a file
        fs::current_path(t / "cwd");
        Init({});
        std::string root = c.root;
        // Cuts off the three characters of "{T}" by hand, because T() would insert the fixture's
        // folder and not this row's.
        root.replace(0, 3, t.string());
        EXPECT_EQ(RuntimeConfig::ProjectRoot(), root);
        EXPECT_EQ(RuntimeConfig::AssetsDir(), root + "/assets");
        EXPECT_EQ(RuntimeConfig::RuntimeDir(), root + "/runtime");
        // Leaves the row's folder before it is removed at the end of the loop body.
        fs::current_path(t_ / "cwd");
    }
}

// The option takes several values, up to the next argument that starts with two dashes. A single
// dash does not end the list, so "-x" is a value, and empty values are dropped. The joined form
// adds one value each time, and the session is the first entry of the list. With no value left,
// the variable is used, then "all".
TEST_F(RuntimeConfigTest, WindowSession) {
    struct {
        std::vector<std::string> args;
        const char* env;
        std::vector<std::string> list;
        const char* session;
    } cases[] = {
        {{}, nullptr, {"all"}, "all"},
        {{}, "work", {"work"}, "work"},
        {{"--window-session", "one", "two", "--info-log", "/i.txt"}, nullptr, {"one", "two"}, "one"},
        {{"--window-session", "", "one", "-x", "--"}, nullptr, {"one", "-x"}, "one"},
        {{"--window-session=a", "--window-session=b"}, nullptr, {"a", "b"}, "a"},
        {{"--window-session="}, "env", {"env"}, "env"},
        {{"--window-session"}, nullptr, {"all"}, "all"},
    };
    for (const auto& c : cases) {
        // Stays null when the row sets no variable, which leaves it cleared as SetUp did.
        std::unique_ptr<ScopedEnv> env;
        if (c.env) env = std::make_unique<ScopedEnv>("VELLOC_WINDOW_SESSION", c.env);
        Init(c.args);
        EXPECT_EQ(RuntimeConfig::WindowList(), c.list) << testing::PrintToString(c.args);
        EXPECT_EQ(RuntimeConfig::WindowSession(), c.session) << testing::PrintToString(c.args);
    }
    // The option that ended the list must still be read as an option with its own value.
    Init({"--window-session", "one", "two", "--info-log", "/i.txt"});
    EXPECT_EQ(RuntimeConfig::InfoLogFile(), "/i.txt");
}

// A valid window size wins over the preset, and the preset getter then returns the size text just
// as it was written, leading space included. An invalid size such as 319x720 is ignored and the
// preset counts again. "4K" is another name for 2160p, case does not matter, and an unknown preset
// such as 720p gives 1440p.
TEST_F(RuntimeConfigTest, GraphicsPresetAndWindowSize) {
    struct {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        const char* preset;
        int w, h;
    } cases[] = {
        {{}, {}, "1440p", 2560, 1440},
        {{"--gfxpreset", "4K"}, {}, "2160p", 3840, 2160},
        {{"--gfxpreset=2160P"}, {}, "2160p", 3840, 2160},
        {{"--gfxpreset", "720p"}, {}, "1440p", 2560, 1440},
        {{"--gfxpreset", "1080p"}, {}, "1080p", 1920, 1080},
        {{}, {{"VELLOC_GFX_PRESET", "1080P"}}, "1080p", 1920, 1080},
        {{"--gfxpreset", "1080p", "--window-size", "1280x720"}, {}, "1280x720", 1280, 720},
        {{"--gfxpreset", "1080p", "--window-size=319x720"}, {}, "1080p", 1920, 1080},
        {{"--window-size= 800X600"}, {}, " 800X600", 800, 600},
        {{}, {{"VELLOC_WINDOW_SIZE", "1024,768"}}, "1024,768", 1024, 768},
        {{"--window-size", "1024x768"}, {{"VELLOC_WINDOW_SIZE", "800x600"}}, "1024x768", 1024, 768},
    };
    for (const auto& c : cases) {
        std::vector<std::unique_ptr<ScopedEnv>> env;
        for (const auto& [name, value] : c.env) env.push_back(std::make_unique<ScopedEnv>(name.c_str(), value.c_str()));
        Init(c.args);
        // Zero is no valid size, so a getter that left these untouched would fail the checks
        // below.
        int w = 0, h = 0;
        EXPECT_TRUE(RuntimeConfig::GetWindowSize(w, h));
        EXPECT_EQ(RuntimeConfig::GfxPreset(), c.preset) << testing::PrintToString(c.args);
        EXPECT_EQ(w, c.w) << testing::PrintToString(c.args);
        EXPECT_EQ(h, c.h) << testing::PrintToString(c.args);
    }
}

// A space or a plus sign may come before a number, the separator is x, X or a comma, and text
// after the second number is ignored: "800x600x2" gives 800 by 600. The smallest size is 320 by
// 240. A number too large for an int is refused, not wrapped or clamped, while 2147483647 itself
// still passes.
TEST_F(RuntimeConfigTest, ParseWindowSize) {
    struct {
        const char* text;
        bool ok;
        int w, h;
    } cases[] = {
        {"800x600", true, 800, 600},     {"800X600", true, 800, 600},   {"800,600", true, 800, 600},
        {" 800x 600", true, 800, 600},   {"+800x600px", true, 800, 600}, {"800x600x2", true, 800, 600},
        {"320x240", true, 320, 240},     {"319x240", false, 0, 0},      {"320x239", false, 0, 0},
        {"800", false, 0, 0},            {"x600", false, 0, 0},         {"800x", false, 0, 0},
        {"-800x600", false, 0, 0},       {"99999999999x600", false, 0, 0}, {"", false, 0, 0},
        {"2147483647x2147483647", true, 2147483647, 2147483647},
    };
    for (const auto& c : cases) {
        // Fills again for each row, so that a size accepted in one row is not taken for the
        // unchanged size in the next.
        Init({});
        // The size before the call. A refused text must leave both numbers as they were, even when
        // just one of them is bad, as in "319x240".
        int w0 = 0, h0 = 0;
        RuntimeConfig::GetWindowSize(w0, h0);
        EXPECT_EQ(ParseWindowSize(c.text), c.ok) << c.text;
        int w = 0, h = 0;
        RuntimeConfig::GetWindowSize(w, h);
        EXPECT_EQ(w, c.ok ? c.w : w0) << c.text;
        EXPECT_EQ(h, c.ok ? c.h : h0) << c.text;
    }
}

// A size set from code wins over the option, the preset and the variable, which are all given here
// with other values.
TEST_F(RuntimeConfigTest, ProgramEntrySequenceFixesTheStartSize) {
    ScopedEnv size("VELLOC_WINDOW_SIZE", "1024x768");
    Init({"--gfxpreset", "4k", "--window-size=800x600"});
    SetWindowSize(1600, 900);
    int w = 0, h = 0;
    EXPECT_TRUE(RuntimeConfig::GetWindowSize(w, h));
    EXPECT_EQ(w, 1600);
    EXPECT_EQ(h, 900);
    // The preset text is now built from the two numbers, no longer from the command line.
    EXPECT_EQ(RuntimeConfig::GfxPreset(), "1600x900");
    // One pixel below the smallest width: the call changes nothing, although the height would do.
    // The next call shows that the limit itself is accepted.
    SetWindowSize(319, 900);
    EXPECT_EQ(RuntimeConfig::GfxPreset(), "1600x900");
    SetWindowSize(320, 240);
    EXPECT_EQ(RuntimeConfig::GfxPreset(), "320x240");
}

TEST_F(RuntimeConfigTest, SettersAndRefilling) {
    Init({"--font", "/x/f.ttf"});
    // An empty path brings back the default; it does not leave the video without a path.
    RuntimeConfig::SetVideoFile("");
    EXPECT_EQ(RuntimeConfig::VideoFile(), T("{T}/home/Videos/velloc-demo.mp4"));
    // Setters resolve relative paths as options do: the leading "." exists, so the result is
    // anchored in the current folder and "clips/.." drops out although there is no such folder.
    RuntimeConfig::SetVideoFile("./clips/../a.mp4");
    EXPECT_EQ(RuntimeConfig::VideoFile(), T("{T}/cwd/a.mp4"));
    RuntimeConfig::SetPicturesDir("/pics");
    EXPECT_EQ(RuntimeConfig::PicturesDir(), "/pics");
    // A new seed forces a refill without the command line.
    SeedRuntimePaths(T("{T}/root"), "", "");
    // The font from the earlier command line is forgotten, and so is the video path given to the
    // setter. The runtime folder had an empty seed and therefore falls back to "runtime" below the
    // root.
    EXPECT_EQ(RuntimeConfig::FontFile(), T("{T}/root/assets/JetBrainsMono-Medium.ttf"));
    EXPECT_EQ(RuntimeConfig::RuntimeDir(), T("{T}/root/runtime"));
    EXPECT_EQ(RuntimeConfig::VideoFile(), T("{T}/home/Videos/velloc-demo.mp4"));
}

// Runs the filling three times: with the switch off, off again with an old map cache in place, and
// then on.
TEST_F(RuntimeConfigTest, FolderCreationFollowsTheSwitch) {
    Init({});
    // These are made whatever the switch says; the folders in the second list need it on.
    const char* always[] = {"data/projects", "data/state", "data/logs"};
    const char* full[] = {"data/cache/audio-envelope", "data/cache/video-thumbnails", "data/temp", "data/snapshots",
                          "data/screenshots", "data/recordings", "home/.local/share/velloc/spring-maps/archives"};
    for (const char* d : always) EXPECT_TRUE(fs::is_directory(t_ / d)) << d;
    for (const char* d : full) EXPECT_FALSE(fs::exists(t_ / d)) << d;
    EXPECT_FALSE(fs::exists(t_ / "home/.local")) << "nothing else is made with the switch off";

    // The old map cache stays while the switch is off ...
    testsupport::WriteFile(t_ / "data/cache/spring-map-archives/Map_v1/maps/a.smf", "smf");
    // The cache folder exists now, made by the test itself, so this second filling shows that the
    // move depends on the switch and not on whether there is something to move.
    Init({});
    EXPECT_TRUE(fs::exists(t_ / "data/cache/spring-map-archives/Map_v1/maps/a.smf"));

    // ... and moves on the next filling with the switch on (from a getter).
    SetCreateRuntimeDirs(true);
    // Setting the switch marks the values as stale, and the next getter fills them again. Even one
    // that asks for the project root therefore creates the folders and moves the map cache.
    EXPECT_EQ(RuntimeConfig::ProjectRoot(), T("{T}/root"));
    for (const char* d : always) EXPECT_TRUE(fs::is_directory(t_ / d)) << d;
    for (const char* d : full) EXPECT_TRUE(fs::is_directory(t_ / d)) << d;
    EXPECT_EQ(testsupport::ReadFile(t_ / "home/.local/share/velloc/spring-maps/archives/Map_v1/maps/a.smf"), "smf");
    EXPECT_FALSE(fs::exists(t_ / "data/cache/spring-map-archives"));
    // Just the map cache was taken out; the folder around it still holds the other caches.
    EXPECT_TRUE(fs::is_directory(t_ / "data/cache"));
}

// SetUp left the switch off, so the folders for files named on the command line are made
// regardless of it. Missing levels in between are made too: neither "ws" nor "il" exists
// beforehand.
TEST_F(RuntimeConfigTest, CustomFilesGetTheirFolders) {
    Init({"--window-state", T("{T}/ws/deep/w.json"), "--info-log=" + T("{T}/il/deep/log.txt")});
    EXPECT_TRUE(fs::is_directory(t_ / "ws/deep"));
    EXPECT_TRUE(fs::is_directory(t_ / "il/deep"));
}

// The logs folder holds what was said in a session: only its owner may
// enter it. The program's own folder is made so when new and made so when
// found open; a folder the user named is made private only when it is new.
TEST_F(RuntimeConfigTest, TheLogsFolderIsPrivate) {
    // Returns the permission bits including the special ones, or 0 for a missing folder, which
    // matches none of the expected modes. As lstat does not follow links, a link in the folder's
    // place would show its own mode.
    const auto mode = [&](const char* dir) {
        struct stat st {};
        return ::lstat((t_ / dir).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    };
    // A fixed umask makes the ordinary case predictable: a folder made with 0777 comes out as
    // 0755. The 0700 of the logs folder must therefore have been asked for.
    const mode_t oldMask = ::umask(022);
    // The privacy of the logs folder must not depend on the switch, so both settings run through
    // the same steps.
    for (const bool create : {false, true}) {
        SCOPED_TRACE(create ? "folders made" : "folders not made");
        SetCreateRuntimeDirs(create);
        // Removes what an earlier filling made, so that the next one has to create the logs folder
        // anew.
        fs::remove_all(t_ / "data");
        Init({});
        EXPECT_EQ(mode("data/logs"), 0700u);
        EXPECT_EQ(mode("data"), 0755u) << "only the logs folder";
        // Found open (as an older start left it): closed.
        fs::permissions(t_ / "data/logs", fs::perms(0755));
        Init({});
        EXPECT_EQ(mode("data/logs"), 0700u);
    }
    SetCreateRuntimeDirs(false);
    // Named by the user: a new one private, an existing one as it is.
    fs::create_directories(t_ / "shared");
    fs::permissions(t_ / "shared", fs::perms(0755));
    // The folder around a named info log follows the same rule as a named logs folder. "shared"
    // exists with 0755 and keeps it in both of its rows, while "mine/logs" and "own" are new and
    // become 0700.
    for (const auto& [args, dir, expected] :
         std::vector<std::tuple<std::vector<std::string>, const char*, mode_t>>{
             {{"--logs-dir", T("{T}/mine/logs")}, "mine/logs", 0700},
             {{"--logs-dir", T("{T}/shared")}, "shared", 0755},
             {{"--info-log", T("{T}/shared/log.txt")}, "shared", 0755},
             {{"--info-log", T("{T}/own/log.txt")}, "own", 0700},
         }) {
        Init(args);
        EXPECT_EQ(mode(dir), expected) << dir;
    }
    ::umask(oldMask);
}

// Eight threads ask at once while the values still have to be filled. Whichever thread does the
// filling, the others must wait for its finished result: an empty or older path in any slot means
// that a thread read too early.
TEST_F(RuntimeConfigTest, ReadersOnManyThreadsSeeOneFilling) {
    // Set before the threads start, because changing the environment while other threads read it
    // is a data race. The value also differs from the default, which shows that the filling took
    // place after this line.
    ScopedEnv font("VELLOC_FONT_FILE", "/x/threads.ttf");
    SetCreateRuntimeDirs(false);  // the next getter fills again
    std::vector<std::thread> threads;
    // Sized in advance, so each thread writes to an element of its own and needs no lock; growing
    // the vectors inside the threads would move the elements.
    std::vector<std::string> fonts(8), archives(8);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            fonts[i] = RuntimeConfig::FontFile();
            archives[i] = RuntimeConfig::SpringMapArchivesDir();
            // The threads write different values to one shared setting. Which one stays last is
            // open, so the test checks the value only after setting it once more from a single
            // thread.
            SetWindowsEngineMode(i % 2 == 0);
            (void)IsWindowsEngineMode();
        });
    }
    // The results may be read only after the joins, which make the writes of the threads visible
    // here.
    for (auto& t : threads) t.join();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(fonts[i], "/x/threads.ttf");
        EXPECT_EQ(archives[i], T("{T}/home/.local/share/velloc/spring-maps/archives"));
    }
    SetWindowsEngineMode(false);
    EXPECT_FALSE(IsWindowsEngineMode());
}

}  // namespace
