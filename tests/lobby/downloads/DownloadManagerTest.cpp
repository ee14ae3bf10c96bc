/*
 * Drives a DownloadManager through its public calls and checks the job list, the event queue and
 * the state it reports. Work is handed over as a body that runs on the worker, reports through
 * UpdateCurrentJob and closes with FinishWork, while the test thread polls Jobs, TakeEvents and
 * State. The bookkeeping tests start no worker and feed updates straight in; the request tests
 * hold a body back or let it fail. The last group runs real child processes, and where it destroys
 * the manager under a running tool it first waits for a file showing that the tool has started.
 * Among the bare state numbers, 1 is running, 3 failed and 4 complete.
 */
#include "lobby/downloads/DownloadManager.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "lobby/downloads/LoggedMapDownload.h"
#include "tests/lobby/downloads/HttpTestServer.h"
#include "tests/lobby/downloads/MirrorFixture.h"
#include "tests/support/TestSupport.h"

using namespace springlobby;
using testsupport::ScopedEnv;
using downloadtest::WaitForState;
using Clock = std::chrono::steady_clock;

namespace {

// A body that holds the worker until the test lets it go.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    // Guarded by m and not set back to false, so a body that starts after Open runs straight
    // through.
    bool open = false;
    void Open() {
        std::lock_guard<std::mutex> lock(m);
        open = true;
        cv.notify_all();
    }
    // The returned body captures this, so the Gate must live until the body is past its wait. The
    // predicate covers an Open that comes before the worker reaches the wait. The lock is given up
    // before the manager is called, so m is not held during those calls.
    DownloadManager::Body Body(bool success) {
        return [this, success](DownloadManager* manager) {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [this] { return open; });
            lock.unlock();
            manager->UpdateCurrentJob({success ? DownloadState::Complete : DownloadState::Failed, "done", false});
            manager->FinishWork(success);
        };
    }
};

TEST(DownloadManagerJobs, UpdatesApplyToTheCurrentJobUntilItEnds) {
    struct Case {
        const char* name;
        std::vector<DownloadJobEvent> updates;
        // A progress of -1 is what a failed job shows in place of a percentage.
        int state, progress;
        std::string status;
        bool rescan;
        size_t applied;  // updates that reached the job
    };
    const Case cases[] = {
        {"failure with percentage", {{1, "x 10%", false}, {3, "stopped at 45%", false}}, 3, -1, "stopped at 45%", false, 2},
        {"failure after 0%", {{1, "engine download 1: 0%", false}, {3, "engine download 1: failed", false}}, 3, -1, "engine download 1: failed", false, 2},
        {"a %20 in a name is no progress", {{1, "map download Big_v2%20Map.sd7: 40%", false}, {1, "map download complete: Big_v2%20Map.sd7", false}}, 1, 40, "map download complete: Big_v2%20Map.sd7", false, 2},
        {"failure without percentage", {{1, "x 10%", false}, {3, "broken", false}}, 3, -1, "broken", false, 2},
        {"success without percentage", {{1, "x 10%", false}, {4, "done", true}}, 4, 100, "done", true, 2},
        {"running without percentage keeps it", {{1, "x 30%", false}, {1, "unpacking", false}}, 1, 30, "unpacking", false, 2},
        {"updates after the end only reach the queue", {{4, "done", false}, {1, "late 5%", false}, {3, "late", false}}, 4, 100, "done", false, 1},
    };
    for (const Case& c : cases) {
        DownloadManager manager;
        manager.AddJob("Map download", "m.sd7");
        // No worker runs here: the updates go from the test thread to the job that AddJob has just
        // queued.
        for (const DownloadJobEvent& e : c.updates) manager.UpdateCurrentJob(e);
        std::vector<DownloadJob> jobs = manager.Jobs();
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].state, c.state) << c.name;
        // While a job runs, a percentage in the text sets its progress and a text without one
        // leaves it alone: "x 30%" and then "unpacking" stays at 30. The end state overrides both:
        // "stopped at 45%" with state 3 gives -1, and "done" with state 4 gives 100.
        EXPECT_EQ(jobs[0].progress, c.progress) << c.name;
        EXPECT_EQ(jobs[0].status, c.status) << c.name;
        EXPECT_EQ(jobs[0].rescan, c.rescan) << c.name;
        // AddJob writes the first log line and each applied update adds its text. In the last case
        // one of three updates is applied, so the log has two lines while the event queue below
        // still has all three.
        std::vector<std::string> log = {"queued Map download: m.sd7"};
        for (size_t i = 0; i < c.applied; ++i) log.push_back(c.updates[i].text);
        EXPECT_EQ(jobs[0].log, log) << c.name;
        std::vector<DownloadJobEvent> events = manager.TakeEvents();
        ASSERT_EQ(events.size(), c.updates.size()) << c.name;
        for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].text, c.updates[i].text);
        // The first TakeEvents emptied the queue, so events are handed out once.
        EXPECT_TRUE(manager.TakeEvents().empty());
    }
}

