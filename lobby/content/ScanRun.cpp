// One content scan from start to end: the data folders walked while the
// installed engine's version is asked for beside the walk, then the walked
// archive files hashed (and the maps tested) a few at a time, unless the
// content cache knows them as they are, and what is found handed on as it
// is found.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "app/util/Folders.h"
#include "app/util/Text.h"
#include "lobby/content/ContentCache.h"
#include "lobby/content/ContentScan.h"
#include "lobby/content/FileHash.h"
#include "lobby/content/SystemEngine.h"
#include "lobby/core/UserFolders.h"
#include "lobby/mapview/MapArchive.h"

namespace fs = std::filesystem;

namespace springlobby {

namespace {

// What the window is handed at most this often while archives are tested.
constexpr auto kPublishGap = std::chrono::milliseconds(200);
// Archives that could not be tested are named in this many warnings at most.
constexpr std::size_t kUntestedWarnings = 8;

// The weakly canonical form, without a trailing separator; the path itself
// when that fails.
fs::path CanonicalKey(const fs::path& path) {
    fs::path key = CanonicalOrSelf(path);
    while (!key.has_filename() && key.has_relative_path()) key = key.parent_path();
    return key;
}

// A warning that a scan stopped early, when even that can be stored.
void NoteStoppedScan(LocalContentDatabase& db, const std::string& where, const char* why) noexcept {
    try {
        db.warnings.push_back("content scan of " + EscapeControlBytes(where) + " stopped: " + why);
    } catch (...) {
    }
}

bool Stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

// Every data folder once, in search order.
void WalkRoots(const Settings& settings, LocalContentDatabase& db, const std::atomic<bool>* stop) {
    std::vector<fs::path> roots = CandidateDataRoots();
    for (const auto& extra : settings.content_paths) roots.emplace_back(extra);

    std::set<fs::path> seen;
    for (const fs::path& root : roots) {
        if (Stopped(stop)) break;
        if (!seen.insert(CanonicalKey(root)).second) continue;
        std::error_code ec;
        const fs::file_status status = fs::status(root, ec);
        if (ec || !fs::exists(status)) continue;
        db.roots.push_back(root);
        // A folder whose files exhaust memory or break the walk ends only
        // its own part of the scan.
        try {
            ScanContentRoot(root, db, stop);
        } catch (const std::exception& e) {
            NoteStoppedScan(db, root.string(), e.what());
        } catch (...) {
            NoteStoppedScan(db, root.string(), "unknown error");
        }
    }
}

// Each executable once (the first path that names it), in EngineRecordLess
// order.
std::vector<LocalEngine> SortedEngines(const std::vector<LocalEngine>& found) {
    std::set<std::string> executables;
    std::vector<LocalEngine> engines;
    engines.reserve(found.size());
    for (const LocalEngine& engine : found)
        if (executables.insert(CanonicalOrSelf(engine.executable).string()).second) engines.push_back(engine);
    std::sort(engines.begin(), engines.end(), EngineRecordLess);
    return engines;
}

// A zip or 7z archive file, whose own test checks every file it holds.
bool TestedKind(const LocalMap& map) {
    const std::string extension = ToLower(fs::path(map.fileName).extension().string());
    return extension == ".sdz" || extension == ".sd7";
}

bool IsFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// What this process made or read of archive files (hashes and tests), by
// the archive as it was then; forgotten whole past a bound.
using StampKey = std::tuple<std::string, std::uintmax_t, std::int64_t>;
StampKey KeyOf(const FileStamp& stamp) { return {stamp.path, stamp.size, stamp.modified}; }
constexpr std::size_t kKnownArchives = 1u << 15;
std::mutex& KnownMutex() {
    static std::mutex mutex;
    return mutex;
}
std::map<StampKey, KeptArchive>& Known() {
    static std::map<StampKey, KeptArchive> known;
    return known;
}
void RememberLocked(const FileStamp& stamp, const KeptArchive& kept) {
    if (Known().size() >= kKnownArchives) Known().clear();
    Known()[KeyOf(stamp)] = kept;
}

// Joins a thread when it goes out of scope.
struct Joined {
    std::thread thread;
    Joined() = default;
    Joined(Joined&&) noexcept = default;
    ~Joined() {
        if (thread.joinable()) thread.join();
    }
};

// A worker that has been on one archive this long, with none started
// since, lets one more worker take the archives behind it (up to
// ArchiveTestsInScan() * kWorkersPerTest): a slow archive holds back
// only itself.
constexpr auto kSlowCheck = std::chrono::seconds(2);
constexpr int kWorkersPerTest = 4;

class ScanRun {
    enum class State : char { Pending, Listed, Broken };
    // An archive file of the walk, whose hash (and, for a map, test) comes
    // from this process, the content cache, or a worker.
    struct Item {
        bool map = true;
        std::size_t index = 0;  // into the walk's maps or games
        bool stamped = false;
        FileStamp stamp;
        KeptArchive kept;
        bool uncheckable = false;  // a map that nothing here could test
    };

public:
    ScanRun(const Settings& settings, const std::atomic<bool>* stop, ScanProgress* progress)
        : settings_(settings), stop_(stop), progress_(progress) {}

