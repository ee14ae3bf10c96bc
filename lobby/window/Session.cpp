// The lobby session: a lost session restored with a growing pause between
// attempts, the statuses the lobby sends (the sync state of the battle
// status, the in-game bit of MYSTATUS), and refusals shown on screen.
#include <algorithm>
#include <cmath>
#include <random>
#include <string_view>

#include "app/Core.h"
#include "lobby/core/Protocol.h"
#include "lobby/core/ServerLine.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "render/Velloc.h"

namespace {

using namespace std::string_view_literals;

constexpr double kFirstPause = 2.0;
constexpr double kLongestPause = 60.0;
// A session that lasted this long starts the next restoring from the first pause.
constexpr double kSessionResetSeconds = 60.0;
constexpr std::uint64_t kRefusalMs = 8000;
constexpr std::uint64_t kNoticeMs = 7000;

std::function<double()>& JitterSource() {
    static std::function<double()> source;
    return source;
}

// Whether the text names the channel as a word of its own.
bool NamesChannel(const std::string& text, const std::string& channel) {
    for (std::size_t at = text.find(channel); at != std::string::npos; at = text.find(channel, at + 1)) {
        const std::size_t end = at + channel.size();
        const bool before = at == 0 || text[at - 1] == ' ' || text[at - 1] == '#';
        const bool after = end == text.size() || text[end] == ' ' || text[end] == ',' || text[end] == '.';
        if (before && after) return true;
    }
    return false;
}

std::string Seconds(double seconds) {
    return std::to_string(static_cast<long long>(std::max(0.0, std::ceil(seconds))));
}

void Notify(int kind, const std::string& title, const std::string& text, std::uint64_t ms) {
    if (g_Core && g_Core->velloc) g_Core->velloc->ShowNotification(kind, title, EscapeControlBytes(text), ms);
}

}  // namespace

double ReconnectDelay(int attempt, double unit) {
    if (!(unit >= 0)) unit = 0;  // NaN too
    unit = std::min(unit, 1.0);
    attempt = std::clamp(attempt, 1, 64);
    const double base = std::min(kFirstPause * std::ldexp(1.0, attempt - 1), kLongestPause);
    if (base < kLongestPause) return base * (1.0 + 0.25 * unit);
    return kLongestPause * (0.8 + 0.2 * unit);
}

