// Fetching missing content through the download manager, the reaction to
// its events, the selection of the Downloads page's mirror rows, and the
// window's modal dialog.
#include <algorithm>
#include <utility>

#include "app/Core.h"
#include "app/util/Text.h"
#include "lobby/content/MapNames.h"
#include "lobby/core/UserFolders.h"
#include "lobby/downloads/ProgressText.h"
#include "lobby/downloads/ToolDiscovery.h"
#include "lobby/downloads/TransferTools.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "render/Velloc.h"

namespace {

using springlobby::DownloadState;

// The kinds' names on screen (indexed by ContentFetch::Kind).
constexpr const char* kFetchLabels[3] = {"Engine", "Mod", "Map"};

// At most this many close matches are listed by the mirror search.
constexpr int kMaxSearchMatches = 5;

// A manager's status: logged and kept as the last download message.
void LogStatus(SpringLobbyWindow& window, const std::string& status) {
    window.LogLine(status, false);
    window.lastDownloadMessage = status;
}

// A copy of the battle that asks for its engine alone.
springlobby::BattleInfo EngineOnly(const springlobby::BattleInfo& battle) {
    springlobby::BattleInfo copy = battle;
    copy.engineLocal = false;
    // Map and game are marked present whatever the battle says, so the engine is the one kind
    // still flagged as lacking. The missing list is replaced to agree with the flags.
    copy.mapLocal = true;
    copy.gameLocal = true;
    copy.missing = {"engine: " + battle.engineVersion};
    return copy;
}

// Returns a reference into the battle, so the battle must outlive the result. Every kind but
// Engine and Game falls through to the map.
const std::string& Wanted(const springlobby::BattleInfo& battle, ContentFetch::Kind kind) {
    return kind == ContentFetch::Engine ? battle.engineVersion
           : kind == ContentFetch::Game ? battle.game
                                        : battle.map;
}

// Whether the name a fetch was given fetches what the battle wants: the
// same name, or a mirror file of the map.
bool NameFetches(const std::string& wanted, const std::string& name, ContentFetch::Kind kind) {
    // Without this test a battle that names no content would match a fetch whose name, or current
    // item, is still empty.
    if (wanted.empty()) return false;
    if (name == wanted) return true;
    // Engines and games need the exact name. A map may also be known by its mirror file, since
    // QueueMatchedMap fetches by file name while the battle knows only the map's own name.
    return kind == ContentFetch::Map && springlobby::MirrorFileMatches(springlobby::MakeMapNameKey(wanted), name);
}

// The fetch kind of an update's subject; -1 for the job and the index.
int FetchKindOf(springlobby::DownloadSubject::Kind kind) {
    using Kind = springlobby::DownloadSubject::Kind;
    switch (kind) {
    case Kind::Engine: return ContentFetch::Engine;
    case Kind::Game: return ContentFetch::Game;
    case Kind::Map: return ContentFetch::Map;
    case Kind::Job:
    case Kind::Index: break;
    }
    // Callers use the result to index the fetches array, so they have to rule out -1 first, as
    // HandleDownloadEvent does.
    return -1;
}

}  // namespace

void SpringLobbyWindow::RemoveLeftoverDownloads() {
    int removed = 0;
    for (const std::filesystem::path& folder :
         {SpringDataDirectory(settings) / "maps", springlobby::DownloadsDir()})
        removed += springlobby::RemoveLeftoverPartFiles(folder);
    if (removed > 0)
        LogLine("downloads: removed " + std::to_string(removed) + " unfinished download file" +
                    (removed == 1 ? "" : "s") + " left by an earlier run",
                false);
}

// The word is only a gate: it has to occur somewhere in the text, and its position is not compared
// with that of the percentage. The result is -1 when the text is empty or lacks the word.
int ParsePercentAfter(const std::string& text, const std::string& word) {
    if (text.empty() || text.find(word) == std::string::npos) return -1;
    // The percentage that ends the text: a "%" inside a name before it (an
    // encoded "Big%20Map") is not a percentage.
    return TrailingProgressPercent(text);
}

