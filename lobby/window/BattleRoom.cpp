// Joining, leaving and hosting a battle room, and the room's members.
#include <algorithm>

#include "lobby/core/Protocol.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

const std::string kPasswordJoinRefusal = "this battle needs a password; Quenmar does not send battle passwords";

}  // namespace

void SpringLobbyWindow::JoinSelectedBattle() {
    if (!CheckActionAllowed("join battle")) return;
    const springlobby::BattleInfo* selected = SelectedBattle();
    if (!selected) {
        LogLine("no selected battle to join", false);
        return;
    }
    const int id = selected->id;
    // A join the server would only refuse is refused here, before anything
    // is sent: the room, if any, is kept.
    if (const std::string why = JoinRefusal(*selected); !why.empty()) {
        LogLine("join battle " + std::to_string(id) + " blocked: " + why, false);
        ShowRefusal("Join refused", why);
        return;
    }
    // The server still holds an earlier request for this battle: asked
    // again it only says so; its host's answer to the earlier one decides.
    const bool held = id == cancelledJoinBattleId;
    leftForJoin = LeftRoom{};
    if (roomBattleId >= 0 && roomBattleId != id) {
        // Remembered, to go back into it when the other host refuses.
        const springlobby::BattleInfo* room = state.battles.Find(roomBattleId);
        leftForJoin.id = roomBattleId;
        leftForJoin.founder = room ? room->founder : std::string();
        leftForJoin.scriptPassword =
            settings.last_battle_id == roomBattleId ? settings.last_script_password : std::string();
        leftForJoin.joining = id;
        LogLine("leaving current battle before joining " + std::to_string(id), false);
        client.Send(springlobby::BuildLeaveBattleCommand());
        EndRoom();
    }
    // A battle whose player slots are full takes the newcomer as a
    // spectator (the server keeps a player who asks for a full battle's
    // slot a spectator): joined so, and said so once in.
    if (id != roomBattleId) fullJoinBattleId = IsBattleFull(*selected) && !settings.last_spectator ? id : -1;
    if (fullJoinBattleId == id)
        LogLine("battle " + std::to_string(id) + " is full (" + std::to_string(selected->players) + " of " +
                    std::to_string(selected->maxPlayers) + " players): joining it as a spectator",
                false);
    // A battle joined by hand starts not ready; the ready flag is kept only
    // to restore a room after a lost connection.
    if (id != roomBattleId) ForgetSavedReady();
    roomEndNotice.clear();
    // The room is shown, and the status restored, once the server has
    // answered (JOINBATTLE): a refused join leaves everything as it was.
    rejoinBattleId = id;
    if (held) {
        cancelledJoinBattleId = -1;
        const std::string words = "still waiting for " + ShownName(selected->founder.empty() ? std::string("its host")
                                                                                            : selected->founder) +
                                  " to answer the earlier request";
        LogLine("join battle " + std::to_string(id) + ": " + words, false);
        ShowInfo("Join", words);
        return;
    }
    // One script password per battle, kept across restarts, so that a
    // rejoin of the same battle is let into its running game.
    if (settings.last_battle_id != id || settings.last_script_password.empty())
        RememberBattle(id, NewScriptPassword());
    const std::string scriptPassword = settings.last_script_password;
    if (springlobby::BattleInfo* battle = state.battles.Find(id)) battle->scriptPassword = scriptPassword;
    client.Send(springlobby::BuildJoinBattleCommand(id, "", scriptPassword));
}

void SpringLobbyWindow::LeaveBattle() {
    if (!CheckActionAllowed("leave battle")) return;
    if (roomBattleId < 0 && rejoinBattleId >= 0) {
        // Only a join waits (for the host's yes, or the lost room's rejoin):
        // the server has the player in no battle, so there is nothing to
        // leave; its late yes is left at once.
        if (!rejoinAwaitingBattle) cancelledJoinBattleId = rejoinBattleId;
        LogLine("join of battle " + std::to_string(rejoinBattleId) + " taken back", false);
    } else {
        client.Send(springlobby::BuildLeaveBattleCommand());
    }
    EndRoom();
    ForgetSavedReady();
    leftForJoin = LeftRoom{};
    roomEndNotice.clear();
    activeTab = kTabBattles;
}

