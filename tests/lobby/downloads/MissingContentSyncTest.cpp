// The missing-content sync against a local HTTP server: an engine release
// archive from the engine mirror and from a release feed, unpacked with the
// real tar and 7-Zip, a map from the map mirror, the content scan and the
// resolver afterwards; hostile names; and pr-downloader's command line,
// environment, exit codes and output, with one real run of the Debian
// engine's pr-downloader, which fails cleanly without a network.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "lobby/content/ContentResolver.h"
#include "lobby/content/LocalContent.h"
#include "lobby/core/UserFolders.h"
#include "lobby/downloads/MissingContentSync.h"
#include "lobby/downloads/TransferTools.h"
#include "tests/lobby/downloads/HttpTestServer.h"
#include "tests/lobby/downloads/MirrorFixture.h"

namespace {

using namespace springlobby;
using namespace downloadtest;
using testsupport::ReadFile;
using testsupport::RunShell;
using testsupport::ScopedEnv;
using testsupport::ShellQuote;
using testsupport::TempDir;
using testsupport::WriteFile;
using Names = std::vector<std::string>;

const char kLinuxArchive[] = "recoil_106.0_amd64-linux";

class Sync : public ::testing::Test {
protected:
    void SetUp() override {
        settings_.content_paths = {dir_ / "data"};
        settings_.working_directory = dir_ / "work";
        WriteFile(dir_ / "data/games/Zero-K.sdd/modinfo.lua", "return { name = 'Zero-K' }\n");
        battle_.id = 5;
        battle_.engineVersion = "106.0";
        battle_.map = "Tiny Test v1";
        battle_.game = "Zero-K";
    }

    void StartServer() {
        server_ = std::make_unique<HttpTestServer>(dir_ / "mirror", 64 * 1024, 0.05);
        ASSERT_TRUE(server_->Running());
        settings_.map_mirror_url = server_->Url("/maps");
    }

    // PATH offers only these tools (and, with a folder, that one first).
    void UsePath(const Names& tools, const fs::path& first = {}) {
        std::string value = ToolFolder(dir_ / "tools", tools).string();
        if (!first.empty()) value = first.string() + ":" + value;
        path_.reset();  // the old value comes back first
        path_ = std::make_unique<ScopedEnv>("PATH", value.c_str());
    }

    // Runs the sync body on a manager's worker and waits for its end.
    std::vector<DownloadJobEvent> RunSync(const BattleInfo& battle, int endState,
                                          const EngineSources& sources = DefaultEngineSources()) {
        DownloadManager manager;
        std::string status;
        Settings settings = settings_;
        EXPECT_EQ(manager.StartWork("Battle sync", "battle 5", "sync queued for battle 5", status,
                                    [battle, settings, sources](DownloadManager* m) {
                                        RunMissingContentSync(m, battle, settings, sources);
                                    }),
                  1);
        std::vector<DownloadJobEvent> events;
        EXPECT_EQ(WaitForEnd(manager, events), endState) << Join(Texts(events));
        return events;
    }

    LocalContentDatabase Scan() const { return LocalContentScanner().Scan(settings_); }

    fs::path Data() const { return dir_ / "data"; }

