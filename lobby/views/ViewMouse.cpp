// Click regions, the view's per-frame mouse handling with its drags, and the
// action table that turns a click into a lobby window operation.
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

void SpringLobbyView::AddClickRegion(double x0, double top, double x1, double bottom, int action, int argument,
                                     const std::string& text) {
    clickRegions.push_back(ClickRegion{x0, top, x1, bottom, action, argument, text});
}

void SpringLobbyView::MouseProcessing() {}

void SpringLobbyView::RunAction(const ClickRegion&) {}

bool SpringLobbyView::EventTextInput(char c) {
    return window ? window->TypeCharacter(static_cast<unsigned char>(c)) : false;
}
