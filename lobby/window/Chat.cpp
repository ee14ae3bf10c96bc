// Chat, private messages and the ring.
#include "lobby/window/SpringLobbyWindow.h"

void SpringLobbyWindow::SendChat() { LogLine("send chat not available yet", false); }

void SpringLobbyWindow::SelectChatChannel(const std::string&) { LogLine("channel selection not available yet", false); }

void SpringLobbyWindow::OpenPrivateMessages(const std::string&) {
    LogLine("private messages not available yet", false);
}

void SpringLobbyWindow::OnPrivateMessage(const springlobby::ChatMessage&, bool) {}

void SpringLobbyWindow::CheckRingMention(const springlobby::ChatMessage&) {}

void SpringLobbyWindow::PlayPrivateMessageSound() {}
