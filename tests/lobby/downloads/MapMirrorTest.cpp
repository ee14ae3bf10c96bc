// The map mirror against a local HTTP server: the index refresh and map
// downloads with the real curl and wget, failures that leave no partial
// file where the content scan would list it, hostile index pages, and a
// map download asked for while the index refreshes.
#include <gtest/gtest.h>

#include "lobby/content/LocalContent.h"
#include "lobby/downloads/MapDownloads.h"
#include "lobby/downloads/MapMirror.h"
#include "lobby/downloads/ToolDiscovery.h"
#include "lobby/downloads/TransferTools.h"
#include "tests/lobby/downloads/HttpTestServer.h"
#include "tests/lobby/downloads/MirrorFixture.h"

namespace {

using namespace springlobby;
using namespace downloadtest;
using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;
using Names = std::vector<std::string>;

const char kTiny[] = "Tiny Test v1.sd7";
const char kZip[] = "Zip_Map.sdz";

// A mirror folder with the two real maps and an index page that links them
// (percent-encoded, as web servers write links), a missing map and links
// that must never become file names.
class MapMirror : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(MakeMapArchives(dir_ / "work", dir_ / "mirror/maps", error)) << error;
        WriteFile(dir_ / "mirror/maps/index.html",
                  "<html><body><h1>maps</h1>\n"
                  "<a href=\"Tiny%20Test%20v1.sd7\">Tiny Test v1.sd7</a>\n"
                  "<a href='Zip_Map.sdz'>Zip_Map.sdz</a>\n"
                  "<a href=\"Missing.sd7\">gone</a>\n"
                  "<a href=\"..%2F..%2Fescape.sd7\">x</a> <a href=\"line%0Abreak.sd7\">y</a>\n"
                  "<a href=\"../\">Parent</a> <a href=\"readme.txt\">readme</a>\n</body></html>\n");
        server_ = std::make_unique<HttpTestServer>(dir_ / "mirror", 32 * 1024, 0.1);
        ASSERT_TRUE(server_->Running());
        settings_.content_paths = {dir_ / "data"};
        settings_.map_mirror_url = server_->Url("/maps");
    }

    // Only wget can be found: no configured curl, and a PATH without it.
    std::unique_ptr<ScopedEnv> OnlyWget() {
        return std::make_unique<ScopedEnv>("PATH", ToolFolder(dir_ / "wget-only", {"wget"}).c_str());
    }

    fs::path Maps() const { return dir_ / "data/maps"; }

    TempDir dir_;
    std::unique_ptr<HttpTestServer> server_;
    Settings settings_;
};

TEST_F(MapMirror, RefreshDownloadAndScanWithEachTool) {
    for (const char* tool : {"curl", "wget"}) {
        SCOPED_TRACE(tool);
        fs::remove_all(Maps());
        std::unique_ptr<ScopedEnv> path = std::string(tool) == "wget" ? OnlyWget() : nullptr;
        DownloadManager manager;
        std::string status;
        std::vector<DownloadJobEvent> events;
        ASSERT_EQ(manager.QueueMapIndexRefresh(settings_, status), 1);
        EXPECT_EQ(status, "map mirror refresh queued");
        ASSERT_EQ(WaitForEnd(manager, events), 4) << Join(Texts(events));
        EXPECT_EQ(Texts(events), (Names{"map mirror refresh started: " + settings_.map_mirror_url,
                                        "sync: scanning map mirror index for exact filename casing",
                                        "sync: mirror index returned 3 archive links",
                                        "map mirror refresh complete: 3 maps"}));
        const std::vector<MirrorMapEntry> index = manager.MapIndexSnapshot();
        ASSERT_EQ(index.size(), 3u);
        EXPECT_EQ(index[0].fileName, "Missing.sd7");
        EXPECT_EQ(index[1].fileName, kTiny);
        EXPECT_EQ(index[1].url, settings_.map_mirror_url + "/Tiny%20Test%20v1.sd7");
        EXPECT_EQ(index[2].fileName, kZip);

        events.clear();
        ASSERT_EQ(manager.QueueMapDownloads(settings_, {index[1].fileName, index[2].fileName}, status), 1);
        EXPECT_EQ(status, "map download queued: 2 maps");
        ASSERT_EQ(WaitForEnd(manager, events), 4) << Join(Texts(events));
        const Names texts = Texts(events);
        EXPECT_TRUE(HasText(texts, std::string("map download started 1/2: ") + kTiny));
        EXPECT_TRUE(HasText(texts, std::string("map download ") + kTiny + ": 100%"));
        EXPECT_TRUE(HasText(texts, std::string("map download complete: ") + kZip));
        EXPECT_EQ(texts.back(), "map download complete: 2/2 maps; rescanning local content");
        EXPECT_TRUE(events.back().rescan);
        const DownloadJob job = manager.Jobs().front();
        EXPECT_EQ(job.kind, "Map batch");
        EXPECT_EQ(job.progress, 100);

        // Whole archives under their mirror names and nothing else.
        EXPECT_EQ(FolderNames(Maps()), (Names{kTiny, kZip}));
        EXPECT_EQ(ReadFile(Maps() / kTiny), ReadFile(dir_ / "mirror/maps" / kTiny));
        EXPECT_EQ(ReadFile(Maps() / kZip), ReadFile(dir_ / "mirror/maps" / kZip));

        const LocalContentDatabase db = LocalContentScanner().Scan(settings_);
        Names maps;
        for (const LocalMap& m : db.maps) maps.push_back(m.name);
        std::sort(maps.begin(), maps.end());
        EXPECT_EQ(maps, (Names{"Tiny Test v1", "Zip_Map"}));
    }
}

