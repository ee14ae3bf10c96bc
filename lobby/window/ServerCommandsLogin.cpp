// Server commands: the dispatch of a received line, and the commands of the
// login exchange, the user list, the channels and chat.
//
// Sections:
//   dispatch    HandleServerCommand, the table of command words, batches
//   login       ACCEPTED, REGISTRATION*, DENIED, AGREEMENT*, TASSERVER
//   users       ADDUSER, REMOVEUSER, CLIENTSTATUS
//   channels    JOIN, CHANNEL, CHANNELS, CLIENTS, JOINED, LEFT
//   chat        SAID*, SAIDPRIVATE*, RING
#include <string_view>

#include "app/Core.h"
#include "lobby/core/Protocol.h"
#include "lobby/core/ServerLine.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "render/Velloc.h"

namespace {

using namespace std::string_view_literals;

// What follows the command word and one byte, or the fallback when nothing does.
std::string ReasonOf(const springlobby::ServerCommand& command, const char* fallback) {
    const std::string_view rest = springlobby::LineFrom(command.line, command.command.size() + 1);
    return rest.empty() ? std::string(fallback) : std::string(rest);
}

// A received chat line; control bytes in its sender and text are kept
// escaped, so that they reach neither the screen nor the log raw.
springlobby::ChatMessage MakeChatMessage(std::string channel, const std::string& sender, std::string_view text) {
    springlobby::ChatMessage message;
    message.channel = std::move(channel);
    message.sender = EscapeControlBytes(sender);
    message.text = EscapeControlBytes(std::string(text));
    message.fromServer = false;
    message.time = CurrentTimeText();
    return message;
}

}  // namespace

// ---- dispatch ----

void SpringLobbyWindow::HandleServerCommand(const std::string& line) {
    const springlobby::ServerCommand command = springlobby::ParseServerLine(line);
    if (const ServerCommandHandler handle = ServerCommandHandlerFor(command.command)) (this->*handle)(command);
    if (!serverCommandBatch) SettleServerCommands();
}

