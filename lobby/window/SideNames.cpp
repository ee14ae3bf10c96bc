// The side names of the current battle's game and the label of the local
// side.
#include "lobby/window/SpringLobbyWindow.h"

std::vector<std::string> SpringLobbyWindow::SideNames() { return {}; }

std::string SpringLobbyWindow::SideLabel() {
    if (pendingSide && !pendingSideName.empty()) return pendingSideName;
    const std::vector<std::string> names = SideNames();
    if (names.empty()) return "Side " + std::to_string(sideIndex);
    const int n = static_cast<int>(names.size());
    return names[static_cast<std::size_t>(((sideIndex % n) + n) % n)];
}
