/*
 * Checks which engine is chosen, which data folder it gets and what a launch does, from a refusal
 * up to a running process. The tests of the choice and the folder call plain functions on made-up
 * files and settings. The fixture tests launch a fake engine that prints how it was started, and
 * judge the launch by reading that record back from the log. Order matters there: the engine is
 * waited for first, then the log's writer, and only then is the log complete. The last test runs
 * the real engine against a UDP port and ends it with a signal.
 */
#include "lobby/downloads/EngineLauncher.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/util/ChildProcess.h"
#include "app/util/LogFiles.h"
#include "app/util/Folders.h"
#include "lobby/downloads/StartScript.h"
#include "tests/lobby/downloads/LaunchTestSupport.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace springlobby;

namespace {

using launchtest::MakeEngine;
using launchtest::PollUntilEnded;
using launchtest::ReadRecord;

TEST(ResolveEngineExecutable, ExactVersionThenConfiguredThenLocalEnginesInOrder) {
    testsupport::TempDir dir;
    fs::path configured = MakeEngine(dir / "cfg/spring", 0755);
    fs::path configuredPlain = MakeEngine(dir / "cfg/plain", 0644);
    fs::path e105 = MakeEngine(dir / "engine/105.1.1-2511/spring", 0755);
    fs::path byPath = MakeEngine(dir / "engine/105.1.1/bin/spring", 0755);
    fs::path unknown = MakeEngine(dir / "engine/v-other/spring", 0700);
    fs::path windows = MakeEngine(dir / "engine/v-win/spring.exe", 0755);
    fs::path notExec = MakeEngine(dir / "engine/v-999/spring", 0644);
    fs::path exact = MakeEngine(dir / "engine/recoil-2025/spring", 0755);
    fs::path exactWindows = MakeEngine(dir / "engine/recoil-2025-win/spring", 0755);
    fs::path recoil = MakeEngine(dir / "engine/recoil/spring", 0755);

    LocalContentDatabase db;
    // An entry is a version, a path and a platform number: 2 is usable here, 1 is refused and 0 is
    // let through. The order counts, since an empty version takes the first usable entry: it
    // passes over v-999, whose file has no execute bit, and gives 105.1.1-2511. v-999 stands
    // twice, once not executable and once with platform 1, so asking for it must give an empty
    // path.
    db.engines = {{"v-999", notExec, 2},         {"105.1.1-2511", e105, 2},  {"v-x", byPath, 2},
                  {"v-win", windows, 1},         {"v-other", unknown, 0},    {"Recoil 2025.01", recoil, 2},
                  {"2025.01", exactWindows, 1},  {"2025.01", exact, 2},      {"105.1.1", exact, 2},
                  {"v-999", exact, 1}};
    struct Case {
        const char* name;
        std::string configured;
        std::string version;
        fs::path expected;
    };
    // 105.1.1 is also part of 105.1.1-2511, and 2025.01 of Recoil 2025.01, both earlier in the
    // list, so these cases fail if a partial match is taken before the whole list was searched for
    // an equal version. 105.1.1-2 equals no entry and is found as the beginning of 105.1.1-2511.
    // 105.1.1/bin is in no version and matches only the path of byPath.
    const Case cases[] = {
        {"configured wins over another version", configured.string(), "104.0", configured},
        {"the exact version wins over the configured one", configured.string(), "105.1.1", exact},
        {"the exact version wins over one that contains it", "", "2025.01", exact},
        {"configured without execute bits", configuredPlain.string(), "105.1.1-2", e105},
        {"configured missing", (dir / "cfg/none").string(), "105.1.1-2", e105},
        {"empty version takes the first usable", "", "", e105},
        {"version within the path", "", "105.1.1/bin", byPath},
        {"windows engine never in normal mode", "", "v-win", {}},
        {"unknown platform may be taken", "", "v-other", unknown},
        {"not executable, nor of this platform", "", "v-999", {}},
        {"other case, as the content resolver finds it", "", "V-OTHER", unknown},
        {"other punctuation, as the content resolver finds it", "", "recoil_2025-01", recoil},
        {"no engine of that version", "", "106.0", {}},
    };
    for (const Case& c : cases) {
        Settings settings;
        settings.engine_executable = c.configured;
        BattleInfo battle;
        battle.engineVersion = c.version;
        EXPECT_EQ(ResolveEngineExecutable(battle, db, settings), c.expected) << c.name;
    }
}

TEST(EngineDataDirectory, NormalModeChoices) {
    struct Case {
        std::vector<fs::path> contentPaths;
        const char* home;
        fs::path expected;
    };
    // The first content path is taken as it stands, even when empty: the second case gives an
    // empty path and not /data/two. Only an empty list falls back to HOME, and without a usable
    // HOME the result is a relative folder.
    const Case cases[] = {
        {{"/data/one", "/data/two"}, "/h", "/data/one"},
        {{"", "/data/two"}, "/h", ""},
        {{}, "/h", "/h/.config/spring"},
        {{}, "", ".spring"},
        {{}, nullptr, ".spring"},
    };
    for (const Case& c : cases) {
        testsupport::ScopedEnv home("HOME", c.home);
        Settings settings;
        settings.content_paths = c.contentPaths;
        EXPECT_EQ(EngineDataDirectory(settings), c.expected);
    }
}

TEST(EngineLaunch, RefusalsComeBeforeAnyProcess) {
    testsupport::TempDir dir;
    LocalContentDatabase db;
    Settings settings;
    BattleInfo battle;
    struct Case {
        bool engine;
        fs::path script;
        std::string message;
    };
    fs::path engine = MakeEngine(dir / "engine/1/spring", 0755);
    // The first case lacks both the engine and the script and must name the engine, which fixes
    // the order of the two checks.
    const Case cases[] = {
        {false, "", "no matching engine executable configured/found"},
        {false, "/s.txt", "no matching engine executable configured/found"},
        {true, "", "script path is empty"},
    };
    for (const Case& c : cases) {
        // db stays empty, so the configured path is the sole source of an engine, and clearing it
        // leaves nothing to resolve.
        settings.engine_executable = c.engine ? engine.string() : "";
        LaunchResult r = EngineLauncher().Launch(battle, db, settings, c.script);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.pid, -1);
        EXPECT_EQ(r.message, c.message);
    }
}

