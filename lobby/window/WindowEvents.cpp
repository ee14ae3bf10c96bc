// The lobby window's event pump: the download manager's and the lobby
// client's events once per frame, the loss of a connection, the automatic
// reconnect, and the masking of secrets in logged protocol lines.
#include <algorithm>
#include <chrono>

#include "lobby/core/Protocol.h"
#include "lobby/core/ServerLine.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

constexpr const char* kMask = "********";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::string MaskSentLine(const std::string& line, const springlobby::Settings& settings) {
    if (line.size() >= 6 && StartsWith(line, "LOGIN ")) {
        std::string user = settings.username;
        const std::size_t first = line.find(' ');
        const std::size_t second = line.find(' ', first + 1);
        if (second != std::string::npos) user = line.substr(first + 1, second - first - 1);
        return "> LOGIN " + user + " " + kMask + " 0 *";
    }
    if (line.size() > 8 && StartsWith(line, "REGISTER") && line[8] == ' ') {
        const std::vector<std::string> w = springlobby::SplitWords(line);
        std::string user = w.size() > 1 ? w[1] : std::string();
        std::string email = w.size() > 3 ? w[3] : std::string();
        if (user.empty()) user = settings.username;
        if (email.empty()) email = settings.registration_email;
        return "> REGISTER " + user + " " + kMask + " " + email;
    }
    if (line.size() >= 16 && StartsWith(line, "CONFIRMAGREEMENT"))
        return line.size() > 16 ? std::string("> CONFIRMAGREEMENT ") + kMask : "> CONFIRMAGREEMENT";
    if (line.size() > 10 && StartsWith(line, "JOINBATTLE ")) {
        const std::vector<std::string> w = springlobby::SplitWords(line);
        if (w.size() > 3 && !w[3].empty()) return "> JOINBATTLE " + w[1] + " " + w[2] + " " + kMask;
    }
    return "> " + line;
}

std::string MaskReceivedLine(const std::string& line) {
    // "JOINEDBATTLE id user scriptPassword": the password of the player who
    // joined, sent to that player and to the battle's host.
    if (line.find("JOINEDBATTLE") != std::string::npos) {
        const springlobby::ServerCommand command = springlobby::ParseServerLine(line);
        if (command.command == "JOINEDBATTLE" && command.args.size() >= 3)
            return "< JOINEDBATTLE " + command.args[0] + " " + command.args[1] + " " + kMask;
    }
    // Cut (and escaped) here already: a line of a megabyte is not copied whole.
    return "< " + springlobby::CutLongEscapedText(line);
}

void SpringLobbyWindow::PumpEvents() {
    // The client's events for at most the pump's time budget, counted from
    // the frame's first event and including the batch's settling: a flooding
    // server cannot hold up the frame (keys, drawing, quitting). What is left waits for the next frame;
    // while much is left, the client reads nothing more from the server.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    // Read before the events: when the manager was idle then, the last
    // words of its job are among them, and the bars of what it fetched go.
    const bool downloadsIdle = downloadManager.State() != springlobby::DownloadState::Running;
    const std::uint64_t jobsBefore = fetchJobs;
    for (const springlobby::DownloadJobEvent& event : downloadManager.TakeEvents()) HandleDownloadEvent(event);
    if (downloadsIdle) EndFetches(jobsBefore);

    bool drained = false;
    pumpLongestEvent = std::chrono::nanoseconds{0};
    Clock::time_point eventStart = Clock::now();
    BeginServerCommandBatch();
    for (;;) {
        if (clientInbox.empty()) {
            for (springlobby::LobbyEvent& event : client.TakeEvents(kPumpTakeBatch))
                clientInbox.push_back(std::move(event));
            if (clientInbox.empty()) {
                drained = true;
                break;
            }
        }
        springlobby::LobbyEvent event = std::move(clientInbox.front());
        clientInbox.pop_front();
        HandleClientEvent(std::move(event));
        const Clock::time_point now = Clock::now();
        pumpLongestEvent = std::max<std::chrono::nanoseconds>(pumpLongestEvent, now - eventStart);
        eventStart = now;
        if (now - start + pumpSettleReserve >= pumpBudget) break;
    }
    const Clock::time_point settleStart = Clock::now();
    EndServerCommandBatch();
    // The settling varies from frame to frame with what the batch changed
    // (by up to a third on a quiet machine): the reserve keeps half as much
    // again as the last, follows a longer one at once and a shorter one
    // slowly.
    const std::chrono::nanoseconds settled = Clock::now() - settleStart;
    pumpSettleReserve = std::min<std::chrono::nanoseconds>(
        std::max(settled + settled / 2, pumpSettleReserve - pumpSettleReserve / 8), pumpBudget / 2);

    // The watchdog acts only once the client's network thread has ended and
    // its last events are handled: a connection that is still being wound
    // down reports its own loss.
    if (drained && state.connected && !client.IsConnected() && !client.IsRunning())
        OnDisconnected("socket watchdog noticed closed connection");

    if (pendingMapDownload && downloadManager.State() == springlobby::DownloadState::Idle &&
        downloadManager.MapIndexSnapshot().empty()) {
        LogLine("map download pending: refreshing the Tamsel index", false);
        FetchMapIndex();
    }
}

