// The lobby's download work: one body at a time on a worker thread of its
// own, and the record of it that the user interface shows.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lobby/core/ServerLine.h"
#include "lobby/core/Settings.h"
#include "lobby/downloads/ProcessRunner.h"
#include "lobby/downloads/ProgressText.h"

namespace springlobby {

// The int values of the manager's state, of a job's and an update's state,
// and of the entry points' results.
struct DownloadState {
    static constexpr int Idle = 0;      // nothing started yet (manager only)
    static constexpr int Running = 1;   // queued or running; request accepted or refused as busy
    static constexpr int Failed = 3;    // failed; request refused for want of input
    static constexpr int Complete = 4;  // complete; sync request with nothing to do
};

// One map archive of the map mirror.
struct MirrorMapEntry {
    std::string fileName;  // as the index page spells it
    std::string url;       // the mirror base, "/", the encoded file name
    std::string reserved;  // always empty
};

// One row of the Downloads page.
struct DownloadJob {
    int id = 0;
    std::string kind;    // "Map index", "Map download", "Map batch", "Battle sync"
    std::string target;
    int state = 0;       // 1 while it runs, 3 or 4 once ended
    int progress = -1;   // 0..100, -1 when unknown after a failure
    std::string status;  // the latest update's text
    std::vector<std::string> log;
    bool rescan = false;
};

// One update for the UI thread.
struct DownloadJobEvent {
    int state = DownloadState::Running;  // 1, 3 or 4
    std::string text;
    bool rescan = false;  // the UI is to rescan the local content
};

class DownloadManager {
public:
    DownloadManager() = default;
    // Ends a running body's child tools (SIGTERM, then SIGKILL after a
    // short grace) and joins the worker.
    ~DownloadManager();
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    // Entry points (UI thread only): each returns a DownloadState and writes
    // a status text for the lobby log.
    int QueueMapIndexRefresh(const Settings& settings, std::string& status);
    int QueueMapDownloads(const Settings& settings, const std::vector<std::string>& mapNames,
                          std::string& status);
    int QueueMapDownload(const Settings& settings, const std::string& mapName, std::string& status);
    int QueueMissingContent(const BattleInfo& battle, const Settings& settings, std::string& status);

    // Readers (any thread).
    std::vector<DownloadJobEvent> TakeEvents();
    int State() const;
    std::vector<DownloadJob> Jobs() const;
    std::vector<MirrorMapEntry> MapIndexSnapshot() const;

    // Job bookkeeping.
    void AddJob(const std::string& kind, const std::string& target);
    void UpdateCurrentJob(DownloadJobEvent event);

    // Locked steps of the thread bodies: replacing the whole index, and the
    // last step of every body (state 4 or 3, not busy any more).
    void ReplaceMapIndex(std::vector<MirrorMapEntry> index);
    void FinishWork(bool success);

    // A thread body: runs on the worker, reaches the manager through the
    // pointer and owns what the lambda captured.
    using Body = std::function<void(DownloadManager* manager)>;

    // Starts a body after an entry point's own checks: refused with
    // "download manager busy" while one runs; otherwise joins the previous
    // worker, marks the manager busy, adds the job, writes the accepted
    // status and starts the worker. Returns the DownloadState.
    int StartWork(const std::string& kind, const std::string& target, const std::string& acceptedStatus,
                  std::string& status, Body body, const char* busyStatus = "download manager busy");

private:
    bool Busy() const;
    void JoinWorker();

    mutable std::mutex mutex;
    std::deque<DownloadJobEvent> events;
    std::vector<MirrorMapEntry> mapIndex;
    std::vector<DownloadJob> jobs;
    int nextJobId = 1;
    int currentJobId = -1;
    int state = DownloadState::Idle;
    bool busy = false;
    bool workerRunning = false;  // from the worker's start to its very end
    std::condition_variable workerEnded;
    ChildProcessTracker children;
    std::thread worker;
};

// The list without empty names and without repeats, in input order.
std::vector<std::string> CleanMapNameList(const std::vector<std::string>& names);

}  // namespace springlobby
