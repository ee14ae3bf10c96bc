// The core's log and rates, and the application's ini file and keys.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#include <sstream>

#include "app/QuenmarApp.h"
#include "app/util/Folders.h"
#include "app/util/RuntimeConfig.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "render/Rend.h"
#include "render/Velloc.h"
#include "tests/app/core/CoreFixture.h"

namespace {

using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

// The log's lines, each checked for its "[%16.9f] " prefix and stripped of it.
std::vector<std::string> Messages(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const bool prefixed = line.size() >= 19 && line[0] == '[' && line[17] == ']' && line[18] == ' ' &&
                              line[7] == '.' && line.find_first_not_of(" 0123456789", 1) == 7 &&
                              line.find_first_not_of("0123456789", 8) == 17;
        out.push_back(prefixed ? line.substr(19) : "unprefixed: " + line);
    }
    return out;
}

TEST(CoreLog, LinesCarryTheTimePrefixAndReachTheFileAtOnce) {
    CoreFixture f;
    f.core().Log("hello %d\n", 7);
    // Line-buffered: the line is in the file without a flush or close.
    const auto lines = Messages(f.InfoLogText());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Info log opened: " + (f.dir() / "runtime" / "logs" / "infolog.txt").string());
    EXPECT_EQ(lines[1], "Core.Core()");
    EXPECT_EQ(lines[2], "hello 7");
    // The engine started later must not inherit the log.
    ASSERT_NE(f.core().infoLog, nullptr);
    EXPECT_TRUE(fcntl(fileno(f.core().infoLog), F_GETFD) & FD_CLOEXEC);
}