// Builds the set of installed names from the whole database for one entry. For a whole index use
// InstalledMirrorMaps, which builds it once.
bool IsMirrorMapInstalled(const springlobby::LocalContentDatabase& database, const springlobby::MirrorMapEntry& entry) {
    return springlobby::InstalledMapNames(database).Installed(entry.fileName);
}

std::string NormalizedMirrorStem(const std::string& fileName) { return springlobby::NormalizedMapFileStem(fileName); }

// Returns one flag per index entry, in the same order: 1 for installed, 0 for not. The two
// optional lists spare the normalising of each name, and each is used on its own merits: with 3
// entries, 3 names and 2 stems, the names are taken from the list and the stems are worked out
// here. Only the sizes are compared, so the caller must keep the lists in the order of the index.
std::vector<char> InstalledMirrorMaps(const springlobby::LocalContentDatabase& database,
                                      const std::vector<springlobby::MirrorMapEntry>& index,
                                      const std::vector<std::string>* normalizedNames,
                                      const std::vector<std::string>* normalizedStems) {
    const springlobby::InstalledMapNames local(database);
    const bool named = normalizedNames && normalizedNames->size() == index.size();
    const bool stemmed = normalizedStems && normalizedStems->size() == index.size();
    std::vector<char> installed(index.size(), 0);
    for (std::size_t i = 0; i < index.size(); ++i) {
        // Left empty when the ready-made list serves. As f and s are const strings like the list
        // elements, the conditionals below yield references and copy nothing.
        const std::string f = named ? std::string() : NormalizeContentName(index[i].fileName);
        const std::string s = stemmed ? std::string() : NormalizedMirrorStem(index[i].fileName);
        installed[i] = local.InstalledForms(named ? (*normalizedNames)[i] : f, stemmed ? (*normalizedStems)[i] : s) ? 1 : 0;
    }
    return installed;
}

// The first match in index order wins, even if a later entry would match too. The result is a row
// number that holds for this index only; -1 means no match.
int SpringLobbyWindow::FindMirrorMap(const std::string& mapName, const std::vector<springlobby::MirrorMapEntry>& index) {
    const springlobby::MapNameKey key = springlobby::MakeMapNameKey(mapName);
    for (std::size_t i = 0; i < index.size(); ++i) {
        if (springlobby::MirrorFileMatches(key, index[i].fileName)) return static_cast<int>(i);
    }
    return -1;
}

// Returns whether the manager took the job. The asked flag is stored only then, so a refused
// request does not change how the failure of a refresh already under way is shown:
// HandleDownloadEvent reads the flag to choose between a dialog and a notification.
bool SpringLobbyWindow::FetchMapIndex(bool asked) {
    std::string status;
    bool taken = false;
    downloadManager.QueueMapIndexRefresh(settings, status, &taken);
    LogStatus(*this, status);
    if (taken) {
        mapIndexRefreshAsked = asked;
        LogLine("downloads: fetching Tamsel map index", false);
    }
    return taken;
}

// While the scan looks for it, nothing is known to be missing.
bool SpringLobbyWindow::RefuseWhileScanning(const char* title, bool looking) {
    // A result of true means the user has been told, and the caller must stop. The caller works
    // out the looking flag, since each action depends on different kinds of content.
    if (!looking) return false;
    LogLine(std::string(kScanningText) + " nothing is fetched before it has looked", false);
    ShowInfo(title, std::string(kScanningText) + " Sync again once it has looked for the battle's content.");
    return true;
}

