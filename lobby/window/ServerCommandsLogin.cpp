// Server commands: the dispatch of a received line, and the commands of the
// login exchange, the user list, the channels and chat.
//
// Sections:
//   dispatch    HandleServerCommand, the table of command words, batches
//   login       ACCEPTED, REGISTRATION*, DENIED, AGREEMENT*, TASSERVER
//   users       ADDUSER, REMOVEUSER, CLIENTSTATUS
//   channels    JOIN, CHANNEL, CHANNELS, CLIENTS, JOINED, LEFT
//   chat        SAID*, SAIDPRIVATE*, RING
#include <algorithm>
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

// A received chat line; control bytes in its text are kept escaped, so that
// they reach neither the screen nor the log raw. The sender is kept as the
// server names it (it is compared with names) and drawn through ShownName.
springlobby::ChatMessage MakeChatMessage(std::string channel, const std::string& sender, std::string_view mark,
                                         std::string_view text) {
    springlobby::ChatMessage message;
    message.channel = std::move(channel);
    message.sender = sender;
    // Cut at once: the copies for the chat log, the channel and the ring
    // check handle what is kept, not a line of a megabyte.
    message.text = std::string(mark) + springlobby::CutLongEscapedText(text);
    message.fromServer = false;
    message.time = CurrentTimeText();
    return message;
}

}  // namespace

// ---- dispatch ----

void SpringLobbyWindow::HandleServerCommand(std::string line) {
    const springlobby::ServerCommand command = springlobby::ParseOwnedServerLine(std::move(line));
    // A line outside a batch is a batch of its own: what it changes in the
    // battle list (a battle replaced by its founder's next) is settled at
    // once, so that the selection follows the battle.
    const bool own = !serverCommandBatch;
    serverCommandBatch = true;
    if (const ServerCommandHandler handle = ServerCommandHandlerFor(command.command)) (this->*handle)(command);
    if (own) EndServerCommandBatch();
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
        {"CHANNEL", &SpringLobbyWindow::HandleChannelListed},
        {"CHANNELS", &SpringLobbyWindow::HandleChannels},
        {"CLIENTS", &SpringLobbyWindow::HandleClients},
        {"JOINED", &SpringLobbyWindow::HandleJoined},
        {"LEFT", &SpringLobbyWindow::HandleLeft},
        {"SAID", &SpringLobbyWindow::HandleSaid},
        {"SAIDEX", &SpringLobbyWindow::HandleSaid},
        {"SAIDPRIVATE", &SpringLobbyWindow::HandleSaidPrivate},
        {"SAIDPRIVATEEX", &SpringLobbyWindow::HandleSaidPrivate},
        {"RING", &SpringLobbyWindow::HandleRing},
        {"CHANNELMESSAGE", &SpringLobbyWindow::HandleChannelMessage},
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
        {"JOINFAILED", &SpringLobbyWindow::HandleJoinChannelFailed},
        {"REQUESTBATTLESTATUS", &SpringLobbyWindow::HandleRequestBattleStatus},
        {"SETSCRIPTTAGS", &SpringLobbyWindow::HandleSetScriptTags},
        {"SAIDBATTLE", &SpringLobbyWindow::HandleSaidBattle},
        {"SAIDBATTLEEX", &SpringLobbyWindow::HandleSaidBattle},
        // The server's refusals and messages, shown on screen.
        {"FAILED", &SpringLobbyWindow::HandleServerNotice},
        {"LOGININFOEND", &SpringLobbyWindow::HandleLoginInfoEnd},
        {"FORCEQUITBATTLE", &SpringLobbyWindow::HandleForceQuitBattle},
        {"SERVERMSG", &SpringLobbyWindow::HandleServerNotice},
        {"BROADCAST", &SpringLobbyWindow::HandleServerNotice},
        {"SERVERMSGBOX", &SpringLobbyWindow::HandleServerNotice},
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
    loginNotice.clear();
    chatNotice.clear();
    chatNoticeChannel.clear();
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
    // The battle selected is selected again when it is listed again: by
    // its founder and title, as a restarted server numbers battles anew.
    battleList.AwaitSelection();
    state.battles.clear();
    battleCapLogged = false;
    battlesToResolve.clear();
    // A join of the last session is not answered in this one.
    leftForJoin = SpringLobbyWindow::LeftRoom{};
    cancelledJoinBattleId = -1;
    RefreshBattleList();
    SendMyStatus();
    state.KeepChannel("main");
    client.Send(springlobby::BuildJoinCommand("main"));
    client.Send("CHANNELS");
    RejoinChannels();
    if (rejoinBattleId >= 0) {
        // The lost room is not the battle that has its id in the new list
        // (a restarted server numbers its battles anew): the old id names
        // nothing in this session, and the rejoin goes to the battle of the
        // same founder and title once the list shows it.
        roomBattleId = -1;
        restoreSavedStatus = true;
        EnterRoomPage();
        if (rejoinBattle.id == rejoinBattleId && !rejoinBattle.founder.empty()) {
            // Ready again only once back in the battle.
            rejoinAwaitingBattle = true;
            rejoinWaitUntil = LobbyClock() + kRejoinWaitSeconds;
            ready = false;
        } else {
            SendRejoin(rejoinBattleId);
        }
    }
}

