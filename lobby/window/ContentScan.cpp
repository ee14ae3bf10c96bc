// The local content scan in the background and the battles' sync states.
#include <SDL2/SDL_opengl.h>

#include <algorithm>
#include <exception>
#include <future>
#include <system_error>
#include <utility>

#include "app/util/Text.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "render/Rend.h"

namespace {

std::string CountLine(const springlobby::LocalContentDatabase& content) {
    return "local scan: engines=" + std::to_string(content.engines.size()) +
           " maps=" + std::to_string(content.maps.size()) + " games=" + std::to_string(content.games.size());
}

// The broken map archives of a scan, for the log (the first few).
std::vector<std::string> BrokenMapLines(const springlobby::LocalContentDatabase& content) {
    constexpr std::size_t kMaxLines = 16;
    std::vector<std::string> lines;
    for (const springlobby::BrokenMap& broken : content.brokenMaps) {
        if (lines.size() == kMaxLines) {
            lines.push_back("local scan: " + std::to_string(content.brokenMaps.size() - kMaxLines) +
                            " more broken map archives");
            break;
        }
        lines.push_back("local scan: map archive " + EscapeControlBytes(broken.map.archive.string()) +
                        " is broken: " + broken.reason);
    }
    return lines;
}

// The warnings of a scan, for the log (the first few); those of map
// archives too broken to be looked into are told with their reasons by
// BrokenMapLines.
std::vector<std::string> WarningLines(const springlobby::LocalContentDatabase& content) {
    constexpr std::size_t kMaxLines = 16;
    static const std::string kInvalid = "ignored invalid map archive: ";
    std::vector<std::string> lines;
    std::size_t more = 0;
    for (const std::string& warning : content.warnings) {
        if (warning.rfind(kInvalid, 0) == 0) continue;
        if (lines.size() < kMaxLines) lines.push_back("local scan: " + warning);
        else ++more;
    }
    if (more > 0) lines.push_back("local scan: " + std::to_string(more) + " more warnings");
    return lines;
}

// The counts of a scan that goes on, and what it still looks for.
std::string PartialCountLine(const springlobby::LocalContentDatabase& content, springlobby::ContentLooking looking) {
    std::string still;
    for (const auto& [kind, on] : {std::pair<const char*, bool>{"engines", looking.engines},
                                   {"maps", looking.maps}, {"games", looking.games}})
        if (on) still += std::string(still.empty() ? "" : ", ") + kind;
    return "local scan so far: " + CountLine(content).substr(std::string("local scan: ").size()) +
           "; still looking for " + still;
}

// Whether two lists of games are the same archives.
bool SameGames(const std::vector<springlobby::LocalGame>& a, const std::vector<springlobby::LocalGame>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const springlobby::LocalGame& x, const springlobby::LocalGame& y) {
                          return x.location == y.location && x.hash == y.hash && x.name == y.name;
                      });
}

}  // namespace

void SpringLobbyWindow::QueueLocalContentScan() {
    std::lock_guard<std::mutex> lock(scanMutex);
    if (scanRunning) {
        scanFollowUp = true;
        LogLine("local scan already queued", false);
        return;
    }
    springlobby::Settings copy = settings;
    scanRunning = true;
    scanFollowUp = false;
    // Until the scan has looked for a kind of content again, what the
    // battles lack of it is not known to be missing.
    contentLooking = springlobby::ContentLooking::All();
    scanProgress = std::make_shared<springlobby::ScanProgress>();
    scanProgressSeen = 0;
    LogLine("local scan queued", false);
    try {
        scanTask = std::async(std::launch::async, [copy = std::move(copy), stop = scanStop, progress = scanProgress]() {
            const springlobby::LocalContentScanner scanner;
            return scanner.Scan(copy, stop.get(), progress.get());
        });
    } catch (const std::system_error& e) {
        // No thread could be started: nothing is outstanding, so the next
        // request starts afresh.
        scanRunning = false;
        contentLooking = {};
        scanProgress.reset();
        LogLine(std::string("local scan failed: ") + e.what(), false);
    }
}

