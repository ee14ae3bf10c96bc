// One content scan from start to end: the data folders walked while the
// installed engine's version is asked for beside the walk, then the walked
// map archives tested a few at a time, and what is found handed on as it is
// found.
#include <algorithm>
#include <chrono>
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

// A zip or 7z archive file, which a 7-Zip program tests.
bool TestedKind(const LocalMap& map) {
    const std::string extension = ToLower(fs::path(map.fileName).extension().string());
    std::error_code ec;
    return (extension == ".sdz" || extension == ".sd7") && fs::is_regular_file(map.archive, ec);
}

// The tests this process made or read, by the archive as it was then.
using StampKey = std::tuple<std::string, std::uintmax_t, std::int64_t>;
StampKey KeyOf(const FileStamp& stamp) { return {stamp.path, stamp.size, stamp.modified}; }
std::mutex& KnownTestsMutex() {
    static std::mutex mutex;
    return mutex;
}
std::map<StampKey, KeptArchiveTest>& KnownTests() {
    static std::map<StampKey, KeptArchiveTest> tests;
    return tests;
}

// Joins a thread when it goes out of scope.
struct Joined {
    std::thread thread;
    ~Joined() {
        if (thread.joinable()) thread.join();
    }
};

class ScanRun {
    enum class MapState : char { Pending, Listed, Broken };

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
        Publish(true);
        TestArchives();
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
        if (walked) Publish(true);
    }

    // The walk's result, with every map archive's test known from this
    // process or the content cache, or queued.
    void TakeWalk(LocalContentDatabase walked) {
        std::vector<std::size_t> ask;
        std::vector<FileStamp> askStamps;
        std::vector<MapState> states(walked.maps.size(), MapState::Listed);
        std::vector<std::string> reasons(walked.maps.size());
        std::vector<FileStamp> stamps(walked.maps.size());
        {
            std::lock_guard<std::mutex> known(KnownTestsMutex());
            for (std::size_t i = 0; i < walked.maps.size(); ++i) {
                if (!TestedKind(walked.maps[i]) || !StampOf(walked.maps[i].archive, stamps[i])) continue;
                const auto it = KnownTests().find(KeyOf(stamps[i]));
                if (it != KnownTests().end()) {
                    Settle(states[i], reasons[i], it->second);
                } else {
                    ask.push_back(i);
                    askStamps.push_back(stamps[i]);
                }
            }
        }
        std::vector<bool> found;
        const std::vector<KeptArchiveTest> kept = CachedArchiveTests(ContentCacheFile(), askStamps, found);
        std::vector<std::size_t> queue;
        {
            std::lock_guard<std::mutex> known(KnownTestsMutex());
            for (std::size_t k = 0; k < ask.size(); ++k) {
                const std::size_t i = ask[k];
                if (!found[k]) {
                    states[i] = MapState::Pending;
                    queue.push_back(i);
                    continue;
                }
                KnownTests()[KeyOf(stamps[i])] = kept[k];
                Settle(states[i], reasons[i], kept[k]);
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        walked_ = std::move(walked);
        states_ = std::move(states);
        reasons_ = std::move(reasons);
        stamps_ = std::move(stamps);
        queue_ = std::move(queue);
        pending_ = queue_.size();
        walkDone_ = true;
    }

    static void Settle(MapState& state, std::string& reason, const KeptArchiveTest& test) {
        state = test.good ? MapState::Listed : MapState::Broken;
        reason = test.good ? std::string() : "damaged: " + test.reason;
    }

    // The queued archives, on a few threads side by side (this one among
    // them); what they learnt is kept in the content cache in one write.
    void TestArchives() {
        std::size_t queued = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queued = queue_.size();
        }
        if (queued == 0) return;
        const std::size_t helpers =
            std::min<std::size_t>(queued, static_cast<std::size_t>(std::max(1, ArchiveTestsInScan()))) - 1;
        std::vector<Joined> threads(helpers);
        for (Joined& helper : threads) {
            try {
                helper.thread = std::thread([this] {
                    try {
                        TestQueued();
                    } catch (...) {
                        // What it tested so far stays.
                    }
                });
            } catch (const std::system_error&) {
                break;
            }
        }
        TestQueued();
        threads.clear();
        std::vector<std::pair<FileStamp, KeptArchiveTest>> keep;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            keep.swap(toKeep_);
        }
        KeepArchiveTests(ContentCacheFile(), keep);
    }

    void TestQueued() {
        for (;;) {
            std::size_t i = 0;
            fs::path archive;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (Stopped(stop_) || next_ >= queue_.size()) return;
                i = queue_[next_++];
                archive = walked_.maps[i].archive;
            }
            ArchiveTestResult test;
            try {
                MapArchiveLimits limits;
                limits.stop = stop_;
                test = TestMapArchive(archive, limits);
            } catch (...) {
                test.reason = "it could not be tested";
            }
            bool last = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (test.outcome == ArchiveTestResult::Outcome::Untested) {
                    // Nothing is known of it: it is listed as it was found.
                    states_[i] = MapState::Listed;
                    if (untested_++ < kUntestedWarnings)
                        walked_.warnings.push_back("map archive not tested: " +
                                                   EscapeControlBytes(archive.string()) + ": " + test.reason);
                } else {
                    const KeptArchiveTest kept{test.outcome == ArchiveTestResult::Outcome::Good, test.tool,
                                               test.outcome == ArchiveTestResult::Outcome::Good ? "" : test.reason};
                    Settle(states_[i], reasons_[i], kept);
                    toKeep_.emplace_back(stamps_[i], kept);
                    std::lock_guard<std::mutex> known(KnownTestsMutex());
                    KnownTests()[KeyOf(stamps_[i])] = kept;
                }
                last = --pending_ == 0;
            }
            Publish(last);
        }
    }

    // Hands what is known now to the window: always when forced, else at
    // most every kPublishGap.
    void Publish(bool force) {
        if (progress_ == nullptr) return;
        std::lock_guard<std::mutex> lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        if (!walkDone_ || (!force && now - lastPublish_ < kPublishGap)) return;
        lastPublish_ = now;
        // Published under the lock: two threads' results reach the window
        // in the order they were made.
        progress_->Publish(ComposeLocked(), {!probed_, pending_ > 0, false});
    }

    LocalContentDatabase ComposeLocked() const {
        LocalContentDatabase db;
        std::vector<LocalEngine> engines = walked_.engines;
        if (probed_) engines.insert(engines.end(), systemEngines_.begin(), systemEngines_.end());
        db.engines = SortedEngines(engines);
        db.brokenMaps = walked_.brokenMaps;
        for (std::size_t i = 0; i < walked_.maps.size(); ++i) {
            if (states_[i] == MapState::Listed) db.maps.push_back(walked_.maps[i]);
            if (states_[i] == MapState::Broken) {
                LocalMap map = walked_.maps[i];
                map.hash.clear();
                db.brokenMaps.push_back(BrokenMap{std::move(map), reasons_[i]});
            }
        }
        db.games = walked_.games;
        db.roots = walked_.roots;
        db.warnings = walked_.warnings;
        return db;
    }

    const Settings& settings_;
    const std::atomic<bool>* stop_;
    ScanProgress* progress_;
    mutable std::mutex mutex_;
    LocalContentDatabase walked_;
    bool walkDone_ = false, probed_ = false;
    std::vector<LocalEngine> systemEngines_;
    // Per walked map: its state, why it is broken, its stamp.
    std::vector<MapState> states_;
    std::vector<std::string> reasons_;
    std::vector<FileStamp> stamps_;
    // The maps to test, by index; the next one to take; how many are untested.
    std::vector<std::size_t> queue_;
    std::size_t next_ = 0, pending_ = 0, untested_ = 0;
    std::vector<std::pair<FileStamp, KeptArchiveTest>> toKeep_;
    std::chrono::steady_clock::time_point lastPublish_{};
};

}  // namespace

void ForgetArchiveTestsOfThisProcess() {
    std::lock_guard<std::mutex> known(KnownTestsMutex());
    KnownTests().clear();
}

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