void SpringLobbyWindow::EndRoom() {
    roomBattleId = -1;
    roomChannel.clear();
    rejoinBattle = springlobby::BattleInfo{};
    rejoinAwaitingBattle = false;
    rejoinWaitUntil = 0;
    rejoinBattleId = -1;
    roomRejoinPending = false;
    restoreSavedStatus = false;
    autobalanceOn = false;
    teamAllyChangePending = false;
    sentSyncState = 0;
    ClearRejoinAuthorization();
    // What was waited for in the room's battle is not waited for in another.
    awaitingAutohostStart = false;
    votePromptShown = false;
    votePromptUntil = 0;
    votesSuppressedUntil = 0;
    pendingMapDownload = false;
    pendingMapName.clear();
    fullJoinBattleId = -1;
    ClearRoom();
}

void SpringLobbyWindow::RememberBattle(int id, const std::string& scriptPassword) {
    // The ready flag kept is the one of the battle kept: another battle
    // starts not ready, the room's own battle (its script password may come
    // after the player has chosen Ready in it) keeps the room's.
    if (settings.last_battle_id != id) settings.last_ready = id == roomBattleId && ready;
    settings.last_battle_id = id;
    settings.last_script_password = scriptPassword;
    SaveSettings();
}

bool SpringLobbyWindow::SavedReadyFor(int battleId) const {
    return battleId >= 0 && settings.last_battle_id == battleId && settings.last_ready;
}

void SpringLobbyWindow::ForgetSavedReady() {
    if (!settings.last_ready) return;
    settings.last_ready = false;
    SaveSettings();
}

std::string SpringLobbyWindow::JoinRefusal(const springlobby::BattleInfo& battle) const {
    // The lobby never sends a battle password.
    if (battle.passworded) return kPasswordJoinRefusal;
    if (battle.locked) return "the battle is locked by its host";
    return {};
}

bool SpringLobbyWindow::IsBattleFull(const springlobby::BattleInfo& battle) {
    return battle.maxPlayers > 0 && battle.players >= battle.maxPlayers;
}

bool SpringLobbyWindow::SavedSpectatorFor(int battleId) const {
    return settings.last_spectator || (battleId >= 0 && battleId == fullJoinBattleId);
}

void SpringLobbyWindow::SendRejoin(int battleId) {
    rejoinAwaitingBattle = false;
    rejoinWaitUntil = 0;
    if (battleId != rejoinBattleId) {
        LogLine("battle " + std::to_string(rejoinBattleId) + " of " + rejoinBattle.founder + " is battle " +
                    std::to_string(battleId) + " now: rejoining it",
                false);
        // The same battle: its script password and ready flag go with it.
        if (settings.last_battle_id == rejoinBattleId) {
            settings.last_battle_id = battleId;
            SaveSettings();
        }
        if (fullJoinBattleId == rejoinBattleId) fullJoinBattleId = battleId;
        rejoinBattleId = battleId;
        rejoinBattle.id = battleId;
    }
    restoreSavedStatus = true;
    if (settings.last_battle_id != battleId || settings.last_script_password.empty())
        RememberBattle(battleId, NewScriptPassword());
    ready = SavedReadyFor(battleId);
    spectator = SavedSpectatorFor(battleId);
    client.Send(springlobby::BuildJoinBattleCommand(battleId, "", settings.last_script_password));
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
    springlobby::BattleInfo* battle = state.battles.Find(battleId);
    if (!battle) return;
    // The battle's users as the server told them: its founder, and each
    // JOINEDBATTLE without a LEFTBATTLE since.
    const springlobby::NameIndex* users = userBattles.UsersIn(battleId);
    const int count = users ? static_cast<int>(users->size()) : 0;
    // Its spectators as the server counts them; a client outside a battle
    // gets no statuses of its users, so only the room's own battle may be
    // counted from its members' statuses, and only once every one is known.
    int spectators = std::max(battle->listedSpectators, 0);
    int players = std::max(count - spectators, 0);
    if (battleId == roomBattleId && count > 0 &&
        std::all_of(users->begin(), users->end(),
                    [&](const std::string& name) { return roomStatusesSeen.Contains(name); })) {
        players = spectators = 0;
        for (const std::string& name : *users) {
            const auto status = userBattleStatuses.find(name);
            ++(status != userBattleStatuses.end() && status->second.spectator ? spectators : players);
        }
    }
    if (battle->players == players && battle->spectators == spectators) return;
    battle->players = players;
    battle->spectators = spectators;
    RefreshBattleListFor(battleId);
}
void SpringLobbyWindow::RecountBattlePlayers() { RecountBattlePlayers(roomBattleId); }
