#include "lobby/downloads/StartScript.h"

#include <gtest/gtest.h>

#include "lobby/core/ServerLine.h"
#include "lobby/core/Settings.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using springlobby::BattleInfo;
using springlobby::Settings;
using springlobby::StartScriptWriter;

namespace {

BattleInfo Battle(int id, std::string ip, int port, std::string password) {
    BattleInfo b;
    b.id = id;
    b.ip = std::move(ip);
    b.port = port;
    b.scriptPassword = std::move(password);
    return b;
}

class StartScriptWrite : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    Settings settings;
    void SetUp() override {
        settings.username = "Alice";
        settings.script_directory = dir / "scripts";
    }
};

TEST_F(StartScriptWrite, GoldenBytesWithAndWithoutPassword) {
    struct Case {
        BattleInfo battle;
        std::string username;
        std::string name;
        std::string bytes;
    };
    const Case cases[] = {
        {Battle(12, "10.0.0.5", 8452, ""), "Alice", "script-battle-12.txt",
         "[GAME]\n{\n\tHostIP=10.0.0.5;\n\tHostPort=8452;\n\tMyPlayerName=Alice;\n\tIsHost=0;\n\tCamMode=1;\n}\n"},
        {Battle(-3, "192.168.1.20", 1, "s3cr3t"), "Bob", "script-battle--3.txt",
         "[GAME]\n{\n\tHostIP=192.168.1.20;\n\tHostPort=1;\n\tMyPlayerName=Bob;\n\tMyPasswd=s3cr3t;\n\tIsHost=0;\n"
         "\tCamMode=1;\n}\n"},
        {Battle(0, "h", 65535, ""), "", "script-battle-0.txt",
         "[GAME]\n{\n\tHostIP=h;\n\tHostPort=65535;\n\tMyPlayerName=;\n\tIsHost=0;\n\tCamMode=1;\n}\n"},
        // A clan tag is part of a lobby name.
        {Battle(5, "h", 8452, "p[w]"), "[ABC]Bob", "script-battle-5.txt",
         "[GAME]\n{\n\tHostIP=h;\n\tHostPort=8452;\n\tMyPlayerName=[ABC]Bob;\n\tMyPasswd=p[w];\n\tIsHost=0;\n"
         "\tCamMode=1;\n}\n"},
    };
    for (const Case& c : cases) {
        settings.username = c.username;
        std::string error = "untouched";
        fs::path path = StartScriptWriter().Write(c.battle, settings, error);
        EXPECT_EQ(path, dir / "scripts" / c.name);
        EXPECT_EQ(error, "untouched");
        EXPECT_EQ(testsupport::ReadFile(path), c.bytes);
    }
}

TEST_F(StartScriptWrite, OverwritesAnOlderScriptWhole) {
    std::string error;
    StartScriptWriter().Write(Battle(5, "10.0.0.5", 8452, "a-long-password-here"), settings, error);
    fs::path path = StartScriptWriter().Write(Battle(5, "1.2.3.4", 9, ""), settings, error);
    EXPECT_EQ(testsupport::ReadFile(path),
              "[GAME]\n{\n\tHostIP=1.2.3.4;\n\tHostPort=9;\n\tMyPlayerName=Alice;\n\tIsHost=0;\n\tCamMode=1;\n}\n");
}

TEST_F(StartScriptWrite, RefusedScripts) {
    struct Case {
        BattleInfo battle;
        std::string username;
        std::string error;
    };
    const std::string unsafe = " holds a character that a start script cannot carry";
    const Case cases[] = {
        {Battle(7, "10.0.0.5", 0, ""), "Alice", "battle launch blocked: missing host IP/port for battle 7"},
        {Battle(7, "10.0.0.5", -1, ""), "Alice", "battle launch blocked: missing host IP/port for battle 7"},
        {Battle(7, "", 8452, ""), "Alice", "battle launch blocked: missing host IP/port for battle 7"},
        {Battle(7, "1.2.3.4;IsHost=1", 8452, ""), "Alice", "battle launch blocked: host IP of battle 7" + unsafe},
        {Battle(7, "1.2.3.4", 8452, ""), "Eve\n}\n[MODOPTIONS]\n{", "battle launch blocked: player name of battle 7" + unsafe},
        {Battle(7, "1.2.3.4", 8452, "pw}"), "Alice", "battle launch blocked: script password of battle 7" + unsafe},
        {Battle(7, "1.2.3.4", 8452, std::string("p\0w", 3)), "Alice", "battle launch blocked: script password of battle 7" + unsafe},
        {Battle(7, "1.2.3.4", 8452, "a\rb"), "Alice", "battle launch blocked: script password of battle 7" + unsafe},
    };
    for (const Case& c : cases) {
        settings.username = c.username;
        std::string error;
        EXPECT_TRUE(StartScriptWriter().Write(c.battle, settings, error).empty());
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(fs::is_directory(dir / "scripts"));
        EXPECT_FALSE(fs::exists(dir / "scripts/script-battle-7.txt"));
    }
}