// Works in up to two rounds. A missing engine is queued alone and the user is asked to sync again;
// only when the engine is present, or the battle names none, are the other missing kinds queued
// together. Each outcome is both logged and shown on screen.
void SpringLobbyWindow::ResyncBattle() {
    // On the Room page the room's battle; on the other pages the battle
    // selected in the list, the room's only when no row is selected.
    const springlobby::BattleInfo* battle = nullptr;
    if (activeTab != kTabRoom) battle = SelectedBattle();
    if (!battle) {
        battle = RoomOrSelectedBattle();
        if (battle && activeTab != kTabRoom && battle->id == roomBattleId)
            LogLine("sync using current room battle; select a battle row to sync a battle-list item", false);
    }
    if (!battle) {
        LogLine("sync blocked: no current or selected battle", false);
        ShowRefusal("Sync blocked", "No battle is selected.");
        return;
    }
    // Asked before anything is queued: content that the scan has yet to reach looks the same as
    // missing content and would be downloaded needlessly.
    if (RefuseWhileScanning("Sync Missing", LookingFor(*battle))) return;
    // Works out the local flags afresh from the content at hand. It comes before the copy below,
    // because the branches decide by the flags in that copy.
    RefreshCurrentBattleSync();
    // The manager calls below copy what they need; the battle is read again
    // only for the hints.
    const springlobby::BattleInfo target = *battle;
    // The outcome on screen names the battle it was for.
    const std::string title = "Sync Missing";
    // A battle without a title is named by its number, as in "battle 12: ".
    const std::string of = (target.title.empty() ? "battle " + std::to_string(target.id) : target.title) + ": ";
    std::string status;
    // A missing engine without a version cannot be asked for by name, so such a battle takes the
    // other branch.
    if (!target.engineLocal && !target.engineVersion.empty()) {
        bool taken = false;
        downloadManager.QueueMissingContent(EngineOnly(target), settings, status, &taken);
        LogLine("Engine Needed first", false);
        LogLine(status, false);
        // The short notice is kept as the last message here in place of the manager's status,
        // which is why LogStatus is not used.
        lastDownloadMessage = "Engine Needed first";
        if (taken) {
            StartFetches({target.engineVersion}, {}, {}, target.id);
            LogLine("engine sync queued for " + target.engineVersion +
                        "; press Re-Sync again after engine install is verified",
                    false);
            ShowInfo(title, of + "engine " + target.engineVersion +
                                " needed first: its download is queued. Sync again once it is installed.");
        } else {
            ShowRefusal(title, of + "engine " + target.engineVersion + " needed first: " + status);
        }
    } else {
        bool taken = false;
        // When the job is not taken, the returned state tells the two reasons apart: Complete
        // means there was nothing to fetch, anything else is a refusal.
        const int result = downloadManager.QueueMissingContent(target, settings, status, &taken);
        LogStatus(*this, status);
        if (taken) {
            // Gives a list of one name, or an empty list if the item is local or unnamed. With the
            // engine local, the game missing and no map named, only the game list has an entry, so
            // StartFetches starts only the game's bar.
            const auto wanted = [](bool local, const std::string& name) {
                return local || name.empty() ? std::vector<std::string>{} : std::vector<std::string>{name};
            };
            StartFetches(wanted(target.engineLocal, target.engineVersion), wanted(target.gameLocal, target.game),
                         wanted(target.mapLocal, target.map), target.id);
            LogLine("sync progress will appear here; content will rescan automatically when complete", false);
            ShowInfo(title, of + status);
        } else if (result == DownloadState::Complete) {
            // Drops the results of earlier fetches too, so that an old failure does not stay
            // beside the message that nothing is missing.
            ClearFetches();
            LogLine("sync complete: required content already appears local", false);
            ShowInfo(title, of + "all required content appears local: nothing to download.");
        } else {
            // Another download runs; nothing was queued.
            ShowRefusal(title, of + status);
        }
    }
    // The hints are logged after every outcome above, a refusal included.
    for (const std::string& hint : contentResolver.MissingContentHints(target)) LogLine(hint, false);
}