    TempDir dir_;
    Settings settings_;
    BattleInfo battle_;
    std::unique_ptr<HttpTestServer> server_;
    std::unique_ptr<ScopedEnv> path_;
};

TEST_F(Sync, EngineAndMapFromTheMirrorsMakeTheBattleReady) {
    std::string error;
    ASSERT_TRUE(MakeMapArchives(dir_ / "scratch", dir_ / "mirror/maps", error)) << error;
    ASSERT_TRUE(MakeEngineArchive(dir_ / "scratch",
                                  dir_ / "mirror/releases/download/106.0" / (std::string(kLinuxArchive) + ".tar.gz"),
                                  error))
        << error;
    WriteFile(dir_ / "mirror/maps/index.html", "<a href=\"Tiny%20Test%20v1.sd7\">Tiny Test v1</a>");
    // The first engine candidate answers with a web page, which is dropped.
    WriteFile(dir_ / "mirror/releases/download/106.0" / (std::string(kLinuxArchive) + ".7z"),
              "<html><body>Please log in</body></html>\n");
    StartServer();
    settings_.engine_mirror_url = server_->Url("/releases/download/");
    UsePath({"curl", "tar", "gzip", "7z"});

    const BattleInfo before = ContentResolver().ResolveBattleContent(battle_, Scan());
    ASSERT_EQ(before.missing, (Names{"engine: 106.0", "map: Tiny Test v1"}));
    DownloadManager manager;
    std::string status;
    ASSERT_EQ(manager.QueueMissingContent(before, settings_, status), 1);
    EXPECT_EQ(status, "sync queued for battle 5");
    std::vector<DownloadJobEvent> events;
    ASSERT_EQ(WaitForEnd(manager, events), 4) << Join(Texts(events));
    const Names texts = Texts(events);
    EXPECT_EQ(texts.front(), "sync started for battle 5");
    for (const char* text : {"engine download 106.0: 0%", "engine download 106.0: 100%", "map download Tiny Test v1: 0%",
                             "map download Tiny Test v1: matched mirror file Tiny Test v1.sd7",
                             "map download Tiny Test v1: 100%", "sync: direct download mode active for missing content"})
        EXPECT_TRUE(HasText(texts, text)) << text;
    EXPECT_EQ(texts.back(), "sync complete; rescanning local content");
    EXPECT_TRUE(events.back().rescan);
    EXPECT_EQ(manager.Jobs().front().progress, 100);

    EXPECT_TRUE(HasText(texts, "sync: " + std::string(kLinuxArchive) +
                                   ".7z: not an engine archive (the mirror sent a web page)"))
        << Join(texts);

    // The 7z candidate comes first and is a web page; the tar.gz is real.
    const Names requests = server_->Requests();
    const auto first = std::find(requests.begin(), requests.end(),
                                 "/releases/download/106.0/" + std::string(kLinuxArchive) + ".7z");
    const auto second = std::find(requests.begin(), requests.end(),
                                  "/releases/download/106.0/" + std::string(kLinuxArchive) + ".tar.gz");
    ASSERT_NE(first, requests.end());
    EXPECT_LT(first, second);

    // The unpacked engine runs; nothing half-made is left beside it.
    EXPECT_EQ(FolderNames(Data()), (Names{"engine", "games", "maps"}));
    // The archive is kept in the user's own cache folder, made private.
    EXPECT_EQ(DownloadsDir(), fs::path(std::getenv("XDG_CACHE_HOME")) / "velloc-spring-lobby/downloads");
    EXPECT_EQ(FolderNames(DownloadsDir()), Names{std::string(kLinuxArchive) + ".tar.gz"});
    for (const fs::path& folder : {DownloadsDir(), DownloadsDir().parent_path()}) {
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    const auto version = RunShell("HOME=" + ShellQuote(dir_.Path().string()) + " " +
                                  ShellQuote((Data() / "engine/106.0/spring").string()) + " --version");
    EXPECT_NE(version.output.find("version 106.0"), std::string::npos) << version.output;

    const LocalContentDatabase db = Scan();
    ASSERT_EQ(db.engines.size(), 1u);
    EXPECT_EQ(db.engines[0].version, "106.0");
    const BattleInfo after = ContentResolver().ResolveBattleContent(before, db);
    EXPECT_EQ(after.syncState, BattleSyncState::Ready);
    EXPECT_TRUE(after.missing.empty());
}

// The release feed route: the asset is matched without regard to case,
// checked against its digest and unpacked with 7-Zip; unusable assets and
// feeds fall back to the engine mirror.
TEST_F(Sync, EngineFromTheReleaseFeed) {
    std::string error;
    const fs::path archive = dir_ / "mirror/feed/Recoil_106.0_AMD64-linux.7z";
    ASSERT_TRUE(MakeEngineArchive(dir_ / "scratch", archive, error)) << error;
    const std::string sha = Sha256(archive);
    ASSERT_EQ(sha.size(), 64u);
    StartServer();
    UsePath({"curl", "tar", "gzip", "7z", "sha256sum"});
    const EngineSources sources{server_->Url("/gh/releases/download"), server_->Url("/feed/release-")};
    settings_.engine_mirror_url = sources.defaultMirror;
    const std::string url = server_->Url("/feed/Recoil_106.0_AMD64-linux.7z");
    auto feed = [&](const std::string& digest) {
        return R"({"name": "106.0", "assets": [
            {"name": "../../escape.7z", "browser_download_url": ")" + url + R"("},
            {"name": "recoil_106.0_amd64-linux.7z", "browser_download_url": "file:///etc/passwd"},
            {"name": "notes.txt", "browser_download_url": ")" + url + R"(.txt"},
            {"name": 7},
            {"name": "Recoil_106.0_AMD64-linux.7z", "browser_download_url": ")" + url + R"(", "digest": "sha256:)" +
               digest + R"("}]})";
    };
    const struct {
        const char* name;
        std::string feed;  // empty: none served
        bool installed;
        const char* line;
    } cases[] = {
        {"digest matches", feed(sha), true, "sync: GitHub release has 2 assets"},
        {"digest differs", feed(std::string(64, 'a')), false,
         "sync: checksum of Recoil_106.0_AMD64-linux.7z failed to match the release's digest"},
        {"nested without end", std::string(100000, '['), false, "sync: failed to parse GitHub release metadata"},
        {"name is no text", R"({"assets": [{"name": 1, "browser_download_url": "x"}]})", false,
         "sync: failed to parse GitHub release metadata"},
        {"no feed", "", false, "sync: failed to read GitHub release metadata"},
    };
    BattleInfo battle = battle_;
    battle.mapLocal = true;
    battle.gameLocal = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Data() / "engine");
        fs::remove_all(DownloadsDir());
        fs::remove(dir_ / "mirror/feed/release-106.0");
        if (!c.feed.empty()) WriteFile(dir_ / "mirror/feed/release-106.0", c.feed);
        const Names texts = Texts(RunSync(battle, c.installed ? 4 : 3, sources));
        EXPECT_TRUE(HasText(texts, "sync: querying GitHub release metadata for engine"));
        EXPECT_TRUE(HasText(texts, c.line));
        EXPECT_EQ(fs::exists(Data() / "engine/106.0/spring"), c.installed);
        EXPECT_EQ(FolderNames(Data()), c.installed ? (Names{"engine", "games"}) : Names{"games"});
        if (c.installed) {
            EXPECT_TRUE(HasText(texts, "sync: skipped release asset ../../escape.7z: unsafe name or an address that "
                                       "is not http(s)"));
            EXPECT_EQ(FolderNames(DownloadsDir()), Names{"Recoil_106.0_AMD64-linux.7z"});
        } else {
            // The engine mirror is tried next, and has nothing.
            EXPECT_TRUE(HasText(texts, "sync: failed to download engine 106.0: ", true)) << Join(texts);
            EXPECT_TRUE(FolderNames(DownloadsDir()).empty());
            EXPECT_TRUE(FolderNames(Data() / "engine").empty());
        }
    }
    EXPECT_FALSE(fs::exists(dir_ / "escape.7z"));
}

