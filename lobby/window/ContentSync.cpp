// Fetching missing content through the download manager, the reaction to
// its events, and the window's modal dialog.
#include <algorithm>
#include <cctype>
#include <charconv>

#include "app/Core.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "render/Velloc.h"

int ParsePercentAfter(const std::string& text, const std::string& word) {
    if (text.empty() || text.find(word) == std::string::npos) return -1;
    const std::size_t percent = text.find('%');
    if (percent == std::string::npos) return -1;
    std::size_t start = percent;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1]))) --start;
    if (start == percent) return -1;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + percent, value);
    if (error != std::errc() || end != text.data() + percent) return -1;
    return std::clamp(value, 0, 100);
}

void SpringLobbyWindow::FetchMapIndex() {
    std::string status;
    const int result = downloadManager.QueueMapIndexRefresh(settings, status);
    LogLine(status, false);
    lastDownloadMessage = status;
    if (result == springlobby::DownloadState::Running) LogLine("downloads: fetching Tamsel map index", false);
}

void SpringLobbyWindow::HandleDownloadEvent(const springlobby::DownloadJobEvent& event) {
    const std::string& text = event.text;
    LogLine(text, false);
    lastDownloadMessage = text;
    struct Kind {
        const char* word;
        int* progress;
    };
    const Kind kinds[] = {{"engine download ", &engineProgress},
                          {"game download ", &gameProgress},
                          {"map download ", &mapProgress}};
    for (const Kind& kind : kinds) {
        const int percent = ParsePercentAfter(text, kind.word);
        if (percent >= 0)
            *kind.progress = percent;
        else if (text.find(kind.word) != std::string::npos && *kind.progress < 0)
            *kind.progress = 0;
    }
    if (event.state == springlobby::DownloadState::Complete) {
        for (const Kind& kind : kinds)
            if (text.find(kind.word) != std::string::npos) *kind.progress = 100;
        if (text.rfind("map mirror refresh complete", 0) == 0) RetryPendingMapDownload();
    } else if (event.state == springlobby::DownloadState::Failed) {
        for (const Kind& kind : kinds)
            if (text.find(kind.word) != std::string::npos) *kind.progress = 0;
        if (text.rfind("map mirror refresh failed", 0) == 0) {
            pendingMapDownload = false;
            pendingMapName.clear();
        }
        ShowSyncFailed(text);
    }
    RefreshCurrentBattleSync();
    if (event.rescan) QueueLocalContentScan();
}

void SpringLobbyWindow::ShowSyncFailed(const std::string& text) {
    dialogOpen = true;
    confirmationDialog = false;
    pendingCleanup = false;
    dialogTitle = "Sync failed";
    dialogBody = text.empty() ? "Unable to sync missing content." : text;
    if (g_Core && g_Core->velloc) g_Core->velloc->ShowNotification(3, dialogTitle, dialogBody, 8000);
}

void SpringLobbyWindow::ShowMapNotFound(const std::string& mapName) {
    std::string body = "Map not found on server, cannot download.";
    if (!mapName.empty()) body += "\n\nMap: " + mapName;
    body += "\n\nRefresh the map index or check whether the server uses a different map version/name.";
    ShowSyncFailed(body);
}

void SpringLobbyWindow::ConfirmDialog() {
    const bool cleanup = pendingCleanup;
    CloseDialog();
    if (cleanup) CleanRapidData();
}

void SpringLobbyWindow::ResyncBattle() { LogLine("sync not available yet", false); }

void SpringLobbyWindow::DownloadBattleEngine() { LogLine("engine download not available yet", false); }

void SpringLobbyWindow::DownloadBattleMap() { LogLine("map download not available yet", false); }

void SpringLobbyWindow::SearchBattleMapInMirror() { LogLine("map search not available yet", false); }

void SpringLobbyWindow::DownloadSelectedMirrorMaps() { LogLine("map download not available yet", false); }

void SpringLobbyWindow::SelectMirrorRow(int, bool, bool) { LogLine("mirror selection not available yet", false); }

void SpringLobbyWindow::RetryPendingMapDownload() {}

int SpringLobbyWindow::FindMirrorMap(const std::string&, const std::vector<springlobby::MirrorMapEntry>&) {
    return -1;
}

bool IsMirrorMapInstalled(const springlobby::LocalContentDatabase&, const springlobby::MirrorMapEntry&) {
    return false;
}
