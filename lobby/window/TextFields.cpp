// The lobby's text fields and keys.
#include "lobby/window/SpringLobbyWindow.h"

bool SpringLobbyWindow::EventKey(unsigned key, bool shift, bool ctrl, bool alt) {
    return GLWindow::EventKey(key, shift, ctrl, alt);
}

void SpringLobbyWindow::FocusTextField(int) { LogLine("text editing not available yet", false); }

bool SpringLobbyWindow::TypeCharacter(int) { return false; }

bool SpringLobbyWindow::PasteClipboard() { return false; }

bool SpringLobbyWindow::EditFocusedField(int, bool) { return false; }

void SpringLobbyWindow::StepChatHistory(int) {}

void SpringLobbyWindow::ResetChatHistoryBrowsing() {}
