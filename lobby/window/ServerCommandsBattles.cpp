// Server commands: open battles, the battle room and its members, script
// tags, battle chat and start boxes.
//
// Sections:
//   helpers       numbers, script tags and skills read from words
//   room state    entering and clearing the room, the battle list kept current
//   battles       BATTLEOPENED, BATTLECLOSED, UPDATEBATTLEINFO
//   members       JOINEDBATTLE, LEFTBATTLE, CLIENTBATTLESTATUS, FORCE*NO
//   joining       JOINBATTLE, JOINBATTLEFAILED, REQUESTBATTLESTATUS
//   room content  SETSCRIPTTAGS, SAIDBATTLE*, start boxes
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "app/util/Text.h"
#include "lobby/core/Protocol.h"
#include "lobby/core/ServerLine.h"
#include "lobby/window/SpringLobbyWindow.h"

// ---- helpers ----

namespace {

using namespace std::string_view_literals;
using springlobby::ReadInt32;

// The number of a word, or fallback when it holds none.
int IntOr(const std::string& word, int fallback) {
    std::int32_t value = 0;
    return ReadInt32(word, value) ? value : fallback;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The tags of a SETSCRIPTTAGS line: a real server separates the key=value
// pairs with TAB (a value may hold blanks); without a TAB, the words.
std::vector<std::string> ScriptTagsOf(const springlobby::ServerCommand& command) {
    const std::string_view rest = springlobby::LineFrom(command.line, command.command.size() + 1);
    if (rest.find('\t') == std::string_view::npos) return command.args;
    std::vector<std::string> tags;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = rest.find('\t', start);
        tags.push_back(Trim(std::string(rest.substr(start, tab - start))));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    return tags;
}

// An autohost's skill value ("[25.3]", "~(12,]") as a number.
bool ReadSkill(const std::string& value, double& out) {
    std::string text = Trim(value);
    std::size_t first = 0;
    while (first < text.size() && std::string_view("(:=[~").find(text[first]) != std::string_view::npos) ++first;
    std::size_t last = text.size();
    while (last > first && std::string_view("),;]").find(text[last - 1]) != std::string_view::npos) --last;
    text = Trim(text.substr(first, last - first));
    if (text.empty()) return false;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (*begin == '+') ++begin;
    double number = 0;
    const auto [stop, error] = std::from_chars(begin, end, number);
    if (error != std::errc() || stop != end || !std::isfinite(number)) return false;
    out = number;
    return true;
}

// A name the server may give a battle's channel: a battle channel's name
// ("__battle__" and more) that the lobby keeps.
bool IsServerBattleChannel(const std::string& name) {
    return name != "battle" && IsBattleChannel(name) && springlobby::LobbyState::IsHoldableName(name);
}

bool IsOneOf(const std::string& text, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), text) != words.end();
}

}  // namespace

// ---- room state ----

void SpringLobbyWindow::EnterRoomPage() {
    activeTab = kTabRoom;
    FollowChatConversation();
    focusedField = 9;
    chatCursor = std::clamp(chatCursor, 0, static_cast<int>(chatInput.size()));
}

void SpringLobbyWindow::ClearRoom() {
    state.roomMembers.clear();
    roomStatusesSeen.clear();
    startRects.clear();
}

void SpringLobbyWindow::ClearRejoinAuthorization() {
    awaitingRejoinAuthorization = false;
    rejoinAsSpectator = false;
    authorizedLaunchPending = false;
    authorizationDeadline = 0;
}

void SpringLobbyWindow::StartBattleChat(int battleId) {
    if (battleId == chatBattleId) return;
    chatBattleId = battleId;
    if (springlobby::ChatChannel* chat = state.channels.Find("battle")) chat->messages.clear();
    awaitingAutohostStart = false;
    votePromptShown = false;
    votePromptUntil = 0;
    votesSuppressedUntil = 0;
}

bool SpringLobbyWindow::IsRoomChatChannel(std::string_view channel) const {
    if (roomBattleId < 0) return false;
    if (channel == "battle"sv) return true;
    const std::string named = RoomChatChannel();
    return !named.empty() && channel == named;
}

