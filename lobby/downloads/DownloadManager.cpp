/*
 * Runs one download body at a time on a worker thread and keeps the jobs, the events and the map
 * index behind one mutex. An entry point checks its request, then Start marks the manager busy,
 * adds a job and starts the thread. The body reports through UpdateCurrentJob, and its finishing
 * call clears the busy flag; the UI collects the queued events with TakeEvents. Busy is cleared
 * before the thread has really ended, so the next start joins the old thread first. Map requests
 * made during an index refresh wait and then run on the refresh's own thread.
 */
#include "lobby/downloads/DownloadManager.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

#include "lobby/downloads/DownloadBodies.h"

namespace springlobby {

namespace {

constexpr size_t kMaxJobs = 32;
// How long a stopped child may take to end after SIGTERM: short, since the
// manager is stopped when the program quits.
constexpr auto kStopGrace = std::chrono::milliseconds(500);

}  // namespace

// Also merges a waiting batch with a new request. The first occurrence keeps its place: {"b", "",
// "a", "b"} becomes {"b", "a"}.
std::vector<std::string> CleanMapNameList(const std::vector<std::string>& names) {
    std::vector<std::string> kept;
    for (const std::string& name : names) {
        if (name.empty()) continue;
        bool seen = false;
        for (const std::string& k : kept) {
            if (k == name) {
                seen = true;
                break;
            }
        }
        if (!seen) kept.push_back(name);
    }
    return kept;
}

MapBatchLabels LabelMapBatch(const std::vector<std::string>& names) {
    if (names.size() == 1) return {"Map download", names[0], "map download queued: " + names[0]};
    const std::string count = std::to_string(names.size());
    return {"Map batch", count + " selected maps", "map download queued: " + count + " maps"};
}

DownloadJobEvent SubjectStarted(DownloadSubject subject, std::string text) {
    DownloadJobEvent event{DownloadState::Running, std::move(text), false};
    event.subject = std::move(subject);
    event.step = DownloadStep::Started;
    event.percent = 0;
    return event;
}

DownloadJobEvent SubjectProgress(DownloadSubject subject, int percent, std::string text) {
    DownloadJobEvent event{DownloadState::Running, std::move(text), false};
    event.subject = std::move(subject);
    event.step = DownloadStep::Progress;
    // The lower bound matters beyond display: a percent of -1 would be read as "none given" by
    // UpdateCurrentJobLocked, which would then search the text for one.
    event.percent = std::clamp(percent, 0, 100);
    return event;
}

DownloadJobEvent SubjectEnded(DownloadSubject subject, bool failed, std::string reason, std::string text,
                              bool rescan) {
    // An engine, game or map that ends well leaves the state at Running, because its job may go on
    // with the next item. Complete would make UpdateCurrentJobLocked close the whole job.
    const bool whole = subject.kind == DownloadSubject::Kind::Job || subject.kind == DownloadSubject::Kind::Index;
    DownloadJobEvent event{failed ? DownloadState::Failed : whole ? DownloadState::Complete : DownloadState::Running,
                           std::move(text), rescan};
    event.subject = std::move(subject);
    event.step = DownloadStep::Ended;
    event.failed = failed;
    if (failed) event.reason = std::move(reason);
    return event;
}

DownloadManager::~DownloadManager() {
    if (!worker.joinable()) return;
    bool running;
    {
        std::lock_guard<std::mutex> lock(mutex);
        running = workerRunning;
        // Set under the same lock that drops the waiting batch, so a refresh that ends after this
        // hands nothing over and the worker stops after its body.
        stopping = true;
        waitingMapBatch.reset();
    }
    if (running) {
        // A body cannot be cancelled, but its tools can: ending them lets the
        // body run to its end instead of waiting for a stalled transfer.
        children.Stop(SIGTERM);
        bool ended;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Waits for workerRunning, not busy, since busy is cleared while the thread still has
            // steps to do. The wait gives the mutex up, which the worker needs to report its end.
            ended = workerEnded.wait_for(lock, kStopGrace, [this] { return !workerRunning; });
        }
        if (!ended) children.Stop(SIGKILL);
    }
    // Joined with the mutex free: the worker locks it for its last step, and holding it here would
    // block both threads for good.
    worker.join();
}