// The battle asks for exactly the version of the one engine in db, so the engine is found through
// the list and no executable is configured here. The data and work folders are only named, not
// created.
class FakeEngineThroughLauncher : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    fs::path engine;
    LocalContentDatabase db;
    Settings settings;
    BattleInfo battle;
    void SetUp() override {
        engine = launchtest::InstallFakeEngine(dir / ".spring/engine/105.1.1/spring");
        db.engines = {{"105.1.1", engine, 2}};
        battle.id = 9;
        battle.ip = "10.0.0.5";
        battle.port = 8452;
        battle.engineVersion = "105.1.1";
        settings.content_paths = {dir / "data"};
        settings.working_directory = dir / "work";
    }
};

TEST_F(FakeEngineThroughLauncher, MessageCommandLineAndLog) {
    // Nothing creates this script file. The fake engine prints its argument and does not open it.
    fs::path script = dir / "scripts/script-battle-9.txt";
    LaunchResult r = EngineLauncher().Launch(battle, db, settings, script);
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_GT(r.pid, 0);
    EXPECT_EQ(r.message, "launched " + engine.string() + " to 10.0.0.5:8452 with " + script.string() + " data " +
                             (dir / "data").string());
    // This also reaps the engine. 0 is what the fake engine returns when FAKE_ENGINE_EXIT is not
    // set.
    EXPECT_EQ(PollUntilEnded(r.pid, 20), 0);
    // The log's writer ends with the engine's output.
    ASSERT_GT(r.logWriterPid, 0);
    EXPECT_EQ(WaitForChild(r.logWriterPid), 0);
    EXPECT_EQ(r.logPath, springlobby::EngineLogFile().string());
    EXPECT_EQ(r.engineInfoLog, (dir / "data/infolog.txt").string());
    auto record = ReadRecord(r.logPath);
    EXPECT_EQ(record["argc"], "2");
    // The engine sees its bare file name here, although it is started by its full path.
    EXPECT_EQ(record["argv[0]"], "spring");
    EXPECT_EQ(record["argv[1]"], script.string());
    // canonical throws on a missing path, and neither the fixture nor this test makes the work
    // folder, so the launch must have created it. The resolved form is needed because getcwd
    // reports a path without links.
    EXPECT_EQ(record["cwd"], fs::canonical(dir / "work").string());
    EXPECT_EQ(record["SPRING_DATADIR"], (dir / "data").string());
    EXPECT_EQ(record["SPRING_WRITEDIR"], (dir / "data").string());
}