std::string SpringLobbyWindow::RoomChatChannel() const {
    if (roomBattleId < 0) return {};
    if (!roomChannel.empty()) return roomChannel;
    const springlobby::BattleInfo* battle = state.battles.Find(roomBattleId);
    return battle && IsServerBattleChannel(battle->channel) ? battle->channel : std::string();
}

void SpringLobbyWindow::AddRoomNotice(const std::string& text) {
    springlobby::ChatMessage notice;
    notice.channel = "battle";
    notice.sender = "system";
    notice.text = text;
    notice.fromServer = true;
    notice.time = CurrentTimeText();
    chatLog.push_back(notice);
    state.AddChannelMessage(notice);
}

void SpringLobbyWindow::RefreshBattleList() {
    if (serverCommandBatch) {
        battleList.KeepSelectionWithin(state.battles.size());
        battleListStale = true;
        battleListChanges.clear();
        return;
    }
    battleList.SetBattles(state.battles);
    battleListStale = false;
    battleListChanges.clear();
}

void SpringLobbyWindow::RefreshBattleListFor(int battleId, bool removed) {
    if (!serverCommandBatch) {
        battleList.ApplyChanges(state.battles, {springlobby::BattleChange{battleId, removed}});
        return;
    }
    battleList.KeepSelectionWithin(state.battles.size());
    if (battleListStale) return;  // the whole list is copied anyway
    if (!removed && !battleListChanges.empty() && battleListChanges.back().id == battleId &&
        !battleListChanges.back().removed)
        return;
    // Past as many changes as battles, the copy costs less.
    if (battleListChanges.size() > state.battles.size() + 64) {
        battleListStale = true;
        battleListChanges.clear();
        return;
    }
    battleListChanges.push_back({battleId, removed});
}

void SpringLobbyWindow::ResolveBattleContentOf(int battleId) {
    if (serverCommandBatch) {
        battlesToResolve.push_back(battleId);
        return;
    }
    if (springlobby::BattleInfo* battle = state.battles.Find(battleId)) {
        *battle = contentResolver.ResolveBattleContent(std::move(*battle), localContent);
        RefreshBattleListFor(battleId);
    }
}

void SpringLobbyWindow::SettleServerCommands() {
    ResolvePendingBattles();
    if (battleListStale) {
        battleList.SetBattles(state.battles);
        battleListStale = false;
    } else if (!battleListChanges.empty()) {
        battleList.ApplyChanges(state.battles, battleListChanges);
    }
    battleListChanges.clear();
}

void SpringLobbyWindow::ResolvePendingBattles() {
    if (!battlesToResolve.empty()) {
        std::vector<int> ids;
        ids.swap(battlesToResolve);
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        std::vector<springlobby::BattleInfo> batch;
        batch.reserve(ids.size());
        for (const int id : ids)
            if (const springlobby::BattleInfo* battle = state.battles.Find(id)) batch.push_back(*battle);
        contentResolver.ResolveBattles(batch, localContent);
        for (springlobby::BattleInfo& resolved : batch) {
            springlobby::BattleInfo* battle = state.battles.Find(resolved.id);
            battle->syncState = resolved.syncState;
            battle->engineLocal = resolved.engineLocal;
            battle->mapLocal = resolved.mapLocal;
            battle->gameLocal = resolved.gameLocal;
            battle->missing = std::move(resolved.missing);
            RefreshBattleListFor(resolved.id);
        }
    }
}

// ---- battles ----

