// Rapid data cleanup and the content settings.
#include <cstdlib>

#include "lobby/window/SpringLobbyWindow.h"

void SpringLobbyWindow::AskCleanRapidData() { LogLine("rapid cleanup not available yet", false); }

void SpringLobbyWindow::CleanRapidData() { LogLine("rapid cleanup not available yet", false); }

void SpringLobbyWindow::SelectRapidRepoSource(const std::string&) {
    LogLine("rapid source selection not available yet", false);
}

void SpringLobbyWindow::ToggleUnreadyOnGameEnd() { LogLine("unready on game end not available yet", false); }

void SpringLobbyWindow::ToggleAutoLaunchOnStart() { LogLine("auto launch not available yet", false); }

void SpringLobbyWindow::SelectEngineRow(int) { LogLine("engine selection not available yet", false); }

std::string EngineExecutableLabel(const springlobby::Settings&, const springlobby::LocalContentDatabase&) {
    return std::string();
}

std::string CanonicalPathText(const std::filesystem::path& path) { return path.string(); }