// A 404, a transfer that the server cuts half-way and one that stalls end
// in a clear failure, and neither a partial file nor a harm to the file
// already there.
TEST_F(MapMirror, FailedTransfersLeaveTheMapsFolderAsItWas) {
    SetTransferStallSeconds(2);
    const struct {
        const char* name;
        const char* mirrorPath;
        const char* file;
        int curlExit, wgetExit;
        const char* curlReason;  // the start of the reason the failure carries
        const char* wgetReason;
    } cases[] = {
        {"not found", "/maps", "Missing.sd7", 22, 8, "HTTP 404", "HTTP 404"},
        // Both tools: the half that came of the whole that was declared.
        {"cut", "/cut/maps", kTiny, 18, 4, "the transfer was cut short: ", "the transfer was cut short: "},
        {"stall", "/stall", kTiny, 28, 4, "Operation too slow", "exit 4"},
    };
    for (const char* tool : {"curl", "wget"}) {
        std::unique_ptr<ScopedEnv> path = std::string(tool) == "wget" ? OnlyWget() : nullptr;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(tool) + " " + c.name);
            fs::remove_all(Maps());
            WriteFile(Maps() / c.file, "the copy the user already has");
            Settings settings = settings_;
            settings.map_mirror_url = server_->Url(c.mirrorPath);
            DownloadManager manager;
            std::string status;
            std::vector<DownloadJobEvent> events;
            ASSERT_EQ(manager.QueueMapDownload(settings, c.file, status), 1);
            ASSERT_EQ(WaitForEnd(manager, events), 3) << Join(Texts(events));
            const Names texts = Texts(events);
            const int code = std::string(tool) == "curl" ? c.curlExit : c.wgetExit;
            EXPECT_TRUE(HasText(texts, "sync command failed with exit " + std::to_string(code))) << texts.back();
            // The tool's own reason, in the job's status and in the end.
            const std::string reason = std::string(c.file) + ": " + (code == c.curlExit ? c.curlReason : c.wgetReason);
            EXPECT_TRUE(HasText(texts, "map download failed: " + reason, true)) << Join(texts);
            EXPECT_EQ(texts.back().rfind("map download incomplete: 0/1 maps downloaded\n" + reason, 0), 0u)
                << texts.back();
            EXPECT_FALSE(events.back().rescan);
            const DownloadJob job = manager.Jobs().front();
            EXPECT_EQ(job.status.rfind("map download failed: " + reason, 0), 0u) << job.status;
            EXPECT_EQ(job.state, 3);
            EXPECT_EQ(job.progress, -1);
            EXPECT_EQ(FolderNames(Maps()), Names{c.file});
            EXPECT_EQ(ReadFile(Maps() / c.file), "the copy the user already has");
        }
    }
}

// The download limit, made small for the test, and set back afterwards.
class SizeCap {
public:
    explicit SizeCap(std::uint64_t bytes) { SetDownloadSizeCap(bytes); }
    ~SizeCap() { SetDownloadSizeCap(previous_); }

private:
    std::uint64_t previous_ = DownloadSizeCap();
};

