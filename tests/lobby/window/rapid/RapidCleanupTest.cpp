// The rapid data cleanup on Spring data folders laid out as pr-downloader
// leaves them (rapid version lists, the gzipped pool, package files, a
// download cache), with symbolic links inside, a relative data folder and a
// failure half-way; and the content settings the same Part keeps.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>


#include <filesystem>
#include <string>

#include "lobby/core/Settings.h"
#include "lobby/core/UserFolders.h"
#include "lobby/downloads/ToolDiscovery.h"
#include "lobby/window/RapidCleanup.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "tests/lobby/window/LobbyTestSupport.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using lobbytest::HasLine;
using lobbytest::Pump;
using testsupport::RunShell;
using testsupport::ShellQuote;

// A data folder as pr-downloader fills it for one game: the repository
// list and a version list under rapid, pool files under two-digit folders,
// the package file, a half-finished download in the cache; plus a map that
// the cleanup must leave alone, and, beside the data folder, an "outside"
// folder that symbolic links inside pool and cache point to.
constexpr const char* kLayoutScript = R"SH(
set -e
D="$1"; O="$2"
mkdir -p "$D/rapid/repos.springrts.com/zk" "$D/pool/1a" "$D/pool/fe" "$D/packages" "$D/cache/tmp" "$D/maps" "$O/keep"
printf 'zk,https://repos.springrts.com/zk,,\n' | gzip -9 > "$D/rapid/repos.springrts.com/repos.gz"
printf 'zk:stable,1a2b3c4d5e6f70819203a4b5c6d7e8f9,,Zero-K v1.12.3\n' | gzip -9 > "$D/rapid/repos.springrts.com/zk/versions.gz"
printf 'return { name = "Zero-K" }\n' | gzip -9 > "$D/pool/1a/2b3c4d5e6f70819203a4b5c6d7e8f9.gz"
head -c 4000 /dev/urandom | gzip -1 > "$D/pool/fe/0123456789abcdef0123456789abcd.gz"
head -c 300 /dev/urandom | gzip -9 > "$D/packages/1a2b3c4d5e6f70819203a4b5c6d7e8f9.sdp"
head -c 100 /dev/urandom > "$D/cache/tmp/download.part"
printf 'a map' > "$D/maps/Keep.sd7"
printf 'precious' > "$O/keep/file.txt"
printf 'precious' > "$O/single.txt"
ln -s "$O/keep" "$D/pool/linked-folder"
ln -s "$O/single.txt" "$D/cache/linked-file"
ln -s "$O" "$D/rapid/repos.springrts.com/zk/outside"
ln -s "$D/nothing-here" "$D/cache/dangling"
)SH";

// Counts the file-system objects below a folder (links counted, not followed).
int CountBelow(const fs::path& folder) {
    const auto r = RunShell("find " + ShellQuote(folder.string()) + " -mindepth 1 | wc -l");
    return std::stoi(r.output);
}

bool IsEmptyFolder(const fs::path& folder) {
    std::error_code ec;
    return fs::is_directory(folder, ec) && fs::is_empty(folder, ec);
}

class RapidCleanup : public ::testing::Test {
protected:
    RapidCleanup() {
        const char* home = std::getenv("HOME");
        // The folder pr-downloader writes into, which the engine reads first.
        data_ = fs::path(home ? home : "") / ".config/spring";
        outside_ = dir_ / "outside";
    }
    void MakeLayout() {
        const auto r = RunShell("sh -c " + ShellQuote(kLayoutScript) + " layout " + ShellQuote(data_.string()) + " " +
                                ShellQuote(outside_.string()) + " 2>&1");
        ASSERT_EQ(r.status, 0) << r.output;
    }
    void ExpectOutsideKept() {
        EXPECT_EQ(testsupport::ReadFile(outside_ / "keep/file.txt"), "precious");
        EXPECT_EQ(testsupport::ReadFile(outside_ / "single.txt"), "precious");
    }
    testsupport::TempDir dir_;
    fs::path data_, outside_;
};