// The failure a map sync ends with: the reason first, in the tool's own
// words, each line once (a map tried under many names fails the same way
// many times); no name is asked of the mirror twice, and a mirror that
// cannot be reached is not asked for the other names.
TEST_F(Sync, FailureSaysWhyFirstAndEachLineOnce) {
    StartServer();
    UsePath({"curl", "tar", "gzip", "7z"});
    WriteFile(dir_ / "mirror/portal/Tiny Test v1.sd7", "<html><body>Sign in first</body></html>\n");
    const struct {
        const char* name;
        std::string mirror;
        const char* first;
        const char* second;
        const char* jobReason;  // how the map's own failure event begins after "failed: "
    } cases[] = {
        {"not on the mirror", server_->Url("/maps"), "map not found on the mirror: Tiny Test v1", "HTTP 404",
         "HTTP 404"},
        {"a web page", server_->Url("/portal"), "not a map archive (the mirror sent a web page)", "HTTP 404",
         "not a map archive (the mirror sent a web page)"},
        {"nothing listening", "http://127.0.0.1:9/maps",
         "Failed to connect to 127.0.0.1 port 9: Couldn't connect to server", nullptr,
         "Failed to connect to 127.0.0.1 port 9: Couldn't connect to server"},
        {"no name resolution", "http://mirror.invalid/maps", "Could not resolve host: mirror.invalid", nullptr,
         "Could not resolve host: mirror.invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.map_mirror_url = c.mirror;
        BattleInfo battle = battle_;
        battle.engineLocal = battle.gameLocal = true;
        const std::size_t asked = server_->Requests().size();
        const Names texts = Texts(RunSync(battle, 3));
        const std::vector<std::string> requests = server_->Requests();
        Names paths(requests.begin() + static_cast<std::ptrdiff_t>(asked), requests.end());
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(std::adjacent_find(paths.begin(), paths.end()), paths.end()) << Join(paths);
        // The job's end names the reason too.
        const std::string jobEnd = "map download Tiny Test v1: failed: " + std::string(c.jobReason);
        EXPECT_TRUE(HasText(texts, jobEnd, true)) << jobEnd << "\n" << Join(texts);
        if (c.mirror.find("mirror.invalid") != std::string::npos || c.mirror.find(":9/") != std::string::npos) {
            EXPECT_TRUE(HasText(texts, "sync: map mirror cannot be reached; no more names asked for Tiny Test v1"));
            EXPECT_FALSE(HasText(texts, "map download Tiny Test v1: trying ", true));
        }
        const std::string text = texts.back();
        std::vector<std::string> lines;
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        ASSERT_GE(lines.size(), c.second ? 3u : 2u) << text;
        EXPECT_EQ(lines[0], "sync failed");
        EXPECT_EQ(lines[1], c.first) << text;
        if (c.second) {
            EXPECT_EQ(lines[2], c.second) << text;
        }
        Names sorted = lines;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << text;
        EXPECT_FALSE(fs::exists(Data() / "maps/Tiny Test v1.sd7"));
    }
}

// An engine mirror that sends a body without end: every candidate is
// refused at the download limit, the failure says so, and no temporary
// file stays in the downloads folder.
TEST_F(Sync, EngineArchivesPastTheSizeLimitAreRefused) {
    StartServer();
    const std::uint64_t previous = DownloadSizeCap();
    SetDownloadSizeCap(1 << 20);
    for (const char* tool : {"curl", "wget"}) {
        SCOPED_TRACE(tool);
        UsePath({tool, "tar", "gzip", "7z"});
        settings_.engine_mirror_url = server_->Url("/endless");
        BattleInfo battle = battle_;
        battle.mapLocal = battle.gameLocal = true;
        const Names texts = Texts(RunSync(battle, 3));
        EXPECT_TRUE(HasText(texts, "sync: " + std::string(kLinuxArchive) +
                                       ".7z: refused: larger than the download limit of 1 MiB"))
            << Join(texts);
        EXPECT_NE(texts.back().find("\nrefused: larger than the download limit of 1 MiB"), std::string::npos)
            << texts.back();
        EXPECT_EQ(FolderNames(DownloadsDir()), Names{});
        EXPECT_FALSE(fs::exists(Data() / "engine"));
    }
    SetDownloadSizeCap(previous);
}

// An engine archive whose name 7-Zip would read as a wildcard ("*.7z")
// is unpacked as itself: the other archives of its folder (a damaged one
// among them) are neither unpacked nor read.
TEST(EngineArchive, ANameIsTakenLiterallyBy7Zip) {
    TempDir dir;
    const auto packed = RunShell("cd " + ShellQuote(dir.Path().string()) +
                                 " && mkdir -p a b && echo engine > a/spring && echo other > b/other && "
                                 "(cd a && 7z a -t7z -spd '../*.7z' spring >/dev/null) && "
                                 "(cd b && 7z a -t7z ../other.7z other >/dev/null) && cp other.7z damaged.7z && "
                                 "printf XXXX | dd of=damaged.7z bs=1 seek=40 conv=notrunc 2>/dev/null");
    ASSERT_EQ(packed.status, 0) << packed.output;
    const std::string sevenZip = "/usr/bin/7z";
    std::vector<std::string> log;
    const fs::path engine = dir / "data/engine/106.0";
    ASSERT_TRUE(ExtractEngineArchive(dir / "*.7z", engine, sevenZip, log)) << Join(log);
    EXPECT_EQ(ReadFile(engine / "spring"), "engine\n");
    EXPECT_FALSE(fs::exists(engine / "other"));
}

// Names from a server line that would leave the data folder are refused
// before any tool runs or path is made.
TEST_F(Sync, HostileBattleNamesRunNothing) {
    StartServer();
    const fs::path wrapper = dir_ / "wrapper";
    WriteFile(wrapper / "pr-downloader", "#!/bin/sh\ntouch \"$0.ran\"\n");
    fs::permissions(wrapper / "pr-downloader", fs::perms::owner_all);
    UsePath({"curl", "tar", "gzip", "7z"}, wrapper);
    BattleInfo battle = battle_;
    battle.engineVersion = "../../evil";
    battle.map = "../maps/x";
    battle.game = "a/b";
    const Names texts = Texts(RunSync(battle, 3));
    for (const char* text : {"engine download ../../evil: failed", "game download a/b: failed",
                             "map download ../maps/x: failed"})
        EXPECT_TRUE(HasText(texts, text)) << text;
    EXPECT_EQ(texts.back(),
              "sync failed\n"
              "sync: failed to download engine ../../evil: an engine version holds only letters, digits and . _ + - "
              "(at most 128)\n"
              "sync: failed to download game/mod a/b: the name holds a path separator or a control character\n"
              "sync: failed to download map ../maps/x: the name holds a path separator or a control character");
    EXPECT_TRUE(server_->Requests().empty());
    EXPECT_FALSE(fs::exists(wrapper / "pr-downloader.ran"));
    EXPECT_EQ(FolderNames(Data()), Names{"games"});
    EXPECT_FALSE(fs::exists(dir_ / "evil"));
}

// pr-downloader through a recording wrapper first on PATH: its command
// line, the rapid environment, its exit code and output lines.
TEST_F(Sync, PrDownloaderCommandLineEnvironmentAndExitCodes) {
    StartServer();
    const fs::path wrapper = dir_ / "wrapper";
    const fs::path record = dir_ / "record.txt";
    const struct {
        const char* name;
        const char* rapidSource;
        const char* master;
        const char* behaviour;  // what the wrapper does after recording
        const char* env;        // PRD_RAPID_REPO_MASTER as the tool saw it
        bool success;
        const char* line;
        const char* reason;  // the tool's own, that the failure shows
    } cases[] = {
        {"the real tool without a network", "fennow", "", "exec /usr/games/pr-downloader \"$@\"",
         "https://repos.fennow.net/repos.gz", false, "sync command failed with exit ", "Couldn't resolve host name"},
        {"success with a long output", "springrts", "",
         "i=0; while [ $i -lt 100 ]; do echo \"line $i\"; i=$((i+1)); done; exit 0", "(unset)", true,
         "sync: line 99", ""},
        {"failure", "fennow", "https://rapid.example/repos.gz", "echo 'Error: no such game'; exit 3",
         "https://rapid.example/repos.gz", false, "sync command failed with exit 3", "Error: no such game"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(record);
        WriteFile(wrapper / "pr-downloader",
                  std::string("#!/bin/sh\n{ for a in \"$@\"; do echo \"$a\"; done; echo \"${PRD_RAPID_REPO_MASTER-(unset)}\";"
                              " echo --; } >> ") +
                      ShellQuote(record.string()) + "\n" + c.behaviour + "\n");
        fs::permissions(wrapper / "pr-downloader", fs::perms::owner_all);
        UsePath({"curl", "tar", "gzip", "7z"}, wrapper);
        settings_.rapid_repo_source = c.rapidSource;
        settings_.rapid_repo_master_url = c.master;
        BattleInfo battle = battle_;
        battle.engineLocal = true;
        battle.game = "Zero-K v1.12.3";
        battle.map = "Nowhere Map";  // not on the mirror: pr-downloader is asked next

        const Names texts = Texts(RunSync(battle, c.success ? 4 : 3));
        const std::string tool = (wrapper / "pr-downloader").string();
        const std::string data = Data().string();
        EXPECT_TRUE(HasText(texts, "sync: using pr-downloader at " + tool));
        const std::string env = std::string(c.env) == "(unset)" ? "" : std::string("PRD_RAPID_REPO_MASTER=") + c.env;
        EXPECT_TRUE(HasText(texts, env.empty() ? "sync: rapid repo source SpringRTS/default"
                                               : "sync: rapid repo source Fennow (" + env + ")"));
        EXPECT_TRUE(HasText(texts, "sync running: " + (env.empty() ? "" : env + " ") + tool +
                                       " --filesystem-writepath " + data + " --download-game 'Zero-K v1.12.3'"));
        EXPECT_TRUE(HasText(texts, "game download Zero-K v1.12.3: pr-downloader"));
        EXPECT_TRUE(HasText(texts, "map download Nowhere Map: pr-downloader"));
        EXPECT_TRUE(HasText(texts, c.line, true));
        EXPECT_EQ(ReadFile(record), "--filesystem-writepath\n" + data + "\n--download-game\nZero-K v1.12.3\n" + c.env +
                                        "\n--\n--filesystem-writepath\n" + data + "\n--download-map\nNowhere Map\n" +
                                        c.env + "\n--\n");
        if (c.success) {
            EXPECT_TRUE(HasText(texts, "game download Zero-K v1.12.3: 100%"));
            // The first forty lines and the last forty.
            EXPECT_TRUE(HasText(texts, "sync: line 39"));
            EXPECT_FALSE(HasText(texts, "sync: line 40"));
            EXPECT_FALSE(HasText(texts, "sync: line 59"));
            EXPECT_TRUE(HasText(texts, "sync: line 60"));
            EXPECT_EQ(texts.back(), "sync complete; rescanning local content");
        } else {
            // The tool's own reason, in the job's status and in the failure
            // dialog's text, not a guess at what to configure.
            EXPECT_TRUE(HasText(texts, std::string("game download Zero-K v1.12.3: failed: ") + c.reason, true))
                << Join(texts);
            EXPECT_TRUE(texts.back().rfind("sync failed\n", 0) == 0) << texts.back();
            // The dialog says the tool's reason once, on a line of its own;
            // the exit status it explains is left out.
            EXPECT_NE(("\n" + texts.back() + "\n").find("\n" + std::string(c.reason) + "\n"), std::string::npos)
                << texts.back();
            EXPECT_EQ(texts.back().find("sync command failed with exit"), std::string::npos) << texts.back();
            EXPECT_EQ(texts.back().find("configure"), std::string::npos) << texts.back();
            EXPECT_FALSE(fs::exists(Data() / "games/Zero-K v1.12.3.sdz"));
        }
    }
}

}  // namespace