// The destructor's own line reaches the file. After a failed start the
// destructor also deletes the services; their last lines (the renderer's)
// still carry the time like every other line.
TEST(CoreLog, DestructorLinesReachTheFileAndKeepTheTime) {
    TempDir dir;
    SetCreateRuntimeDirs(false);
    SeedRuntimePaths(dir.Path().string(), (dir / "assets").string(), (dir / "runtime").string());
    InitRuntimeConfig(0, nullptr);
    g_Core = new Core();
    g_Core->rend = new Rend();
    testing::internal::CaptureStdout();
    delete g_Core;
    g_Core = nullptr;
    EXPECT_EQ(Messages(testing::internal::GetCapturedStdout()),
              (std::vector<std::string>{"Core.~Core()", "Rend.~Rend()"}));
    const auto lines = Messages(ReadFile(dir / "runtime" / "logs" / "infolog.txt"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Core.~Core()");
}

// Each start keeps the run before's log beside the new one (the run a user
// wants to report), and a log that passes its roll-over size moves to the
// old file and starts anew, so a flood of lines never fills the disk.
TEST(CoreLog, PreviousRunIsKeptAndTheLogRollsOver) {
    TempDir dir;
    SetCreateRuntimeDirs(false);
    SeedRuntimePaths(dir.Path().string(), (dir / "assets").string(), (dir / "runtime").string());
    InitRuntimeConfig(0, nullptr);
    const std::filesystem::path logs = dir / "runtime" / "logs";
    const auto has = [](const std::vector<std::string>& lines, const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    };
    { Core first; first.Log("first run\n"); }
    EXPECT_FALSE(std::filesystem::exists(logs / "infolog.previous.txt"));
    {
        Core second;
        EXPECT_TRUE(has(Messages(ReadFile(logs / "infolog.previous.txt")), "first run"));
        const auto now = Messages(ReadFile(logs / "infolog.txt"));
        EXPECT_FALSE(has(now, "first run"));
        EXPECT_TRUE(has(now, "Previous run's info log kept: " + (logs / "infolog.previous.txt").string()));

        second.infoLogRollBytes = 4096;
        const std::string filler(60, 'x');
        for (int i = 0; i < 300; ++i) second.Log("line %d %s\n", i, filler.c_str());
        const auto current = Messages(ReadFile(logs / "infolog.txt"));
        const auto old = Messages(ReadFile(logs / "infolog.old.txt"));
        ASSERT_FALSE(current.empty());
        ASSERT_FALSE(old.empty());
        EXPECT_EQ(current.front(), "Info log rolled over at 4096 bytes; the lines before are in " +
                                       (logs / "infolog.old.txt").string());
        EXPECT_EQ(current.back(), "line 299 " + filler);
        // Each file holds at most the roll-over size and one more line.
        for (const char* name : {"infolog.txt", "infolog.old.txt"})
            EXPECT_LT(std::filesystem::file_size(logs / name), 4096u + 200u) << name;
        // No line is lost between the two.
        const std::string last = old.back();
        ASSERT_EQ(last.rfind("line ", 0), 0u) << last;
        const int n = std::stoi(last.substr(5));
        EXPECT_EQ(current[1], "line " + std::to_string(n + 1) + " " + filler);
    }
    // The lines of the roll-overs before the last are gone, none left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(logs), std::filesystem::directory_iterator()), 3);
    { Core third; }
    EXPECT_TRUE(has(Messages(ReadFile(logs / "infolog.previous.txt")), "line 299 " + std::string(60, 'x')));
}

// Standard output (a desktop session's journal) takes a flood of lines only
// up to its rate: the rest are counted, the info log keeps every one, and
// once the rate allows again the count comes first, then the next line.
TEST(CoreLog, StandardOutputIsBoundedWhileTheInfoLogKeepsEveryLine) {
    CoreFixture f;
    Core& core = f.core();
    const std::string filler(200, 'y');
    constexpr int kLines = 20000;  // 4 MB: four times the burst
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kLines; ++i) core.Log("flood %d %s\n", i, filler.c_str());
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A minute later the rate allows lines again.
    core.stdoutCap.last -= 60;
    core.Log("after the flood\n");
    const std::string out = testing::internal::GetCapturedStdout();
    const auto shown = Messages(out);

    // A burst, what the rate added while the flood was logged, and the last lines.
    EXPECT_LT(out.size(), StdoutCap::kBurstBytes + StdoutCap::kBytesPerSecond * (took + 1) + 1024) << took << " s";
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.back(), "after the flood");
    // Flood lines in their order, and notices of the lines not shown before
    // them: together every line of the flood.
    const std::string tail = " lines not shown on standard output; the info log has them";
    std::size_t floodShown = 0, held = 0;
    int last = -1;
    for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
        const std::string& line = shown[i];
        if (line.rfind("flood ", 0) == 0) {
            const int n = std::stoi(line.substr(6));
            EXPECT_GT(n, last) << line;
            last = n;
            ++floodShown;
            continue;
        }
        if (line.rfind("(WW) ", 0) != 0) continue;
        ASSERT_GT(line.size(), tail.size() + 5) << line;
        ASSERT_EQ(line.substr(line.size() - tail.size()), tail) << line;
        held += std::stoull(line.substr(5));
    }
    EXPECT_EQ(shown[shown.size() - 2].rfind("(WW) ", 0), 0u) << "the count comes before the next line";
    EXPECT_EQ(floodShown + held, static_cast<std::size_t>(kLines));
    EXPECT_LT(floodShown, static_cast<std::size_t>(kLines) / 2);

    std::size_t logged = 0;
    for (const std::string& line : Messages(f.InfoLogText())) logged += line.rfind("flood ", 0) == 0;
    EXPECT_EQ(logged, static_cast<std::size_t>(kLines));
}

