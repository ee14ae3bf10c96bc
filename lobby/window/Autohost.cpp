// Talking to the battle's autohost: start, rejoin and votes.
#include "lobby/window/SpringLobbyWindow.h"

void SpringLobbyWindow::StartOrLaunch() { LogLine("start/launch not available yet", false); }

void SpringLobbyWindow::RequestGameReconnect(bool) { LogLine("game reconnect not available yet", false); }

void SpringLobbyWindow::SendVote(bool) { LogLine("vote not available yet", false); }

void SpringLobbyWindow::InterpretSpadsMessage(const springlobby::ChatMessage&) {}

void SpringLobbyWindow::ObserveVoteLine(const springlobby::ChatMessage&, bool) {}

void SpringLobbyWindow::ObserveStartLine(const springlobby::ChatMessage&) {}

bool IsAutobalanceOnLine(const std::string&) { return false; }

bool IsAutobalanceOffLine(const std::string&) { return false; }