// A mirror that sends more than the download limit, whether it says so
// first or sends a body without end: the tool is stopped, the download is
// refused with the reason, and no temporary file stays. A map of exactly
// the limit is kept.
TEST_F(MapMirror, DownloadsPastTheSizeLimitAreRefused) {
    EXPECT_EQ(DownloadSizeCap(), std::uint64_t{2} << 30);
    EXPECT_EQ(DownloadSizeRefusal(), "refused: larger than the download limit of 2 GiB");
    const SizeCap cap(1 << 20);
    for (const char* tool : {"curl", "wget"}) {
        std::unique_ptr<ScopedEnv> path = std::string(tool) == "wget" ? OnlyWget() : nullptr;
        for (const char* mirror : {"/endless", "/declared"}) {
            SCOPED_TRACE(std::string(tool) + " " + mirror);
            fs::remove_all(Maps());
            Settings settings = settings_;
            settings.map_mirror_url = server_->Url(mirror);
            DownloadManager manager;
            std::string status;
            std::vector<DownloadJobEvent> events;
            ASSERT_EQ(manager.QueueMapDownload(settings, "Big.sd7", status), 1);
            ASSERT_EQ(WaitForEnd(manager, events), 3) << Join(Texts(events));
            const Names texts = Texts(events);
            EXPECT_TRUE(HasText(texts, "sync: Big.sd7: refused: larger than the download limit of 1 MiB"))
                << Join(texts);
            EXPECT_TRUE(HasText(texts, "map download failed: Big.sd7: refused: larger than the download limit of 1 MiB"))
                << Join(texts);
            EXPECT_EQ(FolderNames(Maps()), Names{});
        }
    }
    const SizeCap exact(fs::file_size(dir_ / "mirror/maps" / kZip));
    DownloadManager manager;
    std::string status;
    std::vector<DownloadJobEvent> events;
    ASSERT_EQ(manager.QueueMapDownload(settings_, kZip, status), 1);
    ASSERT_EQ(WaitForEnd(manager, events), 4) << Join(Texts(events));
    EXPECT_EQ(ReadFile(Maps() / kZip), ReadFile(dir_ / "mirror/maps" / kZip));
}