// Asks for the engine even if the battle already has it locally, because EngineOnly clears that
// flag in the copy it makes.
void SpringLobbyWindow::DownloadBattleEngine() {
    const springlobby::BattleInfo* battle = RoomOrSelectedBattle();
    if (!battle || battle->engineVersion.empty()) {
        LogLine("engine download blocked: no selected battle engine", false);
        return;
    }
    // Only the search for engines holds this up. A scan that has finished with engines but still
    // looks for maps or games does not.
    if (RefuseWhileScanning("Download", contentLooking.engines && !battle->engineLocal)) return;
    const std::string version = battle->engineVersion;
    std::string status;
    bool taken = false;
    downloadManager.QueueMissingContent(EngineOnly(*battle), settings, status, &taken);
    LogStatus(*this, status);
    if (taken) {
        StartFetches({version}, {}, {}, battle->id);
        LogLine("engine sync queued for " + version, false);
    }
}

// Takes one of two routes. With an index at hand the map is matched and queued at once. With an
// empty one the name is set aside, a refresh is started or joined, and RetryPendingMapDownload
// carries on when HandleDownloadEvent sees the refresh succeed.
void SpringLobbyWindow::DownloadBattleMap() {
    const springlobby::BattleInfo* battle = RoomOrSelectedBattle();
    if (!battle || battle->map.empty()) {
        LogLine("map download blocked: no selected battle map", false);
        return;
    }
    if (RefuseWhileScanning("Download", contentLooking.maps && !battle->mapLocal)) return;
    const std::string map = battle->map;
    const std::vector<springlobby::MirrorMapEntry> index = downloadManager.MapIndexSnapshot();
    if (index.empty()) {
        // Its bar shows from now on; the refresh's end either hands it to
        // the map's own job or ends it. While a refresh already runs the map
        // waits for that one; while another job runs nothing waits, and
        // that job's bars stay its own.
        const std::vector<springlobby::DownloadJob> jobs = downloadManager.Jobs();
        const bool refreshing = std::any_of(jobs.begin(), jobs.end(), [](const springlobby::DownloadJob& job) {
            return job.kind == "Map index" && job.state == DownloadState::Running;
        });
        if (!FetchMapIndex() && !refreshing) return;
        // The flag and the name belong together and hold one map: a second request made during the
        // refresh replaces the first.
        pendingMapDownload = true;
        pendingMapName = map;
        LogLine("map download queued: refreshing the Tamsel index first", false);
        StartFetches({}, {}, {map});
        return;
    }
    QueueMatchedMap(map, index);
}

// Called once a refresh of the index has succeeded. The request is cleared before it is tried, so
// each waiting map gets one attempt and an index that is still empty cannot start another round.
void SpringLobbyWindow::RetryPendingMapDownload() {
    if (!pendingMapDownload) return;
    const std::string name = std::move(pendingMapName);
    pendingMapDownload = false;
    // A string that has been moved from holds an unspecified value, so it is emptied explicitly.
    pendingMapName.clear();
    if (name.empty()) return;
    const std::vector<springlobby::MirrorMapEntry> index = downloadManager.MapIndexSnapshot();
    if (index.empty()) {
        LogLine("map download blocked: Tamsel index is still empty after refresh", false);
        ShowMapNotFound(name);
        // Ends the bar that DownloadBattleMap started when it set the map aside; no download job
        // will follow to end it.
        FailFetch(ContentFetch::Map, "Map download failed: the map index is empty");
        return;
    }
    QueueMatchedMap(name, index);
}

