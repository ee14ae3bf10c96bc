// Finding tools on PATH and the data folder that downloads go into.
#include <gtest/gtest.h>

#include "lobby/downloads/ToolDiscovery.h"
#include "tests/lobby/content/ContentTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace contenttest;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// Looks tools up in a temporary tree of small scripts and works out the Spring data folder,
// comparing both with tables of expected paths. The tree is built first, then the rows run one
// after another, with environment variables set by scoped objects inside the loop so that one
// row's values do not carry into the next. Most table paths are short forms, completed with the
// temporary folder's path before they are used or compared. The Windows cases run the same two
// functions under a scoped mode switch.
const char* kScript = "#!/bin/sh\nexit 0\n";

TEST(FindTool, ConfiguredPathAndPathSearch) {
    TempDir dir;
    const std::string d = dir.Path().string();
    WriteMode(dir / "a/7zr", kScript, 0755);
    WriteMode(dir / "b/7z", kScript, 0755);
    WriteMode(dir / "b/curl", kScript, 0755);
    WriteMode(dir / "c/curl", kScript, 0644);
    // A folder usually carries execute permission too, so a search that looked at permission alone
    // would stop here. The row "/c:/d:/b" has to pass the plain file in c and this folder before
    // it reaches b/curl.
    fs::create_directories(dir / "d/curl");
    WriteMode(dir / "cwd/curl", kScript, 0755);
    WriteMode(dir / "conf/my-curl", kScript, 0755);
    WriteMode(dir / "conf/plain-curl", kScript, 0644);
    ScopedCurrentDir cwd(dir / "cwd");

    const std::vector<std::string> sevenZip = {"7z", "7za", "7zr"};
    // An empty part of PATH at the start or in the middle stands for the current folder, so ":/b"
    // and "/c::/b" give the bare name "curl" from cwd. An empty part at the end is not searched:
    // "/c:" finds nothing although cwd/curl exists. A configured path that cannot be run falls
    // back to the search.
    const struct {
        const char* path;  // null: PATH unset
        std::string configured;
        std::vector<std::string> names;
        std::string found;
    } cases[] = {
        {"/a:/b", "", sevenZip, "/a/7zr"},
        {"/b:/a", "", sevenZip, "/b/7z"},
        {"/c:/d:/b", "", {"curl"}, "/b/curl"},
        {"/c:/b", d + "/conf/my-curl", {"curl"}, d + "/conf/my-curl"},
        {"/c:/b", d + "/conf/plain-curl", {"curl"}, "/b/curl"},
        {"/c:/b", d + "/conf/missing", {"curl"}, "/b/curl"},
        {"/c:/b", "../conf/my-curl", {"curl"}, "../conf/my-curl"},
        {":/b", "", {"curl"}, "curl"},
        {"/c::/b", "", {"curl"}, "curl"},
        {"/c:", "", {"curl"}, ""},
        {"/a:", "", sevenZip, "/a/7zr"},
        {"", "", {"curl"}, ""},
        {nullptr, "", {"curl"}, ""},
        {nullptr, d + "/conf/plain-curl", {"curl"}, ""},
        {"/b", "", {"wget"}, ""},
        {"/b", "", {}, ""},
    };
    for (const auto& c : cases) {
        std::string path;
        if (c.path) {
            // "/x" stands for a folder of the test's own.
            for (const char* p = c.path; *p; ++p) path += *p == '/' ? d + "/" : std::string(1, *p);
        }
        ScopedEnv env("PATH", c.path ? path.c_str() : nullptr);
        std::string expected = c.found;
        // Short results such as "/b/curl" get the test folder in front. Results that already start
        // with it, and relative ones such as "curl" or "../conf/my-curl", stay as written.
        if (!expected.empty() && expected[0] == '/' && expected.rfind(d, 0) != 0) expected = d + expected;
        EXPECT_EQ(FindTool(c.configured, c.names), expected) << (c.path ? path : "(unset)") << " " << c.configured;
    }
}