SpringLobbyWindow::ServerCommandHandler SpringLobbyWindow::ServerCommandHandlerFor(std::string_view word) {
    // The command words, whole and case-sensitive, in the order they are
    // compared; a word that is none of them changes nothing.
    struct Entry {
        std::string_view word;
        ServerCommandHandler handle;
    };
    static constexpr Entry kHandlers[] = {
        {"ACCEPTED", &SpringLobbyWindow::HandleAccepted},
        {"REGISTRATIONACCEPTED", &SpringLobbyWindow::HandleRegistrationAccepted},
        {"REGISTRATIONDENIED", &SpringLobbyWindow::HandleRegistrationDenied},
        {"DENIED", &SpringLobbyWindow::HandleDenied},
        {"AGREEMENT", &SpringLobbyWindow::HandleAgreement},
        {"AGREEMENTEND", &SpringLobbyWindow::HandleAgreementEnd},
        {"ADDUSER", &SpringLobbyWindow::HandleAddUser},
        {"REMOVEUSER", &SpringLobbyWindow::HandleRemoveUser},
        {"CLIENTSTATUS", &SpringLobbyWindow::HandleClientStatus},
        {"JOIN", &SpringLobbyWindow::HandleJoinChannel},
        {"CHANNEL", &SpringLobbyWindow::HandleJoinChannel},
        {"CHANNELS", &SpringLobbyWindow::HandleChannels},
        {"CLIENTS", &SpringLobbyWindow::HandleClients},
        {"JOINED", &SpringLobbyWindow::HandleJoined},
        {"LEFT", &SpringLobbyWindow::HandleLeft},
        {"SAID", &SpringLobbyWindow::HandleSaid},
        {"SAIDEX", &SpringLobbyWindow::HandleSaid},
        {"SAIDPRIVATE", &SpringLobbyWindow::HandleSaidPrivate},
        {"SAIDPRIVATEEX", &SpringLobbyWindow::HandleSaidPrivate},
        {"RING", &SpringLobbyWindow::HandleRing},
        {"ADDOPENBATTLE", &SpringLobbyWindow::HandleBattleOpened},
        {"BATTLEOPENED", &SpringLobbyWindow::HandleBattleOpened},
        {"REMOVEOPENBATTLE", &SpringLobbyWindow::HandleBattleClosed},
        {"BATTLECLOSED", &SpringLobbyWindow::HandleBattleClosed},
        {"UPDATEBATTLEINFO", &SpringLobbyWindow::HandleUpdateBattleInfo},
        {"JOINEDBATTLE", &SpringLobbyWindow::HandleJoinedBattle},
        {"ADDSTARTRECT", &SpringLobbyWindow::HandleAddStartRect},
        {"REMOVESTARTRECT", &SpringLobbyWindow::HandleRemoveStartRect},
        {"LEFTBATTLE", &SpringLobbyWindow::HandleLeftBattle},
        {"CLIENTBATTLESTATUS", &SpringLobbyWindow::HandleClientBattleStatus},
        {"FORCETEAMNO", &SpringLobbyWindow::HandleForcedNumber},
        {"FORCEALLYNO", &SpringLobbyWindow::HandleForcedNumber},
        {"JOINBATTLE", &SpringLobbyWindow::HandleJoinBattle},
        {"JOINBATTLEFAILED", &SpringLobbyWindow::HandleJoinBattleFailed},
        {"TASSERVER", &SpringLobbyWindow::HandleGreeting},
        {"REQUESTBATTLESTATUS", &SpringLobbyWindow::HandleRequestBattleStatus},
        {"SETSCRIPTTAGS", &SpringLobbyWindow::HandleSetScriptTags},
        {"SAIDBATTLE", &SpringLobbyWindow::HandleSaidBattle},
        {"SAIDBATTLEEX", &SpringLobbyWindow::HandleSaidBattle},
        // The server's refusals and messages, shown on screen.
        {"FAILED", &SpringLobbyWindow::HandleServerNotice},
        {"SERVERMSG", &SpringLobbyWindow::HandleServerNotice},
        {"OPENBATTLEFAILED", &SpringLobbyWindow::HandleServerNotice},
    };
    for (const Entry& entry : kHandlers)
        if (entry.word == word) return entry.handle;
    return nullptr;
}

void SpringLobbyWindow::BeginServerCommandBatch() { serverCommandBatch = true; }

void SpringLobbyWindow::EndServerCommandBatch() {
    serverCommandBatch = false;
    SettleServerCommands();
}

// ---- login ----

// ACCEPTED
void SpringLobbyWindow::HandleAccepted(const springlobby::ServerCommand& command) {
    const std::vector<std::string>& w = command.args;
    state.loggedIn = true;
    state.userName = w.empty() ? settings.username : w[0];
    settings.username = state.userName;
    registrationPending = false;
    confirmationPending = false;
    SaveSettings();
    // The session is whole again; how long it lasts decides the pause
    // before the next restoring (see RestoreLostSession).
    restoringSession = false;
    reconnectTime = 0;
    sessionStart = LobbyClock();
    CloseAgreement();
    // A new login starts from what the server tells it now: nobody of
    // the previous login stays behind as a ghost.
    state.ClearUsers();
    userBattles.clear();
    userBattleStatuses.clear();
    state.battles.clear();
    battlesToResolve.clear();
    RefreshBattleList();
    SendMyStatus();
    client.Send(springlobby::BuildJoinCommand("main"));
    client.Send("CHANNELS");
    if (rejoinBattleId >= 0) {
        restoreSavedStatus = true;
        ready = settings.last_ready;
        spectator = settings.last_spectator;
        if (settings.last_battle_id != rejoinBattleId || settings.last_script_password.empty()) {
            settings.last_battle_id = rejoinBattleId;
            settings.last_script_password = NewScriptPassword();
            SaveSettings();
        }
        client.Send(springlobby::BuildJoinBattleCommand(rejoinBattleId, "", settings.last_script_password));
        EnterRoomPage();
    }
}

