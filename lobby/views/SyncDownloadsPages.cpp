// The Sync and Downloads pages.
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

void SpringLobbyView::DrawSyncTab(double, double, double, double) {}

void SpringLobbyView::DrawDownloadsTab(double, double, double, double) {}
