/*
 * Checks how a battle and the user's settings become a start script on disk. StartScriptWriter
 * takes host, port and script password from the battle and the player name and folder from the
 * settings, then returns the path of script-battle-<id>.txt. A refusal or failure returns an empty
 * path and puts the reason in the error string. The tests compare exact bytes, because the text is
 * a format another program reads, and they also check who owns the folder and who can read the
 * file. The text builder and the character check are tested on their own at the end.
 */
#include "lobby/downloads/StartScript.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "lobby/core/UserFolders.h"

#include "lobby/core/ServerLine.h"
#include "lobby/core/Settings.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using springlobby::BattleInfo;
using springlobby::Settings;
using springlobby::StartScriptWriter;

namespace {

// Fills in only the fields a script is built from; the rest of the battle keeps its defaults.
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
        // The folder is named but not created, so a first Write in a test has to create it.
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
    // The MyPasswd line exists only when there is a password, and it stands between the player
    // name and IsHost. An empty player name keeps its line. A negative id goes into the file name
    // with its sign, so -3 gives two hyphens. Ports 1 and 65535 are both accepted.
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
        // A successful Write leaves the caller's error string alone, so callers must judge by the
        // path and not by an old message.
        std::string error = "untouched";
        fs::path path = StartScriptWriter().Write(c.battle, settings, error);
        EXPECT_EQ(path, dir / "scripts" / c.name);
        EXPECT_EQ(error, "untouched");
        EXPECT_EQ(testsupport::ReadFile(path), c.bytes);
    }
}

TEST_F(StartScriptWrite, OverwritesAnOlderScriptWhole) {
    std::string error;
    // Both battles have id 5 and so share one file name. The second script is shorter, so any
    // bytes left from the first would show up at its end.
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
        // The first refusal already leaves the folder behind, so creating it does not depend on
        // the values being accepted. What must not appear is a file under the script's name.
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
    // The fixed prefix is 35 characters long, so a longer message means that a reason follows it.
    EXPECT_GT(error.size(), 35u);

    // The script's name is taken by a folder.
    settings.script_directory = dir / "scripts";
    // A folder cannot be replaced by a file, so this fails at the writing step, after the script
    // folder itself was accepted.
    fs::create_directories(dir / "scripts/script-battle-2.txt");
    EXPECT_TRUE(StartScriptWriter().Write(Battle(2, "h", 1, ""), settings, error).empty());
    EXPECT_EQ(error, "failed to write " + (dir / "scripts/script-battle-2.txt").string());

}

// The script holds a password. A link put under its name (by another user,
// say) is replaced, never followed: the file it points to stays as it was,
// and the script is a file of its own that only its user may read.
TEST_F(StartScriptWrite, ScriptIsAPrivateFileAndLinksAreNotFollowed) {
    testsupport::WriteFile(dir / "victim", "precious");
    fs::create_directories(dir / "scripts");
    // The mode from create_directories depends on the umask and could include group write, which
    // would get the folder refused before the link is looked at.
    fs::permissions(dir / "scripts", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_symlink(dir / "victim", dir / "scripts/script-battle-3.txt");
    std::string error;
    const fs::path path = StartScriptWriter().Write(Battle(3, "h", 1, "secret"), settings, error);
    ASSERT_EQ(path, dir / "scripts/script-battle-3.txt") << error;
    EXPECT_EQ(testsupport::ReadFile(dir / "victim"), "precious");
    // symlink_status looks at the name itself, whereas status would follow a link and report on
    // its target.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(testsupport::ReadFile(path).find("MyPasswd=secret;"), std::string::npos);
}

// Without a configured folder the scripts go to a private folder of the
// user's own: under XDG_RUNTIME_DIR, else the user's cache folder; made
// 0700, an existing one of ours made private, one that is a link or belongs
// to another user refused.
TEST(StartScriptWriteDefaults, DefaultFolderIsPrivateAndTheUsersOwn) {
    testsupport::TempDir dir;
    Settings settings;
    // An empty script_directory is what selects the default folder.
    settings.script_directory.clear();
    const std::string run = (dir / "run").string(), cache = (dir / "cache").string();
    // The runtime folder wins over the cache folder when both are set. A relative XDG_RUNTIME_DIR
    // is ignored, and without XDG_CACHE_HOME the cache is .cache under HOME. None of these folders
    // exist beforehand, so Write has to create the parents too.
    const struct {
        const char* runtime;  // XDG_RUNTIME_DIR, or null for unset
        const char* cache;    // XDG_CACHE_HOME, or null for unset
        fs::path folder;
    } cases[] = {
        {run.c_str(), cache.c_str(), dir / "run/velloc-spring-lobby"},
        {nullptr, cache.c_str(), dir / "cache/velloc-spring-lobby"},
        {"relative", nullptr, dir / "home/.cache/velloc-spring-lobby"},
    };
    testsupport::ScopedEnv home("HOME", (dir / "home").c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string());
        // Both overrides end with each round, so one row's variables do not reach the next.
        testsupport::ScopedEnv r("XDG_RUNTIME_DIR", c.runtime);
        testsupport::ScopedEnv k("XDG_CACHE_HOME", c.cache);
        EXPECT_EQ(springlobby::DefaultScriptDir(), c.folder);
        std::string error;
        const fs::path path = StartScriptWriter().Write(Battle(4, "h", 1, ""), settings, error);
        EXPECT_EQ(path, c.folder / "script-battle-4.txt") << error;
        EXPECT_EQ(fs::status(c.folder).permissions() & fs::perms::mask, fs::perms::owner_all);
    }

    // The loop's overrides are gone by now. This points back at the folder that the first row
    // created.
    testsupport::ScopedEnv r("XDG_RUNTIME_DIR", (dir / "run").c_str());
    const fs::path folder = dir / "run/velloc-spring-lobby";
    std::string error;
    // Ours but open to others: made private.
    fs::permissions(folder, fs::perms::all, fs::perm_options::replace);
    EXPECT_FALSE(StartScriptWriter().Write(Battle(4, "h", 1, ""), settings, error).empty()) << error;
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::mask, fs::perms::owner_all);
    // Another user's: refused.
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_TRUE(StartScriptWriter().Write(Battle(4, "h", 1, ""), settings, error).empty());
    EXPECT_EQ(error, "start script folder refused: " + folder.string() + " belongs to user id 65534");
    // A link in its place (to a folder of ours, even): refused.
    fs::remove_all(folder);
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", folder);
    EXPECT_TRUE(StartScriptWriter().Write(Battle(4, "h", 1, ""), settings, error).empty());
    EXPECT_EQ(error, "start script folder refused: " + folder.string() + " is a symbolic link");
    // The refusal comes before anything is written through the link.
    EXPECT_FALSE(fs::exists(dir / "elsewhere/script-battle-4.txt"));
}