    LocalContentDatabase Run() {
        // The installed engine's probe can take a minute on a busy machine:
        // it runs beside the walk and the tests, and does not hold them up.
        Joined probe;
        try {
            probe.thread = std::thread([this] { Probe(); });
        } catch (const std::system_error&) {
            Probe();
        }
        LocalContentDatabase walked;
        WalkRoots(settings_, walked, stop_);
        TakeWalk(std::move(walked));
        Publish();
        CheckArchives();
        if (probe.thread.joinable()) probe.thread.join();
        std::lock_guard<std::mutex> lock(mutex_);
        LocalContentDatabase db = ComposeLocked();
        if (progress_ != nullptr) progress_->Publish(db, ContentLooking{});
        return db;
    }

private:
    void Probe() {
        LocalContentDatabase found;
        try {
            AddSystemEngines(found, stop_);
        } catch (...) {
            // No engine of the system is listed.
        }
        bool walked = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            systemEngines_ = std::move(found.engines);
            probed_ = true;
            walked = walkDone_;
        }
        // Before the walk's end the walk's own publication carries it.
        if (walked) Publish();
    }

    // The walk's result, with every archive file's hash and map test known
    // from this process or the content cache, or queued for the workers.
    void TakeWalk(LocalContentDatabase walked) {
        std::vector<Item> items;
        for (std::size_t i = 0; i < walked.maps.size(); ++i)
            if (IsFile(walked.maps[i].archive)) items.push_back(Item{true, i});
        // Rapid games come with their package's hash.
        for (std::size_t i = 0; i < walked.games.size(); ++i)
            if (walked.games[i].hash.empty() && IsFile(walked.games[i].location)) items.push_back(Item{false, i});
        std::vector<std::size_t> ask;
        std::vector<FileStamp> askStamps;
        {
            std::lock_guard<std::mutex> known(KnownMutex());
            for (std::size_t k = 0; k < items.size(); ++k) {
                Item& item = items[k];
                item.stamped = StampOf(item.map ? walked.maps[item.index].archive : walked.games[item.index].location,
                                       item.stamp);
                if (!item.stamped) continue;
                const auto it = Known().find(KeyOf(item.stamp));
                if (it != Known().end()) {
                    item.kept = it->second;
                } else {
                    ask.push_back(k);
                    askStamps.push_back(item.stamp);
                }
            }
        }
        const std::vector<KeptArchive> cached = CachedArchives(ContentCacheFile(), askStamps);
        {
            std::lock_guard<std::mutex> known(KnownMutex());
            for (std::size_t k = 0; k < ask.size(); ++k) {
                items[ask[k]].kept = cached[k];
                if (!cached[k].hash.empty() || cached[k].tested) RememberLocked(askStamps[k], cached[k]);
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        walked_ = std::move(walked);
        mapStates_.assign(walked_.maps.size(), State::Listed);
        mapReasons_.assign(walked_.maps.size(), std::string());
        gameStates_.assign(walked_.games.size(), State::Listed);
        items_ = std::move(items);
        for (std::size_t k = 0; k < items_.size(); ++k) {
            if (Wanted(items_[k])) {
                (items_[k].map ? mapStates_[items_[k].index] : gameStates_[items_[k].index]) = State::Pending;
                queue_.push_back(k);
            } else {
                SettleLocked(items_[k]);
            }
        }
        for (const Item& item : items_)
            if (Wanted(item)) ++(item.map ? mapsPending_ : gamesPending_);
        walkDone_ = true;
    }

    // Whether an archive still needs its hash or its test.
    bool Wanted(const Item& item) const {
        return item.kept.hash.empty() || (item.map && !item.kept.tested && TestedKind(walked_.maps[item.index]));
    }

    // An archive's record as what is known of it says.
    void SettleLocked(const Item& item) {
        using Answer = KeptArchiveTest::Answer;
        if (!item.map) {
            walked_.games[item.index].hash = item.kept.hash;
            gameStates_[item.index] = State::Listed;
            return;
        }
        walked_.maps[item.index].hash = item.kept.hash;
        State& state = mapStates_[item.index];
        std::string& reason = mapReasons_[item.index];
        state = State::Listed;
        if (!item.kept.tested) return;
        const KeptArchiveTest& test = item.kept.test;
        switch (test.answer) {
        case Answer::Good: return;
        case Answer::Damaged: reason = "damaged: " + test.reason; break;
        case Answer::TooLarge: reason = "too large to unpack: " + test.reason; break;
        case Answer::TimedOut:
            reason = "not checkable in " + std::to_string(test.seconds) + " s (" + test.reason + ")";
            break;
        }
        state = State::Broken;
    }

    // The queued archives on workers of their own, while this thread hands
    // what they learn to the window and lets another worker in beside a
    // slow one; what they learnt is kept in the content cache in one write.
    void CheckArchives() {
        std::vector<Joined> workers;
        const auto startWorker = [&] {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++running_;
            }
            try {
                workers.emplace_back();
                workers.back().thread = std::thread([this] { Work(); });
                return true;
            } catch (...) {
                if (!workers.empty() && !workers.back().thread.joinable()) workers.pop_back();
                std::lock_guard<std::mutex> lock(mutex_);
                --running_;
                return false;
            }
        };
        std::size_t queued = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queued = queue_.size();
        }
        const std::size_t first = std::min<std::size_t>(queued, static_cast<std::size_t>(ArchiveTestsInScan()));
        for (std::size_t i = 0; i < first && startWorker(); ++i) {
        }
        if (queued > 0 && workers.empty()) {
            // No thread could be started: this one does the work.
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++running_;
            }
            Work();
        }
        const std::size_t most = static_cast<std::size_t>(ArchiveTestsInScan() * kWorkersPerTest);
        for (;;) {
            bool grow = false;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                workersDone_.wait_for(lock, kPublishGap, [this] { return running_ == 0; });
                if (running_ == 0) break;
                grow = next_ < queue_.size() && workers.size() < most &&
                       std::chrono::steady_clock::now() - lastStart_ >= kSlowCheck && !Stopped(stop_);
            }
            if (grow) startWorker();
            if (dirty_.exchange(false)) Publish();
        }
        workers.clear();
        if (dirty_.exchange(false)) Publish();
        std::vector<std::pair<FileStamp, KeptArchive>> keep;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            keep.swap(toKeep_);
        }
        KeepArchives(ContentCacheFile(), keep);
    }

    void Work() {
        try {
            while (CheckNext()) {
            }
        } catch (...) {
            // What was learnt so far stays.
        }
        std::lock_guard<std::mutex> lock(mutex_);
        --running_;
        workersDone_.notify_all();
    }

    // Hashes and tests the next queued archive; false when none is left.
    bool CheckNext() {
        std::size_t k = 0;
        Item item;
        fs::path file;
        bool tested = false;  // a map archive of a kind that is tested
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (Stopped(stop_) || next_ >= queue_.size()) return false;
            k = queue_[next_++];
            lastStart_ = std::chrono::steady_clock::now();
            item = items_[k];
            file = item.map ? walked_.maps[item.index].archive : walked_.games[item.index].location;
            tested = item.map && TestedKind(walked_.maps[item.index]);
        }
        bool learnt = false;
        if (item.kept.hash.empty()) {
            bool stopped = false;
            item.kept.hash = HashFile(file, stop_, &stopped);
            // An archive whose reading was cut short is not listed without its hash.
            if (stopped) return false;
            learnt = !item.kept.hash.empty();
        }
        std::string untested;
        if (tested && !item.kept.tested) {
            ArchiveTestResult test;
            MapArchiveLimits limits;
            limits.stop = stop_;
            limits.toolSeconds = ArchiveTestSecondsInScan();
            try {
                test = TestMapArchive(file, limits);
            } catch (...) {
                test.reason = "it could not be tested";
            }
            using Outcome = ArchiveTestResult::Outcome;
            using Answer = KeptArchiveTest::Answer;
            switch (test.outcome) {
            case Outcome::Good: item.kept.test = {Answer::Good, test.tool, ""}; break;
            case Outcome::Broken: item.kept.test = {Answer::Damaged, test.tool, test.reason}; break;
            case Outcome::TooLarge: item.kept.test = {Answer::TooLarge, test.tool, test.reason}; break;
            case Outcome::TimedOut:
                item.kept.test = {Answer::TimedOut, test.tool, test.reason, limits.toolSeconds};
                break;
            case Outcome::Uncheckable: item.uncheckable = true; break;
            case Outcome::Untested: untested = test.reason; break;
            }
            item.kept.tested = test.outcome != Outcome::Uncheckable && test.outcome != Outcome::Untested;
            learnt = learnt || item.kept.tested;
        }
        // What was learnt of a file that changed meanwhile is not kept.
        FileStamp now;
        const bool same = item.stamped && StampOf(file, now) && now == item.stamp;
        std::lock_guard<std::mutex> lock(mutex_);
        // A test cut short by the scan's end leaves the map unlisted.
        if (Stopped(stop_) && tested && !item.kept.tested) return false;
        items_[k] = item;
        SettleLocked(item);
        if (!untested.empty() && untested_++ < kUntestedWarnings)
            walked_.warnings.push_back("map archive not tested: " + EscapeControlBytes(file.string()) + ": " +
                                       untested);
        if (learnt && same) {
            toKeep_.emplace_back(item.stamp, item.kept);
            std::lock_guard<std::mutex> known(KnownMutex());
            RememberLocked(item.stamp, item.kept);
        }
        --(item.map ? mapsPending_ : gamesPending_);
        dirty_ = true;
        return true;
    }

    // Hands what is known now to the window (once the walk is done).
    void Publish() {
        if (progress_ == nullptr) return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!walkDone_) return;
        // Published under the lock: two threads' results reach the window
        // in the order they were made.
        progress_->Publish(ComposeLocked(), {!probed_, mapsPending_ > 0, gamesPending_ > 0});
    }

    LocalContentDatabase ComposeLocked() const {
        LocalContentDatabase db;
        std::vector<LocalEngine> engines = walked_.engines;
        if (probed_) engines.insert(engines.end(), systemEngines_.begin(), systemEngines_.end());
        db.engines = SortedEngines(engines);
        db.brokenMaps = walked_.brokenMaps;
        for (std::size_t i = 0; i < walked_.maps.size(); ++i) {
            if (mapStates_[i] == State::Listed) db.maps.push_back(walked_.maps[i]);
            if (mapStates_[i] == State::Broken) {
                LocalMap map = walked_.maps[i];
                map.hash.clear();
                db.brokenMaps.push_back(BrokenMap{std::move(map), mapReasons_[i]});
            }
        }
        for (std::size_t i = 0; i < walked_.games.size(); ++i)
            if (gameStates_[i] == State::Listed) db.games.push_back(walked_.games[i]);
        for (const Item& item : items_)
            if (item.map && item.uncheckable && mapStates_[item.index] == State::Listed) ++db.uncheckableMaps;
        db.roots = walked_.roots;
        db.warnings = walked_.warnings;
        return db;
    }

    const Settings& settings_;
    const std::atomic<bool>* stop_;
    ScanProgress* progress_;
    mutable std::mutex mutex_;
    std::condition_variable workersDone_;
    LocalContentDatabase walked_;
    bool walkDone_ = false, probed_ = false;
    std::vector<LocalEngine> systemEngines_;
    // Per walked map: its state and why it is broken; per walked game: its state.
    std::vector<State> mapStates_;
    std::vector<std::string> mapReasons_;
    std::vector<State> gameStates_;
    // The archive files, the queue of those still wanted (by index), the
    // next one to take, how many maps and games wait for theirs.
    std::vector<Item> items_;
    std::vector<std::size_t> queue_;
    std::size_t next_ = 0, mapsPending_ = 0, gamesPending_ = 0, untested_ = 0;
    int running_ = 0;  // workers that have not ended
    std::chrono::steady_clock::time_point lastStart_{};
    std::atomic<bool> dirty_{false};
    std::vector<std::pair<FileStamp, KeptArchive>> toKeep_;
};

}  // namespace

void ForgetArchiveTestsOfThisProcess() {
    std::lock_guard<std::mutex> known(KnownMutex());
    Known().clear();
}

namespace {
std::atomic<int> g_archiveTestSeconds{kMaxArchiveToolSeconds};
}  // namespace

int ArchiveTestSecondsInScan() { return g_archiveTestSeconds.load(); }

void SetArchiveTestSecondsInScan(int seconds) { g_archiveTestSeconds = seconds; }

int ArchiveTestsInScan() {
    const unsigned threads = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp<unsigned>(threads / 2, 1, 4));
}

LocalContentDatabase RunContentScan(const Settings& settings, const std::atomic<bool>* stop, ScanProgress* progress) {
    // Nothing escapes the scan: it runs on a task of its own, and whatever it
    // found before a failure is kept.
    try {
        return ScanRun(settings, stop, progress).Run();
    } catch (const std::exception& e) {
        LocalContentDatabase db;
        NoteStoppedScan(db, "the data folders", e.what());
        return db;
    } catch (...) {
        LocalContentDatabase db;
        NoteStoppedScan(db, "the data folders", "unknown error");
        return db;
    }
}

}  // namespace springlobby