TEST(DownloadManagerJobs, KeepsTheNewestThirtyTwo) {
    DownloadManager manager;
    // With no job to apply to, this update reaches only the event queue. It is the single event
    // counted at the end, which also shows that AddJob posts none.
    manager.UpdateCurrentJob({1, "before any job 5%", false});
    for (int i = 1; i <= 33; ++i) manager.AddJob("Map download", "m" + std::to_string(i));
    std::vector<DownloadJob> jobs = manager.Jobs();
    ASSERT_EQ(jobs.size(), 32u);
    // The list is newest first and ids count up from 1. Adding 33 jobs pushes out id 1, which
    // leaves 33 at the front and 2 at the back.
    EXPECT_EQ(jobs.front().id, 33);
    EXPECT_EQ(jobs.front().target, "m33");
    EXPECT_EQ(jobs.front().progress, 0);
    EXPECT_EQ(jobs.front().status, "queued");
    EXPECT_EQ(jobs.back().id, 2);
    EXPECT_EQ(manager.TakeEvents().size(), 1u);
    // Adding a job only records it; the state changes when work is started.
    EXPECT_EQ(manager.State(), DownloadState::Idle);
}

TEST(DownloadManagerRequests, RefusalsAndTheirStatus) {
    DownloadManager manager;
    Settings settings;
    std::string status;
    EXPECT_EQ(manager.QueueMapDownloads(settings, {"", ""}, status), 3);
    EXPECT_EQ(status, "map download blocked: no maps selected");
    EXPECT_EQ(manager.QueueMapDownload(settings, "", status), 3);
    EXPECT_EQ(status, "map download blocked: no map selected");
    BattleInfo battle;
    battle.id = 12;
    // This battle lists nothing missing, so the answer is 4 at once and the manager's state
    // becomes 4, without a job or an event.
    EXPECT_EQ(manager.QueueMissingContent(battle, settings, status), 4);
    EXPECT_EQ(status, "All required content appears local.");
    EXPECT_EQ(manager.State(), 4);
    EXPECT_TRUE(manager.Jobs().empty());
    EXPECT_TRUE(manager.TakeEvents().empty());

    // Preset to true before a refusal, so that a false afterwards shows the call wrote it.
    bool taken = true;
    EXPECT_EQ(manager.QueueMapDownload(settings, "", status, &taken), 3);
    EXPECT_FALSE(taken);
    taken = true;
    EXPECT_EQ(manager.QueueMissingContent(battle, settings, status, &taken), 4);
    EXPECT_FALSE(taken);

    // The closed gate keeps the worker busy for as long as the refusals below need, without
    // relying on timing.
    Gate gate;
    EXPECT_EQ(manager.StartWork("Map index", "u", "accepted", status, gate.Body(true), "busy", &taken), 1);
    EXPECT_TRUE(taken);
    EXPECT_EQ(status, "accepted");
    EXPECT_EQ(manager.State(), 1);
    // A busy refusal answers 1 as a taken request does: only taken tells them apart.
    EXPECT_EQ(manager.QueueMapIndexRefresh(settings, status, &taken), 1);
    EXPECT_FALSE(taken);
    EXPECT_EQ(status, "download manager busy");
    taken = true;
    EXPECT_EQ(manager.QueueMapDownloads(settings, {"a"}, status, &taken), 1);
    EXPECT_FALSE(taken);
    EXPECT_EQ(status, "download manager busy");
    // An empty selection is refused as such even while the manager is busy: the answer is 3, not
    // the 1 of a busy refusal.
    EXPECT_EQ(manager.QueueMapDownloads(settings, {""}, status), 3);
    EXPECT_EQ(status, "map download blocked: no maps selected");
    taken = true;
    // Here the busy check comes first: the same battle that got 4 when idle now gets 1, although
    // it still lacks nothing.
    EXPECT_EQ(manager.QueueMissingContent(battle, settings, status, &taken), 1);
    EXPECT_FALSE(taken);
    EXPECT_EQ(status, "sync already running");
    // Only the gated work made a job; the refused requests left none behind.
    EXPECT_EQ(manager.Jobs().size(), 1u);
    // The gate is declared after the manager and so is destroyed before it. The body has to be let
    // through here, or it would still be waiting on a condition variable that is gone.
    gate.Open();
    EXPECT_TRUE(WaitForState(manager, 4));
}

