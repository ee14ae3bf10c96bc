// User folders, canonical paths, the project-root walk and path seeding.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/util/Folders.h"
#include "app/util/RuntimeConfig.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::ScopedEnv;

namespace {

// Checks the functions that find user folders, canonical paths and the project root, and that seed
// the runtime paths from an executable. They depend on state of the whole process: the current
// folder, environment variables and the stored runtime paths. The fixture therefore moves each
// test into a fresh cwd folder below t_, and afterwards goes back and seeds empty paths. Tests
// build small trees under t_ and compare the results with paths derived from it.
class FoldersTest : public testing::Test {
protected:
    void SetUp() override {
        // Links in the temporary path are resolved here, because the functions under test return
        // resolved paths and would otherwise not equal t_ / "...".
        t_ = fs::weakly_canonical(tmp_.Path());
        oldCwd_ = fs::current_path();
        fs::create_directories(t_ / "cwd");
        fs::current_path(t_ / "cwd");
    }
    void TearDown() override {
        // Leaves the temporary folder before tmp_ is destroyed, which happens after TearDown.
        fs::current_path(oldCwd_);
        SeedRuntimePaths("", "", "");
    }
    testsupport::TempDir tmp_;
    fs::path t_, oldCwd_;
};

TEST_F(FoldersTest, UserFolders) {
    const char* unset = nullptr;
    // An XDG folder wins, then HOME. Without either, data goes to the current folder, and config
    // follows the data folder: with only /xd set, both give /xd/Quenmar. An empty variable counts
    // the same as an unset one.
    struct {
        const char *xdgData, *xdgConfig, *home;
        std::string data, config;
    } cases[] = {
        {"/xd", "/xc", "/h", "/xd/Quenmar", "/xc/Quenmar"},
        {"", "", "/h", "/h/.local/share/Quenmar", "/h/.config/Quenmar"},
        {unset, unset, "/h", "/h/.local/share/Quenmar", "/h/.config/Quenmar"},
        {"/xd", unset, "", "/xd/Quenmar", "/xd/Quenmar"},
        {unset, unset, "", "{cwd}/Quenmar", "{cwd}/Quenmar"},
        {unset, unset, unset, "{cwd}/Quenmar", "{cwd}/Quenmar"},
        {unset, "/xc", "", "{cwd}/Quenmar", "/xc/Quenmar"},
    };
    // The temporary path is known only at run time, so rows write {cwd} for it; only a leading one
    // is replaced.
    auto expand = [&](std::string s) {
        if (s.rfind("{cwd}", 0) == 0) s.replace(0, 5, (t_ / "cwd").string());
        return s;
    };
    for (const auto& c : cases) {
        ScopedEnv a("XDG_DATA_HOME", c.xdgData), b("XDG_CONFIG_HOME", c.xdgConfig), h("HOME", c.home);
        EXPECT_EQ(UserDataDir().string(), expand(c.data)) << c.data;
        EXPECT_EQ(UserConfigDir().string(), expand(c.config)) << c.config;
        EXPECT_EQ(ConfigIniPath().string(), expand(c.config) + "/quenmar.ini");
    }
    EXPECT_FALSE(fs::exists(t_ / "cwd/Quenmar")) << "the folder functions create nothing";
}

TEST_F(FoldersTest, CanonicalOrSelf) {
    fs::create_directories(t_ / "real/sub");
    fs::create_directory_symlink(t_ / "real", t_ / "link");
    // Resolves link to real, folds sub/../sub, and keeps new/x.txt although neither part exists.
    EXPECT_EQ(CanonicalOrSelf(t_ / "link/sub/../sub/new/x.txt"), t_ / "real/sub/new/x.txt");
    EXPECT_EQ(CanonicalOrSelf(t_ / "real/./sub"), t_ / "real/sub");
    EXPECT_EQ(CanonicalOrSelf("./a/b"), t_ / "cwd/a/b");
    // An empty path stays empty instead of turning into the current folder.
    EXPECT_EQ(CanonicalOrSelf(""), fs::path(""));
}

TEST_F(FoldersTest, FindProjectRoot) {
    // proj/assets (folder) with proj/bin/QuenmarLinux; flat/assets is a file;
    // nested/sub/assets marks nested/sub; none has nothing.
    testsupport::WriteFile(t_ / "proj/bin/QuenmarLinux", "");
    fs::create_directories(t_ / "proj/assets");
    testsupport::WriteFile(t_ / "flat/assets", "");
    testsupport::WriteFile(t_ / "flat/bin/QuenmarLinux", "");
    fs::create_directories(t_ / "nested/sub/assets");
    // A second marker further up: the walk has to stop at the nearer nested/sub.
    fs::create_directories(t_ / "nested/assets");
    testsupport::WriteFile(t_ / "none/bin/QuenmarLinux", "");
    fs::create_directory_symlink(t_ / "proj", t_ / "proj-link");
    fs::create_directories(t_ / "dangling");
    // A link to nothing still marks the root in this walk, unlike in IsProjectRoot below.
    fs::create_symlink(t_ / "nowhere", t_ / "dangling/assets");

    // The walk climbs from arg0, or from the current folder when there is none, to the first
    // folder holding an assets entry, and falls back to the current folder. The none rows reach
    // the filesystem root, so they rely on no assets entry lying above the temporary folder.
    struct {
        const char* cwd;   // relative to T
        const char* arg0;  // "{T}" expands; null: no argument vector
        const char* root;
    } cases[] = {
        {"cwd", "{T}/proj/bin/QuenmarLinux", "{T}/proj"},
        {"cwd", "{T}/proj-link/bin/QuenmarLinux", "{T}/proj"},
        {"cwd", "{T}/flat/bin/QuenmarLinux", "{T}/flat"},
        {"cwd", "{T}/nested/sub", "{T}/nested/sub"},    // a folder starts the walk at itself
        {"cwd", "{T}/nested/sub/x", "{T}/nested/sub"},  // not there: its folder
        {"cwd", "{T}/dangling/QuenmarLinux", "{T}/dangling"},
        {"cwd", "{T}/none/bin/QuenmarLinux", "{T}/cwd"},  // nothing up to the root
        {"proj/bin", "QuenmarLinux", "{T}/proj"},         // found through PATH
        {"proj/bin", "../bin/./QuenmarLinux", "{T}/proj"},
        {"proj/bin", nullptr, "{T}/proj"},
        {"none/bin", nullptr, "{T}/none/bin"},
    };
    auto expand = [&](std::string s) {
        for (size_t p; (p = s.find("{T}")) != std::string::npos;) s.replace(p, 3, t_.string());
        return s;
    };
    for (const auto& c : cases) {
        fs::current_path(t_ / c.cwd);
        // Keeps the text alive while argv points into it.
        std::string arg0 = c.arg0 ? expand(c.arg0) : "";
        const char* argv[] = {arg0.c_str(), nullptr};
        fs::path root = c.arg0 ? FindProjectRoot(1, argv) : FindProjectRoot(0, nullptr);
        EXPECT_EQ(root.string(), expand(c.root)) << (c.arg0 ? c.arg0 : "(none)") << " in " << c.cwd;
    }
    // A count of 1 with a null entry is treated like no argument at all: the walk starts at
    // proj/bin.
    const char* nullArg[] = {nullptr};
    fs::current_path(t_ / "proj/bin");
    EXPECT_EQ(FindProjectRoot(1, nullArg), t_ / "proj");
}

TEST_F(FoldersTest, IsProjectRoot) {
    testsupport::WriteFile(t_ / "file/CMakeLists.txt", "");
    // A folder of the marker's name is as good as a file.
    fs::create_directories(t_ / "folder/CMakeLists.txt");
    fs::create_directories(t_ / "dangling");
    fs::create_symlink(t_ / "nowhere", t_ / "dangling/CMakeLists.txt");
    fs::create_directories(t_ / "empty");
    EXPECT_TRUE(IsProjectRoot(t_ / "file"));
    EXPECT_TRUE(IsProjectRoot(t_ / "folder"));
    EXPECT_FALSE(IsProjectRoot(t_ / "dangling"));
    EXPECT_FALSE(IsProjectRoot(t_ / "empty"));
    EXPECT_FALSE(IsProjectRoot(t_ / "missing"));
}

TEST_F(FoldersTest, SeedFromExecutable) {
    testsupport::WriteFile(t_ / "app/bin/tool", "");
    testsupport::WriteFile(t_ / "app/CMakeLists.txt", "");
    SetCreateRuntimeDirs(false);

    EXPECT_TRUE(SeedRuntimePathsFromExecutable((t_ / "app/bin/tool").string(), "CMakeLists.txt", "assets", "var"));
    EXPECT_EQ(RuntimeConfig::ProjectRoot(), (t_ / "app").string());
    EXPECT_EQ(RuntimeConfig::AssetsDir(), (t_ / "app/assets").string());
    EXPECT_EQ(RuntimeConfig::RuntimeDir(), (t_ / "app/var").string());

    // Relative executable, empty runtime sub-path, absolute assets sub-path.
    fs::current_path(t_ / "app/bin");
    // "tool" is looked up from app/bin and the walk still ends at app. An absolute sub-path
    // replaces the root instead of being joined to it, and an empty runtime sub-path becomes
    // "runtime".
    EXPECT_TRUE(SeedRuntimePathsFromExecutable("tool", "CMakeLists.txt", "/abs/assets", ""));
    EXPECT_EQ(RuntimeConfig::AssetsDir(), "/abs/assets");
    EXPECT_EQ(RuntimeConfig::RuntimeDir(), (t_ / "app/runtime").string());

    // Failures store nothing and keep the filled record.
    ScopedEnv font("VELLOC_FONT_FILE", "/changed.ttf");
    EXPECT_FALSE(SeedRuntimePathsFromExecutable("tool", "", "a", "b"));
    EXPECT_FALSE(SeedRuntimePathsFromExecutable("tool", "no-such-marker-anywhere", "a", "b"));
    EXPECT_EQ(RuntimeConfig::AssetsDir(), "/abs/assets");
    // The font variable changed after the record was filled, so seeing its new value would mean
    // that a failed seeding had read the environment again.
    EXPECT_NE(RuntimeConfig::FontFile(), "/changed.ttf");
}

}  // namespace