// ADDOPENBATTLE, BATTLEOPENED
void SpringLobbyWindow::HandleBattleOpened(const springlobby::ServerCommand& command) {
    const std::string me = LocalUserName();
    springlobby::BattleInfo battle = springlobby::ParseBattleOpened(command);
    const int id = battle.id;
    const std::string founder = battle.founder;
    // A founder hosts one battle at a time: the one it opens replaces
    // any other of the same id or founder. Founders compare exactly. Both
    // are found by index, so a line costs the same however many battles
    // are listed.
    std::vector<int> removed;
    bool roomMoved = false;
    std::string previousFounder;
    for (const springlobby::BattleInfo* old :
         {id >= 0 ? state.battles.Find(id) : nullptr, state.BattleOfFounder(founder)}) {
        if (!old || std::find(removed.begin(), removed.end(), old->id) != removed.end()) continue;
        removed.push_back(old->id);
        if (old->id == roomBattleId) {
            roomMoved = true;
            previousFounder = old->founder;
        }
    }
    if (founder.size() > springlobby::kMaxNameBytes ||
        (removed.empty() && state.battles.size() >= springlobby::kMaxBattles)) {
        // A battle past the bounds is not listed (told once a connection).
        if (!battleCapLogged) {
            battleCapLogged = true;
            LogLine("battles past " + std::to_string(springlobby::kMaxBattles) +
                        ", or with a founder's name longer than " + std::to_string(springlobby::kMaxNameBytes) +
                        " bytes, are not listed",
                    false);
        }
        return;
    }
    for (const int old : removed) {
        state.battles.Remove(old);
        RefreshBattleListFor(old, true);
    }
    state.UpsertBattle(battle);
    RefreshBattleListFor(id);
    ResolveBattleContentOf(id);
    for (const int old : removed)
        if (old != id) userBattles.EraseBattle(old);
    // The founder is in its battle from the start; no JOINEDBATTLE names it.
    if (id >= 0 && !founder.empty()) userBattles.Set(founder, id);
    if (roomMoved && id >= 0) {
        // The same room under a new id: its chat goes on, in the channel the
        // server names for the new battle, if it names one.
        if (chatBattleId == roomBattleId) chatBattleId = id;
        if (IsServerBattleChannel(battle.channel)) roomChannel = battle.channel;
        roomBattleId = id;
        rejoinBattleId = -1;
        roomRejoinPending = false;
        if (!me.empty()) userBattles.Set(me, id);
        ClearRoom();
        RebuildRoomMembers();
        EnterRoomPage();
        const std::string host = founder.empty() ? previousFounder : founder;
        LogLine("battle rehost detected for " + host + ": switched room to battle " + std::to_string(id), false);
        AddRoomNotice("battle rehosted by " + host);
    }
    RecountBattlePlayers(id);
    // The lost room's battle, found again in the new session's list by its
    // founder and title (not by its id, which a restarted server gives anew).
    if (rejoinAwaitingBattle && state.loggedIn && id >= 0 && founder == rejoinBattle.founder &&
        battle.title == rejoinBattle.title)
        SendRejoin(id);
}

// REMOVEOPENBATTLE, BATTLECLOSED
void SpringLobbyWindow::HandleBattleClosed(const springlobby::ServerCommand& command) {
    const std::vector<std::string>& w = command.args;
    if (w.empty()) return;
    const int id = IntOr(w[0], -1);
    // The room's battle (or the one a join or rejoin waits for) closed: the
    // server has ended the room, nobody is in it any more. (A rejoin that
    // still looks for its battle knows it by an id of the last session.)
    if (id >= 0 && (id == roomBattleId || (id == rejoinBattleId && !rejoinAwaitingBattle))) {
        const bool wasRoom = id == roomBattleId;
        const springlobby::BattleInfo* battle = state.battles.Find(id);
        const std::string host = battle && !battle->founder.empty() ? " hosted by " + ShownName(battle->founder) : "";
        const std::string notice = "battle " + std::to_string(id) + host + " was closed";
        EndRoom();
        ForgetSavedReady();
        userBattles.EraseBattle(id);
        if (wasRoom) {
            roomEndNotice = notice;
            AddRoomNotice(notice);
            LogLine(notice + "; left its room", false);
            ShowInfo("Battle closed", notice);
        } else {
            LogLine(notice + " before the join was answered", false);
        }
    }
    if (state.battles.Remove(id) > 0) RefreshBattleListFor(id, true);
}