TEST(FindTool, WindowsEngineModeTriesExeFormsAndWineFolders) {
    TempDir dir;
    const std::string d = dir.Path().string();
    WriteMode(dir / "bin/tar.exe", kScript, 0755);
    WriteMode(dir / "bin/7z.exe", kScript, 0755);
    WriteMode(dir / "prefix/drive_c/Program Files/7-Zip/7za.exe", kScript, 0755);
    WriteMode(dir / "prefix/drive_c/Windows/curl.exe", kScript, 0755);
    WriteMode(dir / "home/.wine/drive_c/Program Files/Git/usr/bin/wget.exe", kScript, 0755);
    ScopedWindowsMode windows(true);
    ScopedEnv home("HOME", (d + "/home").c_str());
    // PATH comes before the Wine folders: with names 7za and 7z, /bin/7z.exe wins over the
    // prefix's 7za.exe. An empty PATH still leads on to the Wine folders, an unset one finds
    // nothing. A set WINEPREFIX replaces the .wine folder of the home, so wget is found just when
    // the prefix is empty.
    const struct {
        const char* path;
        const char* prefix;
        std::vector<std::string> names;
        std::string found;
    } cases[] = {
        {"/bin", "/prefix", {"tar"}, "/bin/tar.exe"},
        {"/bin", "/prefix", {"7za", "7z"}, "/bin/7z.exe"},
        {"/nothing", "/prefix", {"7za", "7z"}, "/prefix/drive_c/Program Files/7-Zip/7za.exe"},
        {"/nothing", "/prefix", {"curl.exe"}, "/prefix/drive_c/Windows/curl.exe"},
        {"", "/prefix", {"curl"}, "/prefix/drive_c/Windows/curl.exe"},
        {nullptr, "/prefix", {"curl"}, ""},
        {"/nothing", "", {"wget"}, "/home/.wine/drive_c/Program Files/Git/usr/bin/wget.exe"},
        {"/nothing", "/prefix", {"wget"}, ""},
    };
    for (const auto& c : cases) {
        const std::string path = c.path && *c.path ? d + c.path : (c.path ? "" : "");
        ScopedEnv env("PATH", c.path ? path.c_str() : nullptr);
        const std::string prefix = *c.prefix ? d + c.prefix : "";
        ScopedEnv wine("WINEPREFIX", prefix.c_str());
        EXPECT_EQ(FindTool("", c.names), c.found.empty() ? "" : d + c.found) << (c.path ? c.path : "(unset)");
    }
}

TEST(SpringDataDirectory, FirstContentPathElseProfileFolder) {
    springlobby::Settings settings;
    settings.content_paths = {"relative/one", "/two"};
    EXPECT_EQ(SpringDataDirectory(settings), fs::path("relative/one"));
    settings.content_paths.clear();
    {
        ScopedEnv home("HOME", "/home/player");
        EXPECT_EQ(SpringDataDirectory(settings), fs::path("/home/player/.config/spring"));
    }
    {
        ScopedEnv home("HOME", "");
        EXPECT_EQ(SpringDataDirectory(settings), fs::path("./.config/spring"));
    }
    ScopedWindowsMode windows(true);
    const struct {
        const char* userprofile;
        const char* wineprefix;
        const char* home;
        std::string folder;
    } cases[] = {
        {"/p", "/w", "/h", "/p/AppData/Local/Spring"},
        {nullptr, "/w", "/h", "/w/drive_c/users/player/AppData/Local/Spring"},
        {nullptr, nullptr, "/h", "/h/.wine/drive_c/users/player/AppData/Local/Spring"},
        {"", "", "", "./AppData/Local/Spring"},
    };
    // USERPROFILE decides first, then WINEPREFIX, then HOME with .wine below it. With the three
    // set but empty, the result is relative to the current folder. LOCALAPPDATA and APPDATA are
    // unset so that the machine's own values cannot decide a row.
    for (const auto& c : cases) {
        ScopedEnv e1("USERPROFILE", c.userprofile), e2("LOCALAPPDATA", nullptr), e3("APPDATA", nullptr),
            e4("WINEPREFIX", c.wineprefix), e5("HOME", c.home), e6("USERNAME", "player");
        EXPECT_EQ(SpringDataDirectory(settings), fs::path(c.folder)) << c.folder;
    }
    settings.content_paths = {"C:/Games/Spring"};
    EXPECT_EQ(SpringDataDirectory(settings), fs::path("C:/Games/Spring"));
}

}  // namespace
