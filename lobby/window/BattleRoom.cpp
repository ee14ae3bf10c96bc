// Joining, leaving and hosting a battle room, and the room's members.
#include "lobby/window/SpringLobbyWindow.h"

void SpringLobbyWindow::JoinSelectedBattle() { LogLine("join battle not available yet", false); }

void SpringLobbyWindow::LeaveBattle() { LogLine("leave battle not available yet", false); }

void SpringLobbyWindow::HostBattle() { LogLine("host battle not available yet", false); }

void SpringLobbyWindow::RebuildRoomMembers() {
    state.roomMembers.clear();
    if (roomBattleId < 0) return;
    const auto add = [this](const std::string& name) {
        springlobby::RoomMember member;
        if (const auto known = userBattleStatuses.find(name); known != userBattleStatuses.end())
            member = known->second;
        member.name = name;
        member.rank = state.UserRank(name);
        state.UpsertRoomMember(member);
    };
    if (const springlobby::NameIndex* users = userBattles.UsersIn(roomBattleId))
        for (const std::string& name : *users) add(name);
    const std::string me = LocalUserName();
    if (me.empty()) return;
    const int* mine = userBattles.Find(me);
    if (!mine || *mine != roomBattleId) {
        userBattles.Set(me, roomBattleId);
        add(me);
    }
}

void SpringLobbyWindow::RecountBattlePlayers(int battleId) {
    if (battleId < 0) return;
    int players = 0, spectators = 0;
    const springlobby::NameIndex* users = userBattles.UsersIn(battleId);
    if (users && !users->empty()) {
        for (const std::string& name : *users) {
            const auto status = userBattleStatuses.find(name);
            ++(status != userBattleStatuses.end() && status->second.spectator ? spectators : players);
        }
    } else if (battleId == roomBattleId && !state.roomMembers.empty()) {
        for (const springlobby::RoomMember& member : state.roomMembers) ++(member.spectator ? spectators : players);
    } else {
        return;
    }
    if (springlobby::BattleInfo* battle = state.battles.Find(battleId)) {
        battle->players = players;
        battle->spectators = spectators;
    }
    RefreshBattleList();
}

void SpringLobbyWindow::RecountBattlePlayers() { RecountBattlePlayers(roomBattleId); }