// REGISTRATIONACCEPTED
void SpringLobbyWindow::HandleRegistrationAccepted(const springlobby::ServerCommand&) {
    registrationPending = false;
    SaveSettings();
    LogLine("registration accepted: check your email for the verification code, then enter it and press "
            "Confirm Code",
            false);
    if (!state.loggedIn) Login();
}

// REGISTRATIONDENIED
void SpringLobbyWindow::HandleRegistrationDenied(const springlobby::ServerCommand& command) {
    registrationPending = false;
    const std::string reason = ReasonOf(command, "server refused registration");
    LogLine("registration denied: " + reason, false);
    ShowRefusal("Registration denied", reason);
}

// DENIED
void SpringLobbyWindow::HandleDenied(const springlobby::ServerCommand& command) {
    state.loggedIn = false;
    confirmationPending = false;
    const std::string reason = ReasonOf(command, "server denied request");
    LogLine("login/confirmation denied: " + reason, false);
    if (agreementOpen) {
        // The agreement dialog shows why its confirmation was refused.
        agreementError = reason;
    } else if (restoringSession) {
        // Trying again would be refused again.
        StopReconnecting();
        LogLine("reconnecting stopped: the server denied the login: " + reason, false);
        ShowRefusal("Reconnecting stopped", "The server denied the login: " + reason);
    } else {
        ShowRefusal("Login denied", reason);
    }
}

// AGREEMENT
void SpringLobbyWindow::HandleAgreement(const springlobby::ServerCommand& command) {
    const std::string& name = command.command;
    const std::string& line = command.line;
    OnAgreementLine(std::string(springlobby::LineFrom(line, name.size() + 1)));
}

// AGREEMENTEND
void SpringLobbyWindow::HandleAgreementEnd(const springlobby::ServerCommand&) {
    OnAgreementEnd();
}

// TASSERVER
void SpringLobbyWindow::HandleGreeting(const springlobby::ServerCommand&) {
    handshakeReceived = true;
    if (autoLoginPending && client.GreetingReplied()) {
        // The client's network thread answered the greeting with the
        // login already (the one request of this greeting); the settings
        // it was built from are saved.
        autoLoginPending = false;
        SaveSettings();
    } else if (registrationPending) {
        RequestRegistration();
    } else if (confirmationPending) {
        RequestConfirmation();
    } else if (autoLoginPending) {
        autoLoginPending = false;
        Login();
    }
}

// ---- users ----

// ADDUSER
void SpringLobbyWindow::HandleAddUser(const springlobby::ServerCommand& command) {
    const std::vector<std::string>& w = command.args;
    if (w.empty()) return;
    springlobby::LobbyUser user;
    user.name = w[0];
    user.info = springlobby::JoinWords(w, 1);
    state.UpsertUser(user);
}

// REMOVEUSER
void SpringLobbyWindow::HandleRemoveUser(const springlobby::ServerCommand& command) {
    const std::vector<std::string>& w = command.args;
    if (w.empty()) return;
    state.RemoveUser(w[0]);
    // Whoever leaves the server has left its battle too.
    userBattleStatuses.erase(w[0]);
    if (const int* battle = userBattles.Find(w[0])) {
        const int id = *battle;
        userBattles.Erase(w[0]);
        RecountBattlePlayers(id);
    }
}

// CLIENTSTATUS
void SpringLobbyWindow::HandleClientStatus(const springlobby::ServerCommand& command) {
    const std::vector<std::string>& w = command.args;
    if (w.size() < 2) return;
    std::int32_t word = 0;
    if (!springlobby::ReadInt32(w[1], word)) word = 0;
    const springlobby::ClientStatus status = springlobby::ClientStatus::FromWord(static_cast<std::uint32_t>(word));
    springlobby::LobbyUser user;
    user.name = w[0];
    user.inGame = status.inGame;
    user.away = status.away;
    user.rank = status.rank;
    if (const springlobby::LobbyUser* known = state.users.Find(w[0])) user.info = known->info;
    state.UpsertUser(user);
    if (const auto it = userBattleStatuses.find(w[0]); it != userBattleStatuses.end()) it->second.rank = user.rank;
    if (springlobby::RoomMember* member = state.roomMembers.Find(w[0])) member->rank = user.rank;
}

