// Server commands: open battles, the battle room and its members.
#include <algorithm>
#include <charconv>

#include "lobby/core/ServerLine.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

// A decimal 32-bit integer: leading white space and a sign allowed, reading
// stops at the first other character; false when there is no number or it
// does not fit.
bool ReadInt(const std::string& text, int& out) {
    std::size_t i = 0;
    while (i < text.size() && springlobby::IsLineSpace(text[i])) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    const char* begin = text.data() + i;
    int value = 0;
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    if (error != std::errc() || end == begin) return false;
    out = value;
    return true;
}

}  // namespace

void SpringLobbyWindow::EnterRoomPage() {
    activeTab = kTabRoom;
    focusedField = 9;
    chatCursor = std::clamp(chatCursor, 0, static_cast<int>(chatInput.size()));
}

bool SpringLobbyWindow::HandleBattleCommand(const springlobby::ServerCommand& command) {
    const std::string& name = command.command;
    const std::vector<std::string>& w = command.args;
    const std::string me = LocalUserName();
    if (name == "JOINBATTLE") {
        if (w.empty()) return true;
        ReadInt(w[0], roomBattleId);
        const std::string code = w.size() > 1 ? w[1] : std::string();
        const bool codeGiven = !code.empty() && code != "*";
        if (roomBattleId >= 0 && !me.empty()) userBattles[me] = roomBattleId;
        rejoinBattleId = -1;
        springlobby::BattleInfo* battle = state.battles.Find(roomBattleId);
        if (settings.last_battle_id == roomBattleId && !settings.last_script_password.empty()) {
            if (battle) {
                if (codeGiven) battle->hashCode = code;
                battle->scriptPassword = settings.last_script_password;
            }
            battleList.SetBattles(state.battles);
        } else if (codeGiven) {
            if (battle) battle->hashCode = code;
            battleList.SetBattles(state.battles);
        }
        state.roomMembers.clear();
        startRects.clear();
        roomRejoinPending = false;
        autobalanceOn = false;
        teamAllyChangePending = false;
        RebuildRoomMembers();
        restoreSavedStatus = true;
        ready = settings.last_ready;
        spectator = settings.last_spectator;
        EnterRoomPage();
        LogLine("joined battle room " + w[0], false);
        return true;
    }
    if (name == "JOINEDBATTLE") {
        if (w.size() < 2) return true;
        int id = -1;
        if (!ReadInt(w[0], id)) id = -1;
        const std::string& user = w[1];
        userBattles[user] = id;
        if (!me.empty() && user == me) {
            if (rejoinBattleId < 0 || rejoinBattleId == id) {
                roomBattleId = id;
                rejoinBattleId = -1;
                roomRejoinPending = false;
                RebuildRoomMembers();
                EnterRoomPage();
            }
            if (w.size() > 2 && !w[2].empty()) {
                settings.last_battle_id = id;
                settings.last_script_password = w[2];
                settings.Save();
                if (springlobby::BattleInfo* battle = state.battles.Find(id)) battle->scriptPassword = w[2];
                battleList.SetBattles(state.battles);
                LogLine("server-confirmed script password received for battle " + std::to_string(id), false);
            }
        }
        if (id >= 0 && id == roomBattleId) {
            springlobby::RoomMember member;
            member.name = user;
            member.rank = state.UserRank(user);
            state.UpsertRoomMember(member);
            auto it = userBattleStatuses.find(user);
            if (it != userBattleStatuses.end()) {
                it->second.rank = state.UserRank(user);
                state.UpsertRoomMember(it->second);
            }
        }
        RecountBattlePlayers(id);
        return true;
    }
    return false;
}