void SpringLobbyWindow::QueueMatchedMap(const std::string& map, const std::vector<springlobby::MirrorMapEntry>& index) {
    const int i = FindMirrorMap(map, index);
    if (i < 0) {
        LogLine("map download blocked: Tamsel index has no close match for " + map, false);
        ShowMapNotFound(map);
        // Matters for a map that waited for the index and so already has a bar. If no map fetch is
        // running, the call does nothing.
        FailFetch(ContentFetch::Map, "Map download failed: not found in the map index");
        return;
    }
    const std::string& file = index[static_cast<std::size_t>(i)].fileName;
    LogLine("map download matched: " + map + " -> " + file, false);
    // The matched row becomes the whole selection on the Downloads page, whether or not the
    // manager then takes the job.
    selectedMirrorRow = mirrorSelectionAnchor = i;
    selectedMirrorRows = {i};
    std::string status;
    bool taken = false;
    downloadManager.QueueMapDownload(settings, file, status, &taken);
    LogStatus(*this, status);
    // Both names are recorded: the battle is recognised by its map name, and the mirror file is
    // the name the download was queued under.
    if (taken) StartFetches({}, {}, {map, file});
}

// Queues all selected rows as one job. The rows are plain numbers, so each is checked against the
// size of the present index and those out of range are skipped.
void SpringLobbyWindow::DownloadSelectedMirrorMaps() {
    const std::vector<springlobby::MirrorMapEntry> index = downloadManager.MapIndexSnapshot();
    const int n = static_cast<int>(index.size());
    std::vector<std::string> names;
    for (int row : selectedMirrorRows)
        if (row >= 0 && row < n) names.push_back(index[static_cast<std::size_t>(row)].fileName);
    // The current row stands in when the selected set yields no usable name.
    if (names.empty() && selectedMirrorRow >= 0 && selectedMirrorRow < n)
        names.push_back(index[static_cast<std::size_t>(selectedMirrorRow)].fileName);
    if (names.empty()) {
        LogLine("map download blocked: select a map in Downloads first", false);
        return;
    }
    std::string status;
    bool taken = false;
    downloadManager.QueueMapDownloads(settings, names, status, &taken);
    LogStatus(*this, status);
    if (taken) StartFetches({}, {}, names);
}

void SpringLobbyWindow::SelectMirrorRow(int row, bool ctrl, bool shift) {
    const int n = static_cast<int>(downloadManager.MapIndexSnapshot().size());
    // Rows past the end become the last row and negative ones become -1: of 5 rows, 9 gives 4 and
    // -3 gives -1. With an empty index both bounds are -1, so any row clears the selection.
    row = std::clamp(row, -1, n - 1);
    if (row < 0) {
        selectedMirrorRow = mirrorSelectionAnchor = -1;
        selectedMirrorRows.clear();
    } else if (shift) {
        // The range starts at the anchor, else at the current row, else at the clicked row itself.
        // With the anchor at 2, a click on 5 adds rows 2 to 5. Rows are only added: a following
        // shift click on 3 leaves 4 and 5 selected.
        const int start = mirrorSelectionAnchor >= 0 ? mirrorSelectionAnchor
                          : selectedMirrorRow >= 0   ? selectedMirrorRow
                                                     : row;
        for (int r = std::min(start, row); r <= std::max(start, row); ++r) selectedMirrorRows.insert(r);
        // The anchor stays where it was, so that the next shift click measures from the same
        // start.
        selectedMirrorRow = row;
    } else if (ctrl) {
        // Toggles the row: erase returns how many elements it removed, and 0 means the row was not
        // selected and has to be added.
        if (!selectedMirrorRows.erase(row)) selectedMirrorRows.insert(row);
        mirrorSelectionAnchor = selectedMirrorRow = row;
    } else {
        selectedMirrorRows = {row};
        mirrorSelectionAnchor = selectedMirrorRow = row;
    }
}

