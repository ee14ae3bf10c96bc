// Why a download failed, as the logs of real tool runs read: the first
// cause leads and the later attempts' reasons follow, and a transfer that
// the server cut short says so with what came of what was declared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lobby/downloads/FailureSummary.h"
#include "lobby/downloads/TransferTools.h"
#include "tests/support/TestSupport.h"

namespace {

using springlobby::CutTransferText;
using springlobby::FailureReason;
using Lines = std::vector<std::string>;

TEST(CutTransferText, WhatCameOfWhatWasDeclared) {
    testsupport::TempDir dir;
    const auto part = dir / "part";
    testsupport::WriteFile(part, std::string(1200000, 'x'));
    const struct {
        const char* what;
        Lines log;
        bool withFile;
        std::string text;
    } cases[] = {
        {"curl", {"sync: curl: (18) transfer closed with 3800000 bytes remaining to read"}, true,
         "the transfer was cut short: 1.2 MB of 5 MB"},
        {"curl's newer words", {"sync: curl: (18) end of response with 3800000 bytes missing"}, true,
         "the transfer was cut short: 1.2 MB of 5 MB"},
        {"curl without the file", {"sync: curl: (18) transfer closed with 3800000 bytes remaining to read"}, false,
         "the transfer was cut short: 3.8 MB did not come"},
        {"wget, retried",
         {"sync: Length: 5000000 (4.8M) [application/octet-stream]",
          "sync: 2026-01-01 10:00:00 (2.07 MB/s) - Connection closed at byte 1000000. Retrying.",
          "sync: Length: 5000000 (4.8M), 4000000 (3.8M) remaining [application/octet-stream]",
          "sync: 2026-01-01 10:00:01 (2.07 MB/s) - Connection closed at byte 1200000. Giving up."},
         false, "the transfer was cut short: 1.2 MB of 5 MB"},
        {"a 404 is no cut", {"sync: curl: (22) The requested URL returned error: 404"}, true, ""},
        {"a stall is no cut", {"sync: curl: (28) Operation too slow."}, true, ""},
    };
    for (const auto& c : cases) {
        Lines log = {"sync running: a tool"};
        log.insert(log.end(), c.log.begin(), c.log.end());
        EXPECT_EQ(CutTransferText(log, 1, c.withFile ? part : std::filesystem::path()), c.text) << c.what;
        EXPECT_EQ(CutTransferText(log, log.size(), part), "") << c.what << ": only the lines from the index on";
    }
}

// A battle map's attempts: the mirror's file, cut short; the other
// spellings of its name, 404; pr-downloader, no network. The cut leads.
TEST(FailureReason, TheFirstCauseLeadsAndTheLaterAttemptsFollow) {
    const Lines log = {
        "sync running: /usr/bin/curl -fsSL http://mirror/maps",
        "sync running: /usr/bin/curl -fL -o /data/maps/.quenmar-a.part http://mirror/maps/cut_map.sd7",
        "sync: ###### 24.0%",
        "sync: curl: (18) transfer closed with 3800000 bytes remaining to read",
        "sync: cut_map.sd7: the transfer was cut short: 1.2 MB of 5 MB",
        "sync command failed with exit 18",
        "sync running: /usr/bin/curl -fL -o /data/maps/.quenmar-b.part http://mirror/maps/cut_map.sdz",
        "sync: curl: (22) The requested URL returned error: 404",
        "sync command failed with exit 22",
        "sync running: pr-downloader --download-map cut_map",
        "sync: [Error] ./x/HttpDownloader.cpp:468:processMessages():CURL error(1:6): Couldn't resolve host name 0 "
        "(https://springrts.com/dl/cacert.pem)",
        "sync: [Error] ./x/pr-downloader.cpp:90:main():No map found for cut_map",
        "sync command failed with exit 1",
    };
    EXPECT_EQ(FailureReason(log),
              "cut_map.sd7: the transfer was cut short: 1.2 MB of 5 MB; HTTP 404; Couldn't resolve host name; "
              "No map found for cut_map");
    // Without the cut the first attempt's answer leads all the same.
    const Lines notFound(log.begin() + 6, log.end());
    EXPECT_EQ(FailureReason(notFound), "HTTP 404; Couldn't resolve host name; No map found for cut_map");
    // Without a reason: the last exit.
    EXPECT_EQ(FailureReason({"sync running: x", "sync command failed with exit 9"}), "exit 9");
    // The failure dialog's text says each reason once, without the exit
    // statuses the reasons explain; a failure line with words of its own
    // stays; without reasons the exit status is what there is.
    Lines dialog = log;
    dialog.push_back("map download failed: cut_map.sd7: the transfer was cut short: 1.2 MB of 5 MB");
    dialog.push_back("sync: engine download failed: no release archive for this platform");
    EXPECT_EQ(springlobby::SyncFailureText(dialog, true, "cut_map"),
              "sync failed\ncut_map.sd7: the transfer was cut short: 1.2 MB of 5 MB\nHTTP 404\nCouldn't resolve host "
              "name\nNo map found for cut_map\nsync: engine download failed: no release archive for this platform");
    EXPECT_EQ(springlobby::SyncFailureText({"sync running: x", "sync command failed with exit 9"}, false, "m"),
              "sync failed\nsync command failed with exit 9");
}

}  // namespace