// REGISTRATIONACCEPTED
void SpringLobbyWindow::HandleRegistrationAccepted(const springlobby::ServerCommand&) {
    registrationPending = false;
    loginNotice.clear();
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
    loginNotice = "Registration denied: " + EscapeControlBytes(reason);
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
        loginNotice = "Reconnecting stopped: the server denied the login: " + EscapeControlBytes(reason);
        ShowRefusal("Reconnecting stopped", "The server denied the login: " + reason);
    } else {
        loginNotice = "Login denied: " + EscapeControlBytes(reason);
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
    // Only as much of the info as is kept is joined.
    user.info = springlobby::CutLongText(springlobby::JoinWords(w, 1, springlobby::kMaxUserInfoBytes + 8),
                                         springlobby::kMaxUserInfoBytes, springlobby::JoinedLength(w, 1));
    state.UpsertUser(std::move(user));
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

// JOIN: the client is in the channel.
void SpringLobbyWindow::HandleJoinChannel(const springlobby::ServerCommand& command) {
    const std::vector<std::string>& w = command.args;
    if (w.empty() || !springlobby::LobbyState::IsHoldableName(w[0])) return;
    state.GetOrAddChannel(w[0]).joined = true;
    channelJoinsAsked.erase(w[0]);
    if (state.currentChannel.empty()) state.currentChannel = w[0];
}

// CHANNEL name users [topic]: one channel of the server's list.
void SpringLobbyWindow::HandleChannelListed(const springlobby::ServerCommand& command) {
    const std::vector<std::string>& w = command.args;
    if (w.empty() || !springlobby::LobbyState::IsHoldableName(w[0])) return;
    springlobby::ChatChannel& channel = state.GetOrAddChannel(w[0]);
    std::int32_t users = 0;
    if (w.size() >= 2 && springlobby::ReadInt32(w[1], users) && users >= 0) channel.listedUsers = users;
    if (state.currentChannel.empty()) state.currentChannel = w[0];
}

// JOINFAILED channel reason (older servers: JOINFAILED reason).
void SpringLobbyWindow::HandleJoinChannelFailed(const springlobby::ServerCommand& command) {
    const std::vector<std::string>& w = command.args;
    const std::string rest(springlobby::LineFrom(command.line, command.command.size() + 1));
    if (!w.empty() && channelJoinsAsked.count(w[0])) {
        OnChannelJoinRefused(w[0], std::string(springlobby::LineFrom(rest, w[0].size() + 1)));
    } else if (!channelJoinsAsked.empty()) {
        OnChannelJoinRefused(*channelJoinsAsked.begin(), rest);
    } else if (!w.empty()) {
        OnChannelJoinRefused(w[0], std::string(springlobby::LineFrom(rest, w[0].size() + 1)));
    }
}

// CHANNELS
void SpringLobbyWindow::HandleChannels(const springlobby::ServerCommand& command) {
    const std::vector<std::string>& w = command.args;
    for (const std::string& channel : w)
        if (springlobby::LobbyState::IsHoldableName(channel)) state.GetOrAddChannel(channel);
}

// CLIENTS
void SpringLobbyWindow::HandleClients(const springlobby::ServerCommand& command) {
    const std::vector<std::string>& w = command.args;
    if (w.size() < 2 || !springlobby::LobbyState::IsHoldableName(w[0])) return;
    state.ClearChannelUsers(w[0]);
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
    if (w.size() < 2) return;
    state.RemoveChannelUser(w[0], w[1]);
    if (w[1] == LocalUserName())
        if (springlobby::ChatChannel* channel = state.channels.Find(w[0])) channel->joined = false;
}

// ---- chat ----

// SAID, SAIDEX
void SpringLobbyWindow::HandleSaid(const springlobby::ServerCommand& command) {
    const std::string& name = command.command;
    const std::vector<std::string>& w = command.args;
    const std::string& line = command.line;
    // A channel or sender longer than any name is none the lobby keeps.
    if (w.size() < 3 || !springlobby::LobbyState::IsHoldableName(w[0]) ||
        !springlobby::LobbyState::IsHoldableName(w[1]))
        return;
    std::string_view text = springlobby::LineFrom(line, name.size() + w[0].size() + w[1].size() + 3);
    springlobby::ChatMessage message = MakeChatMessage(w[0], w[1], name == "SAIDEX"sv ? "* " : "", text);
    chatLog.push_back(message);
    state.AddChannelMessage(message);
    const bool room = IsRoomChatChannel(w[0]);
    // The echo of the client's own line: it was taken.
    if (w[1] == LocalUserName()) TakeEcho(room ? std::string("battle") : w[0]);
    CheckRingMention(message);
    if (room) {
        message.channel = "battle";
        state.AddChannelMessage(message);
        // The autohost's words may start a launch: it sees the battles
        // as they are after this line (see SAIDBATTLE).
        ResolvePendingBattles();
        InterpretSpadsMessage(message);
    }
}

// CHANNELMESSAGE channel text
void SpringLobbyWindow::HandleChannelMessage(const springlobby::ServerCommand& command) {
    const std::vector<std::string>& w = command.args;
    if (w.size() < 2 || !springlobby::LobbyState::IsHoldableName(w[0])) return;
    springlobby::ChatMessage message =
        MakeChatMessage(w[0], "server", "", springlobby::LineFrom(command.line, command.command.size() + w[0].size() + 2));
    message.fromServer = true;
    OnChannelMessage(message);
}

// SAIDPRIVATE, SAIDPRIVATEEX
void SpringLobbyWindow::HandleSaidPrivate(const springlobby::ServerCommand& command) {
    const std::string& name = command.command;
    const std::vector<std::string>& w = command.args;
    const std::string& line = command.line;
    if (w.size() < 2 || !springlobby::LobbyState::IsHoldableName(w[0])) return;
    std::string_view text = springlobby::LineFrom(line, name.size() + w[0].size() + 2);
    const springlobby::ChatMessage message =
        MakeChatMessage("pm:" + w[0], w[0], name == "SAIDPRIVATEEX"sv ? "* " : "", text);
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
    if (g_Core && g_Core->velloc) g_Core->velloc->ShowNotification(0, "Ring", ShownName(ringer) + " rang you", 7000);
}
