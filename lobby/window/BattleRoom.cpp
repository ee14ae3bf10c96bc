// Joining, leaving and hosting a battle room, and the room's members.
#include "lobby/core/Protocol.h"
#include "lobby/window/SpringLobbyWindow.h"

void SpringLobbyWindow::JoinSelectedBattle() {
    if (!CheckActionAllowed("join battle")) return;
    const springlobby::BattleInfo* selected = SelectedBattle();
    if (!selected) {
        LogLine("no selected battle to join", false);
        return;
    }
    const int id = selected->id;
    if (roomBattleId >= 0 && roomBattleId != id) {
        LogLine("leaving current battle before joining " + std::to_string(id), false);
        client.Send(springlobby::BuildLeaveBattleCommand());
        roomBattleId = -1;
        roomRejoinPending = false;
        ClearRoom();
        autobalanceOn = false;
        teamAllyChangePending = false;
    }
    rejoinBattleId = id;
    ready = settings.last_ready;
    spectator = settings.last_spectator;
    restoreSavedStatus = true;
    state.roomMembers.clear();
    roomRejoinPending = false;

    // One script password per battle, kept across restarts, so that a
    // rejoin of the same battle is let into its running game.
    if (settings.last_battle_id != id || settings.last_script_password.empty()) {
        settings.last_battle_id = id;
        settings.last_script_password = NewScriptPassword();
        SaveSettings();
    }
    const std::string scriptPassword = settings.last_script_password;
    if (springlobby::BattleInfo* battle = state.battles.Find(id)) battle->scriptPassword = scriptPassword;
    client.Send(springlobby::BuildJoinBattleCommand(id, "", scriptPassword));
    activeTab = kTabRoom;
}

void SpringLobbyWindow::LeaveBattle() {
    if (!CheckActionAllowed("leave battle")) return;
    client.Send(springlobby::BuildLeaveBattleCommand());
    restoreSavedStatus = false;
    roomRejoinPending = false;
    ClearRejoinAuthorization();
    roomBattleId = -1;
    rejoinBattleId = -1;
    autobalanceOn = false;
    teamAllyChangePending = false;
    pendingMapDownload = false;
    pendingMapName.clear();
    state.roomMembers.clear();
    activeTab = kTabBattles;
}

void SpringLobbyWindow::HostBattle() {
    if (!CheckActionAllowed("host battle")) return;
    springlobby::BattleInfo battle;
    battle.title = "Velloc hosted battle";
    battle.engineName = "recoil";
    battle.engineVersion = localContent.engines.empty() ? "MissingEngine" : localContent.engines.front().version;
    battle.map = localContent.maps.empty() ? "MissingMap" : localContent.maps.front().name;
    battle.game = localContent.games.empty() ? "MissingGame" : localContent.games.front().name;
    battle.maxPlayers = 8;
    battle.passworded = false;
    client.Send(springlobby::BuildOpenBattleCommand(battle));
}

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