// The bucket: a burst passes, then lines at the refill rate; a line costs its
// bytes and a fixed part; time going back changes nothing.
TEST(CoreLog, StdoutCapTakesABurstThenTheRate) {
    StdoutCap cap;
    const std::size_t line = 1024 - static_cast<std::size_t>(StdoutCap::kLineCost);
    int passed = 0;
    while (cap.Admit(0, line)) ++passed;
    EXPECT_EQ(passed, static_cast<int>(StdoutCap::kBurstBytes / 1024));
    EXPECT_FALSE(cap.Admit(-5, line));
    // One second refills kBytesPerSecond: that many 1 KiB lines pass.
    passed = 0;
    while (cap.Admit(1, line)) ++passed;
    EXPECT_EQ(passed, static_cast<int>(StdoutCap::kBytesPerSecond / 1024));
    // A long pause refills no more than the burst.
    passed = 0;
    while (cap.Admit(1e6, line)) ++passed;
    EXPECT_EQ(passed, static_cast<int>(StdoutCap::kBurstBytes / 1024));
}

// Whatever stands in the info log's place that is not a regular file (a
// link, to a file or to nothing, or a pipe without a reader) is moved aside
// untouched and a new log made: the file a link names is never truncated or
// written, nor made when missing, and a pipe does not stall the start.
TEST(CoreLog, ALinkOrPipeInTheLogsPlaceIsSetAsideAndANewLogMade) {
    enum Kind { LinkToFile, LinkToNothing, Pipe };
    for (const Kind kind : {LinkToFile, LinkToNothing, Pipe}) {
        SCOPED_TRACE(kind);
        TempDir dir;
        SetCreateRuntimeDirs(false);
        SeedRuntimePaths(dir.Path().string(), (dir / "assets").string(), (dir / "runtime").string());
        InitRuntimeConfig(0, nullptr);
        const std::filesystem::path logs = dir / "runtime" / "logs";
        const std::filesystem::path log = logs / "infolog.txt", aside = logs / "infolog.txt.bad";
        const std::filesystem::path target = dir / "precious.txt";
        if (kind == LinkToFile) WriteFile(target, "keep me\n");
        if (kind == Pipe)
            ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
        else
            std::filesystem::create_symlink(target, log);
        {
            Core core;
            core.Log("after the start\n");
            ASSERT_NE(core.infoLog, nullptr);
            EXPECT_TRUE(core.logToFile);
        }
        struct stat st {};
        ASSERT_EQ(lstat(log.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        const auto lines = Messages(ReadFile(log));
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], "Info log opened: " + log.string());
        EXPECT_EQ(lines[1], "(WW) Info log " + log.string() +
                                " was not a regular file (a link or the like); moved it to " + aside.string());
        EXPECT_NE(std::find(lines.begin(), lines.end(), "after the start"), lines.end());
        // The link or pipe itself, moved aside; the file a link names as it was.
        ASSERT_EQ(lstat(aside.c_str(), &st), 0);
        EXPECT_EQ(kind == Pipe ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode), true);
        if (kind == LinkToFile) {
            EXPECT_EQ(ReadFile(target), "keep me\n");
        } else if (kind == LinkToNothing) {
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target)));
        }
        EXPECT_FALSE(std::filesystem::exists(logs / "infolog.previous.txt"));
    }
}

TEST(CoreLog, MissingInfoLogFolderLeavesStandardOutputOnly) {
    TempDir dir;
    WriteFile(dir / "runtime", "a file where the folder should be");
    SetCreateRuntimeDirs(false);
    SeedRuntimePaths(dir.Path().string(), (dir / "assets").string(), (dir / "runtime").string());
    InitRuntimeConfig(0, nullptr);
    Core core;
    EXPECT_FALSE(core.logToFile);
    EXPECT_EQ(core.infoLog, nullptr);
    core.Log("still fine\n");
}

TEST(CoreRates, ClampedToOneThroughThousand) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        float in, out;
    } rows[] = {{0, 1}, {-3, 1}, {0.5f, 1}, {1, 1}, {75, 75}, {999.5f, 999.5f}, {1000, 1000}, {5000, 1000},
                {inf, 1000}, {-inf, 1}, {nan, 75}};
    CoreFixture f;
    for (const Row& r : rows) {
        f.core().Rate = r.in;
        f.core().CaptureRate = r.in;
        f.core().ClampRates();
        EXPECT_EQ(f.core().Rate, r.out) << r.in;
        EXPECT_EQ(f.core().CaptureRate, r.out) << r.in;
    }
}