// UPDATEBATTLEINFO
void SpringLobbyWindow::HandleUpdateBattleInfo(const springlobby::ServerCommand& command) {
    const std::vector<std::string>& w = command.args;
    if (w.size() < 5) return;
    const int id = IntOr(w[0], -1);
    if (springlobby::BattleInfo* battle = state.battles.Find(id)) {
        battle->listedSpectators = IntOr(w[1], battle->listedSpectators);
        battle->locked = w[2] != "0";
        battle->mapHash = w[3];
        battle->map = springlobby::JoinWords(w, 4);
        springlobby::LobbyState::CutBattleTexts(*battle);
        ResolveBattleContentOf(id);
        RefreshBattleListFor(id);
        RecountBattlePlayers(id);
    }
}

// ---- members ----

// JOINEDBATTLE
void SpringLobbyWindow::HandleJoinedBattle(const springlobby::ServerCommand& command) {
    const std::vector<std::string>& w = command.args;
    const std::string me = LocalUserName();
    if (w.size() < 2) return;
    const int id = IntOr(w[0], -1);
    const std::string& user = w[1];
    userBattles.Set(user, id);
    // The player's own join reply of a join taken back: not a room.
    if (!me.empty() && user == me && id == cancelledJoinBattleId) {
        RecountBattlePlayers(id);
        return;
    }
    if (!me.empty() && user == me) {
        if (rejoinBattleId < 0 || rejoinBattleId == id) {
            roomBattleId = id;
            rejoinBattleId = -1;
            roomRejoinPending = false;
            rejoinBattle = springlobby::BattleInfo{};
            rejoinAwaitingBattle = false;
            roomEndNotice.clear();
            StartBattleChat(id);
            RebuildRoomMembers();
            EnterRoomPage();
        }
        if (w.size() > 2 && !w[2].empty()) {
            RememberBattle(id, w[2]);
            if (springlobby::BattleInfo* battle = state.battles.Find(id)) {
                battle->scriptPassword = w[2];
                springlobby::LobbyState::CutBattleTexts(*battle);
            }
            RefreshBattleListFor(id);
            LogLine("server-confirmed script password received for battle " + std::to_string(id), false);
        }
    }
    if (id >= 0 && id == roomBattleId) {
        springlobby::RoomMember member;
        member.name = user;
        member.rank = state.UserRank(user);
        state.UpsertRoomMember(member);
        if (const auto it = userBattleStatuses.find(user); it != userBattleStatuses.end()) {
            it->second.rank = member.rank;
            state.UpsertRoomMember(it->second);
        }
    }
    RecountBattlePlayers(id);
}

// LEFTBATTLE
void SpringLobbyWindow::HandleLeftBattle(const springlobby::ServerCommand& command) {
    const std::vector<std::string>& w = command.args;
    const std::string me = LocalUserName();
    if (w.size() < 2) return;
    const int id = IntOr(w[0], -1);
    const std::string& user = w[1];
    const bool inRoom = id >= 0 && id == roomBattleId;
    if (user == me && id == cancelledJoinBattleId) cancelledJoinBattleId = -1;
    if (inRoom && user != me) AddRoomNotice(user + " left the room");
    if (const int* battle = userBattles.Find(user); battle && *battle == id) userBattles.Erase(user);
    if (inRoom) {
        state.RemoveRoomMember(user);
        roomStatusesSeen.Remove(user);
    }
    RecountBattlePlayers(id);
    if (inRoom && user == me) {
        EndRoom();
        ForgetSavedReady();
        activeTab = kTabBattles;
    }
}