// The whole road: the question, Yes, the report, the log, the rescan.
TEST_F(RapidCleanup, ClearsAPrDownloaderLayoutThroughTheDialog) {
    MakeLayout();
    const int expected = CountBelow(data_ / "rapid") + CountBelow(data_ / "pool") + CountBelow(data_ / "cache");
    ASSERT_EQ(expected, 14);
    const std::string d = data_.string();

    SpringLobbyWindow window(1);
    ASSERT_EQ(SpringDataDirectory(window.settings), data_);  // pr-downloader's --filesystem-writepath
    window.AskCleanRapidData();
    EXPECT_TRUE(window.dialogOpen && window.confirmationDialog && window.pendingCleanup);
    EXPECT_EQ(window.dialogTitle, "Delete rapid/pool/cache?");
    EXPECT_EQ(window.dialogBody,
              "Warning! This will delete your Spring RTS rapid data files under " + d +
                  ".\nUse only if you need to resynchronize game/mod files, for example after hash mismatch when "
                  "switching repos.\nFolders affected:\n" +
                  d + "/rapid\n" + d + "/pool\n" + d + "/cache");
    EXPECT_EQ(CountBelow(data_ / "pool"), 5);  // asking deletes nothing

    window.ConfirmDialog();
    EXPECT_TRUE(window.dialogOpen);
    EXPECT_FALSE(window.confirmationDialog || window.pendingCleanup);
    EXPECT_EQ(window.dialogTitle, "Cleanup complete");
    EXPECT_EQ(window.dialogBody, d + "/rapid: cleared\n" + d + "/pool: cleared\n" + d + "/cache: cleared\n");
    const std::string n = std::to_string(expected);
    EXPECT_EQ(window.dialogSubtitle, "Removed " + n + " filesystem entries from the rapid, pool and cache folders.");
    EXPECT_TRUE(HasLine(window, "rapid/pool/cache cleanup removed " + n + " filesystem entries"))
        << lobbytest::Console(window);
    EXPECT_EQ(window.lastDownloadMessage, "rapid/pool/cache cleanup removed " + n + " entries");
    EXPECT_TRUE(window.scanRunning || window.scanTask.valid());  // the rescan

    for (const char* name : kRapidDataFolders) EXPECT_TRUE(IsEmptyFolder(data_ / name)) << name;
    EXPECT_EQ(CountBelow(data_ / "packages"), 1);
    EXPECT_EQ(testsupport::ReadFile(data_ / "maps/Keep.sd7"), "a map");
    ExpectOutsideKept();
    lobbytest::PumpUntil(window, Pump::Frames, [&] { return !window.scanRunning; });
}

// The Part's folder cases, straight on the cleanup.
TEST_F(RapidCleanup, MissingFoldersPlainFilesAndCounts) {
    const std::string d = data_.string();
    fs::create_directories(data_);
    RapidCleanupResult r = CleanRapidFolders(data_);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.removed, 0);
    EXPECT_EQ(r.report,
              d + "/rapid: skipped, missing\n" + d + "/pool: skipped, missing\n" + d + "/cache: skipped, missing\n");

    testsupport::WriteFile(data_ / "pool", "not a folder");
    testsupport::WriteFile(data_ / "rapid/repo/a", "1");
    testsupport::WriteFile(data_ / "rapid/repo/b", "2");
    fs::create_symlink(data_ / "nowhere", data_ / "cache");  // a dangling link is missing
    r = CleanRapidFolders(data_);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.removed, 3);
    EXPECT_EQ(r.report, d + "/rapid: cleared\n" + d + "/pool: skipped, not a directory\n" + d +
                            "/cache: skipped, missing\n");
    EXPECT_TRUE(IsEmptyFolder(data_ / "rapid"));
    EXPECT_EQ(testsupport::ReadFile(data_ / "pool"), "not a folder");
}

// With HOME unset the data folder would be ".spring" under whatever the
// current folder is: the cleanup neither asks nor deletes.
TEST_F(RapidCleanup, RefusesARelativeDataFolder) {
    testsupport::WriteFile(dir_ / ".config/spring/rapid/repo/versions.gz", "x");
    testsupport::WriteFile(dir_ / ".config/spring/pool/1a/file.gz", "x");
    const fs::path before = fs::current_path();
    fs::current_path(dir_.Path());
    {
        SpringLobbyWindow window(1);
        testsupport::ScopedEnv noHome("HOME", nullptr);
        ASSERT_EQ(SpringDataDirectory(window.settings), fs::path("./.config/spring"));
        window.AskCleanRapidData();
        EXPECT_TRUE(window.dialogOpen);
        EXPECT_FALSE(window.confirmationDialog || window.pendingCleanup);
        EXPECT_EQ(window.dialogTitle, "Cleanup not started");
        const std::string refusal =
            "rapid cleanup blocked: Spring data folder \"./.config/spring\" is not an absolute path (is HOME set?)";
        EXPECT_TRUE(HasLine(window, refusal)) << lobbytest::Console(window);
        window.CleanRapidData();  // even when asked directly
        EXPECT_FALSE(window.scanRunning);
        EXPECT_TRUE(CleanRapidFolders(".config/spring").refused);
        EXPECT_EQ(CleanRapidFolders(".config/spring").removed, 0);
    }
    fs::current_path(before);
    EXPECT_EQ(testsupport::ReadFile(dir_ / ".config/spring/rapid/repo/versions.gz"), "x");
    EXPECT_EQ(testsupport::ReadFile(dir_ / ".config/spring/pool/1a/file.gz"), "x");
}

