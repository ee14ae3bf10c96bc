// The Battles page.
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

void SpringLobbyView::DrawBattlesTab(double, double, double, double) {}

bool SpringLobbyView::CompareBattleRows(int a, int b) const { return a < b; }