TEST(DownloadManagerRequests, AcceptedRequestsMakeTheirJobs) {
    // Nothing listens on the mirror's port: every body fails at once.
    ScopedEnv path("PATH", "/usr/bin:/bin");
    DownloadManager manager;
    Settings settings;
    settings.map_mirror_url = "http://127.0.0.1:9/maps";
    testsupport::TempDir dir;
    settings.content_paths = {dir.Path()};
    std::string status;

    EXPECT_EQ(manager.QueueMapIndexRefresh(settings, status), 1);
    EXPECT_EQ(status, "map mirror refresh queued");
    // Each request waits for the one before to fail. A busy manager would refuse the next with the
    // same answer of 1, and its job would be absent from the list checked below.
    ASSERT_TRUE(WaitForState(manager, 3));

    // The empty name and the repeated "a" are dropped before counting, which leaves "a" and "b": 2
    // maps.
    EXPECT_EQ(manager.QueueMapDownloads(settings, {"", "a", "a", "b"}, status), 1);
    EXPECT_EQ(status, "map download queued: 2 maps");
    ASSERT_TRUE(WaitForState(manager, 3));

    EXPECT_EQ(manager.QueueMapDownload(settings, "Tiny.sd7", status), 1);
    EXPECT_EQ(status, "map download queued: Tiny.sd7");
    ASSERT_TRUE(WaitForState(manager, 3));

    BattleInfo battle;
    battle.id = 7;
    battle.map = "Tiny";
    battle.missing = {"map: Tiny"};
    EXPECT_EQ(manager.QueueMissingContent(battle, settings, status), 1);
    EXPECT_EQ(status, "sync queued for battle 7");
    ASSERT_TRUE(WaitForState(manager, 3));
    // The job's target is the battle's title when it has one; the untitled request before it was
    // listed as "battle 7".
    battle.title = "Fun game";
    EXPECT_EQ(manager.QueueMissingContent(battle, settings, status), 1);
    ASSERT_TRUE(WaitForState(manager, 3));

    std::vector<DownloadJob> jobs = manager.Jobs();
    ASSERT_EQ(jobs.size(), 5u);
    const std::pair<std::string, std::string> expected[] = {
        {"Battle sync", "Fun game"}, {"Battle sync", "battle 7"}, {"Map download", "Tiny.sd7"},
        {"Map batch", "2 selected maps"}, {"Map index", "http://127.0.0.1:9/maps"}};
    // Each ends with curl's own reason.
    const std::string refused = "Failed to connect to 127.0.0.1 port 9: Couldn't connect to server";
    const std::string firstFailure[] = {"map download Tiny: failed: " + refused, "map download Tiny: failed: " + refused,
                                        "map download failed: Tiny.sd7: " + refused, "map download failed: a: " + refused,
                                        "map mirror refresh failed: " + refused + " at http://127.0.0.1:9/maps"};
    // Newest first again, so index 0 is the titled sync with id 5 and index 4 the map index
    // refresh with id 1.
    for (size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(jobs[i].kind, expected[i].first);
        EXPECT_EQ(jobs[i].target, expected[i].second);
        EXPECT_EQ(jobs[i].id, static_cast<int>(5 - i));
        EXPECT_EQ(jobs[i].state, 3);
        EXPECT_EQ(jobs[i].progress, -1);
        // A job keeps the status of its first failure. The "sync failed" event that closes a sync
        // arrives after the job has ended, so it shows up in the queue only.
        EXPECT_EQ(jobs[i].status, firstFailure[i]);
        EXPECT_EQ(jobs[i].log.front(), "queued " + expected[i].first + ": " + expected[i].second);
    }
    // Nothing was taken between the requests, so the queue runs from the first request's start to
    // the last sync's end, oldest first.
    std::vector<DownloadJobEvent> events = manager.TakeEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().text, "map mirror refresh started: http://127.0.0.1:9/maps");
    EXPECT_EQ(events.back().state, 3);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(events.back().text.rfind("sync failed\n", 0), 0u);
}

TEST(CleanMapNameList, DropsEmptyNamesAndRepeats) {
    // The first appearance of a name fixes its place, and case counts: "A" stays beside "a".
    EXPECT_EQ(CleanMapNameList({"", "a", "a", "b", "A", "", "b"}), (std::vector<std::string>{"a", "b", "A"}));
    EXPECT_TRUE(CleanMapNameList({"", ""}).empty());
}

