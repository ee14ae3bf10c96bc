// Start boxes and options read from battle chat.
#include "lobby/window/SpringLobbyWindow.h"

void SpringLobbyWindow::PreviewSplitCommand(const std::string&) {}

void SpringLobbyWindow::ObserveSpadsOptionCommand(const std::string&) {}

std::vector<std::string> SplitDigitRuns(const std::string&) { return {}; }