struct IniRow {
    const char* name;
    const char* text;  // null: no file
    int width, height;
    float rate;
};

void PrintTo(const IniRow& row, std::ostream* os) { *os << row.name; }

class IniRead : public ::testing::TestWithParam<IniRow> {};

TEST_P(IniRead, ValuesAreClampedAndBadLinesIgnored) {
    const IniRow& row = GetParam();
    TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", dir.Path().c_str());
    if (row.text) WriteFile(ConfigIniPath(), row.text);
    QuenmarApp app(AppContext{}, false);
    EXPECT_TRUE(app.LoadConfig());
    EXPECT_EQ(app.WindowWidth(), row.width);
    EXPECT_EQ(app.WindowHeight(), row.height);
    EXPECT_EQ(app.Rate(), row.rate);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IniRead,
    ::testing::Values(
        IniRow{"NoFile", nullptr, 1600, 900, 120},
        IniRow{"AsWritten", "[Quenmar]\nwindow_width=1280\nwindow_height=720\nrate=60.5\n", 1280, 720, 60.5f},
        IniRow{"NoSectionLine", "window_width=1280\nwindow_height=720\nrate=60\n", 1280, 720, 60},
        IniRow{"OtherSection", "[Other]\nwindow_width=800\n", 800, 900, 120},
        IniRow{"Blanks", "  window_width \t=  1024  \n\twindow_height= 700\r\nrate =\t30 \n", 1024, 700, 30},
        IniRow{"CapitalsIgnored", "Window_Width=1024\nRATE=30\nwindow_Height=700\n", 1600, 900, 120},
        IniRow{"LowerBounds", "window_width=100\nwindow_height=0\nrate=0\n", 320, 240, 1},
        IniRow{"UpperBounds", "window_width=99999\nwindow_height=20000\nrate=5000\n", 16384, 16384, 1000},
        IniRow{"NegativeValues", "window_width=-5\nwindow_height=-1\nrate=-2\n", 320, 240, 1},
        IniRow{"OutOfIntRange", "window_width=99999999999\nwindow_height=-99999999999\n", 1600, 900, 120},
        IniRow{"TrailingLetters", "window_width=1300px\nwindow_height=+700x\nrate=59.9fps\n", 1300, 700, 59.9f},
        IniRow{"NotANumber", "window_width=wide\nwindow_height=\nrate=abc\n", 1600, 900, 120},
        IniRow{"NonFiniteRates", "rate=nan\nrate=inf\nrate=-infinity\nrate=NAN(0x1)\n", 1600, 900, 120},
        IniRow{"RateOverflow", "rate=1e999\n", 1600, 900, 120},
        IniRow{"CommentsAndJunk", "# window_width=1000\n; rate=5\nwindow_width\n=800\n\n", 1600, 900, 120},
        IniRow{"LaterLineWins", "rate=30\nrate=40\nwindow_width=900\nwindow_width=1000\n", 1000, 900, 40},
        IniRow{"FirstEqualsSplits", "rate=50=60\n", 1600, 900, 50}),
    [](const auto& info) { return std::string(info.param.name); });