// The engine's output goes to the user's own logs folder, whatever the
// working folder (none: the engine keeps ours), never to the shared
// temporary folder: private, started anew by each launch with the one
// before kept, and never written through a link found in its place.
TEST_F(FakeEngineThroughLauncher, TheLogIsTheUsersOwnAndEachLaunchStartsItAnew) {
    // With TMPDIR inside the test's folder and the subfolder made beforehand, a log written there
    // would succeed and be caught by the last check of this test.
    testsupport::ScopedEnv tmp("TMPDIR", dir.Path().c_str());
    fs::create_directories(dir / "velloc-spring-lobby");
    settings.working_directory.clear();
    const fs::path log = springlobby::EngineLogFile();
    ASSERT_EQ(log.parent_path(), UserDataDir() / "logs");
    fs::create_directories(log.parent_path());
    const fs::path victim = dir / "victim.txt";
    testsupport::WriteFile(victim, "not the engine's\n");
    // The link takes the log's place before the first launch. create_symlink throws when the name
    // is already in use, so the test needs a logs folder without an engine log.
    fs::create_symlink(victim, log);

    std::string lastArgument;
    // Two launches are needed: the first meets the link, the second meets the log that the first
    // one wrote.
    for (const char* script : {"/first.txt", "/second.txt"}) {
        SCOPED_TRACE(script);
        LaunchResult r = EngineLauncher().Launch(battle, db, settings, script);
        ASSERT_TRUE(r.ok) << r.message;
        ASSERT_GT(r.logWriterPid, 0);
        EXPECT_EQ(r.logPath, log.string());
        EXPECT_EQ(PollUntilEnded(r.pid, 20), 0);
        EXPECT_EQ(WaitForChild(r.logWriterPid), 0);
        auto record = ReadRecord(log);
        EXPECT_EQ(record["argv[1]"], script);
        EXPECT_EQ(record["cwd"], fs::current_path().string());
        EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        // The first pass has no earlier launch to compare with. On the second, the previous log
        // must hold /first.txt while the current one holds /second.txt.
        if (!lastArgument.empty()) EXPECT_EQ(ReadRecord(LogFileBeside(log.string(), "previous"))["argv[1]"], lastArgument);
        lastArgument = script;
    }
    EXPECT_EQ(testsupport::ReadFile(victim), "not the engine's\n");
    EXPECT_EQ(fs::status(log.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    // The link was moved aside as a link, neither followed nor deleted. is_symlink looks at the
    // link itself and not at its target.
    EXPECT_TRUE(fs::is_symlink(LogFileSetAside(log.string())));
    EXPECT_FALSE(fs::exists(dir / "velloc-spring-lobby/engine.log"));
}

TEST_F(FakeEngineThroughLauncher, RelativeWorkingFolderIsEnteredAsAnAbsoluteOne) {
    fs::path before = fs::current_path();
    fs::current_path(dir.Path());
    // The inner w exists on purpose: if the relative path were applied once more from inside w,
    // the change of folder would succeed and the record would show w/w.
    fs::create_directories(dir / "w/w");
    settings.working_directory = "w";
    LaunchResult r = EngineLauncher().Launch(battle, db, settings, "/s.txt");
    // Put back before the first ASSERT, because a failed ASSERT leaves the test at once and later
    // tests would then run in this folder.
    fs::current_path(before);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(PollUntilEnded(r.pid, 20), 0);
    EXPECT_EQ(WaitForChild(r.logWriterPid), 0);
    auto record = ReadRecord(r.logPath);
    EXPECT_EQ(record["cwd"], fs::canonical(dir / "w").string());
}

// The whole road with the real engine: start script, engine linked into a
// sandboxed engine folder, a battle host that is a UDP port this test holds.
TEST(RealEngineLaunch, HeadlessEngineJoinsTheHostAndIsReaped) {
    const fs::path installed = "/usr/games/spring-headless";
    ASSERT_TRUE(fs::exists(installed)) << "scripts/install-deps.sh installs the engine";
    fs::path home = getenv("HOME");
    fs::path engine = home / ".spring/engine/106.0/spring-headless";
    fs::create_directories(engine.parent_path());
    // create_symlink throws when the name exists, so each run needs a HOME without this link.
    fs::create_symlink(installed, engine);

    // The port is bound before the launch, so a packet that arrives before Receive is called waits
    // in the socket. HostPort never answers it.
    launchtest::HostPort host;
    ASSERT_GT(host.Port(), 0);

    BattleInfo battle;
    battle.id = 1;
    battle.ip = "127.0.0.1";
    battle.port = host.Port();
    battle.engineVersion = "106.0";
    battle.scriptPassword = "pw1";
    Settings settings;
    settings.username = "QuenmarTester";
    settings.script_directory = home / "scripts";
    settings.working_directory = home / "work";
    settings.content_paths = {home / "data"};
    LocalContentDatabase db;
    db.engines = {{"106.0", engine, 2}};

    std::string error;
    fs::path script = StartScriptWriter().Write(battle, settings, error);
    ASSERT_FALSE(script.empty()) << error;
    LaunchResult r = EngineLauncher().Launch(battle, db, settings, script);
    ASSERT_TRUE(r.ok) << r.message;
    std::error_code ec;
    // With an error code file_size does not throw when the log cannot be read yet. The size it
    // returns is then unusable, and the comparison below takes 0 in its place.
    const auto logAtStart = fs::file_size(r.logPath, ec);

    const std::string packet = host.Receive(launchtest::kRealEngineSeconds);
    EXPECT_NE(packet.find("QuenmarTester"), std::string::npos) << "no join packet from the engine";

    // The engine writes its log a while after it acts.
    EXPECT_TRUE(launchtest::WaitForFileText(
        r.logPath,
        "connecting to IP 127.0.0.1 on port " + std::to_string(battle.port) + " using name QuenmarTester",
        launchtest::kRealEngineSeconds));
    EXPECT_TRUE(launchtest::WaitForFileText(r.logPath,
                                            "using read-write data directory: " + (home / "data").string() + "/",
                                            launchtest::kRealEngineSeconds));
    std::string log = testsupport::ReadFile(r.logPath);
    EXPECT_GT(log.size(), ec ? 0u : logAtStart) << "the engine log did not grow";
    EXPECT_TRUE(fs::exists(home / "data/infolog.txt"));

    // -1000 means still running. This has to be an ASSERT: had the engine ended, the call would
    // have reaped it, and its pid must not be signalled any more.
    ASSERT_EQ(PollUntilEnded(r.pid, 0.1), -1000) << "the engine ended early";
    kill(r.pid, SIGTERM);
    int status = PollUntilEnded(r.pid, launchtest::kRealEngineSeconds);
    // SIGTERM can be ignored or handled slowly, SIGKILL cannot, so the second wait covers an
    // engine that hangs. Which status comes back is not checked, only that the child ended.
    if (status == -1000) {
        kill(r.pid, SIGKILL);
        status = PollUntilEnded(r.pid, launchtest::kRealEngineSeconds);
    }
    EXPECT_NE(status, -1000) << "the engine was not reaped";
}

}  // namespace
