// The battle's map as a 3D preview: the map viewer's preparation, the
// camera and the drawing.
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

bool SpringLobbyView::EnsureMapViewer(const springlobby::BattleInfo&) {
    mapViewerStatus.clear();
    return false;
}

void SpringLobbyView::ResetMapCamera() {}

void SpringLobbyView::DrawMapPreview3D(const springlobby::BattleInfo&, double, double, double, double) {}
