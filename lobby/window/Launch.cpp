// Launching the engine for a battle and watching its process.
#include "lobby/window/SpringLobbyWindow.h"

void SpringLobbyWindow::LaunchBattle() { LogLine("launch not available yet", false); }

void SpringLobbyWindow::PollEngineProcess() {}
