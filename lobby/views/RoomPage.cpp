// The Room page.
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

void SpringLobbyView::DrawRoomTab(double, double, double, double) {}
