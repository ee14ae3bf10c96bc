// The local content scan in the background and the battles' sync states.
#include <SDL2/SDL_opengl.h>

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
    LogLine("local scan queued", false);
    try {
        scanTask = std::async(std::launch::async, [copy = std::move(copy), stop = scanStop]() {
            const springlobby::LocalContentScanner scanner;
            return scanner.Scan(copy, stop.get());
        });
    } catch (const std::system_error& e) {
        // No thread could be started: nothing is outstanding, so the next
        // request starts afresh.
        scanRunning = false;
        LogLine(std::string("local scan failed: ") + e.what(), false);
    }
}

void SpringLobbyWindow::PollLocalContentScan() {
    std::future<springlobby::LocalContentDatabase> finished;
    {
        std::lock_guard<std::mutex> lock(scanMutex);
        if (!scanTask.valid() || scanTask.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
        scanRunning = false;
        finished = std::move(scanTask);
    }

    bool installed = false;
    try {
        localContent = finished.get();
        ++localContentRevision;
        installed = true;
    } catch (const std::exception& e) {
        // The previous content stays; the battles keep their states.
        LogLine(std::string("local scan failed: ") + e.what(), false);
    } catch (...) {
        LogLine("local scan failed", false);
    }

    if (installed) {
        sideNamesGame.clear();
        sideNamesCache.clear();
        sideNamesValid = false;
        ++sideNamesGeneration;
        sidePictures.clear();
        sidePicturesWanted.clear();
        RefreshBattleSyncStates();
        if (view) {
            // A map that failed to prepare may have been replaced or repaired.
            view->mapViewerFailedKey.clear();
            FlushQueuedDrawing();
            for (auto& [key, icon] : view->factionIcons)
                if (icon.texture != 0) glDeleteTextures(1, &icon.texture);
            view->factionIcons.clear();
        }
        LogLine(CountLine(localContent), false);
        for (const std::string& line : BrokenMapLines(localContent)) LogLine(line, false);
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
    LogLine(CountLine(localContent), false);
    for (const std::string& line : BrokenMapLines(localContent)) LogLine(line, false);
}
