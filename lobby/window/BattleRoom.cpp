// Joining, leaving and hosting a battle room, and the room's members.
#include "lobby/window/SpringLobbyWindow.h"

void SpringLobbyWindow::JoinSelectedBattle() { LogLine("join battle not available yet", false); }

void SpringLobbyWindow::LeaveBattle() { LogLine("leave battle not available yet", false); }

void SpringLobbyWindow::HostBattle() { LogLine("host battle not available yet", false); }

void SpringLobbyWindow::RebuildRoomMembers() {}

void SpringLobbyWindow::RecountBattlePlayers(int) {}

void SpringLobbyWindow::RecountBattlePlayers() { RecountBattlePlayers(roomBattleId); }