void SpringLobbyWindow::HandleClientEvent(springlobby::LobbyEvent event) {
    // An event of a connection that a later Connect replaced belongs to a
    // connection the user already left: it changes nothing.
    if (event.connection < client.ConnectionNumber()) return;
    switch (event.kind) {
        case springlobby::LobbyEventKind::Connected:
            state.connected = true;
            state.loggedIn = false;  // a new connection is never logged in
            handshakeReceived = false;
            LogLine("CONNECTED " + event.text, true);
            break;
        case springlobby::LobbyEventKind::Disconnected:
            // The watchdog may have reported this loss already.
            if (event.connection != lostConnection) OnDisconnected(event.text);
            break;
        case springlobby::LobbyEventKind::LineReceived:
            LogLine(MaskReceivedLine(event.text), true);
            HandleServerCommand(std::move(event.text));
            break;
        case springlobby::LobbyEventKind::LineSent:
            LogLine(MaskSentLine(event.text, settings), false);
            break;
        case springlobby::LobbyEventKind::Error:
            LogLine("ERROR " + event.text, true);
            break;
        case springlobby::LobbyEventKind::Secured:
        case springlobby::LobbyEventKind::CertificateChanged:
        case springlobby::LobbyEventKind::NoTls:
            HandleTrustEvent(event);
            break;
    }
}

void SpringLobbyWindow::OnDisconnected(const std::string& reason) {
    const bool wasLoggedIn = state.loggedIn;
    // A logged-in session, or an attempt to restore one, is restored.
    const bool reconnectWanted =
        (state.loggedIn || restoringSession) && !settings.username.empty() && !settings.password.empty();
    if (roomBattleId >= 0) {
        rejoinBattleId = roomBattleId;
        roomRejoinPending = true;
    }
    // The battle to come back to, as it is now: after the login it is looked
    // for by its founder and title (a restarted server numbers battles anew).
    if (rejoinBattleId >= 0 && rejoinBattle.id != rejoinBattleId) {
        const springlobby::BattleInfo* battle = state.battles.Find(rejoinBattleId);
        rejoinBattle = battle ? *battle : springlobby::BattleInfo{};
        rejoinBattle.id = rejoinBattleId;
    }
    handshakeReceived = false;
    state.connected = false;
    state.loggedIn = false;
    // The wait for the lost room's battle starts again at the next login.
    rejoinWaitUntil = 0;
    restoreSavedStatus = false;
    teamAllyChangePending = false;
    sentSyncState = 0;
    CloseAgreement();  // it was this connection's; the next login brings it again
    // Lines not yet echoed are lost with it; the channels joined are joined
    // again by the next login.
    saysAwaitingEcho.clear();
    ClearRejoinAuthorization();
    lostConnection = client.ConnectionNumber();
    LogLine("DISCONNECTED " + reason, true);
    if (roomRejoinPending && rejoinBattleId >= 0)
        LogLine("room state is stale; will rejoin room " + std::to_string(rejoinBattleId) + " after relogin", false);
    if (reconnectWanted) RestoreLostSession(wasLoggedIn);
}

void SpringLobbyWindow::RunReconnectTimer(double now) {
    // The trust dialog is open: the next attempt waits for the user's answer.
    if (trustPrompt.Open()) return;
    // An attempt that ended without a connection: the next one, after a
    // longer pause.
    if (restoringSession && reconnectTime <= 0 && !state.connected && !client.IsRunning() && clientInbox.empty() &&
        !settings.username.empty() && !settings.password.empty())
        ArmReconnect();
    if (reconnectTime <= 0 || now < reconnectTime || state.connected) return;
    autoLoginPending = true;
    handshakeReceived = false;
    reconnectTime = 0;
    // An attempt that is already under way (the user connected meanwhile)
    // is not restarted; its greeting sends the login.
    if (client.IsRunning()) return;
    ++reconnectAttempt;
    LogLine(rejoinBattleId < 0 ? std::string("auto reconnecting to lobby server")
                               : "auto reconnecting to rejoin battle " + std::to_string(rejoinBattleId),
            false);
    ConnectClient();
}

void SpringLobbyWindow::ConnectClient() {
    const bool login = autoLoginPending && !registrationPending && !confirmationPending && !settings.username.empty();
    client.Connect(settings.server_host, settings.server_port,
                   login ? springlobby::BuildLoginCommand(settings) : std::string());
}

void SpringLobbyWindow::StartConnection() {
    if (client.IsRunning()) return;
    ConnectClient();
}
