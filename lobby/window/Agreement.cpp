// The server's agreement: its lines gathered until AGREEMENTEND, then shown
// in a dialog where the user reads it, types the e-mailed code when the
// server sent one, and accepts (CONFIRMAGREEMENT) or declines.
#include "lobby/window/SpringLobbyWindow.h"

namespace {

// What one agreement may hold; lines past it are left out.
constexpr std::size_t kMaxAgreementBytes = 256 * 1024;

}  // namespace

void SpringLobbyWindow::OnAgreementLine(const std::string& text) {
    // A new agreement after one that was complete replaces it.
    if (agreementComplete) {
        agreementText.clear();
        agreementComplete = false;
    }
    if (agreementText.empty()) LogLine("server agreement received", false);
    if (agreementText.size() + text.size() < kMaxAgreementBytes) agreementText += EscapeControlBytes(text) + "\n";
}

void SpringLobbyWindow::OnAgreementEnd() {
    agreementComplete = true;
    agreementOpen = true;
    agreementError.clear();
    agreementScroll = 0;
    focusedField = 7;  // the code, when the server sent one
    LogLine("server agreement complete: read it, enter the e-mailed code if it asks for one, then accept it", false);
}

void SpringLobbyWindow::CloseAgreement() {
    agreementOpen = false;
    agreementError.clear();
    agreementScroll = 0;
    if (focusedField == 7) focusedField = 0;
}

void SpringLobbyWindow::DeclineAgreement() {
    CloseAgreement();
    LogLine("agreement declined", false);
    Logout();
}