// What stands in the ini file's place: only a regular file is read, and
// only its first MiB, without waiting on a pipe or reading a device.
TEST(IniRead, OnlyARegularFileAndOnlyItsFirstMiB) {
    TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", dir.Path().c_str());
    const std::filesystem::path ini = ConfigIniPath();
    std::filesystem::create_directories(ini.parent_path());
    auto load = [](int width, float rate, const char* what) {
        QuenmarApp app(AppContext{}, false);
        EXPECT_TRUE(app.LoadConfig()) << what;
        EXPECT_EQ(app.WindowWidth(), width) << what;
        EXPECT_EQ(app.Rate(), rate) << what;
    };
    ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0);
    load(1600, 120, "a pipe without a writer");
    std::filesystem::remove(ini);
    std::filesystem::create_symlink("/dev/zero", ini);
    load(1600, 120, "a link to /dev/zero");
    std::filesystem::remove(ini);
    std::filesystem::create_directory(ini);
    load(1600, 120, "a folder");
    std::filesystem::remove(ini);

    // Settings at the start count; the line cut by the cap ("rate=3" of
    // "rate=30") and all after it do not.
    const std::size_t cap = QuenmarApp::kMaxIniBytes;
    std::string text = "[Quenmar]\nrate=90\n";
    while (text.size() < cap - 7) text += "# filler line\n";
    text.resize(cap - 7, '#');
    text += "\nrate=30\nwindow_width=1000\n";
    for (int i = 0; i < 4096; ++i) text += "window_width=800\n";
    WriteFile(ini, text);
    load(1600, 90, "a file longer than the cap");
    // A link to a regular file is read through.
    std::filesystem::rename(ini, dir / "elsewhere.ini");
    WriteFile(dir / "elsewhere.ini", "rate=45\n");
    std::filesystem::create_symlink(dir / "elsewhere.ini", ini);
    load(1600, 45, "a link to a regular file");
}

TEST(IniRead, WindowSizeLimitedToTheUsableArea) {
    struct Row {
        int width, height;
        bool known;
        SDL_Rect usable;
        int outWidth, outHeight;
    } rows[] = {
        {16384, 16384, true, {0, 0, 1600, 900}, 1600, 900},
        {1280, 720, true, {0, 0, 1600, 900}, 1280, 720},
        {1700, 800, true, {0, 24, 1920, 1056}, 1700, 800},
        {4000, 4000, true, {0, 24, 1920, 1056}, 1920, 1056},
        {16384, 16384, false, {}, 16384, 16384},
        {16384, 16384, true, {0, 0, 0, 0}, 16384, 16384},
        {800, 600, true, {0, 0, 200, 100}, 320, 240},
    };
    for (const Row& r : rows) {
        TempDir dir;
        ScopedEnv config("XDG_CONFIG_HOME", dir.Path().c_str());
        WriteFile(ConfigIniPath(),
                  "window_width=" + std::to_string(r.width) + "\nwindow_height=" + std::to_string(r.height) + "\n");
        QuenmarApp app(AppContext{}, false);
        app.LoadConfig();
        app.LimitWindowSize(r.known ? &r.usable : nullptr);
        EXPECT_EQ(app.WindowWidth(), r.outWidth) << r.width << "x" << r.height;
        EXPECT_EQ(app.WindowHeight(), r.outHeight) << r.width << "x" << r.height;
    }
}

TEST(IniWrite, FourLinesWithTheCoreRateAndNeverANonFiniteOne) {
    struct Row {
        float coreRate;
        const char* expected;
    } rows[] = {{120, "rate=120\n"},
                {60.5f, "rate=60.5\n"},
                {1000, "rate=1000\n"},
                {std::numeric_limits<float>::quiet_NaN(), "rate=120\n"},
                {std::numeric_limits<float>::infinity(), "rate=120\n"}};
    CoreFixture f;
    TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "deeper").c_str());
    QuenmarApp app(AppContext{}, false);
    for (const Row& r : rows) {
        f.core().Rate = r.coreRate;
        ASSERT_TRUE(app.SaveConfig());
        EXPECT_EQ(ReadFile(ConfigIniPath()),
                  std::string("[Quenmar]\nwindow_width=1600\nwindow_height=900\n") + r.expected);
    }
}

TEST(IniWrite, UnwritableFileReportsFalse) {
    TempDir dir;
    WriteFile(dir / "config", "a file where the folder should be");
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
    QuenmarApp app(AppContext{}, false);
    EXPECT_FALSE(app.SaveConfig());
}