// A folder the user configured is used as it is when it is the user's own
// and no one else may write to it; another user's folder, or one others may
// write to, is refused with the reason.
TEST_F(StartScriptWrite, ConfiguredFolderOfAnotherUserOrOpenToOthersIsRefused) {
    const fs::path folder = dir / "scripts";
    fs::create_directories(folder);
    // Read access for others is accepted; write access for the group alone is enough for a
    // refusal. The owner row uses mode 0700, so the mode cannot be what refuses it. The wording
    // for a foreign owner differs from the one used for the default folder.
    const struct {
        fs::perms mode;
        bool otherOwner;
        const char* refusal;  // null: written
    } cases[] = {
        {fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
             fs::perms::others_exec,
         false, nullptr},
        {fs::perms::owner_all | fs::perms::group_all, false, "is writable by other users"},
        {fs::perms::all, false, "is writable by other users"},
        {fs::perms::owner_all, true, "belongs to another user (user id 65534)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal ? c.refusal : "written");
        // The rows share one folder, so each round sets the owner again, back to the current user
        // where the row does not ask for another.
        ASSERT_EQ(::chown(folder.c_str(), c.otherOwner ? 65534 : ::geteuid(), c.otherOwner ? 65534 : ::getegid()), 0);
        fs::permissions(folder, c.mode, fs::perm_options::replace);
        std::string error;
        const fs::path path = StartScriptWriter().Write(Battle(6, "h", 1, ""), settings, error);
        if (c.refusal) {
            EXPECT_TRUE(path.empty());
            EXPECT_EQ(error, "start script folder refused: " + folder.string() + " " + c.refusal);
        } else {
            EXPECT_EQ(path, folder / "script-battle-6.txt") << error;
        }
        // A default folder is tightened to 0700, but a configured one keeps its mode whether the
        // script was written or refused.
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::mask, c.mode);  // left as it was
    }
}

TEST(StartScriptText, GoldenBytes) {
    // An empty password removes its line, while an empty name in the second call leaves
    // "MyPlayerName=;" in place.
    EXPECT_EQ(springlobby::StartScriptText("10.0.0.5", 8452, "Alice", ""),
              "[GAME]\n{\n\tHostIP=10.0.0.5;\n\tHostPort=8452;\n\tMyPlayerName=Alice;\n\tIsHost=0;\n"
              "\tCamMode=1;\n}\n");
    EXPECT_EQ(springlobby::StartScriptText("10.0.0.5", 8452, "", "s3cr3t"),
              "[GAME]\n{\n\tHostIP=10.0.0.5;\n\tHostPort=8452;\n\tMyPlayerName=;\n\tMyPasswd=s3cr3t;\n"
              "\tIsHost=0;\n\tCamMode=1;\n}\n");
}

TEST(StartScriptText, UnsafeValues) {
    // Semicolons, braces, line breaks and the zero byte structure the script or end its text, so a
    // value may not contain them. The explicit length keeps the zero byte inside the string.
    for (std::string bad : std::vector<std::string>{"a;b", "a{", "}", "a\rb", "a\nb", std::string("a\0b", 3)}) {
        EXPECT_FALSE(springlobby::IsSafeStartScriptValue(bad)) << bad;
    }
    // Square brackets pass, even as "[GAME]", because clan tags use them. Equals signs, tabs,
    // spaces, non-ASCII bytes and the empty string pass as well.
    for (std::string good : std::vector<std::string>{"", "Alice", "10.0.0.5", "p@ss w=rd!", "caf\xc3\xa9", "a\tb", "[ABC]Bob", "x]", "[GAME]"}) {
        EXPECT_TRUE(springlobby::IsSafeStartScriptValue(good)) << good;
    }
}

}  // namespace