void SpringLobbyWindow::SearchBattleMapInMirror() {
    const springlobby::BattleInfo* battle = RoomOrSelectedBattle();
    if (!battle || battle->map.empty()) {
        LogLine("map search blocked: no selected battle map", false);
        return;
    }
    const std::string map = battle->map;
    // The search text and the tab are set before the index is looked at, so the user lands on the
    // page with the name filled in even if there is nothing to search yet.
    downloadsSearch = map;
    SetActiveTab(kTabDownloads);
    const std::vector<springlobby::MirrorMapEntry> index = downloadManager.MapIndexSnapshot();
    if (index.empty()) {
        LogLine("map search: refresh the Tamsel index to find " + map, false);
        return;
    }
    const std::string key = NormalizeContentName(map);
    std::vector<std::string> matches;
    for (const springlobby::MirrorMapEntry& entry : index) {
        // An empty key is found in every string, so without this test the first few entries of the
        // index would be listed as matches.
        if (key.empty()) break;
        // Closeness works both ways. In normalised form, "delta" finds an entry containing
        // "deltasiege", and "deltasiegev2" finds one whose stem is "deltasiege".
        const bool close = NormalizeContentName(entry.fileName).find(key) != std::string::npos ||
                           key.find(springlobby::NormalizedMapFileStem(entry.fileName)) != std::string::npos;
        if (!close) continue;
        matches.push_back(entry.fileName);
        // The search stops at the limit, so the matches listed are the first in index order, not
        // the closest ones.
        if (static_cast<int>(matches.size()) >= kMaxSearchMatches) break;
    }
    if (matches.empty()) {
        LogLine("map search: no close Tamsel matches for " + map, false);
        return;
    }
    LogLine("map search close matches for " + map + ":", false);
    for (const std::string& file : matches) LogLine("  " + file, false);
}

// Takes one event through fixed steps: log it, move the bar it concerns, keep the closing words of
// a job for EndFetches, hand on or drop a map that waited for the index, show a failure, then
// refresh the battles and rescan if asked. The later steps rely on what the earlier ones stored.
void SpringLobbyWindow::HandleDownloadEvent(const springlobby::DownloadJobEvent& event) {
    using springlobby::DownloadStep;
    using Kind = springlobby::DownloadSubject::Kind;
    const std::string& text = event.text;
    LogLine(text, false);
    lastDownloadMessage = text;
    // Only the bars of a running fetch move, by what the job says of the
    // item it fetches (never by the words of its lines): an event never
    // makes a bar.
    const int k = FetchKindOf(event.subject.kind);
    if (k >= 0) {
        ContentFetch& fetch = fetches[k];
        // A negative number on either side means no particular battle and matches. A fetch for
        // battle 12 accepts events for 12 or -1 but not those for 15.
        const bool sameBattle = fetch.battle < 0 || event.subject.battle < 0 || fetch.battle == event.subject.battle;
        if (fetch.Running() && sameBattle) {
            switch (event.step) {
            // Each item starts the bar over, so in a batch the percentage is that of the current
            // item and not of the whole job.
            case DownloadStep::Started:
                fetch.current = event.subject.name;
                fetch.percent = 0;
                break;
            case DownloadStep::Progress:
                fetch.percent = std::min(event.percent, 100);
                // Remembered apart from the percentage, because EndFetches does not blame a failed
                // job on an item that had already arrived.
                if (event.percent >= 100) fetch.reached = true;
                break;
            case DownloadStep::Ended:
                // An item's end only sets flags and leaves the bar running; EndFetches later turns
                // them into a result. The first reason given is kept, so later failures in a batch
                // do not overwrite it.
                if (event.failed) {
                    fetch.sawFailure = true;
                    if (fetch.reason.empty()) fetch.reason = event.reason;
                } else {
                    fetch.reached = true;
                }
                // Each map of a batch ends on its own.
                if (k == ContentFetch::Map) fetch.endOf[event.subject.name] = event.failed ? event.reason : "";
                break;
            case DownloadStep::Note: break;
            }
        }
    }
    // The end of a single engine, game or map does not count here: more items of the same job may
    // follow.
    const bool jobEnded = event.step == DownloadStep::Ended &&
                          (event.subject.kind == Kind::Job || event.subject.kind == Kind::Index);
    if (jobEnded) {
        // A failed refresh of the index is told whole (what failed, where):
        // a map that waited for it ends with those words.
        fetchEndText = event.failed && event.subject.kind == Kind::Job ? event.reason : text;
        fetchEndFailed = event.failed;
    }
    if (event.subject.kind == Kind::Index && event.step == DownloadStep::Ended && !event.failed) {
        // The rows were numbers in the old index.
        selectedMirrorRow = mirrorSelectionAnchor = -1;
        selectedMirrorRows.clear();
        // Has to come after the selection is cleared, because a match selects its row in the new
        // index and clearing afterwards would wipe it.
        RetryPendingMapDownload();
    }
    if (event.state == DownloadState::Failed) {
        const bool indexRefresh = event.subject.kind == Kind::Index && event.step == DownloadStep::Ended;
        // A map download that waited for the index fails with the
        // refresh's reason (its bar ends with it too).
        const bool mapWaited = indexRefresh && pendingMapDownload;
        // Done only after mapWaited has been read from the same flag. A request left standing
        // would start a download at some later successful refresh.
        if (indexRefresh) {
            pendingMapDownload = false;
            pendingMapName.clear();
        }
        // A refresh nobody asked for (the one at start) is told in a
        // notification; a modal dialog would take the user's first clicks.
        if (indexRefresh && !mapIndexRefreshAsked && !mapWaited)
            ShowRefusal("Map index refresh failed", text);
        else
            ShowSyncFailed(text);
    }
    RefreshCurrentBattleSync();
    // The scan runs in the background, so the refresh above still judges by the old content. The
    // new files count once the scan's findings are installed, which refreshes the battles again.
    if (event.rescan) QueueLocalContentScan();
}

