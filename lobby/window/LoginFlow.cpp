// Connecting, logging in, registering and confirming an account, logging
// out, the server address and the one-line connection summary.
#include <algorithm>
#include <cmath>

#include "lobby/core/Protocol.h"
#include "lobby/window/SpringLobbyWindow.h"

void SpringLobbyWindow::Connect() { LogLine("connect not available yet", false); }

void SpringLobbyWindow::Login() {
    if (state.loggedIn) {
        LogLine("login ignored: already logged in as " + state.userName, false);
    } else if (settings.username.empty()) {
        LogLine("login blocked: username is empty", false);
    } else if (!state.connected) {
        autoLoginPending = true;
        LogLine("login queued until connected", false);
        StartConnection();
    } else if (handshakeReceived) {
        settings.Save();
        client.Send(springlobby::BuildLoginCommand(settings));
    } else {
        autoLoginPending = true;
        LogLine("login queued until server handshake", false);
    }
}

void SpringLobbyWindow::RequestRegistration() { LogLine("registration not available yet", false); }

void SpringLobbyWindow::RequestConfirmation() { LogLine("confirmation not available yet", false); }

void SpringLobbyWindow::Logout() { LogLine("logout not available yet", false); }

void SpringLobbyWindow::SelectLobbySource(int) { LogLine("lobby source selection not available yet", false); }

std::string SpringLobbyWindow::ServerAddress() const {
    return settings.server_host + ":" + std::to_string(settings.server_port);
}

void SpringLobbyWindow::ApplyServerAddress(const std::string&) {}

std::string SpringLobbyWindow::ConnectionSummary() const {
    if (reconnectTime > 0 && !state.connected) {
        const double left = std::max(0.0, std::ceil(reconnectTime - LobbyClock()));
        std::string text = "reconnecting in " + std::to_string(static_cast<long long>(left)) + "s";
        if (rejoinBattleId >= 0) text += " | will rejoin room " + std::to_string(rejoinBattleId);
        return text;
    }
    if (!state.connected) return "disconnected";
    if (!state.loggedIn)
        return autoLoginPending ? "connected | waiting for login handshake" : "connected | not logged in";
    std::string text = "connected | logged in";
    if (roomRejoinPending) {
        if (rejoinBattleId >= 0)
            text += " | restoring room " + std::to_string(rejoinBattleId);
        else if (roomBattleId >= 0)
            text += " | room " + std::to_string(roomBattleId);
    } else if (roomBattleId >= 0) {
        text += " | room " + std::to_string(roomBattleId);
    } else if (rejoinBattleId >= 0) {
        text += " | joining room " + std::to_string(rejoinBattleId);
    }
    return text;
}

bool SpringLobbyWindow::CheckActionAllowed(const std::string& actionName) {
    if (state.connected && state.loggedIn) return true;
    LogLine(actionName + " blocked: " + ConnectionSummary(), false);
    return false;
}