bool DownloadManager::Busy() const {
    std::lock_guard<std::mutex> lock(mutex);
    return busy;
}

// Must be called without the mutex, which the ending worker still needs. Start depends on it,
// because assigning to a std::thread that is still joinable terminates the program.
void DownloadManager::JoinWorker() {
    if (worker.joinable()) worker.join();
}

int DownloadManager::StartWork(const std::string& kind, const std::string& target,
                               const std::string& acceptedStatus, std::string& status, Body body,
                               const char* busyStatus, bool* taken) {
    return Start(WorkKind::Other, kind, target, acceptedStatus, status, std::move(body), busyStatus, taken);
}

int DownloadManager::Start(WorkKind workKind, const std::string& kind, const std::string& target,
                           const std::string& acceptedStatus, std::string& status, Body body,
                           const char* busyStatus, bool* taken) {
    if (taken) *taken = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (busy) {
            status = busyStatus;
            return state;
        }
    }
    // The previous body has cleared busy already; this waits for its last
    // steps.
    JoinWorker();
    {
        // The mutex was free during the join, so the busy test and this mark are two separate
        // steps. That holds because the entry points belong to the UI thread and no other code
        // here sets busy to true.
        std::lock_guard<std::mutex> lock(mutex);
        busy = true;
        state = DownloadState::Running;
        workerRunning = true;
        indexRefreshing = workKind == WorkKind::IndexRefresh;
    }
    AddJob(kind, target);
    status = acceptedStatus;
    try {
        worker = std::thread([this, body = std::move(body)] {
            // Lives until the lambda ends, so it spans a handed-over map batch as well as the
            // body.
            ScopedChildTracker tracking(&children);
            try {
                body(this);
                RunHandedOverMapBatch();
            } catch (const std::exception& e) {
                UpdateCurrentJob({DownloadState::Failed, std::string("download worker failed: ") + e.what(), false});
                // A body may throw after its finishing call; its recorded result then stays as it
                // is. A busy flag seen here cannot belong to a later request, since Start joins
                // this thread before it sets the flag again.
                if (Busy()) FinishWork(false);
            } catch (...) {
                UpdateCurrentJob({DownloadState::Failed, "download worker failed", false});
                if (Busy()) FinishWork(false);
            }
            std::lock_guard<std::mutex> lock(mutex);
            // Cleared as the last step and under the mutex, so that the destructor's timed wait
            // cannot miss the change.
            workerRunning = false;
            workerEnded.notify_all();
        });
    } catch (const std::system_error& e) {
        // Reports before taking the lock, since UpdateCurrentJob locks the same non-recursive
        // mutex. The flags set above are then undone, or later requests would be refused as busy
        // although no thread runs; taken stays false.
        UpdateCurrentJob({DownloadState::Failed, std::string("download worker could not start: ") + e.what(), false});
        std::lock_guard<std::mutex> lock(mutex);
        workerRunning = false;
        busy = false;
        indexRefreshing = false;
        state = DownloadState::Failed;
        status = std::string("download worker could not start: ") + e.what();
        return DownloadState::Failed;
    }
    if (taken) *taken = true;
    return DownloadState::Running;
}

void DownloadManager::RunHandedOverMapBatch() {
    std::optional<MapBatchRequest> next;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The swap empties the member under the lock, so a batch runs once. The lock ends before
        // the batch starts, because AddJob and the body's reports take the mutex themselves.
        next.swap(handedOverMapBatch);
    }
    if (!next) return;
    const MapBatchLabels labels = LabelMapBatch(next->names);
    AddJob(labels.kind, labels.target);
    RunMapBatch(this, std::move(next->settings), std::move(next->names));
}