// Names in the ini file's folder other than the ini file itself.
std::vector<std::string> OthersBeside(const std::filesystem::path& ini) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(ini.parent_path()))
        if (e.path() != ini) out.push_back(e.path().filename().string());
    return out;
}

// The ini file is replaced as a whole, never rewritten in place: a reader
// of the old file (here a second link to it) keeps the old text, and a
// write that fails (the file size limit standing in for a full disk) leaves
// the old file as it was, with no temporary file beside it.
TEST(IniWrite, ReplacesTheFileAtomically) {
    TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", dir.Path().c_str());
    const std::filesystem::path ini = ConfigIniPath();
    const std::string old = "[Quenmar]\nwindow_width=1280\nwindow_height=720\nrate=60\n";
    WriteFile(ini, old);
    ASSERT_EQ(link(ini.c_str(), (dir / "old-inode").c_str()), 0);
    QuenmarApp app(AppContext{}, false);
    ASSERT_TRUE(app.SaveConfig());
    EXPECT_EQ(ReadFile(ini), "[Quenmar]\nwindow_width=1600\nwindow_height=900\nrate=120\n");
    EXPECT_EQ(ReadFile(dir / "old-inode"), old);
    EXPECT_TRUE(OthersBeside(ini).empty());

    WriteFile(ini, old);
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 16;
    const auto previous = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved16 = app.SaveConfig();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_FALSE(saved16);
    EXPECT_EQ(ReadFile(ini), old);
    EXPECT_TRUE(OthersBeside(ini).empty());
}

TEST(IniWrite, WhatStandsInTheFilesPlace) {
    TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", dir.Path().c_str());
    const std::filesystem::path ini = ConfigIniPath();
    const std::string written = "[Quenmar]\nwindow_width=1600\nwindow_height=900\nrate=120\n";
    std::filesystem::create_directories(ini.parent_path());
    QuenmarApp app(AppContext{}, false);

    // A link to a regular file stays a link; the file it names is replaced.
    WriteFile(dir / "kept/elsewhere.ini", "rate=30\n");
    std::filesystem::create_symlink(dir / "kept/elsewhere.ini", ini);
    EXPECT_TRUE(app.SaveConfig());
    EXPECT_TRUE(std::filesystem::is_symlink(ini));
    EXPECT_EQ(ReadFile(dir / "kept/elsewhere.ini"), written);
    std::filesystem::remove(ini);

    // A link to a device and a pipe are replaced by the file.
    std::filesystem::create_symlink("/dev/zero", ini);
    EXPECT_TRUE(app.SaveConfig());
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(ini)));
    EXPECT_EQ(ReadFile(ini), written);
    std::filesystem::remove(ini);
    ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0);
    EXPECT_TRUE(app.SaveConfig());
    EXPECT_EQ(ReadFile(ini), written);
    std::filesystem::remove(ini);

    // A folder stays and the write fails.
    std::filesystem::create_directories(ini / "inside");
    EXPECT_FALSE(app.SaveConfig());
    EXPECT_TRUE(std::filesystem::is_directory(ini / "inside"));
    EXPECT_TRUE(OthersBeside(ini).empty());
}

// The application with its lobby window in a window manager of its own.
struct AppUnderTest {
    TempDir configDir;
    ScopedEnv config{"XDG_CONFIG_HOME", configDir.Path().c_str()};
    CoreFixture f;
    QuenmarApp* app = nullptr;
    AppUnderTest() {
        f.core().velloc = new Velloc();
        f.core().velloc->Init();
        AppBase* created = nullptr;
        AppContext context;
        f.core().GetAppContext(context);
        CreateApplication(created, context);
        f.core().app = created;
        app = static_cast<QuenmarApp*>(created);
        EXPECT_TRUE(app->Init());
    }
};

