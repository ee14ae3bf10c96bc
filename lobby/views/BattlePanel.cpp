// The battle side panel beside every page but Room.
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

void SpringLobbyView::DrawBattlePanel(double, double, double, double) {}