// A mirror (or a captive portal) that answers "200 OK" with something that
// is not a map: the tool succeeds, yet nothing lands under maps/ and the
// failure says why.
TEST_F(MapMirror, WhatIsNotAMapArchiveIsNeverKept) {
    const std::string zipWithoutMap = [&] {
        WriteFile(dir_ / "work/notmap/readme.txt", "no map here\n");
        const auto r = testsupport::RunShell("cd " + testsupport::ShellQuote((dir_ / "work/notmap").string()) +
                                             " && 7z a -tzip ../notmap.sdz readme.txt >/dev/null");
        EXPECT_EQ(r.status, 0) << r.output;
        return ReadFile(dir_ / "work/notmap.sdz");
    }();
    const struct {
        const char* name;
        std::string body;
        const char* reason;
    } cases[] = {
        {"web page", "<!DOCTYPE html>\n<html><body>Sign in to the network</body></html>\n",
         "not a map archive (the mirror sent a web page)"},
        {"web page after blanks", "\r\n  <html><head><title>404</title></head></html>",
         "not a map archive (the mirror sent a web page)"},
        {"empty", "", "not a map archive (the download is empty)"},
        {"other bytes", "just some text, not an archive", "not a map archive (no archive signature)"},
        {"7z signature, cut", std::string("7z\xBC\xAF\x27\x1C", 6) + "rest", "not a map archive ("},
        {"zip without a map", zipWithoutMap, "not a map archive (Archive contains no Spring .smf map)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = std::string("Bad ") + c.name + ".sd7";
        WriteFile(dir_ / "mirror/maps" / file, c.body);
        fs::remove_all(Maps());
        DownloadManager manager;
        std::string status;
        std::vector<DownloadJobEvent> events;
        ASSERT_EQ(manager.QueueMapDownload(settings_, file, status), 1);
        ASSERT_EQ(WaitForEnd(manager, events), 3) << Join(Texts(events));
        const Names texts = Texts(events);
        EXPECT_TRUE(HasText(texts, "sync: " + file + ": " + c.reason, true)) << Join(texts);
        EXPECT_TRUE(HasText(texts, "map download failed: " + file + ": " + c.reason, true)) << Join(texts);
        EXPECT_EQ(texts.back().rfind("map download incomplete: 0/1 maps downloaded\n" + file + ": " + c.reason, 0), 0u)
            << texts.back();
        EXPECT_FALSE(events.back().rescan);
        EXPECT_EQ(FolderNames(Maps()), Names{});
    }
}

// A battle's map: the candidate name that brings a web page is dropped and
// the next one is tried.
TEST_F(MapMirror, BattleMapGoesOnToTheNextNameAfterAWebPage) {
    WriteFile(dir_ / "mirror/portal/Tiny Test v1.sd7", "<html><body>Welcome to the hotel network</body></html>");
    fs::copy_file(dir_ / "mirror/maps" / kZip, dir_ / "mirror/portal/Tiny Test v1.sdz");
    Settings settings = settings_;
    settings.map_mirror_url = server_->Url("/portal");
    BattleInfo battle;
    battle.map = "Tiny Test v1";
    std::vector<std::string> log;
    Names progress;
    ASSERT_TRUE(DownloadMapFromMirror(battle, settings, "/usr/bin/curl", "", log,
                                      [&progress](const std::string& t, int) { progress.push_back(t); }))
        << Join(log);
    EXPECT_TRUE(HasText(log, "sync: Tiny Test v1.sd7: not a map archive (the mirror sent a web page)")) << Join(log);
    EXPECT_TRUE(HasText(progress, "map download Tiny Test v1: trying Tiny Test v1.sdz"));
    EXPECT_EQ(FolderNames(Maps()), Names{"Tiny Test v1.sdz"});
    EXPECT_EQ(ReadFile(Maps() / "Tiny Test v1.sdz"), ReadFile(dir_ / "mirror/maps" / kZip));
}

// Names that would leave the maps folder or break a line are refused
// before any tool runs.
TEST_F(MapMirror, HostileFileNamesAreRefused) {
    DownloadManager manager;
    std::string status;
    std::vector<DownloadJobEvent> events;
    const size_t requestsBefore = server_->Requests().size();
    ASSERT_EQ(manager.QueueMapDownloads(settings_, {"../escape.sd7", "..", "a\nb.sd7", "..\\x.sd7"}, status), 1);
    ASSERT_EQ(WaitForEnd(manager, events), 3) << Join(Texts(events));
    const Names texts = Texts(events);
    EXPECT_TRUE(HasText(texts, "sync: refused unsafe map file name: ../escape.sd7"));
    EXPECT_TRUE(HasText(texts, "map download failed: ab.sd7", true));
    EXPECT_EQ(texts.back().rfind("map download incomplete: 0/4 maps downloaded\n", 0), 0u) << texts.back();
    EXPECT_EQ(server_->Requests().size(), requestsBefore);
    EXPECT_FALSE(fs::exists(dir_ / "data/escape.sd7"));
    EXPECT_TRUE(FolderNames(Maps()).empty());
}

// Pages that are too large, hold too many links, hold no links or cannot be
// read fail the refresh clearly and keep the index that was there.
TEST_F(MapMirror, HostileIndexPagesKeepThePreviousIndex) {
    std::string page;
    for (size_t i = 0; i <= kMaxMirrorLinks; ++i) page += "<a href=\"m" + std::to_string(i) + ".sd7\">\n";
    WriteFile(dir_ / "mirror/many/index.html", page);
    std::string garbage;
    for (int i = 0; i < 100000; ++i) garbage += static_cast<char>((i * 7919) % 256);
    WriteFile(dir_ / "mirror/garbage/index.html", garbage + "<a href=\"open.sd7>");
    // 8 MiB in pieces of 32 KiB a tenth of a second apart: over 25 seconds,
    // and never slow enough for the stall guard (2 s, which curl takes 8 s
    // to see here).
    WriteFile(dir_ / "mirror/long/index.html", std::string(8 << 20, ' ') + "<a href=\"late.sd7\">");
    SetTransferStallSeconds(2);
    SetPageFetchSeconds(15);
    const std::shared_ptr<void> restore(nullptr, [](void*) { SetPageFetchSeconds(120); });

    DownloadManager manager;
    std::string status;
    std::vector<DownloadJobEvent> first;
    ASSERT_EQ(manager.QueueMapIndexRefresh(settings_, status), 1);
    ASSERT_EQ(WaitForEnd(manager, first), 4) << Join(Texts(first));
    const std::vector<MirrorMapEntry> before = manager.MapIndexSnapshot();
    ASSERT_EQ(before.size(), 3u);

    const struct {
        const char* path;
        const char* line;
        const char* reason;  // what the refresh's failure says
    } cases[] = {
        {"/huge/67200000", "sync: failed to read map mirror index: the index is larger than 64 MiB",
         "the index is larger than 64 MiB"},
        // A body without end, and one declared 1 TiB long: stopped at the
        // cap (curl refuses the declared size before it reads).
        {"/endless/maps", "sync: failed to read map mirror index: the index is larger than 64 MiB",
         "the index is larger than 64 MiB"},
        {"/declared/maps", "sync: failed to read map mirror index: the index is larger than 64 MiB",
         "the index is larger than 64 MiB"},
        // A page that comes steadily but for longer than the time limit.
        {"/slow/long", "sync: failed to read map mirror index: the index took longer than 15 s",
         "the index took longer than 15 s"},
        {"/many", "sync: map mirror index has more than 200000 archive links",
         "the index has more than 200000 archive links"},
        {"/garbage", "sync: mirror index returned 0 archive links", "no archive links found"},
        {"/no-such-folder", "sync: failed to read map mirror index: HTTP 404", "HTTP 404"},
        {"/stall", "sync: failed to read map mirror index: Operation too slow", "Operation too slow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Settings settings = settings_;
        settings.map_mirror_url = server_->Url(c.path);
        std::vector<DownloadJobEvent> events;
        ASSERT_EQ(manager.QueueMapIndexRefresh(settings, status), 1);
        ASSERT_EQ(WaitForEnd(manager, events), 3) << Join(Texts(events));
        const Names texts = Texts(events);
        EXPECT_TRUE(HasText(texts, c.line, true)) << Join(texts);
        EXPECT_EQ(texts.back().rfind(std::string("map mirror refresh failed: ") + c.reason, 0), 0u) << texts.back();
        EXPECT_EQ(texts.back().substr(texts.back().size() - settings.map_mirror_url.size() - 4),
                  " at " + settings.map_mirror_url);
        EXPECT_EQ(manager.Jobs().front().progress, -1);
        const std::vector<MirrorMapEntry> after = manager.MapIndexSnapshot();
        ASSERT_EQ(after.size(), before.size());
        EXPECT_EQ(after[1].url, before[1].url);
    }

    // wget has no size option of its own: the body is stopped as it grows.
    const auto onlyWget = OnlyWget();
    for (const char* path : {"/endless/maps", "/declared/maps"}) {
        SCOPED_TRACE(std::string("wget ") + path);
        std::vector<std::string> log;
        std::string failure;
        EXPECT_TRUE(ScanMapMirrorIndex(server_->Url(path), "", FindTool("", {"wget"}), log, &failure).empty());
        EXPECT_EQ(failure, "the index is larger than 64 MiB") << Join(log);
    }
}

// A map asked for while the index refreshes is kept, not refused, and runs
// right after the refresh; other requests are refused as busy meanwhile.
TEST_F(MapMirror, MapAskedForDuringTheRefreshRunsAfterIt) {
    std::string padding(512 * 1024, ' ');
    WriteFile(dir_ / "mirror/maps/index.html", "<a href=\"Tiny%20Test%20v1.sd7\">" + padding + "</a>");
    Settings settings = settings_;
    settings.map_mirror_url = server_->Url("/slow/maps");
    DownloadManager manager;
    std::string status;
    ASSERT_EQ(manager.QueueMapIndexRefresh(settings, status), 1);
    EXPECT_EQ(manager.QueueMapDownload(settings, kTiny, status), 1);
    EXPECT_EQ(status, std::string("map download queued: ") + kTiny);
    EXPECT_EQ(manager.QueueMapIndexRefresh(settings, status), 1);
    EXPECT_EQ(status, "download manager busy");
    BattleInfo battle;
    battle.missing = {"map: x"};
    EXPECT_EQ(manager.QueueMissingContent(battle, settings, status), 1);
    EXPECT_EQ(status, "sync already running");
    EXPECT_EQ(manager.Jobs().size(), 1u);

    // The manager stays busy from the refresh into the download.
    std::vector<DownloadJobEvent> events;
    ASSERT_EQ(WaitForEnd(manager, events), 4) << Join(Texts(events));
    EXPECT_TRUE(fs::exists(Maps() / kTiny));
    const Names texts = Texts(events);
    const auto complete = std::find(texts.begin(), texts.end(), "map mirror refresh complete: 1 maps");
    const auto started = std::find(texts.begin(), texts.end(), std::string("map download started 1/1: ") + kTiny);
    ASSERT_NE(complete, texts.end());
    ASSERT_NE(started, texts.end());
    EXPECT_LT(complete, started);
    const std::vector<DownloadJob> jobs = manager.Jobs();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].kind, "Map download");
    EXPECT_EQ(jobs[0].state, 4);
    EXPECT_EQ(jobs[1].kind, "Map index");
    EXPECT_EQ(jobs[1].state, 4);
}

}  // namespace