double ReconnectJitterUnit() {
    if (const std::function<double()>& source = JitterSource()) return source();
    static std::mt19937 generator{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

void SetReconnectJitterSource(std::function<double()> source) { JitterSource() = std::move(source); }

std::string SpringLobbyWindow::ReconnectStatus() const {
    if (!restoringSession || state.loggedIn) return {};
    if (reconnectTime > 0 && !state.connected)
        return "reconnecting in " + Seconds(reconnectTime - LobbyClock()) + " s (attempt " +
               std::to_string(reconnectAttempt + 1) + ")";
    return "reconnecting (attempt " + std::to_string(std::max(reconnectAttempt, 1)) + ")";
}

void SpringLobbyWindow::RestoreLostSession(bool sessionWasLoggedIn) {
    if (sessionWasLoggedIn && sessionStart > 0 && LobbyClock() - sessionStart >= kSessionResetSeconds)
        reconnectAttempt = 0;
    sessionStart = 0;
    restoringSession = true;
    autoLoginPending = true;
    // A second report of the same loss does not move the armed attempt; an
    // open trust dialog holds it until it is answered.
    if (reconnectTime <= 0 && !trustPrompt.Open()) ArmReconnect();
}

void SpringLobbyWindow::ArmReconnect() {
    restoringSession = true;
    autoLoginPending = true;
    const double pause = ReconnectDelay(reconnectAttempt + 1, ReconnectJitterUnit());
    reconnectTime = LobbyClock() + pause;
    LogLine("reconnecting in " + Seconds(pause) + " s (attempt " + std::to_string(reconnectAttempt + 1) + ")", false);
}

void SpringLobbyWindow::StopReconnecting() {
    restoringSession = false;
    reconnectTime = 0;
    reconnectAttempt = 0;
    autoLoginPending = false;
}

int SpringLobbyWindow::LocalSyncState() const {
    const int id = roomBattleId >= 0 ? roomBattleId : rejoinBattleId;
    const springlobby::BattleInfo* battle = id >= 0 ? state.battles.Find(id) : nullptr;
    return battle && battle->syncState == springlobby::BattleSyncState::Ready ? springlobby::kSynced
                                                                               : springlobby::kUnsynced;
}

void SpringLobbyWindow::SendBattleStatus(bool wantReady, bool wantSpectator, int wantTeam, int wantAlly) {
    // The battles' content is resolved before the sync state is read.
    SettleServerCommands();
    sentSyncState = LocalSyncState();
    client.Send(springlobby::BuildMyBattleStatusCommand(wantReady, wantSpectator, wantTeam, wantAlly, sideIndex,
                                                        sentSyncState));
}

void SpringLobbyWindow::ResendChangedStatuses() {
    if (!state.connected || !state.loggedIn) return;
    if ((enginePid > 0) != sentInGame) SendMyStatus();
    // Only once the room has had a status from us, and not while a team or
    // ally request waits for its answer (it would be undone).
    if (roomBattleId < 0 || sentSyncState == 0 || teamAllyChangePending) return;
    const int now = LocalSyncState();
    if (now == sentSyncState) return;
    LogLine(now == springlobby::kSynced ? "battle content is complete: battle status sent as synced"
                                        : "battle content is missing: battle status sent as unsynced",
            false);
    SendLocalBattleStatus();
}

void SpringLobbyWindow::SendMyStatus() {
    bool away = false;
    if (const springlobby::LobbyUser* me = state.users.Find(LocalUserName())) away = me->away;
    sentInGame = enginePid > 0;
    client.Send(springlobby::BuildMyStatusCommand(sentInGame, away));
}

void SpringLobbyWindow::ShowRefusal(const std::string& title, const std::string& text) {
    Notify(3, title, text, kRefusalMs);
}

void SpringLobbyWindow::ShowInfo(const std::string& title, const std::string& text) {
    Notify(0, title, text, kNoticeMs);
}

void SpringLobbyWindow::HandleServerNotice(const springlobby::ServerCommand& command) {
    const std::string& name = command.command;
    // TABs separate the fields of a FAILED line: blanks read better.
    std::string text(springlobby::LineFrom(command.line, name.size() + 1));
    std::replace(text.begin(), text.end(), '\t', ' ');
    if (name == "SERVERMSG"sv || name == "BROADCAST"sv || name == "SERVERMSGBOX"sv) {
        if (text.empty()) return;
        OnServerWords(name == "BROADCAST"sv ? "broadcast" : name == "SERVERMSGBOX"sv ? "message box" : "server", text,
                      name == "SERVERMSGBOX"sv);
    } else if (name == "FAILED"sv) {
        const springlobby::FailedReply reply =
            springlobby::ParseFailedReply(springlobby::LineFrom(command.line, name.size() + 1));
        if (reply.command == "SAY") {
            OnChatLineRefused(reply.message);
            return;
        }
        if (reply.command == "JOIN") {
            // Already in it: the client's view of the channel was behind.
            const std::string already = "Already in channel ";
            if (reply.message.rfind(already, 0) == 0) {
                const std::string channel = reply.message.substr(already.size());
                channelJoinsAsked.erase(channel);
                if (springlobby::ChatChannel* c = state.channels.Find(channel)) c->joined = true;
                return;
            }
            // A refused join, in words, pinned on the channel asked for: the
            // one the reason names, else the oldest join not yet answered.
            if (!channelJoinsAsked.empty()) {
                std::string channel = *channelJoinsAsked.begin();
                for (const std::string& asked : channelJoinsAsked)
                    if (NamesChannel(reply.message, asked)) channel = asked;
                OnChannelJoinRefused(channel, reply.message);
                return;
            }
        }
        ShowRefusal("Server refused", text.empty() ? std::string("the server refused a request") : text);
    } else {
        ShowRefusal("Hosting refused", text.empty() ? std::string("the server refused to open the battle") : text);
    }
}
