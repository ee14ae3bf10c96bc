// The local player's battle status: ready, spectator, team, ally and side.
#include "lobby/window/SpringLobbyWindow.h"

void SpringLobbyWindow::SetLocalBattleStatus(bool, bool) { LogLine("battle status update not available yet", false); }

void SpringLobbyWindow::ToggleReady() { LogLine("ready toggle not available yet", false); }

void SpringLobbyWindow::ToggleSpectator() { LogLine("spectator toggle not available yet", false); }

void SpringLobbyWindow::SetSpectator(bool) { LogLine("spectator choice not available yet", false); }

void SpringLobbyWindow::RequestTeam(int) { LogLine("team edit not available yet", false); }

void SpringLobbyWindow::RequestAlly(int) { LogLine("ally edit not available yet", false); }

void SpringLobbyWindow::NextTeam() { RequestTeam((team + 1) % 16); }

void SpringLobbyWindow::NextAlly() { RequestAlly((ally + 1) % 16); }

void SpringLobbyWindow::SetLocalSide(int) { LogLine("faction edit not available yet", false); }

void SpringLobbyWindow::CycleLocalSide(bool) { LogLine("faction edit not available yet", false); }

void SpringLobbyWindow::ForceLocalTeam(int) {}

void SpringLobbyWindow::ForceLocalAlly(int) {}

void SpringLobbyWindow::AssignFreePlayerSlot(bool) {}

void SpringLobbyWindow::AdoptServerBattleStatus(const springlobby::RoomMember&, bool) {}

void SpringLobbyWindow::AdoptOwnBattleStatus() {}

void SpringLobbyWindow::ApplyServerSide(const std::string&) {}
