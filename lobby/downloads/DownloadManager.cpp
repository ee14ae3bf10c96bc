#include "lobby/downloads/DownloadManager.h"

#include <signal.h>

#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

#include "lobby/downloads/DownloadBodies.h"

namespace springlobby {

namespace {

constexpr size_t kMaxJobs = 32;
// How long a stopped child may take to end after SIGTERM.
constexpr auto kStopGrace = std::chrono::seconds(2);

}  // namespace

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

DownloadManager::~DownloadManager() {
    if (!worker.joinable()) return;
    bool running;
    {
        std::lock_guard<std::mutex> lock(mutex);
        running = workerRunning;
    }
    if (running) {
        // A body cannot be cancelled, but its tools can: ending them lets the
        // body run to its end instead of waiting for a stalled transfer.
        children.Stop(SIGTERM);
        bool ended;
        {
            std::unique_lock<std::mutex> lock(mutex);
            ended = workerEnded.wait_for(lock, kStopGrace, [this] { return !workerRunning; });
        }
        if (!ended) children.Stop(SIGKILL);
    }
    worker.join();
}

bool DownloadManager::Busy() const {
    std::lock_guard<std::mutex> lock(mutex);
    return busy;
}

void DownloadManager::JoinWorker() {
    if (worker.joinable()) worker.join();
}

int DownloadManager::StartWork(const std::string& kind, const std::string& target,
                               const std::string& acceptedStatus, std::string& status, Body body,
                               const char* busyStatus) {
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
        std::lock_guard<std::mutex> lock(mutex);
        busy = true;
        state = DownloadState::Running;
        workerRunning = true;
    }
    AddJob(kind, target);
    status = acceptedStatus;
    try {
        worker = std::thread([this, body = std::move(body)] {
            ScopedChildTracker tracking(&children);
            try {
                body(this);
            } catch (const std::exception& e) {
                UpdateCurrentJob({DownloadState::Failed, std::string("download worker failed: ") + e.what(), false});
                if (Busy()) FinishWork(false);
            } catch (...) {
                UpdateCurrentJob({DownloadState::Failed, "download worker failed", false});
                if (Busy()) FinishWork(false);
            }
            std::lock_guard<std::mutex> lock(mutex);
            workerRunning = false;
            workerEnded.notify_all();
        });
    } catch (const std::system_error& e) {
        UpdateCurrentJob({DownloadState::Failed, std::string("download worker could not start: ") + e.what(), false});
        std::lock_guard<std::mutex> lock(mutex);
        workerRunning = false;
        busy = false;
        state = DownloadState::Failed;
        status = std::string("download worker could not start: ") + e.what();
        return DownloadState::Failed;
    }
    return DownloadState::Running;
}

int DownloadManager::QueueMapIndexRefresh(const Settings& settings, std::string& status) {
    if (Busy()) {
        status = "download manager busy";
        return State();
    }
    Settings copy = settings;
    return StartWork("Map index", settings.map_mirror_url, "map mirror refresh queued", status,
                     [copy = std::move(copy)](DownloadManager* m) { RunMapIndexRefresh(m, copy); });
}

int DownloadManager::QueueMapDownloads(const Settings& settings, const std::vector<std::string>& mapNames,
                                       std::string& status) {
    std::vector<std::string> names = CleanMapNameList(mapNames);
    if (names.empty()) {
        status = "map download blocked: no maps selected";
        return DownloadState::Failed;
    }
    if (Busy()) {
        status = "download manager busy";
        return State();
    }
    const bool single = names.size() == 1;
    std::string kind = single ? "Map download" : "Map batch";
    std::string target = single ? names[0] : std::to_string(names.size()) + " selected maps";
    std::string accepted = "map download queued: " + (single ? names[0] : std::to_string(names.size()) + " maps");
    Settings copy = settings;
    return StartWork(kind, target, accepted, status,
                     [copy = std::move(copy), names = std::move(names)](DownloadManager* m) {
                         RunMapBatch(m, copy, names);
                     });
}

int DownloadManager::QueueMapDownload(const Settings& settings, const std::string& mapName,
                                      std::string& status) {
    if (mapName.empty()) {
        status = "map download blocked: no map selected";
        return DownloadState::Failed;
    }
    return QueueMapDownloads(settings, {mapName}, status);
}

int DownloadManager::QueueMissingContent(const BattleInfo& battle, const Settings& settings,
                                         std::string& status) {
    if (Busy()) {
        status = "sync already running";
        return State();
    }
    if (battle.missing.empty()) {
        status = "All required content appears local.";
        std::lock_guard<std::mutex> lock(mutex);
        state = DownloadState::Complete;
        return DownloadState::Complete;
    }
    std::string id = std::to_string(battle.id);
    std::string target = battle.title.empty() ? "battle " + id : battle.title;
    BattleInfo battleCopy = battle;
    Settings settingsCopy = settings;
    return StartWork("Battle sync", target, "sync queued for battle " + id, status,
                     [battleCopy = std::move(battleCopy), settingsCopy = std::move(settingsCopy)](
                         DownloadManager* m) { RunMissingContentSync(m, battleCopy, settingsCopy); },
                     "sync already running");
}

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
    jobs.insert(jobs.begin(), std::move(job));
    if (jobs.size() > kMaxJobs) jobs.resize(kMaxJobs);
}

void DownloadManager::UpdateCurrentJob(DownloadJobEvent event) {
    std::lock_guard<std::mutex> lock(mutex);
    if (currentJobId >= 0) {
        for (DownloadJob& job : jobs) {
            if (job.id != currentJobId) continue;
            job.state = event.state;
            job.status = event.text;
            job.log.push_back(event.text);
            job.rescan = event.rescan;
            const bool ended = event.state == DownloadState::Failed || event.state == DownloadState::Complete;
            int p = ParseProgressPercent(event.text);
            if (p != -1) {
                job.progress = p;
            } else if (event.state == DownloadState::Complete) {
                job.progress = 100;
            } else if (event.state == DownloadState::Failed) {
                job.progress = -1;
            }
            if (ended) currentJobId = -1;
            break;
        }
    }
    events.push_back(std::move(event));
}

void DownloadManager::ReplaceMapIndex(std::vector<MirrorMapEntry> index) {
    std::lock_guard<std::mutex> lock(mutex);
    mapIndex = std::move(index);
}

void DownloadManager::FinishWork(bool success) {
    std::lock_guard<std::mutex> lock(mutex);
    state = success ? DownloadState::Complete : DownloadState::Failed;
    busy = false;
}

}  // namespace springlobby