// CLIENTBATTLESTATUS
void SpringLobbyWindow::HandleClientBattleStatus(const springlobby::ServerCommand& command) {
    const std::vector<std::string>& w = command.args;
    if (w.size() < 2) return;
    const std::string& user = w[0];
    const auto status = springlobby::BattleStatus::FromWord(static_cast<std::uint32_t>(IntOr(w[1], 0)));
    springlobby::RoomMember member;
    member.name = user;
    member.ready = status.ready;
    member.spectator = status.spectator;
    member.team = status.team;
    member.ally = status.allyTeam;
    member.handicap = status.handicap;
    member.sync = status.syncState;
    member.side = status.side;
    member.rank = state.UserRank(user);
    member.skill = -1;
    member.colour = w.size() > 2 ? IntOr(w[2], -1) : -1;
    if (const auto known = userBattleStatuses.find(user); known != userBattleStatuses.end()) {
        member.skill = known->second.skill;
        if (member.colour < 0) member.colour = known->second.colour;
        known->second = member;
    } else if (userBattleStatuses.size() < springlobby::kMaxUsers && springlobby::LobbyState::IsHoldableName(user)) {
        // Bounded as the users list is.
        userBattleStatuses.emplace(user, member);
    }
    const int* battle = userBattles.Find(user);
    if (state.roomMembers.Contains(user) || (battle && roomBattleId >= 0 && *battle == roomBattleId))
        state.UpsertRoomMember(member);
    // A status of the room's battle: the room's numbers may come from it.
    if (battle && roomBattleId >= 0 && *battle == roomBattleId && !roomStatusesSeen.Contains(user))
        roomStatusesSeen.push_back(user);
    RecountBattlePlayers(battle ? *battle : roomBattleId);
    if (user == state.userName || user == settings.username) {
        AdoptOwnBattleStatus();
        teamAllyChangePending = false;
    }
}

// FORCETEAMNO, FORCEALLYNO
void SpringLobbyWindow::HandleForcedNumber(const springlobby::ServerCommand& command) {
    const std::string& name = command.command;
    const std::vector<std::string>& w = command.args;
    const std::string me = LocalUserName();
    if (w.empty()) return;
    // With a user name, the number is for that user: only the local
    // user's is ours to take.
    if (w.size() >= 2 && w[0] != me) return;
    std::int32_t number = 0;
    if (!ReadInt32(w.size() >= 2 ? w[1] : w[0], number) || number < 0) return;
    if (name == "FORCETEAMNO"sv)
        ForceLocalTeam(number);
    else
        ForceLocalAlly(number);
}

// ---- joining ----

// JOINBATTLE
void SpringLobbyWindow::HandleJoinBattle(const springlobby::ServerCommand& command) {
    const std::vector<std::string>& w = command.args;
    const std::string me = LocalUserName();
    if (w.empty()) return;
    // The server's yes to a join the player took back: out again at once.
    if (std::int32_t id = -1; cancelledJoinBattleId >= 0 && ReadInt32(w[0], id) && id == cancelledJoinBattleId) {
        // The rest of the join reply passes by until the server says the
        // player left (LEFTBATTLE).
        client.Send(springlobby::BuildLeaveBattleCommand());
        LogLine("the server let the player into battle " + w[0] + ", whose join was taken back: leaving it", false);
        return;
    }
    ReadInt32(w[0], roomBattleId);
    const std::string code = w.size() > 1 ? w[1] : std::string();
    // The room's chat channel, as the server names it (it is named after
    // the battle's founder, not after the battle).
    roomChannel = w.size() > 2 && IsServerBattleChannel(w[2]) ? w[2] : std::string();
    const bool codeGiven = !code.empty() && code != "*";
    if (roomBattleId >= 0 && !me.empty()) userBattles.Set(me, roomBattleId);
    rejoinBattleId = -1;
    springlobby::BattleInfo* battle = state.battles.Find(roomBattleId);
    if (settings.last_battle_id == roomBattleId && !settings.last_script_password.empty()) {
        if (battle) {
            if (codeGiven) battle->hashCode = code;
            battle->scriptPassword = settings.last_script_password;
        }
        RefreshBattleList();
    } else if (codeGiven) {
        if (battle) battle->hashCode = code;
        RefreshBattleList();
    }
    ClearRoom();
    roomRejoinPending = false;
    rejoinBattle = springlobby::BattleInfo{};
    rejoinAwaitingBattle = false;
    autobalanceOn = false;
    teamAllyChangePending = false;
    sentSyncState = 0;
    roomEndNotice.clear();
    StartBattleChat(roomBattleId);
    RebuildRoomMembers();
    restoreSavedStatus = true;
    ready = SavedReadyFor(roomBattleId);
    spectator = SavedSpectatorFor(roomBattleId);
    EnterRoomPage();
    LogLine("joined battle room " + w[0], false);
    // Back in the room left for a join its host refused.
    if (leftForJoin.returning && roomBattleId == leftForJoin.id) {
        const std::string notice = leftForJoin.refusedBy + " refused: back in battle " + std::to_string(roomBattleId);
        LogLine(notice, false);
        AddRoomNotice(notice);
        ShowInfo("Back in your battle", notice);
    }
    leftForJoin = LeftRoom{};
    if (roomBattleId >= 0 && roomBattleId == fullJoinBattleId && !settings.last_spectator) {
        const std::string notice = "the battle is full: you joined as a spectator";
        LogLine(notice, false);
        AddRoomNotice(notice);
        ShowInfo("Joined as a spectator", notice);
    }
}

