// The Room page's side column: content rows, options, votes and actions.
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

void SpringLobbyView::DrawContentRow(const std::string&, const std::string&, bool, double, double, double, double) {}

void SpringLobbyView::DrawOptionRow(const std::string&, const std::string&, int, double, double, double) {}

std::string FirstScriptTagValue(const springlobby::BattleInfo&, const char* const*, int) { return std::string(); }