void SpringLobbyWindow::PollLocalContentScan() {
    std::future<springlobby::LocalContentDatabase> finished;
    {
        std::lock_guard<std::mutex> lock(scanMutex);
        if (!scanTask.valid()) return;
        if (scanTask.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            scanRunning = false;
            finished = std::move(scanTask);
        }
    }
    if (!finished.valid()) {
        // What the running scan has found so far.
        springlobby::LocalContentDatabase found;
        springlobby::ContentLooking looking;
        if (scanProgress && scanProgress->TakeNewer(scanProgressSeen, found, looking))
            InstallLocalContent(std::move(found), looking, false);
        return;
    }
    scanProgress.reset();

    try {
        InstallLocalContent(finished.get(), springlobby::ContentLooking{}, true);
    } catch (const std::exception& e) {
        // The previous content stays; the battles keep their states.
        contentLooking = {};
        LogLine(std::string("local scan failed: ") + e.what(), false);
    } catch (...) {
        contentLooking = {};
        LogLine("local scan failed", false);
    }

    bool followUp = false;
    {
        std::lock_guard<std::mutex> lock(scanMutex);
        followUp = scanFollowUp;
        scanFollowUp = false;
    }
    if (followUp) {
        LogLine("local scan follow-up queued", false);
        QueueLocalContentScan();
    }
}

void SpringLobbyWindow::InstallLocalContent(springlobby::LocalContentDatabase content,
                                            springlobby::ContentLooking looking, bool whole) {
    const bool gamesChanged = !SameGames(localContent.games, content.games);
    const bool mapsChanged = localContent.maps.size() != content.maps.size() ||
                             localContent.brokenMaps.size() != content.brokenMaps.size();
    const springlobby::ContentLooking before = contentLooking;
    localContent = std::move(content);
    ++localContentRevision;
    contentLooking = looking;
    // What was read of the games' archives is read again from the new
    // ones (a scan that has not come to the games yet changes nothing).
    if (gamesChanged || whole) {
        sideNamesGame.clear();
        sideNamesCache.clear();
        sideNamesValid = false;
        ++sideNamesGeneration;
        sidePictures.clear();
        sidePicturesWanted.clear();
    }
    RefreshBattleSyncStates();
    if (view) {
        // A map that failed to prepare may have been replaced or repaired.
        if (mapsChanged || whole) view->mapViewerFailedKey.clear();
        if (gamesChanged || whole) {
            FlushQueuedDrawing();
            for (auto& [key, icon] : view->factionIcons)
                if (icon.texture != 0) glDeleteTextures(1, &icon.texture);
            view->factionIcons.clear();
        }
    }
    if (whole) {
        LogScanResult();
    } else if (looking.Any() &&
               (looking.engines != before.engines || looking.maps != before.maps || looking.games != before.games)) {
        LogLine(PartialCountLine(localContent, looking), false);
    }
}

void SpringLobbyWindow::LogScanResult() {
    LogLine(CountLine(localContent), false);
    for (const std::string& line : BrokenMapLines(localContent)) LogLine(line, false);
    for (const std::string& line : WarningLines(localContent)) LogLine(line, false);
    const std::string uncheckable = springlobby::UncheckableMapsText(localContent);
    if (uncheckable != uncheckableMapsLogged && !uncheckable.empty()) LogLine("local scan: " + uncheckable, false);
    uncheckableMapsLogged = uncheckable;
}

void SpringLobbyWindow::RefreshBattleSyncStates() {
    // One walk over the local content serves every battle.
    std::vector<springlobby::BattleInfo> battles(state.battles.begin(), state.battles.end());
    contentResolver.ResolveBattles(battles, localContent);
    std::size_t i = 0;
    for (springlobby::BattleInfo& battle : state.battles) battle = std::move(battles[i++]);
    battleList.SetBattles(state.battles);
}

void SpringLobbyWindow::RefreshCurrentBattleSync() { RefreshBattleSyncStates(); }

void SpringLobbyWindow::ScanLocalContentNow() {
    localContent = contentScanner.Scan(settings);
    ++localContentRevision;
    if (view) view->mapViewerFailedKey.clear();
    RefreshBattleSyncStates();
    LogScanResult();
}

bool SpringLobbyWindow::LookingFor(const springlobby::BattleInfo& battle) const {
    return (contentLooking.engines && !battle.engineLocal) || (contentLooking.maps && !battle.mapLocal) ||
           (contentLooking.games && !battle.gameLocal);
}

std::string SpringLobbyWindow::SyncStateText(const springlobby::BattleInfo& battle) const {
    if (LookingFor(battle)) return kScanningShort;
    return springlobby::BattleSyncStateName(static_cast<unsigned>(battle.syncState));
}
