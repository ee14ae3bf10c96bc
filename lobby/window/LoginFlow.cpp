// Connecting, logging in, registering and confirming an account, logging
// out, the server address and the one-line connection summary.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "lobby/core/Protocol.h"
#include "lobby/core/ServerAddress.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

// The lobby server of the game this program was made for.
constexpr const char* kGameLobbyServerHost = "server4.beyondallreason.info";

}  // namespace

// The greeting flag is cleared before ConnectClient runs, so requests made meanwhile wait for the
// new server's greeting. An automatic login is queued only when both name and password are set;
// otherwise autoLoginPending keeps its value, so a login queued earlier stays queued.
void SpringLobbyWindow::Connect() {
    SaveSettings();
    loginNotice.clear();
    handshakeReceived = false;
    if (!settings.username.empty() && !settings.password.empty()) autoLoginPending = true;
    LogLine("connecting to " + ServerAddress(), false);
    ConnectClient();
}

// The branches are tested in order and exactly one runs. An existing login or an empty user name
// ends the request with a log line; an empty password is not checked here. Without a connection,
// or before the greeting, autoLoginPending records the wish; only with the greeting received is
// the login line sent from here.
void SpringLobbyWindow::Login() {
    if (state.loggedIn) {
        LogLine("login ignored: already logged in as " + state.userName, false);
    } else if (settings.username.empty()) {
        LogLine("login blocked: username is empty", false);
    } else if (!state.connected) {
        loginNotice.clear();
        // The flag is set before StartConnection, so the wish is already recorded when the
        // connection attempt begins.
        autoLoginPending = true;
        LogLine("login queued until connected", false);
        StartConnection();
    } else if (handshakeReceived) {
        loginNotice.clear();
        // The line first: saving the settings may wait on the disk.
        client.Send(springlobby::BuildLoginCommand(settings));
        SaveSettings();
    } else {
        loginNotice.clear();
        autoLoginPending = true;
        LogLine("login queued until server handshake", false);
    }
}

// Only the first missing field is logged. The queue is asked last because SendNowOrQueue changes
// the pending flags and may start a connection, which an incomplete registration must not do. When
// it returns false, nothing is sent or saved here.
void SpringLobbyWindow::RequestRegistration() {
    if (settings.username.empty()) {
        LogLine("registration blocked: username is empty", false);
    } else if (settings.password.empty()) {
        LogLine("registration blocked: password is empty", false);
    } else if (settings.registration_email.empty()) {
        LogLine("registration blocked: email is empty", false);
    } else if (SendNowOrQueue(registrationPending, confirmationPending, "registration")) {
        SaveSettings();
        client.Send(springlobby::BuildRegisterCommand(settings));
    }
}

void SpringLobbyWindow::RequestConfirmation() {
    // The code as typed, also when empty: a server that sent none takes an
    // empty one, and one that wants a code says so in its refusal.
    if (SendNowOrQueue(confirmationPending, registrationPending, "confirmation"))
        client.Send(springlobby::BuildConfirmAgreementCommand(verificationCode));
}

// True tells the caller to send at once, false that the request is held in pending. The two
// callers pass the same two flags in opposite order, so at most one request waits: queueing a
// confirmation drops a queued registration, and the reverse.
bool SpringLobbyWindow::SendNowOrQueue(bool& pending, bool& dropped, const std::string& what) {
    loginNotice.clear();
    if (state.connected && handshakeReceived) {
        // An earlier queued request of this kind is covered by the one the caller sends now, so it
        // must not stay queued.
        pending = false;
        return true;
    }
    pending = true;
    dropped = false;
    // This request goes first at the greeting, not a login the client holds.
    client.CancelGreetingReply();
    if (state.connected) {
        LogLine(what + " queued until server handshake", false);
    } else {
        LogLine(what + " queued until connected", false);
        StartConnection();
    }
    return false;
}

// Local state is reset before the client disconnects, so nothing from the old session (room,
// queued registration or confirmation, battles, chat) is left to show or resume.
void SpringLobbyWindow::Logout() {
    StopReconnecting();
    sessionStart = 0;
    sentSyncState = 0;
    CloseAgreement();
    registrationPending = false;
    confirmationPending = false;
    handshakeReceived = false;
    // No room is -1, not 0: the checks elsewhere use >= 0, so 0 would count as a room.
    roomBattleId = -1;
    rejoinBattleId = -1;
    restoreSavedStatus = false;
    roomRejoinPending = false;
    pendingMapDownload = false;
    pendingMapName.clear();
    roomEndNotice.clear();
    state.connected = false;
    state.loggedIn = false;
    state.roomMembers.clear();
    // The battles were the server's: none is shown as open any more, in the
    // list or beside the pages.
    state.battles.clear();
    battlesToResolve.clear();
    // The list is handed over after state.battles was cleared, so it receives an empty one.
    battleList.SetBattles(state.battles);
    battleList.ForgetSelection();
    startRects.clear();
    // Nor is anyone online, or in a channel, or talking.
    ClearChat();
    loginNotice.clear();
    client.Disconnect();
    LogLine("logged out", false);
}

// Preset 1 picks the game's own server, every other value the default host; both use port 8200.
std::string LobbySourceAddress(int preset) {
    return std::string(preset == 1 ? kGameLobbyServerHost : springlobby::kDefaultServerHost) + ":8200";
}

// The preset takes the same parsing path as any other address text. No connection is opened or
// closed here.
void SpringLobbyWindow::SelectLobbySource(int preset) {
    ApplyServerAddress(LobbySourceAddress(preset));
    SaveSettings();
    LogLine("lobby source set to " + ServerAddress(), false);
}

std::string SpringLobbyWindow::ServerAddress() const {
    return springlobby::FormatServerAddress(settings.server_host, settings.server_port);
}

// The parser writes host and port into the settings, and state gets copies so that both name the
// same server. Saving is left to the caller.
void SpringLobbyWindow::ApplyServerAddress(const std::string& text) {
    springlobby::ParseServerAddress(text, settings.server_host, settings.server_port);
    state.host = settings.server_host;
    state.port = settings.server_port;
}

// Cases go from least to most connected, and the first that fits returns. A pending reconnect is
// tested before plain "disconnected", which would otherwise hide the countdown.
std::string SpringLobbyWindow::ConnectionSummary() const {
    if (!state.connected && (reconnectTime > 0 || restoringSession)) {
        std::string text = restoringSession ? ReconnectStatus() : std::string();
        if (text.empty()) {
            // Rounded up and never negative: 2.3 s left shows as 3 s, and a time already past
            // shows as 0 s.
            const double left = std::max(0.0, std::ceil(reconnectTime - LobbyClock()));
            text = "reconnecting in " + std::to_string(static_cast<long long>(left)) + " s";
        }
        if (rejoinBattleId >= 0) text += " | will rejoin room " + std::to_string(rejoinBattleId);
        return text;
    }
    if (!state.connected) return "disconnected";
    if (!state.loggedIn)
        return autoLoginPending ? "connected | waiting for login handshake" : "connected | not logged in";
    std::string text = "connected | logged in";
    // While a room is being restored, the room to rejoin is named before the current one;
    // otherwise the current one wins. With roomBattleId 7 and rejoinBattleId 9 the text says
    // "restoring room 9" in the first case and "room 7" in the second.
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
    std::string title = actionName + " blocked";
    // The suffix is already appended, so title[0] exists even for an empty name. The cast matters
    // because toupper is undefined for negative char values.
    title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
    ShowRefusal(title, ConnectionSummary());
    return false;
}
