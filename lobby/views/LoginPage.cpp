// The Login page.
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

void SpringLobbyView::DrawLoginTab(double, double) {}
