// The engine launch's rules for a Windows engine run through Wine. The mode
// is off in the program; this executable switches it on for all its tests.
#include <gtest/gtest.h>

#include "app/util/RuntimeConfig.h"
#include "lobby/downloads/EnginePaths.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

const bool kWindowsEngineMode = (SetWindowsEngineMode(true), true);

TEST(WindowsEngineMode, IsOnForThisExecutable) { EXPECT_TRUE(kWindowsEngineMode && IsWindowsEngineMode()); }

TEST(ToWindowsPath, DrivesInsideThePrefixAndTheZDrive) {
    testsupport::ScopedEnv prefix("WINEPREFIX", "/quenmar-nx/u/.wine");
    struct Case {
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        {"C:/games/spring", "C:\\games\\spring"},
        {"c:x", "c:x"},
        {"d:/a\\b", "d:\\a\\b"},
        {"/quenmar-nx/u/.wine/drive_c/users/u/AppData/Local/Spring", "C:\\users\\u\\AppData\\Local\\Spring"},
        {"/quenmar-nx/u/.wine/drive_d", "D:\\"},
        {"/quenmar-nx/u/.wine/drive_z/a//b/../c", "Z:\\a\\c"},
        {"/quenmar-nx/u/.wine/drive_cx/y", "Z:\\quenmar-nx\\u\\.wine\\drive_cx\\y"},
        {"/quenmar-nx/u/.wine/drive_a/y", "Z:\\quenmar-nx\\u\\.wine\\drive_a\\y"},
        {"/quenmar-nx/u/.wine/drive_C/y", "Z:\\quenmar-nx\\u\\.wine\\drive_C\\y"},
        {"/opt/x", "Z:\\opt\\x"},
    };
    for (const Case& c : cases) EXPECT_EQ(ToWindowsPath(c.path), c.expected) << c.path;
}

TEST(ToWindowsPath, PrefixThatCannotFitGivesTheZDrive) {
    testsupport::TempDir dir;
    fs::create_directories(dir / "real/drive_c");
    fs::create_directory_symlink(dir / "real", dir / "link");
    const std::string real = fs::canonical(dir / "real").string();
    std::string realZ = "Z:" + real;
    for (char& c : realZ) {
        if (c == '/') c = '\\';
    }
    {
        testsupport::ScopedEnv prefix("WINEPREFIX", (dir / "link").c_str());
        EXPECT_EQ(ToWindowsPath(dir / "link/drive_c/x"), realZ + "\\drive_c\\x");
    }
    {
        testsupport::ScopedEnv prefix("WINEPREFIX", (real + "/").c_str());
        EXPECT_EQ(ToWindowsPath(real + "/drive_c/x"), realZ + "\\drive_c\\x");
    }
    {
        testsupport::ScopedEnv prefix("WINEPREFIX", real.c_str());
        EXPECT_EQ(ToWindowsPath(real + "/drive_c/x"), "C:\\x");
    }
    {
        testsupport::ScopedEnv prefix("WINEPREFIX", nullptr);
        testsupport::ScopedEnv home("HOME", "");
        EXPECT_EQ(WinePrefix(), fs::path(".wine"));
        EXPECT_EQ(ToWindowsPath(fs::current_path() / ".wine/drive_c/x"),
                  "Z:" + ToWindowsPath(fs::current_path()).substr(2) + "\\.wine\\drive_c\\x");
    }
}

TEST(WinePrefix, FirstNonEmptyChoice) {
    struct Case {
        const char* wineprefix;
        const char* home;
        fs::path expected;
    };
    const Case cases[] = {
        {"/w", "/h", "/w"},
        {"", "/h", "/h/.wine"},
        {nullptr, "/h", "/h/.wine"},
        {nullptr, nullptr, ".wine"},
        {"", "", ".wine"},
    };
    for (const Case& c : cases) {
        testsupport::ScopedEnv prefix("WINEPREFIX", c.wineprefix);
        testsupport::ScopedEnv home("HOME", c.home);
        EXPECT_EQ(WinePrefix(), c.expected);
    }
}

TEST(RewriteSpringDataSetting, ReplacesOrAppendsTheLine) {
    struct Case {
        const char* name;
        std::string before;  // "<missing>" for no file
        std::string after;
    };
    const Case cases[] = {
        {"replace", "[x]\nspringdata = old\nOther=1\n", "[x]\nSpringData=V\nOther=1\n"},
        {"two lines", "SpringData=a\nX=1\n SPRINGDATA\n", "SpringData=V\nX=1\nSpringData=V\n"},
        {"append, last line gains LF", "A=1\nB=2", "A=1\nB=2\nSpringData=V\n"},
        {"other keys stay", "SpringDataX=1\n\n", "SpringDataX=1\n\nSpringData=V\n"},
        {"carriage returns stay", "A=1\r\nspringdata=x\r\n", "A=1\r\nSpringData=V\n"},
        {"empty file", "", "SpringData=V\n"},
        {"missing file", "<missing>", "SpringData=V\n"},
    };
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        fs::path file = dir / "springsettings.cfg";
        if (c.before != "<missing>") testsupport::WriteFile(file, c.before);
        RewriteSpringDataSetting(file, "V");
        EXPECT_EQ(testsupport::ReadFile(file), c.after) << c.name;
    }
}

TEST(EngineDirectory, CanonicalParentFolder) {
    testsupport::TempDir dir;
    fs::create_directories(dir / "real/engine");
    fs::create_directory_symlink(dir / "real/engine", dir / "link");
    EXPECT_EQ(EngineDirectory(dir / "link/spring.exe"), fs::canonical(dir / "real/engine"));
    EXPECT_EQ(EngineDirectory(dir / "real/engine/../engine/spring.exe"), fs::canonical(dir / "real/engine"));
}

}  // namespace