// True if any name of the fetch would give this battle what it wants of the kind; it does not say
// whether the fetch is running or has succeeded.
bool ContentFetch::Fetches(const springlobby::BattleInfo& battle, Kind kind) const {
    const std::string& wanted = Wanted(battle, kind);
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return NameFetches(wanted, name, kind); });
}


void SpringLobbyWindow::ClearFetches() {
    for (ContentFetch& fetch : fetches) fetch = ContentFetch{};
}

// Starts the bars of a newly taken job. All three kinds are reset, including those with an empty
// list, so the results of the previous job disappear. The lists are taken by value and their
// contents moved into the fetches.
void SpringLobbyWindow::StartFetches(std::vector<std::string> engines, std::vector<std::string> games,
                                     std::vector<std::string> maps, int battle) {
    // Each call gets a higher number, which lets EndFetches tell the fetches of an ended job from
    // those started after it.
    ++fetchJobs;
    // The order must be that of ContentFetch::Kind, since the same k indexes both this array and
    // fetches.
    std::vector<std::string>* lists[] = {&engines, &games, &maps};
    for (int k = 0; k < 3; ++k) {
        fetches[k] = ContentFetch{};
        if (lists[k]->empty()) continue;
        fetches[k].percent = 0;
        fetches[k].names = std::move(*lists[k]);
        fetches[k].job = fetchJobs;
        fetches[k].battle = battle;
    }
}

// Settles the running fetches whose job number is at most upToJob. With upToJob 4, a fetch started
// as job 5 keeps running. The result text is built from what HandleDownloadEvent gathered.
void SpringLobbyWindow::EndFetches(std::uint64_t upToJob) {
    // The job's last words carry the reason of a failure; they may hold
    // several lines, and a result is one.
    std::string reason = fetchEndText;
    for (char& c : reason)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    // Line breaks and tabs have already become spaces, so they read as plain gaps; this deals with
    // the control bytes that remain.
    reason = EscapeControlBytes(reason);
    for (int k = 0; k < 3; ++k) {
        ContentFetch& fetch = fetches[k];
        if (!fetch.Running() || fetch.job > upToJob) continue;
        fetch.percent = -1;
        // An item's own failure always counts, while a job's failure counts only for items that
        // had not arrived. If the job fails after the engine reached 100 percent but before the
        // map did, the engine is reported complete and the map failed.
        fetch.failed = fetch.sawFailure || (fetchEndFailed && !fetch.reached);
        // The item's own reason, else the job's.
        std::string why = fetch.reason.empty() ? (fetchEndFailed ? reason : std::string()) : fetch.reason;
        // The item's own reason has not been through the clean-up above, so its line breaks are
        // replaced here to keep the result on one line.
        for (char& c : why)
            if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        if (!fetch.failed)
            fetch.result = std::string(kFetchLabels[k]) + " download complete";
        else if (!why.empty())
            fetch.result = std::string(kFetchLabels[k]) + " download failed: " + why;
        else
            fetch.result = std::string(kFetchLabels[k]) + " download failed";
    }
}

