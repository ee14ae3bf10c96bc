// The local content scan in the background, the battles' sync states and the
// side names of the current game.
#include "lobby/window/SpringLobbyWindow.h"

void SpringLobbyWindow::QueueLocalContentScan() { LogLine("local scan not available yet", false); }

void SpringLobbyWindow::PollLocalContentScan() {}

void SpringLobbyWindow::RefreshBattleSyncStates() {}

void SpringLobbyWindow::RefreshCurrentBattleSync() {}

void SpringLobbyWindow::ScanLocalContentNow() {}

std::vector<std::string> SpringLobbyWindow::SideNames() { return {}; }

std::string SpringLobbyWindow::SideLabel() {
    if (pendingSide && !pendingSideName.empty()) return pendingSideName;
    const std::vector<std::string> names = SideNames();
    if (names.empty()) return "Side " + std::to_string(sideIndex);
    const int n = static_cast<int>(names.size());
    return names[static_cast<std::size_t>(((sideIndex % n) + n) % n)];
}
