// Finding pr-downloader: the configured file, the engine executable's
// folders, the folders below the engine install roots, then PATH; and the
// Debian engine's own tool found through PATH.
#include <gtest/gtest.h>

#include <algorithm>

#include "lobby/downloads/PrDownloader.h"
#include "lobby/downloads/ToolDiscovery.h"
#include "tests/lobby/content/ContentTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace contenttest;
using springlobby::FindPrDownloader;
using testsupport::ScopedEnv;
using testsupport::TempDir;

const char* kScript = "#!/bin/sh\nexit 0\n";
const std::vector<std::string> kNames = {"pr-downloader", "pr-downloader-static"};

TEST(FindPrDownloader, SearchOrder) {
    TempDir dir;
    const std::string d = dir.Path().string();
    const std::string h = d + "/home";
    WriteMode(dir / "conf/my-prd", kScript, 0755);
    WriteMode(dir / "conf/plain-prd", kScript, 0644);
    WriteMode(dir / "eng/bin/spring", kScript, 0755);
    WriteMode(dir / "eng/bin/bin/pr-downloader-static", kScript, 0755);
    WriteMode(dir / "eng/pr-downloader", kScript, 0755);
    WriteMode(dir / "home/.spring/engine/pr-downloader", kScript, 0755);          // in a root itself: never
    WriteMode(dir / "home/.spring/engine/105.0/deep/pr-downloader-static", kScript, 0755);
    WriteMode(dir / "home/.local/share/Recoil/engine/2025/pr-downloader", kScript, 0755);
    WriteMode(dir / "home/.config/spring/engine/x/pr-downloader", kScript, 0644);  // not executable
    WriteMode(dir / "path1/pr-downloader-static", kScript, 0755);
    WriteMode(dir / "path2/pr-downloader", kScript, 0755);
    WriteMode(dir / "cwd/pr-downloader", kScript, 0755);
    ScopedCurrentDir cwd(dir / "cwd");

    const struct {
        std::string configured, engine;
        const char* home;  // relative to the test folder
        const char* path;  // null: unset; "/x" stands for a test folder
        std::string found;
    } cases[] = {
        {d + "/conf/my-prd", d + "/eng/bin/spring", "/home", "/path2", d + "/conf/my-prd"},
        {d + "/conf/plain-prd", d + "/eng/bin/spring", "/home", "/path2", d + "/eng/bin/bin/pr-downloader-static"},
        {"", d + "/eng/spring-dir/spring", "/home", "/path2", d + "/eng/pr-downloader"},
        {"", "", "/home", "/path2", h + "/.spring/engine/105.0/deep/pr-downloader-static"},
        {"", "", "/none", "/path1:/path2", d + "/path1/pr-downloader-static"},
        {"", "", "/none", ":/path2", "pr-downloader"},
        {"", "", "/none", nullptr, ""},
        {"", "", "/none", "/nothing", ""},
    };
    for (const auto& c : cases) {
        springlobby::Settings settings;
        settings.pr_downloader_executable = c.configured;
        settings.engine_executable = c.engine;
        const std::string home = d + c.home;
        std::string path;
        if (c.path) {
            for (const char* p = c.path; *p; ++p) path += *p == '/' ? d + "/" : std::string(1, *p);
        }
        ScopedEnv homeEnv("HOME", home.c_str());
        ScopedEnv pathEnv("PATH", c.path ? path.c_str() : nullptr);
        EXPECT_EQ(FindPrDownloader(settings, kNames), c.found) << c.configured << " " << c.engine << " " << path;
    }

    // Without the deep one, the next root's tool is found.
    fs::remove_all(dir / "home/.spring/engine/105.0");
    ScopedEnv homeEnv("HOME", h.c_str());
    ScopedEnv pathEnv("PATH", nullptr);
    EXPECT_EQ(FindPrDownloader({}, kNames), h + "/.local/share/Recoil/engine/2025/pr-downloader");
}

TEST(FindPrDownloader, TheEnginesOwnToolOnPath) {
    ScopedEnv path("PATH", "/usr/local/bin:/usr/bin:/bin:/usr/games");
    EXPECT_EQ(FindPrDownloader({}, kNames), "/usr/games/pr-downloader");
}

// The engine package's folder is searched after PATH by the one finder, for
// pr-downloader as for every other tool: the tool beside the packaged engine
// is found without /usr/games on PATH; a PATH folder still wins; the test
// sandbox's switch for the system engine takes the package folders away.
TEST(FindPrDownloader, TheEnginePackagesToolWithoutItsFolderOnPath) {
    if (!fs::exists("/usr/games/pr-downloader")) GTEST_SKIP() << "the engine package is not installed";
    TempDir dir;
    const std::string d = dir.Path().string();
    WriteMode(dir / "own/pr-downloader", kScript, 0755);
    ScopedEnv home("HOME", (d + "/home").c_str());
    const struct {
        const char* path;  // null: unset; "/x" stands for a test folder
        const char* systemEngine;
        std::string found;
    } cases[] = {
        {"/usr/local/bin:/usr/bin:/bin", nullptr, "/usr/games/pr-downloader"},
        {nullptr, nullptr, "/usr/games/pr-downloader"},
        {"", nullptr, "/usr/games/pr-downloader"},
        {"/usr/games/:/usr/bin", nullptr, "/usr/games/pr-downloader"},
        {"+own:/usr/bin", nullptr, d + "/own/pr-downloader"},
        {"/usr/local/bin:/usr/bin:/bin", "off", ""},
    };
    for (const auto& c : cases) {
        std::string path = c.path ? c.path : "";
        if (path.rfind("+", 0) == 0) path = d + "/" + path.substr(1);
        ScopedEnv pathEnv("PATH", c.path ? path.c_str() : nullptr);
        ScopedEnv system("QUENMAR_SYSTEM_ENGINE", c.systemEngine);
        EXPECT_EQ(FindPrDownloader({}, kNames), c.found) << path;
        EXPECT_EQ(FindTool("", kNames), c.found) << path;
        // Each folder once, PATH's first.
        const std::vector<fs::path> folders = ToolSearchFolders();
        std::vector<std::string> seen;
        for (const fs::path& f : folders) {
            std::string text = f.lexically_normal().string();
            while (text.size() > 1 && text.back() == '/') text.pop_back();
            EXPECT_EQ(std::count(seen.begin(), seen.end(), text), 0) << text;
            seen.push_back(text);
        }
        if (c.path && *c.path == '/') {
            EXPECT_EQ(folders.front(), fs::path(path.substr(0, path.find(':')))) << path;
        }
    }
}

}  // namespace
