// The controls the pages share, the link menu, the frame-rate overlay and
// the modal dialog.
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

void SpringLobbyView::DrawButton(const std::string&, int, int, double, double, double, double) {}
void SpringLobbyView::DrawTextButton(const std::string&, int, const std::string&, double, double, double, double) {}
void SpringLobbyView::DrawCheckbox(const std::string&, bool, int, double, double, double, double) {}
void SpringLobbyView::DrawSelector(const std::vector<std::string>&, int, int, double, double, double, double) {}
void SpringLobbyView::DrawTextField(const std::string&, const std::string&, bool, int, double, double, double) {}
void SpringLobbyView::DrawLinkMenu() {}
void SpringLobbyView::DrawFpsOverlay(double, double) {}
void SpringLobbyView::DrawModalDialog(double, double, double, double) {}
void DrawSettingsRow(const std::string&, const std::string&, double, double, double) {}
void DrawStatusBadge(const std::string&, const std::string&, bool, double, double) {}