// A real map download on the worker: progress reaches the job and the UI
// queue while the UI thread reads them.
TEST(DownloadManagerWorker, RealDownloadReportsProgressToTheUiThread) {
    HttpTestServer server(256 * 1024, 16 * 1024, 0.03);
    ASSERT_TRUE(server.Running());
    testsupport::TempDir dir;
    DownloadManager manager;
    std::string status;
    std::string url = server.Url("/maps/tiny.sd7");
    std::string file = (dir / "tiny.sd7").string();
    // The body holds its own copies of url and file. Both are declared after the manager and are
    // destroyed before it, so references could dangle if the test returned early.
    ASSERT_EQ(manager.StartWork("Map download", "tiny.sd7", "map download queued: tiny.sd7", status,
                                [url, file](DownloadManager* m) {
                                    std::vector<std::string> log;
                                    bool ok = RunLoggedMapDownload(
                                        {"curl", "--progress-bar", "-fL", "-o", file, url}, "tiny", log,
                                        [m](const std::string& text, int) { m->UpdateCurrentJob({1, text, false}); });
                                    // The closing update goes out before FinishWork, while this is
                                    // still the current job. Its last field asks for a rescan only
                                    // if the download succeeded.
                                    m->UpdateCurrentJob({ok ? 4 : 3, ok ? "map download complete: tiny" : "map download failed: tiny", ok});
                                    m->FinishWork(ok);
                                }),
              1);
    std::vector<DownloadJobEvent> events;
    int seenProgress = 0;
    auto deadline = Clock::now() + std::chrono::seconds(30);
    // A failed download does not leave the loop early; it runs to the deadline and the state check
    // after it reports the failure.
    while (Clock::now() < deadline) {
        for (DownloadJobEvent& e : manager.TakeEvents()) events.push_back(std::move(e));
        std::vector<DownloadJob> jobs = manager.Jobs();
        if (!jobs.empty()) seenProgress = std::max(seenProgress, jobs[0].progress);
        if (manager.State() == 4) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(manager.State(), 4);
    // The body can post its last events between the loop's TakeEvents and its State check, so the
    // queue is drained once more after the loop.
    for (DownloadJobEvent& e : manager.TakeEvents()) events.push_back(std::move(e));
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.back().text, "map download complete: tiny");
    EXPECT_TRUE(events.back().rescan);
    EXPECT_EQ(events[events.size() - 2].text, "map download tiny: 100%");
    std::vector<DownloadJob> jobs = manager.Jobs();
    EXPECT_EQ(jobs[0].progress, 100);
    EXPECT_TRUE(jobs[0].rescan);
    EXPECT_EQ(testsupport::ReadFile(file).size(), 256u * 1024u);
}

// Shutting the lobby down while a transfer hangs: the destructor ends the
// tool and returns.
TEST(DownloadManagerWorker, DestroyingDuringAStalledDownloadReturnsQuickly) {
    HttpTestServer server(1024, 1024, 0.01);
    ASSERT_TRUE(server.Running());
    testsupport::TempDir dir;
    auto manager = std::make_unique<DownloadManager>();
    std::string status;
    std::string url = server.Url("/stall/huge.sd7");
    std::string file = (dir / "huge.sd7").string();
    // Counts the tool runs that have returned, whether they succeeded or not.
    std::atomic<int> runs{0};
    ASSERT_EQ(manager->StartWork("Map batch", "2 selected maps", "queued", status,
                                 [&runs, url, file](DownloadManager* m) {
                                     // Two stalled maps in a row: the second tool must not hang either.
                                     for (int i = 0; i < 2; ++i) {
                                         std::vector<std::string> log;
                                         RunLoggedMapDownload({"curl", "--progress-bar", "-fL", "-o", file, url},
                                                              "huge", log, [m](const std::string& t, int) {
                                                                  m->UpdateCurrentJob({1, t, false});
                                                              });
                                         ++runs;
                                     }
                                     m->UpdateCurrentJob({3, "map download failed: huge", false});
                                     m->FinishWork(false);
                                 }),
              1);
    // Let the transfer start and stall: curl creates the file with the
    // first bytes of the body.
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline && !std::filesystem::exists(file)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(std::filesystem::exists(file));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Only the destructor is timed; the waiting for the transfer to start is left out.
    auto t0 = Clock::now();
    manager.reset();
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_LT(seconds, 5.0);
    // Read straight after the reset, a count of 2 means both runs had returned before the
    // destructor did.
    EXPECT_EQ(runs.load(), 2);
}