// JOINBATTLEFAILED
void SpringLobbyWindow::HandleJoinBattleFailed(const springlobby::ServerCommand& command) {
    const std::string& name = command.command;
    const std::string reason(springlobby::LineFrom(command.line, name.size() + 1));
    const std::string shown = reason.empty() ? std::string("the server refused the join") : reason;
    LogLine("join battle failed: " + reason, false);
    // The answer to a join the player took back: nothing on screen.
    if (cancelledJoinBattleId >= 0 && rejoinBattleId < 0 && roomBattleId < 0) {
        cancelledJoinBattleId = -1;
        return;
    }
    // The server still holds an earlier request for the battle: the join
    // waits for its host's answer to that one.
    if (reason.rfind("Waiting for JOINBATTLEACCEPT/JOINBATTLEDENIED", 0) == 0 && roomBattleId < 0 &&
        rejoinBattleId >= 0 && !rejoinAwaitingBattle) {
        const springlobby::BattleInfo* battle = state.battles.Find(rejoinBattleId);
        const std::string words = "still waiting for " +
                                  (battle && !battle->founder.empty() ? ShownName(battle->founder)
                                                                      : std::string("its host")) +
                                  " to answer the earlier request";
        LogLine("join battle " + std::to_string(rejoinBattleId) + ": " + words, false);
        ShowInfo("Join", words);
        return;
    }
    ShowRefusal("Join failed", shown);
    // A refused join leaves the lobby where it was: in the room it is in
    // (a join of the room's own battle again is refused, the room stays);
    // outside otherwise, also when the room was only being restored.
    if (roomBattleId >= 0 && !roomRejoinPending) {
        rejoinBattleId = -1;
        return;
    }
    const LeftRoom left = leftForJoin;
    EndRoom();
    ForgetSavedReady();
    roomEndNotice = "join battle failed: " + shown;
    leftForJoin = LeftRoom{};
    // The room left for this join, when it is still open and the same
    // battle: back into it (once; a refusal of that ends here).
    const springlobby::BattleInfo* back = left.id >= 0 && !left.returning ? state.battles.Find(left.id) : nullptr;
    if (back && back->founder == left.founder) {
        const springlobby::BattleInfo* refusing = state.battles.Find(left.joining);
        leftForJoin = left;
        leftForJoin.returning = true;
        leftForJoin.refusedBy =
            refusing && !refusing->founder.empty() ? ShownName(refusing->founder) : std::string("the host");
        LogLine(leftForJoin.refusedBy + " refused: going back to battle " + std::to_string(left.id), false);
        if (!left.scriptPassword.empty()) RememberBattle(left.id, left.scriptPassword);
        rejoinBattleId = left.id;
        if (settings.last_battle_id != left.id || settings.last_script_password.empty())
            RememberBattle(left.id, NewScriptPassword());
        client.Send(springlobby::BuildJoinBattleCommand(left.id, "", settings.last_script_password));
    }
}

