// The lobby's download work: one body at a time on a worker thread of its
// own, and the record of it that the user interface shows.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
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

// What an update is about, in the job's own terms: the window's bars and
// results follow these, never the words of an update's text.
struct DownloadSubject {
    // Job: the job as a whole (its end); Index: the map mirror index.
    enum class Kind { Job, Index, Engine, Game, Map };
    Kind kind = Kind::Job;
    std::string name;  // the engine version, game name, battle map name or mirror file
    int battle = -1;   // the battle the job fetches for; -1: none
};
// Note: a line for the log only; Started: the subject's fetch began;
// Progress: it reached percent; Ended: it ended, failed or not.
enum class DownloadStep { Note, Started, Progress, Ended };

// One update for the UI thread.
struct DownloadJobEvent {
    DownloadJobEvent() = default;
    // A note (or an end) about the job, told in its text only.
    DownloadJobEvent(int state_, std::string text_, bool rescan_ = false)
        : state(state_), text(std::move(text_)), rescan(rescan_) {}

    int state = DownloadState::Running;  // 1, 3 or 4
    std::string text;                    // the line for the log and the job's status
    bool rescan = false;                 // the UI is to rescan the local content
    DownloadSubject subject;
    DownloadStep step = DownloadStep::Note;
    int percent = -1;    // Progress: 0..100
    bool failed = false;  // Ended: how it went
    std::string reason;  // Ended and failed: why, in the tools' words, the first cause first
};
// An update about a subject: Started or Progress (state 1), or Ended (state
// 3 when failed, else 1 for an item and 4 for the job or index).
DownloadJobEvent SubjectStarted(DownloadSubject subject, std::string text);
DownloadJobEvent SubjectProgress(DownloadSubject subject, int percent, std::string text);
DownloadJobEvent SubjectEnded(DownloadSubject subject, bool failed, std::string reason, std::string text,
                              bool rescan = false);

class DownloadManager {
public:
    DownloadManager() = default;
    // Ends a running body's child tools (SIGTERM, then SIGKILL after a
    // short grace) and joins the worker.
    ~DownloadManager();
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    // Entry points (UI thread only): each returns a DownloadState and writes
    // a status text for the lobby log. A request refused because work is
    // running returns 1 with "download manager busy" or "sync already
    // running" (the state and the busy flag are read in one step); the
    // status says "queued" only for a request that was taken; taken, when
    // given, tells which it was. Map downloads
    // asked for while the map index refreshes are kept and run right after
    // the refresh, as one batch.
    int QueueMapIndexRefresh(const Settings& settings, std::string& status, bool* taken = nullptr);
    int QueueMapDownloads(const Settings& settings, const std::vector<std::string>& mapNames,
                          std::string& status, bool* taken = nullptr);
    int QueueMapDownload(const Settings& settings, const std::string& mapName, std::string& status,
                         bool* taken = nullptr);
    int QueueMissingContent(const BattleInfo& battle, const Settings& settings, std::string& status,
                            bool* taken = nullptr);

    // Readers (any thread).
    std::vector<DownloadJobEvent> TakeEvents();
    int State() const;
    std::vector<DownloadJob> Jobs() const;
    std::vector<MirrorMapEntry> MapIndexSnapshot() const;
    // Counts the index's replacements: a reader whose copy was taken at this
    // revision still has the current index.
    std::uint64_t MapIndexRevision() const;

    // Job bookkeeping. An update's progress is the percentage that ends its
    // text; a failure sets it to -1.
    void AddJob(const std::string& kind, const std::string& target);
    void UpdateCurrentJob(DownloadJobEvent event);

    // The last locked step of every body: state 4 or 3, not busy any more.
    void FinishWork(bool success);
    // The last locked step of the index refresh: on success the whole new
    // index replaces the old one in the same step, and the refresh's last
    // event is queued in it too: whoever sees the refresh end has its last
    // event and the new index already. When map downloads were asked for
    // meanwhile the manager stays busy and runs them next.
    void FinishIndexRefresh(bool success, std::vector<MirrorMapEntry> index,
                            std::optional<DownloadJobEvent> last = std::nullopt);

    // A thread body: runs on the worker, reaches the manager through the
    // pointer and owns what the lambda captured.
    using Body = std::function<void(DownloadManager* manager)>;

    // Starts a body after an entry point's own checks: refused with
    // "download manager busy" while one runs; otherwise joins the previous
    // worker, marks the manager busy, adds the job, writes the accepted
    // status and starts the worker. Returns the DownloadState.
    int StartWork(const std::string& kind, const std::string& target, const std::string& acceptedStatus,
                  std::string& status, Body body, const char* busyStatus = "download manager busy",
                  bool* taken = nullptr);

private:
    struct MapBatchRequest {
        Settings settings;
        std::vector<std::string> names;
    };
    enum class WorkKind { Other, IndexRefresh };

    bool Busy() const;
    void JoinWorker();
    // UpdateCurrentJob with the mutex held.
    void UpdateCurrentJobLocked(DownloadJobEvent event);
    int Start(WorkKind workKind, const std::string& kind, const std::string& target,
              const std::string& acceptedStatus, std::string& status, Body body, const char* busyStatus,
              bool* taken);
    // Runs on the worker after its body: the map downloads that waited for
    // the index refresh, if the refresh handed them over.
    void RunHandedOverMapBatch();

    mutable std::mutex mutex;
    std::deque<DownloadJobEvent> events;
    std::vector<MirrorMapEntry> mapIndex;
    std::uint64_t mapIndexRevision = 0;
    std::vector<DownloadJob> jobs;
    int nextJobId = 1;
    int currentJobId = -1;
    int state = DownloadState::Idle;
    bool busy = false;
    bool indexRefreshing = false;              // an index refresh body runs
    std::optional<MapBatchRequest> waitingMapBatch;  // asked for during the refresh
    std::optional<MapBatchRequest> handedOverMapBatch;  // to run after the refresh
    bool stopping = false;       // the manager is being destroyed
    bool workerRunning = false;  // from the worker's start to its very end
    std::condition_variable workerEnded;
    ChildProcessTracker children;
    std::thread worker;
};

// The list without empty names and without repeats, in input order.
std::vector<std::string> CleanMapNameList(const std::vector<std::string>& names);

// The job kind, target and accepted status of a cleaned, non-empty list of
// map file names.
struct MapBatchLabels {
    std::string kind;    // "Map download" or "Map batch"
    std::string target;  // the name, or "<n> selected maps"
    std::string status;  // "map download queued: " + the name or "<n> maps"
};
MapBatchLabels LabelMapBatch(const std::vector<std::string>& names);

}  // namespace springlobby