TEST(QuenmarAppInit, MakesTheFocusedFullViewportLobbyWindow) {
    AppUnderTest t;
    Velloc& v = *t.f.core().velloc;
    EXPECT_FALSE(v.TopPanelOn || v.StatusBandMouse || v.TopPanelMouse || v.StatusBandShown);
    ASSERT_EQ(v.Windows.size(), 1u);
    auto* w = dynamic_cast<SpringLobbyWindow*>(v.Windows.at(1));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(t.app->LobbyWindow(), w);
    EXPECT_EQ(w->WindowID, 1u);
    EXPECT_TRUE(w->Focused && w->Opaque && w->IsStandalone());
    EXPECT_FALSE(w->HasTitleBar || w->Movable || w->Resizable || w->FooterShown || w->BorderShown);
    EXPECT_EQ(v.DrawOrder.front(), 1u);
    EXPECT_EQ(v.FindFocusedWindow(), w);
    EXPECT_EQ(t.f.core().Rate, 120.0f);
    EXPECT_FALSE(t.f.core().loading);
    EXPECT_EQ(t.f.core().title, "Quenmar");
    w->x1 = 0.5;
    t.app->Update(0);
    EXPECT_EQ(w->x1, -1);
}

TEST(QuenmarAppInit, FailsWithoutAWindowManager) {
    CoreFixture f;
    QuenmarApp app(AppContext{}, false);
    EXPECT_FALSE(app.Init());
}

TEST(KeyPressed, Decisions) {
    constexpr int kF10 = SDLK_F10;
    struct Row {
        int key;
        bool shift, ctrl, alt, repeat;
        float rateBefore;
        bool handled, running;
        float rateAfter;
    } rows[] = {
        {kF10, false, false, false, false, 120, true, false, 120},
        {kF10, true, false, false, false, 120, true, false, 120},
        {kF10, false, true, false, false, 120, false, true, 120},
        {kF10, false, false, true, false, 120, false, true, 120},
        {kF10, false, false, false, true, 120, false, true, 120},
        {'=', false, true, false, false, 120, true, true, 121},
        {'=', true, true, false, false, 120, true, true, 121},
        {'=', false, true, true, false, 120, true, true, 121},
        {'+', false, true, false, false, 120, true, true, 121},
        {'-', false, true, false, false, 120, true, true, 119},
        {'=', false, true, false, true, 120, false, true, 120},
        {'=', false, false, false, false, 120, false, true, 120},
        {'=', false, false, true, false, 120, false, true, 120},
        {'-', false, false, true, false, 120, false, true, 120},
        {'b', false, true, false, false, 120, false, true, 120},
        {'=', false, true, false, false, 1000, true, true, 1000},
        {'-', false, true, false, false, 1, true, true, 1},
        {'-', false, true, false, false, 1.5f, true, true, 1},
    };
    AppUnderTest t;
    for (const Row& r : rows) {
        Core& core = t.f.core();
        core.running = true;
        core.Rate = r.rateBefore;
        EXPECT_EQ(t.app->KeyPressed(r.key, r.shift, r.ctrl, r.alt, r.repeat), r.handled) << r.key;
        EXPECT_EQ(core.running, r.running) << r.key;
        EXPECT_EQ(core.Rate, r.rateAfter) << r.key << " at " << r.rateBefore;
    }
    const std::string log = t.f.InfoLogText();
    EXPECT_NE(log.find("] [Quenmar] rate set to 121\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] [Quenmar] rate set to 1\n"), std::string::npos) << log;
}

TEST(KeyPressed, RateKeysWithoutALobbyWindowAreTakenAndChangeNothing) {
    CoreFixture f;
    QuenmarApp app(AppContext{}, false);
    f.core().Rate = 120;
    EXPECT_TRUE(app.KeyPressed('=', false, true, false, false));
    EXPECT_TRUE(app.KeyPressed('-', false, true, false, false));
    EXPECT_EQ(f.core().Rate, 120.0f);
}

}  // namespace