TEST(DownloadManagerWorker, ToolThatIgnoresTerminationIsKilled) {
    auto manager = std::make_unique<DownloadManager>();
    std::string status;
    std::atomic<int> exitCode{0};
    std::atomic<bool> started{false};
    testsupport::TempDir dir;
    std::string marker = (dir / "started").string();
    ASSERT_EQ(manager->StartWork("Battle sync", "battle 1", "queued", status,
                                 [&exitCode, marker](DownloadManager* m) {
                                     // An ignored signal stays ignored across exec, so sleep
                                     // disregards TERM just as the shell did. The marker is
                                     // touched after the trap is set; once it exists, TERM can no
                                     // longer end the process.
                                     CommandResult r = RunCommand(
                                         {"/bin/sh", "-c", "trap '' TERM; touch " + marker + "; exec sleep 1000"}, {});
                                     exitCode = r.exitCode;
                                     m->FinishWork(false);
                                 }),
              1);
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline && !std::filesystem::exists(marker)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto t0 = Clock::now();
    manager.reset();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 5.0);
    // An end by signal is reported as 128 plus its number. SIGKILL is 9, which gives 137; an end
    // by TERM would have given 143.
    EXPECT_EQ(exitCode.load(), 128 + SIGKILL);
}

// A tool's own children hold its output open after the tool has ended:
// stopping a job reaches them too (they run in the tool's process group).
TEST(DownloadManagerWorker, StoppingReachesTheToolsOwnChildren) {
    testsupport::TempDir dir;
    // Holds the shell's process id and then the child's. The script writes them under another name
    // and renames the file, so it appears here with both numbers in it.
    const std::string started = (dir / "started").string();
    // The child touches this only after 1500 rounds of 0.02 s, at least 30 s, so its absence at
    // the end shows that the child was cut short.
    const std::string done = (dir / "done").string();
    auto manager = std::make_unique<DownloadManager>();
    std::string status;
    std::atomic<int> exitCode{0};
    // Stays 0 until the run returns, then holds steady clock ticks that can be compared with
    // stopAt.
    std::atomic<Clock::rep> endedAt{0};
    // The child keeps writing, so that the runner reads on after the
    // shell's exit for as long as it ever does.
    const std::string script = "(i=0; while [ $i -lt 1500 ]; do echo .; sleep 0.02; i=$((i+1)); done; touch " + done +
                               ") & echo $$ $! > " + started + ".new && mv " + started + ".new " + started + "; exit 0";
    ASSERT_EQ(manager->StartWork("Map download", "m", "queued", status,
                                 [&exitCode, &endedAt, script](DownloadManager* m) {
                                     CommandResult r = RunCommand({"/bin/sh", "-c", script}, {});
                                     endedAt = Clock::now().time_since_epoch().count();
                                     exitCode = r.exitCode;
                                     m->FinishWork(false);
                                 }),
              1);
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && testsupport::ReadFile(started).empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int shell = 0;
    int child = 0;
    std::istringstream(testsupport::ReadFile(started)) >> shell >> child;
    // Both ids must be real before use: kill with 0 would signal the test's own process group.
    ASSERT_GT(shell, 0);
    ASSERT_GT(child, 0);
    // The stop must come after the shell's own exit, or it ends the shell
    // too: wait for that, however slow the machine.
    ASSERT_TRUE(testsupport::ProcessEndsWithin(shell, 60));
    // The runner reads on only a while after the tool's exit: a machine busy
    // enough to get to the stop after the run had ended has no run left to
    // stop. Whether it had is told by when the run returned.
    const Clock::rep stopAt = Clock::now().time_since_epoch().count();
    manager.reset();
    if (endedAt.load() != 0 && endedAt.load() < stopAt) {
        // With no run left to stop it, the child would go on writing for the rest of its 30 s, so
        // the test ends it before skipping.
        kill(child, SIGKILL);
        GTEST_SKIP() << "the run had ended before the stop; nothing to check on this machine";
    }
    // The shell itself had ended with 0; its child was still holding the
    // output open and has been ended with it, before it got to its work.
    EXPECT_EQ(exitCode.load(), 0);
    // The child belongs to the shell, not to this process, so it cannot be waited for directly and
    // its end is polled instead.
    deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && downloadtest::ProcessRunning(child)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(downloadtest::ProcessRunning(child));
    EXPECT_FALSE(std::filesystem::exists(done));
}

}  // namespace