// LOGININFOEND
void SpringLobbyWindow::HandleLoginInfoEnd(const springlobby::ServerCommand&) {
    if (!rejoinAwaitingBattle) return;
    // The server's list is whole, and the lost room's battle is not in it
    // yet: after a restart its autohost usually reopens it a little later.
    LogLine("battle " + std::to_string(rejoinBattle.id) + " of " + ShownName(rejoinBattle.founder) +
                " is not open yet: waiting up to " + std::to_string(static_cast<int>(kRejoinWaitSeconds)) +
                " s for it to reopen",
            false);
}

void SpringLobbyWindow::GiveUpRejoin() {
    const std::string notice = "battle " + std::to_string(rejoinBattle.id) + " hosted by " +
                               ShownName(rejoinBattle.founder) + " is no longer open; its room was not restored";
    const bool wasRoom = roomRejoinPending;
    EndRoom();
    ForgetSavedReady();
    LogLine(notice, false);
    if (wasRoom) roomEndNotice = notice;
    ShowInfo("Battle gone", notice);
}

// FORCEQUITBATTLE host
void SpringLobbyWindow::HandleForceQuitBattle(const springlobby::ServerCommand& command) {
    const std::vector<std::string>& w = command.args;
    const springlobby::BattleInfo* battle = RoomBattle();
    const std::string host = !w.empty() ? w[0] : battle && !battle->founder.empty() ? battle->founder : "its host";
    const std::string notice = "removed from the battle by " + ShownName(host);
    LogLine(notice, false);
    if (roomBattleId < 0 && rejoinBattleId < 0) return;
    // Out of the room, and not back into it on its own: a kick is not a
    // lost connection.
    EndRoom();
    ForgetSavedReady();
    roomEndNotice = notice;
    AddRoomNotice(notice);
    ShowRefusal("Removed from the battle", notice);
}

// REQUESTBATTLESTATUS
void SpringLobbyWindow::HandleRequestBattleStatus(const springlobby::ServerCommand&) {
    // Outside a room (a join taken back and left again) there is no battle
    // to say a status in.
    if (roomBattleId < 0) return;
    if (restoreSavedStatus) {
        ready = SavedReadyFor(roomBattleId);
        spectator = SavedSpectatorFor(roomBattleId);
    }
    // The chosen team and ally stay unless another player has them.
    if (!spectator) AssignFreePlayerSlot(false);
    SendLocalBattleStatus();
}

// ---- room content ----

// SETSCRIPTTAGS
void SpringLobbyWindow::HandleSetScriptTags(const springlobby::ServerCommand& command) {
    const std::string me = LocalUserName();
    const std::string meKey = NormalizeContentName(me);
    springlobby::BattleInfo* room = roomBattleId >= 0 ? state.battles.Find(roomBattleId) : nullptr;
    bool tagsChanged = false;
    for (const std::string& tag : ScriptTagsOf(command)) {
        const std::size_t equals = tag.find('=');
        if (equals == std::string::npos || equals == 0) continue;  // no key
        const std::string key = tag.substr(0, equals);
        const std::string value = tag.substr(equals + 1);
        if (room) {
            if (springlobby::SetScriptTag(*room, key, value)) {
                tagsChanged = true;
            } else if (scriptTagCapLoggedBattle != room->id) {
                // Once per battle: a server that sends without end would
                // otherwise fill the log as well.
                scriptTagCapLoggedBattle = room->id;
                LogLine("script tags of battle " + std::to_string(room->id) + " past the caps (" +
                            std::to_string(springlobby::kMaxScriptTags) + " tags, " +
                            std::to_string(springlobby::kMaxScriptTagKeyBytes) + " bytes a key, " +
                            std::to_string(springlobby::kMaxScriptTagValueBytes) +
                            " bytes a value) are ignored",
                        false);
            }
        }
        if (NormalizeContentName(key).find("autobalance") != std::string::npos) {
            const std::string v = NormalizeContentName(value);
            if (IsOneOf(v, {"1", "true", "yes", "on", "enabled"}))
                autobalanceOn = true;
            else if (IsOneOf(v, {"0", "false", "no", "off", "disabled"}))
                autobalanceOn = false;
        }
        constexpr std::string_view players = "game/players/";
        if (!StartsWith(key, players)) continue;
        if (key.size() > 18 && EndsWith(key, "/side")) {
            const std::string player = key.substr(players.size(), key.size() - players.size() - 5);
            if (!meKey.empty() && NormalizeContentName(player) == meKey) ApplyServerSide(value);
        } else if (key.size() > 19 && EndsWith(key, "/skill")) {
            double skill = 0;
            if (!ReadSkill(value, skill)) continue;
            const std::string playerKey =
                NormalizeContentName(key.substr(players.size(), key.size() - players.size() - 6));
            for (springlobby::RoomMember& member : state.roomMembers)
                if (NormalizeContentName(member.name) == playerKey) member.skill = skill;
            for (auto& [user, status] : userBattleStatuses)
                if (NormalizeContentName(user) == playerKey) status.skill = skill;
        }
    }
    // The battle list shows the battle with its new tags.
    if (tagsChanged) RefreshBattleList();
}

