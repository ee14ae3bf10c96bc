// The lobby window's small state queries, the lobby clock and the text
// helpers the lobby shares.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>

#include "lobby/window/SpringLobbyWindow.h"

namespace {

// A function-local static is built on first use, so a clock call made during another file's static
// initialisation still finds it. Returning a reference lets SetLobbyClockSource replace the stored
// function.
std::function<std::uint64_t()>& ClockSource() {
    static std::function<std::uint64_t()> source;
    return source;
}

// The lowest number 0..15 that no counted member uses, else fallback.
template <class NumberOf>
int FirstFreeNumber(const SpringLobbyWindow& w, bool excludeSelf, int fallback, NumberOf numberOf) {
    // Spectators hold no number, so with players on 0, 1 and 3 the scan below returns 2. Only when
    // all 16 are taken does the fallback count, clamped into range.
    bool used[16] = {};
    const std::string me = w.LocalUserName();
    for (const springlobby::RoomMember& m : w.state.roomMembers) {
        if (m.spectator) continue;
        // The user may be listed under the session's name or the one in the settings; either is
        // left out, which makes the user's own number count as free.
        if (excludeSelf && !me.empty() && (m.name == me || m.name == w.settings.username)) continue;
        const int n = numberOf(m);
        // The range check guards the array: a number outside 0..15 takes no slot.
        if (n >= 0 && n < 16) used[n] = true;
    }
    for (int n = 0; n < 16; ++n)
        if (!used[n]) return n;
    return std::clamp(fallback, 0, 15);
}

}  // namespace

std::uint64_t LobbyClockMs() {
    const auto& source = ClockSource();
    return source ? source() : SDL_GetTicks64();
}

double LobbyClock() { return static_cast<double>(LobbyClockMs()) * 0.001; }

// Setting an empty function brings back SDL's ticks, since LobbyClockMs tests the source on every
// call.
void SetLobbyClockSource(std::function<std::uint64_t()> source) { ClockSource() = std::move(source); }

std::string SpringLobbyWindow::LocalUserName() const {
    return state.userName.empty() ? settings.username : state.userName;
}

void SpringLobbyWindow::SetActiveTab(int tab) {
    activeTab = std::clamp(tab, 0, 7);
    FollowChatConversation();
}

void SpringLobbyWindow::SelectBattleRow(int row) {
    activeTab = kTabBattles;
    const int count = static_cast<int>(battleList.battles.size());
    // Row -1 selects nothing. With 5 battles row 9 becomes 4; with none the upper bound is -1 too,
    // so the clamp's bounds never cross.
    battleList.Select(std::clamp(row, -1, count - 1));
}

const springlobby::BattleInfo* SpringLobbyWindow::SelectedBattle() const {
    const int index = battleList.selected;
    if (index < 0 || index >= static_cast<int>(state.battles.size())) return nullptr;
    return &state.battles[static_cast<std::size_t>(index)];
}

const springlobby::BattleInfo* SpringLobbyWindow::RoomOrSelectedBattle() const {
    if (const springlobby::BattleInfo* battle = RoomBattle()) return battle;
    return SelectedBattle();
}

const springlobby::BattleInfo* SpringLobbyWindow::RoomBattle() const {
    // While the lost room is restored, the battle as it was: the server's
    // new list may give its id to another battle.
    if (roomRejoinPending && rejoinBattle.id >= 0) return &rejoinBattle;
    return roomBattleId >= 0 ? state.battles.Find(roomBattleId) : nullptr;
}

const springlobby::BattleInfo* SpringLobbyWindow::WaitedForBattle() const {
    // A rejoin that waits for its battle to reopen knows it by an id of the
    // last session, which may be another battle's now.
    if (roomBattleId >= 0 || rejoinBattleId < 0 || roomRejoinPending || rejoinAwaitingBattle) return nullptr;
    return state.battles.Find(rejoinBattleId);
}

std::string SpringLobbyWindow::RejoinWaitStatus() const {
    if (!rejoinAwaitingBattle || !state.loggedIn || rejoinWaitUntil <= 0) return {};
    // Rounded up, so 12.2 seconds left reads as 13 and 0 appears only once the time is over. The
    // floor of 0 covers the time between the deadline and the frame whose Draw gives up.
    const double left = std::max(0.0, std::ceil(rejoinWaitUntil - LobbyClock()));
    return "waiting for " + ShownName(rejoinBattle.founder) + "'s battle to reopen (" +
           std::to_string(static_cast<long long>(left)) + " s left)";
}

// A battle counts as running while its founder is in game; a founder missing from the users list
// means not running.
bool SpringLobbyWindow::IsBattleRunning() const {
    const springlobby::BattleInfo* battle = RoomOrSelectedBattle();
    if (!battle) return false;
    const springlobby::LobbyUser* founder = state.users.Find(battle->founder);
    return founder && founder->inGame;
}

bool SpringLobbyWindow::ContentScanRunning() const {
    std::lock_guard<std::mutex> lock(scanMutex);
    return scanRunning;
}


bool SpringLobbyWindow::IsLocalUserInGame() const {
    const std::string me = LocalUserName();
    if (me.empty()) return false;
    const springlobby::LobbyUser* user = state.users.Find(me);
    return user && user->inGame;
}

int SpringLobbyWindow::FirstFreeTeam(bool excludeSelf) const {
    return FirstFreeNumber(*this, excludeSelf, team, [](const springlobby::RoomMember& m) { return m.team; });
}

int SpringLobbyWindow::FirstFreeAlly(bool excludeSelf) const {
    return FirstFreeNumber(*this, excludeSelf, ally, [](const springlobby::RoomMember& m) { return m.ally; });
}

bool SpringLobbyWindow::IsChatBlinkActive() const { return chatBlinkUntil > LobbyClock(); }

bool SpringLobbyWindow::IsVotePromptActive() const {
    // A deadline of 0 or less keeps the prompt up until something else hides it. Draw follows the
    // same rule and closes only a prompt with a positive deadline.
    return votePromptShown && (votePromptUntil <= 0 || votePromptUntil > LobbyClock());
}

void SpringLobbyWindow::CloseDialog() {
    pendingCleanup = false;
    dialogOpen = false;
    confirmationDialog = false;
    dialogTitle.clear();
    dialogSubtitle.clear();
    dialogBody.clear();
}

std::string CurrentTimeText() {
    const std::time_t now = std::time(nullptr);
    // localtime_r fills this local struct, whereas localtime would share one static buffer between
    // threads.
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

// At least one character must follow the prefix: "pm:ann" is a key with the peer "ann", while
// "pm:" alone is not.
bool IsPrivateMessageKey(const std::string& key) { return key.size() >= 4 && key.compare(0, 3, "pm:") == 0; }

std::string PrivateMessagePeer(const std::string& key) {
    return IsPrivateMessageKey(key) ? key.substr(3) : std::string();
}

bool IsBattleChannel(const std::string& channel) { return springlobby::LobbyState::IsBattleChatName(channel); }

bool IsLobbyChannel(const std::string& channel) {
    return !channel.empty() && springlobby::LobbyState::IsListedChannel(channel);
}

// The engine's host checks this password when the player connects: it comes
// from the system's random source, not from a predictable generator.
std::string NewScriptPassword() {
    static std::random_device device;
    // Each draw gives 16 bits, written as four hex digits with leading zeros kept (42 becomes
    // "002a"). The password is thus always 8 characters, and text has room for them and the
    // terminating null.
    std::uniform_int_distribution<unsigned> digit(0, 0xffff);
    char text[9];
    std::snprintf(text, sizeof text, "%04x%04x", digit(device), digit(device));
    return text;
}