// Something writes into the pool between the listing and the deletion (a
// pr-downloader still running): the folder that is no longer empty stops
// the cleanup there, the new file is kept and the cache is not touched.
TEST_F(RapidCleanup, StopsAtTheFirstFailure) {
    MakeLayout();
    const std::string d = data_.string();
    const RapidCleanupPlan plan = PlanRapidCleanup(data_);
    ASSERT_FALSE(plan.error);
    testsupport::WriteFile(data_ / "pool/1a/new.gz", "arrived late");
    const RapidCleanupResult r = RunRapidCleanup(plan);
    EXPECT_TRUE(r.error);
    EXPECT_EQ(r.failure.rfind(d + "/pool/1a: ", 0), 0u) << r.failure;
    EXPECT_NE(r.report.find(d + "/rapid: cleared\n" + d + "/pool/1a: failed: "), std::string::npos) << r.report;
    EXPECT_NE(r.report.find(d + "/cache: not cleared, cleanup stopped\n"), std::string::npos) << r.report;
    EXPECT_EQ(r.report.find("pool: cleared"), std::string::npos);
    EXPECT_TRUE(IsEmptyFolder(data_ / "rapid"));
    EXPECT_EQ(testsupport::ReadFile(data_ / "pool/1a/new.gz"), "arrived late");
    EXPECT_EQ(CountBelow(data_ / "cache"), 4);
    ExpectOutsideKept();
}

// A removal that fails (here a path too long for the system, inside the
// pool) stops the cleanup: the cache after it is not touched, and the
// dialog and the log say what failed.
TEST_F(RapidCleanup, AFailedRemovalStopsTheCleanup) {
    MakeLayout();
    // Nested from inside, so that no single call sees the whole long path.
    const auto deep = RunShell("python3 -c " +
                               ShellQuote("import os, sys\nos.chdir(sys.argv[1])\nfor i in range(40):\n"
                                          "    os.mkdir('d' * 200)\n    os.chdir('d' * 200)\nopen('leaf', 'w')") +
                               " " + ShellQuote((data_ / "pool/fe").string()) + " 2>&1");
    ASSERT_EQ(deep.status, 0) << deep.output;
    const std::string d = data_.string();

    SpringLobbyWindow window(1);
    window.CleanRapidData();
    EXPECT_EQ(window.dialogTitle, "Cleanup completed with errors");
    EXPECT_EQ(window.dialogSubtitle.rfind("Removed ", 0), 0u) << window.dialogSubtitle;
    EXPECT_NE(window.dialogSubtitle.find(" from the rapid, pool and cache folders; some could not be removed."),
              std::string::npos)
        << window.dialogSubtitle;
    const std::string& body = window.dialogBody;
    EXPECT_EQ(body.rfind(d + "/rapid: cleared\n" + d + "/pool/fe/", 0), 0u) << body;
    EXPECT_NE(body.find("/leaf: failed: File name too long\n" + d + "/cache: not cleared, cleanup stopped\n"),
              std::string::npos)
        << body;
    EXPECT_TRUE(lobbytest::HasLineContaining(window, "rapid/pool/cache cleanup stopped: " + d + "/pool/fe/"))
        << lobbytest::Console(window);
    EXPECT_TRUE(IsEmptyFolder(data_ / "rapid"));
    EXPECT_EQ(CountBelow(data_ / "cache"), 4);
    ExpectOutsideKept();
    lobbytest::PumpUntil(window, Pump::Frames, [&] { return !window.scanRunning; });
}

// A folder that cannot be listed (here: no file descriptor left for the
// next level of a deep cache) means nothing at all is deleted, not even in
// the folders listed before it.
TEST_F(RapidCleanup, AListingFailureDeletesNothing) {
    MakeLayout();
    fs::path deep = data_ / "cache";
    for (int i = 0; i < 64; ++i) deep /= "d";
    fs::create_directories(deep);
    const int rapidBefore = CountBelow(data_ / "rapid");
    const int poolBefore = CountBelow(data_ / "pool");
    const int cacheBefore = CountBelow(data_ / "cache");

    RapidCleanupPlan plan;
    {
        const int lowestFree = dup(0);  // new descriptors take the lowest free numbers
        ASSERT_GE(lowestFree, 0);
        close(lowestFree);
        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
        rlimit tight = old;
        tight.rlim_cur = static_cast<rlim_t>(lowestFree + 16);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
        plan = PlanRapidCleanup(data_);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    }
    ASSERT_TRUE(plan.error);
    EXPECT_EQ(plan.failure, data_.string() + "/cache: scan failed: Too many open files");
    const RapidCleanupResult r = RunRapidCleanup(plan);
    EXPECT_TRUE(r.error);
    EXPECT_EQ(r.removed, 0);
    const std::string d = data_.string();
    EXPECT_EQ(r.report, d + "/rapid: not cleared, cleanup stopped\n" + d + "/pool: not cleared, cleanup stopped\n" +
                            d + "/cache: scan failed: Too many open files\n");
    EXPECT_EQ(CountBelow(data_ / "rapid"), rapidBefore);
    EXPECT_EQ(CountBelow(data_ / "pool"), poolBefore);
    EXPECT_EQ(CountBelow(data_ / "cache"), cacheBefore);
}