// Ends one kind's bar at once, without waiting for a job to end. A fetch that is not running is
// left alone, so an earlier result is not overwritten. The text is shown as given, so it must be a
// full sentence that names the kind.
void SpringLobbyWindow::FailFetch(ContentFetch::Kind kind, const std::string& why) {
    ContentFetch& fetch = fetches[kind];
    if (!fetch.Running()) return;
    fetch.percent = -1;
    fetch.failed = true;
    fetch.result = why;
}

// Gives what to show for a battle: nothing when the kind has neither a running fetch nor a result,
// or when its names do not concern this battle. The answer is a copy, so narrowing it to one map
// leaves the shared fetch as it is.
std::optional<ContentFetch> SpringLobbyWindow::FetchFor(const springlobby::BattleInfo& battle,
                                                       ContentFetch::Kind kind) const {
    const ContentFetch& fetch = fetches[kind];
    if (!fetch.Running() && fetch.result.empty()) return std::nullopt;
    if (!fetch.Fetches(battle, kind)) return std::nullopt;
    ContentFetch shown = fetch;
    // The names are counted, not the downloads: a single map queued by QueueMatchedMap carries its
    // map name and its file name, and so goes through the steps below as well.
    if (kind != ContentFetch::Map || fetch.names.size() < 2) return shown;
    // One map of several: its own end, else its turn's percentage.
    const std::string& wanted = Wanted(battle, kind);
    for (const auto& [name, failure] : fetch.endOf) {
        if (!NameFetches(wanted, name, kind)) continue;
        shown.percent = -1;
        shown.failed = !failure.empty();
        shown.result = shown.failed ? "Map download failed: " + failure : "Map download complete";
        return shown;
    }
    // Another item's percentage must not show as this map's. While the first of two maps stands at
    // 60, a battle that wants the second one sees 0.
    if (shown.Running() && !NameFetches(wanted, fetch.current, kind)) shown.percent = 0;
    return shown;
}

// Takes over the window's one dialog, whatever it showed before.
void SpringLobbyWindow::ShowSyncFailed(const std::string& text) {
    dialogOpen = true;
    confirmationDialog = false;
    // If a question about cleaning up was open, its pending action is dropped; otherwise
    // confirming this message would run CleanRapidData through ConfirmDialog.
    pendingCleanup = false;
    dialogTitle = "Sync failed";
    dialogSubtitle.clear();
    // The dialog says it: no notice of the same words beside it.
    dialogBody = text.empty() ? "Unable to sync missing content." : text;
}

// Uses the sync failure dialog, with its title. The line with the map's name is left out when the
// name is empty.
void SpringLobbyWindow::ShowMapNotFound(const std::string& mapName) {
    std::string body = "Map not found on server, cannot download.";
    if (!mapName.empty()) body += "\n\nMap: " + mapName;
    body += "\n\nRefresh the map index or check whether the server uses a different map version/name.";
    ShowSyncFailed(body);
}

void SpringLobbyWindow::ConfirmDialog() {
    // Read before the dialog is closed, so the decision does not depend on what closing does to
    // the flag. Closing comes before the clean-up, so a dialog the clean-up might open would not
    // be closed by this call.
    const bool cleanup = pendingCleanup;
    CloseDialog();
    if (cleanup) CleanRapidData();
}