// ---- channels ----

// JOIN, CHANNEL
void SpringLobbyWindow::HandleJoinChannel(const springlobby::ServerCommand& command) {
    const std::vector<std::string>& w = command.args;
    if (w.empty()) return;
    state.GetOrAddChannel(w[0]);
    if (state.currentChannel.empty()) state.currentChannel = w[0];
}

// CHANNELS
void SpringLobbyWindow::HandleChannels(const springlobby::ServerCommand& command) {
    const std::vector<std::string>& w = command.args;
    for (const std::string& channel : w) state.GetOrAddChannel(channel);
}

// CLIENTS
void SpringLobbyWindow::HandleClients(const springlobby::ServerCommand& command) {
    const std::vector<std::string>& w = command.args;
    if (w.size() < 2) return;
    state.GetOrAddChannel(w[0]).members.clear();
    for (std::size_t i = 1; i < w.size(); ++i) state.AddChannelUser(w[0], w[i]);
}

// JOINED
void SpringLobbyWindow::HandleJoined(const springlobby::ServerCommand& command) {
    const std::vector<std::string>& w = command.args;
    if (w.size() >= 2) state.AddChannelUser(w[0], w[1]);
}

// LEFT
void SpringLobbyWindow::HandleLeft(const springlobby::ServerCommand& command) {
    const std::vector<std::string>& w = command.args;
    if (w.size() >= 2) state.RemoveChannelUser(w[0], w[1]);
}

// ---- chat ----

// SAID, SAIDEX
void SpringLobbyWindow::HandleSaid(const springlobby::ServerCommand& command) {
    const std::string& name = command.command;
    const std::vector<std::string>& w = command.args;
    const std::string& line = command.line;
    if (w.size() < 3) return;
    std::string_view text = springlobby::LineFrom(line, name.size() + w[0].size() + w[1].size() + 3);
    springlobby::ChatMessage message =
        MakeChatMessage(w[0], w[1], name == "SAIDEX"sv ? "* " + std::string(text) : std::string(text));
    chatLog.push_back(message);
    state.AddChannelMessage(message);
    CheckRingMention(message);
    if (IsBattleChannel(w[0])) {
        message.channel = "battle";
        state.AddChannelMessage(message);
        // The autohost's words may start a launch: it sees the battles
        // as they are after this line (see SAIDBATTLE).
        ResolvePendingBattles();
        InterpretSpadsMessage(message);
    }
}

// SAIDPRIVATE, SAIDPRIVATEEX
void SpringLobbyWindow::HandleSaidPrivate(const springlobby::ServerCommand& command) {
    const std::string& name = command.command;
    const std::vector<std::string>& w = command.args;
    const std::string& line = command.line;
    if (w.size() < 2) return;
    std::string_view text = springlobby::LineFrom(line, name.size() + w[0].size() + 2);
    const springlobby::ChatMessage message = MakeChatMessage(
        "pm:" + EscapeControlBytes(w[0]), w[0], name == "SAIDPRIVATEEX"sv ? "* " + std::string(text) : std::string(text));
    OnPrivateMessage(message, w[0] != LocalUserName());
}

// RING
void SpringLobbyWindow::HandleRing(const springlobby::ServerCommand& command) {
    const std::vector<std::string>& w = command.args;
    if (w.empty()) return;
    const std::string& ringer = w[0];
    if (ringer.empty() || ringer == LocalUserName()) return;
    const double now = LobbyClock();
    if (now - lastRingTime < 2.0) return;
    lastRingTime = now;
    PlayPrivateMessageSound();
    LogLine("ring notification from " + ringer, false);
    if (g_Core && g_Core->velloc) g_Core->velloc->ShowNotification(0, "Ring", ringer + " rang you", 7000);
}