// The content settings: each change is saved to the settings file.
TEST(ContentSettings, SwitchesSourceAndEngineAreSaved) {
    testsupport::TempDir dir;
    SpringLobbyWindow window(1);
    // Each read after the window's saves are on disk.
    const auto saved = [&] {
        window.FlushSettings();
        return springlobby::LoadSettings();
    };

    window.ToggleUnreadyOnGameEnd();
    EXPECT_TRUE(saved().unready_on_game_end);
    window.ToggleUnreadyOnGameEnd();
    EXPECT_FALSE(saved().unready_on_game_end);
    EXPECT_TRUE(HasLine(window, "unready on game end enabled"));
    EXPECT_TRUE(HasLine(window, "unready on game end disabled"));

    window.ToggleAutoLaunchOnStart();
    EXPECT_TRUE(window.autoLaunchOnStart);
    EXPECT_TRUE(saved().auto_launch_on_start);
    EXPECT_TRUE(HasLine(window, "auto-launch on SPADS start enabled"));

    window.SelectRapidRepoSource("FenNow");
    EXPECT_EQ(saved().rapid_repo_source, "fennow");
    EXPECT_EQ(saved().rapid_repo_master_url, springlobby::kDefaultRapidMasterUrl);
    EXPECT_TRUE(HasLine(window, "rapid repo source set to Fennow"));
    window.settings.rapid_repo_master_url = "https://example.org/repos.gz";
    window.SelectRapidRepoSource("fennow");  // a chosen master list stays
    EXPECT_EQ(saved().rapid_repo_master_url, "https://example.org/repos.gz");
    window.SelectRapidRepoSource("anything");
    EXPECT_EQ(saved().rapid_repo_source, "springrts");
    EXPECT_EQ(saved().rapid_repo_master_url, "");
    EXPECT_TRUE(HasLine(window, "rapid repo source set to SpringRTS default"));

    const fs::path linuxEngine = dir / "engine/spring";
    testsupport::WriteFile(linuxEngine, "#!/bin/sh\n");
    fs::permissions(linuxEngine, fs::perms::owner_all);
    window.localContent.engines = {{"1", dir / "engine/spring.exe", 1}, {"2", linuxEngine, 2}, {"3", "/x/spring", 0}};
    window.SelectEngineRow(0);
    EXPECT_TRUE(HasLine(window, "engine selection blocked: windows engine is not valid for this build"));
    window.SelectEngineRow(3);
    window.SelectEngineRow(-1);
    EXPECT_TRUE(HasLine(window, "engine selection blocked: invalid engine row"));
    EXPECT_EQ(saved().engine_executable, "");
    window.SelectEngineRow(1);
    EXPECT_EQ(saved().engine_executable, linuxEngine.string());
    EXPECT_TRUE(HasLine(window, "default engine executable set to " + linuxEngine.string()));
    window.SelectEngineRow(2);  // unknown platform is accepted
    EXPECT_EQ(saved().engine_executable, "/x/spring");
}

TEST(ContentSettings, EngineLabelAndCanonicalPaths) {
    testsupport::TempDir dir;
    springlobby::Settings settings;
    springlobby::LocalContentDatabase db;
    EXPECT_EQ(EngineExecutableLabel(settings, db), "(auto)");
    db.engines = {{"1", dir / "not-executable", 2}, {"2", dir / "bin/./spring", 2}};
    testsupport::WriteFile(dir / "not-executable", "x");
    testsupport::WriteFile(dir / "bin/spring", "#!/bin/sh\n");
    fs::permissions(dir / "bin/spring", fs::perms::owner_all);
    EXPECT_EQ(EngineExecutableLabel(settings, db), (dir / "bin/spring").string());

    const fs::path before = fs::current_path();
    fs::current_path(dir.Path());
    testsupport::WriteFile(dir / "spring-here", "");
    settings.engine_executable = "spring-here";  // relative
    EXPECT_EQ(EngineExecutableLabel(settings, db), (dir / "spring-here").string());
    fs::current_path(before);
    EXPECT_EQ(CanonicalPathText(""), "");
    EXPECT_EQ(CanonicalPathText(dir / "x/./y/../z"), (dir / "x/z").string());
}

}  // namespace
