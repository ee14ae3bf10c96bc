// The Log and Chat pages, and the Room page's battle-chat lines.
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

void SpringLobbyView::DrawLogTab(double, double, double, double) {}

void SpringLobbyView::DrawChatTab(double, double, double, double) {}

void DrawChatLine(const ChatLineLayout&, const RoomChatRow&, double) {}