int DownloadManager::QueueMapIndexRefresh(const Settings& settings, std::string& status, bool* taken) {
    Settings copy = settings;
    return Start(WorkKind::IndexRefresh, "Map index", settings.map_mirror_url, "map mirror refresh queued", status,
                 [copy = std::move(copy)](DownloadManager* m) { RunMapIndexRefresh(m, copy); },
                 "download manager busy", taken);
}

int DownloadManager::QueueMapDownloads(const Settings& settings, const std::vector<std::string>& mapNames,
                                       std::string& status, bool* taken) {
    if (taken) *taken = false;
    std::vector<std::string> names = CleanMapNameList(mapNames);
    if (names.empty()) {
        status = "map download blocked: no maps selected";
        return DownloadState::Failed;
    }
    const MapBatchLabels labels = LabelMapBatch(names);
    {
        // The flags are read and the batch is stored under one lock, so the refresh cannot end in
        // between: it either finds this batch when it finishes, or has finished already and the
        // request takes another path.
        std::lock_guard<std::mutex> lock(mutex);
        if (busy && indexRefreshing) {
            // Kept until the refresh ends, then run as one batch.
            if (!waitingMapBatch) waitingMapBatch = MapBatchRequest{settings, {}};
            // The latest request's settings apply to the whole batch, including names that were
            // asked for earlier.
            waitingMapBatch->settings = settings;
            std::vector<std::string> all = waitingMapBatch->names;
            all.insert(all.end(), names.begin(), names.end());
            // Names {a, b} waiting and {b, c} asked for give {a, b, c}.
            waitingMapBatch->names = CleanMapNameList(all);
            status = labels.status;
            if (taken) *taken = true;
            return DownloadState::Running;
        }
        // Also reached while a handed-over batch runs: indexRefreshing is false by then, so new
        // map requests are refused instead of kept.
        if (busy) {
            status = "download manager busy";
            return state;
        }
    }
    Settings copy = settings;
    return StartWork(labels.kind, labels.target, labels.status, status,
                     [copy = std::move(copy), names = std::move(names)](DownloadManager* m) {
                         RunMapBatch(m, copy, names);
                     },
                     "download manager busy", taken);
}

int DownloadManager::QueueMapDownload(const Settings& settings, const std::string& mapName,
                                      std::string& status, bool* taken) {
    if (taken) *taken = false;
    if (mapName.empty()) {
        status = "map download blocked: no map selected";
        return DownloadState::Failed;
    }
    // Going through the list version lets a single map join the batch that waits for an index
    // refresh.
    return QueueMapDownloads(settings, {mapName}, status, taken);
}

int DownloadManager::QueueMissingContent(const BattleInfo& battle, const Settings& settings,
                                         std::string& status, bool* taken) {
    if (taken) *taken = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Tested before the missing list, so a battle with nothing missing is still answered with
        // "sync already running" during other work.
        if (busy) {
            status = "sync already running";
            return state;
        }
        if (battle.missing.empty()) {
            status = "All required content appears local.";
            // Changes the manager's state without adding a job or an event, and taken stays false.
            state = DownloadState::Complete;
            return DownloadState::Complete;
        }
    }
    std::string id = std::to_string(battle.id);
    std::string target = battle.title.empty() ? "battle " + id : battle.title;
    BattleInfo battleCopy = battle;
    Settings settingsCopy = settings;
    return StartWork("Battle sync", target, "sync queued for battle " + id, status,
                     [battleCopy = std::move(battleCopy), settingsCopy = std::move(settingsCopy)](
                         DownloadManager* m) { RunMissingContentSync(m, battleCopy, settingsCopy); },
                     "sync already running", taken);
}

// Hands the queued events over and empties the queue, so an event reaches one caller only; Jobs,
// by contrast, returns copies.
std::vector<DownloadJobEvent> DownloadManager::TakeEvents() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<DownloadJobEvent> out(std::make_move_iterator(events.begin()),
                                      std::make_move_iterator(events.end()));
    events.clear();
    return out;
}

int DownloadManager::State() const {
    std::lock_guard<std::mutex> lock(mutex);
    return state;
}

