// The local content scan in the background and the battles' sync states.
#include "lobby/window/SpringLobbyWindow.h"

void SpringLobbyWindow::QueueLocalContentScan() { LogLine("local scan not available yet", false); }

void SpringLobbyWindow::PollLocalContentScan() {}

void SpringLobbyWindow::RefreshBattleSyncStates() {}

void SpringLobbyWindow::RefreshCurrentBattleSync() {}

void SpringLobbyWindow::ScanLocalContentNow() {}