TEST_F(StartScriptWrite, FolderAndFileFailures) {
    std::string error;
    // The script folder names a regular file.
    testsupport::WriteFile(dir / "file", "x");
    settings.script_directory = dir / "file";
    EXPECT_TRUE(StartScriptWriter().Write(Battle(1, "h", 1, ""), settings, error).empty());
    EXPECT_EQ(error.rfind("failed to create script directory: ", 0), 0u) << error;
    EXPECT_GT(error.size(), 35u);

    // The script's name is taken by a folder.
    settings.script_directory = dir / "scripts";
    fs::create_directories(dir / "scripts/script-battle-2.txt");
    EXPECT_TRUE(StartScriptWriter().Write(Battle(2, "h", 1, ""), settings, error).empty());
    EXPECT_EQ(error, "failed to write " + (dir / "scripts/script-battle-2.txt").string());

    // The file opens but the bytes cannot be written.
    fs::create_symlink("/dev/full", dir / "scripts/script-battle-3.txt");
    EXPECT_TRUE(StartScriptWriter().Write(Battle(3, "h", 1, ""), settings, error).empty());
    EXPECT_EQ(error, "failed to write " + (dir / "scripts/script-battle-3.txt").string());
}

TEST(StartScriptWriteDefaults, EmptyScriptFolderUsesTheLobbyTemporaryFolder) {
    testsupport::TempDir dir;
    testsupport::ScopedEnv tmp("TMPDIR", dir.Path().c_str());
    Settings settings;
    settings.script_directory.clear();
    std::string error;
    fs::path path = StartScriptWriter().Write(Battle(4, "h", 1, ""), settings, error);
    EXPECT_EQ(path, dir / "velloc-spring-lobby/script-battle-4.txt");
    EXPECT_TRUE(fs::exists(path));

    testsupport::ScopedEnv gone("TMPDIR", (dir / "missing").c_str());
    EXPECT_TRUE(StartScriptWriter().Write(Battle(4, "h", 1, ""), settings, error).empty());
    EXPECT_EQ(error.rfind("failed to create script directory: ", 0), 0u) << error;
}

TEST(StartScriptText, GoldenBytes) {
    EXPECT_EQ(springlobby::StartScriptText("10.0.0.5", 8452, "Alice", ""),
              "[GAME]\n{\n\tHostIP=10.0.0.5;\n\tHostPort=8452;\n\tMyPlayerName=Alice;\n\tIsHost=0;\n"
              "\tCamMode=1;\n}\n");
    EXPECT_EQ(springlobby::StartScriptText("10.0.0.5", 8452, "", "s3cr3t"),
              "[GAME]\n{\n\tHostIP=10.0.0.5;\n\tHostPort=8452;\n\tMyPlayerName=;\n\tMyPasswd=s3cr3t;\n"
              "\tIsHost=0;\n\tCamMode=1;\n}\n");
}

TEST(StartScriptText, UnsafeValues) {
    for (std::string bad : std::vector<std::string>{"a;b", "a{", "}", "a\rb", "a\nb", std::string("a\0b", 3)}) {
        EXPECT_FALSE(springlobby::IsSafeStartScriptValue(bad)) << bad;
    }
    for (std::string good : std::vector<std::string>{"", "Alice", "10.0.0.5", "p@ss w=rd!", "caf\xc3\xa9", "a\tb", "[ABC]Bob", "x]", "[GAME]"}) {
        EXPECT_TRUE(springlobby::IsSafeStartScriptValue(good)) << good;
    }
}

}  // namespace