// SAIDBATTLE, SAIDBATTLEEX
void SpringLobbyWindow::HandleSaidBattle(const springlobby::ServerCommand& command) {
    const std::string& name = command.command;
    const std::vector<std::string>& w = command.args;
    if (w.size() < 2 || !springlobby::LobbyState::IsHoldableName(w[0])) return;
    const std::string_view text = springlobby::LineFrom(command.line, name.size() + w[0].size() + 2);
    springlobby::ChatMessage message;
    message.channel = "battle";
    // Control bytes in the text are kept escaped (see the channel chat).
    message.sender = w[0];
    // An action line is marked "* "; an autohost that marks its own lines
    // so ("* Launching game...") keeps its one mark.
    std::string said = springlobby::CutLongEscapedText(text);
    const bool marked = said.rfind("* ", 0) == 0;
    message.text = (name == "SAIDBATTLEEX"sv && !marked ? "* " : "") + std::move(said);
    message.fromServer = false;
    message.time = CurrentTimeText();
    chatLog.push_back(message);
    if (message.sender == LocalUserName()) TakeEcho("battle");
    CheckRingMention(message);
    // The battle chat is the room's: a line that comes outside a room (late,
    // from a battle already left) is neither shown there nor read.
    if (!IsRoomChatChannel("battle")) return;
    state.AddChannelMessage(message);
    // The autohost's words may start a launch: it sees the battles'
    // content as it is after this line. The list's copy for the pages
    // waits for the end of the batch, so that a line of battle chat
    // costs the same however many battles are open.
    ResolvePendingBattles();
    InterpretSpadsMessage(message);
}

// ADDSTARTRECT
void SpringLobbyWindow::HandleAddStartRect(const springlobby::ServerCommand& command) {
    const std::vector<std::string>& w = command.args;
    if (w.size() < 5) return;
    std::int32_t n[5];
    for (int i = 0; i < 5; ++i)
        if (!ReadInt32(w[static_cast<std::size_t>(i)], n[i])) return;
    const int ally = n[0];
    if (ally < 0 || ally >= springlobby::kMaxAllyTeams) return;
    std::erase_if(startRects, [ally](const springlobby::StartRect& r) { return r.ally == ally; });
    startRects.push_back({ally, std::clamp(n[1], 0, 200), std::clamp(n[2], 0, 200), std::clamp(n[3], 0, 200),
                          std::clamp(n[4], 0, 200)});
}

// REMOVESTARTRECT
void SpringLobbyWindow::HandleRemoveStartRect(const springlobby::ServerCommand& command) {
    const std::vector<std::string>& w = command.args;
    if (w.empty()) return;
    const int ally = IntOr(w[0], -1);
    std::erase_if(startRects, [ally](const springlobby::StartRect& r) { return r.ally == ally; });
}
