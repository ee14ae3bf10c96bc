// The local player's battle status: ready, spectator, team, ally and side.
#include <algorithm>

#include "app/util/Text.h"
#include "lobby/core/Protocol.h"
#include "lobby/window/SpringLobbyWindow.h"

void SpringLobbyWindow::SetLocalBattleStatus(bool, bool) { LogLine("battle status update not available yet", false); }

void SpringLobbyWindow::ToggleReady() { LogLine("ready toggle not available yet", false); }

void SpringLobbyWindow::ToggleSpectator() { LogLine("spectator toggle not available yet", false); }

void SpringLobbyWindow::SetSpectator(bool) { LogLine("spectator choice not available yet", false); }

void SpringLobbyWindow::RequestTeam(int) { LogLine("team edit not available yet", false); }

void SpringLobbyWindow::RequestAlly(int) { LogLine("ally edit not available yet", false); }

void SpringLobbyWindow::NextTeam() { RequestTeam((team + 1) % 16); }

void SpringLobbyWindow::NextAlly() { RequestAlly((ally + 1) % 16); }

void SpringLobbyWindow::SetLocalSide(int) { LogLine("faction edit not available yet", false); }

void SpringLobbyWindow::CycleLocalSide(bool) { LogLine("faction edit not available yet", false); }

void SpringLobbyWindow::SendLocalBattleStatus() {
    client.Send(springlobby::BuildMyBattleStatusCommand(ready, spectator, team, ally, sideIndex));
}

namespace {

// A number the server forced on the local player: the window's and the own
// room member's, limited to 0..15.
void Force(SpringLobbyWindow& w, int& number, std::int32_t springlobby::RoomMember::*field, int forced,
           const char* what) {
    w.teamAllyChangePending = false;
    number = std::clamp(forced, 0, 15);
    if (springlobby::RoomMember* own = w.state.roomMembers.Find(w.LocalUserName())) own->*field = number;
    w.LogLine(what + std::to_string(number + 1), false);
    w.SendLocalBattleStatus();
}

}  // namespace

void SpringLobbyWindow::ForceLocalTeam(int number) {
    Force(*this, team, &springlobby::RoomMember::team, number, "local team forced to ");
}

void SpringLobbyWindow::ForceLocalAlly(int number) {
    Force(*this, ally, &springlobby::RoomMember::ally, number, "local ally team forced to ");
}

void SpringLobbyWindow::AssignFreePlayerSlot(bool force) {
    const std::string me = LocalUserName();
    const auto isSelf = [&](const std::string& name) { return name == me || name == settings.username; };
    bool teamTaken = team < 0 || team > 15;
    bool allyTaken = ally < 0 || ally > 15;
    for (const springlobby::RoomMember& member : state.roomMembers) {
        if (member.spectator || (!me.empty() && isSelf(member.name))) continue;
        teamTaken = teamTaken || member.team == team;
        allyTaken = allyTaken || member.ally == ally;
    }
    const bool newTeam = force || teamTaken;
    const bool newAlly = force || allyTaken;
    if (newTeam) team = FirstFreeTeam(true);
    if (newAlly) ally = FirstFreeAlly(true);
    if (!newTeam && !newAlly) return;
    for (springlobby::RoomMember& member : state.roomMembers) {
        if (isSelf(member.name)) {
            member.team = team;
            member.ally = ally;
            break;
        }
    }
    LogLine("assigned free player slot: team=" + std::to_string(team + 1) + " ally=" + std::to_string(ally + 1), false);
}

void SpringLobbyWindow::AdoptServerBattleStatus(const springlobby::RoomMember& member, bool logChanges) {
    const int oldTeam = team, oldAlly = ally, oldSide = sideIndex;
    const bool oldReady = ready, oldSpectator = spectator;
    if (!restoreSavedStatus) {
        ready = member.ready;
        spectator = member.spectator;
    } else if (member.ready == settings.last_ready && member.spectator == settings.last_spectator) {
        ready = member.ready;
        spectator = member.spectator;
        restoreSavedStatus = false;
    } else {
        ready = settings.last_ready;
        spectator = settings.last_spectator;
    }
    team = member.team;
    ally = member.ally;
    if (member.side >= 0) {
        if (!pendingSide) {
            sideIndex = member.side;
        } else if (member.side == pendingSideIndex) {
            sideIndex = member.side;
            pendingSide = false;
            pendingSideIndex = -1;
            pendingSideName.clear();
        }
    }
    const bool changed = team != oldTeam || ally != oldAlly || sideIndex != oldSide || ready != oldReady ||
                         spectator != oldSpectator;
    if (logChanges && changed)
        LogLine("local battle status: team=" + std::to_string(team + 1) + " ally=" + std::to_string(ally + 1) +
                    " side=" + SideLabel() + (ready ? " ready" : " wait") + (spectator ? " spectator" : " player"),
                false);
}

void SpringLobbyWindow::AdoptOwnBattleStatus() {
    const std::string me = LocalUserName();
    if (me.empty()) return;
    if (const springlobby::RoomMember* own = state.roomMembers.Find(me)) {
        const springlobby::RoomMember copy = *own;
        AdoptServerBattleStatus(copy, true);
    }
}

void SpringLobbyWindow::ApplyServerSide(const std::string& sideName) {
    const std::string wanted = NormalizeContentName(sideName);
    const std::vector<std::string> names = SideNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (NormalizeContentName(names[i]) != wanted) continue;
        sideIndex = static_cast<int>(i);
        if (pendingSide && (sideIndex == pendingSideIndex || NormalizeContentName(pendingSideName) == wanted)) {
            pendingSide = false;
            pendingSideIndex = -1;
            pendingSideName.clear();
        }
        if (springlobby::RoomMember* own = state.roomMembers.Find(LocalUserName())) own->side = sideIndex;
        LogLine("local side/faction updated to " + names[i], false);
        return;
    }
}