std::vector<DownloadJob> DownloadManager::Jobs() const {
    std::lock_guard<std::mutex> lock(mutex);
    return jobs;
}

std::vector<MirrorMapEntry> DownloadManager::MapIndexSnapshot() const {
    std::lock_guard<std::mutex> lock(mutex);
    return mapIndex;
}

// Read the revision before taking the snapshot, as they lock separately. A replacement in between
// then pairs a new index with an old number, which costs one more fetch; the other order could
// mark an old index as current.
std::uint64_t DownloadManager::MapIndexRevision() const {
    std::lock_guard<std::mutex> lock(mutex);
    return mapIndexRevision;
}

void DownloadManager::AddJob(const std::string& kind, const std::string& target) {
    std::lock_guard<std::mutex> lock(mutex);
    DownloadJob job;
    job.id = nextJobId++;
    job.kind = kind;
    job.target = target;
    job.state = DownloadState::Running;
    job.progress = 0;
    job.status = "queued";
    job.log.push_back("queued " + kind + ": " + target);
    currentJobId = job.id;
    // Newest first, so the resize below drops the oldest rows and the current job stays in the
    // list.
    jobs.insert(jobs.begin(), std::move(job));
    if (jobs.size() > kMaxJobs) jobs.resize(kMaxJobs);
}

void DownloadManager::UpdateCurrentJob(DownloadJobEvent event) {
    std::lock_guard<std::mutex> lock(mutex);
    UpdateCurrentJobLocked(std::move(event));
}

void DownloadManager::UpdateCurrentJobLocked(DownloadJobEvent event) {
    // After a job has ended there is no current job: a late update changes no row, but its event
    // is still queued for the UI.
    if (currentJobId >= 0) {
        for (DownloadJob& job : jobs) {
            if (job.id != currentJobId) continue;
            job.state = event.state;
            job.status = event.text;
            job.log.push_back(event.text);
            job.rescan = event.rescan;
            // The update's own percentage, else one that its text ends with.
            int p = event.percent >= 0 ? event.percent : TrailingProgressPercent(event.text);
            // Failure comes first, so a failed job shows -1 even when its text ends with a
            // percentage. Complete without a percentage gives 100, and a running update without
            // one leaves the progress as it was.
            if (event.state == DownloadState::Failed) {
                job.progress = -1;
            } else if (p != -1) {
                job.progress = p;
            } else if (event.state == DownloadState::Complete) {
                job.progress = 100;
            }
            if (event.state == DownloadState::Failed || event.state == DownloadState::Complete) currentJobId = -1;
            break;
        }
    }
    events.push_back(std::move(event));
}

// Empties both batch slots too, so that a map request left from this work cannot run after some
// later body.
void DownloadManager::FinishWork(bool success) {
    std::lock_guard<std::mutex> lock(mutex);
    state = success ? DownloadState::Complete : DownloadState::Failed;
    busy = false;
    indexRefreshing = false;
    waitingMapBatch.reset();
    handedOverMapBatch.reset();
}

void DownloadManager::FinishIndexRefresh(bool success, std::vector<MirrorMapEntry> index,
                                         std::optional<DownloadJobEvent> last) {
    std::lock_guard<std::mutex> lock(mutex);
    // A failed refresh keeps the old index and its revision, so readers need not copy it again.
    if (success) {
        mapIndex = std::move(index);
        ++mapIndexRevision;
    }
    // Applied while the refresh's job is still the current one; the batch's own job is added
    // later, on the worker.
    if (last) UpdateCurrentJobLocked(std::move(*last));
    indexRefreshing = false;
    // Does not depend on success: waiting maps are handed over after a failed refresh too.
    if (waitingMapBatch && !stopping) {
        handedOverMapBatch = std::move(waitingMapBatch);
        // Needed because a moved-from optional still counts as holding a value.
        waitingMapBatch.reset();
        return;  // still busy, state 1
    }
    waitingMapBatch.reset();
    state = success ? DownloadState::Complete : DownloadState::Failed;
    busy = false;
}

}  // namespace springlobby
