// The local player's battle status: ready, spectator, team, ally and side.
#include <algorithm>

#include "app/util/Text.h"
#include "lobby/core/Protocol.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

// Numbers run from 0 in the code and from 1 in the log: team 0 is shown as 1, team 15 as 16.
std::string StatusNumber(int number) { return std::to_string(number + 1); }

// Another player of the room (not a spectator, not the local user) on this team.
bool TeamTakenByOther(const SpringLobbyWindow& w, int wanted) {
    const std::string me = w.LocalUserName();
    for (const springlobby::RoomMember& member : w.state.roomMembers) {
        if (member.spectator) continue;
        // The local user's own entry may be listed under the lobby name or the one in the
        // settings. Either is skipped, so the player never blocks its own request.
        if (!me.empty() && (member.name == me || member.name == w.settings.username)) continue;
        if (member.team == wanted) return true;
    }
    return false;
}

// The side names' count for side selection: at least 1.
int SideCount(const std::vector<std::string>& names) {
    // The 1 for an empty list keeps the modulo in SetLocalSide and CycleLocalSide from dividing by
    // zero.
    return names.empty() ? 1 : static_cast<int>(names.size());
}

}  // namespace

// Ready and spectator changes take effect locally at once, unlike team and ally requests, which
// wait for the server. The fields are set first, because saving, the room list and the message
// sent at the end all read them.
void SpringLobbyWindow::SetLocalBattleStatus(bool wantReady, bool wantSpectator) {
    if (!CheckActionAllowed("battle status update")) return;
    if (spectator && !wantSpectator) {
        ready = wantReady;
        spectator = false;
        // Back to playing on the team and ally chosen before, unless
        // another player has taken them meanwhile.
        AssignFreePlayerSlot(false);
    } else {
        ready = wantReady;
        spectator = wantSpectator;
    }
    settings.last_ready = ready;
    // A spectator only because the battle was full keeps the player's own
    // choice for the battles after it, until it chooses here.
    const bool fullJoinSpectator = fullJoinBattleId >= 0 && fullJoinBattleId == roomBattleId && spectator;
    // Example: the player became a spectator because battle 12 was full. Toggling ready there
    // keeps the spectator flag, so last_spectator stays untouched. Choosing to play clears the
    // flag, so the choice is stored and the battle id dropped.
    if (!fullJoinSpectator) {
        settings.last_spectator = spectator;
        fullJoinBattleId = -1;
    }
    SaveSettings();
    ShowLocalStatusInRoom();
    LogLine(std::string("local battle status requested: ") + (spectator ? "spectator" : "player") +
                (ready ? " ready" : " wait") + " team=" + StatusNumber(team) + " ally=" + StatusNumber(ally),
            false);
    SendLocalBattleStatus();
}

void SpringLobbyWindow::ToggleReady() { SetLocalBattleStatus(!ready, spectator); }

void SpringLobbyWindow::ToggleSpectator() { SetLocalBattleStatus(ready, !spectator); }

// When the live flag already matches, nothing is sent. The saved choice can still differ, as after
// joining a full battle, so it is then stored alone.
void SpringLobbyWindow::SetSpectator(bool wantSpectator) {
    if (wantSpectator != spectator) {
        SetLocalBattleStatus(ready, wantSpectator);
    } else if (wantSpectator != settings.last_spectator) {
        settings.last_spectator = wantSpectator;
        SaveSettings();
    }
}

namespace {

// A team or ally request: sent with the wanted number, the window's own
// number waits for the server's answer.
void RequestNumber(SpringLobbyWindow& w, int requested, bool isTeam) {
    const char* what = isTeam ? "team" : "ally";
    if (!w.CheckActionAllowed(std::string(what) + " edit")) return;
    // One flag covers both kinds of request: a pending team change also holds back an ally change.
    // Force clears it when the server sets a number.
    if (w.teamAllyChangePending) {
        w.LogLine(std::string(what) + " edit ignored: waiting for host confirmation", false);
        return;
    }
    // Out-of-range requests are moved to the nearest end: 20 becomes 15 and -3 becomes 0.
    const int wanted = std::clamp(requested, 0, 15);
    // Leaves before the pending flag is set; otherwise a request that changes nothing would block
    // further edits.
    if (wanted == (isTeam ? w.team : w.ally)) return;
    // Only a team must be free. Ally numbers are not checked, since several players may share one.
    if (isTeam && TeamTakenByOther(w, wanted)) {
        w.LogLine("team " + StatusNumber(wanted) + " is already occupied; choose a free team id", false);
        return;
    }
    w.teamAllyChangePending = true;
    w.previousTeam = w.team;
    w.previousAlly = w.ally;
    w.LogLine(std::string("requested ") + what + " " + StatusNumber(wanted) + "; waiting for host confirmation",
              false);
    // Only the wanted number differs from the current status. With team 2 and ally 0, a request
    // for team 5 sends 5 and 0 while the window's team stays 2.
    w.SendBattleStatus(w.ready, w.spectator, isTeam ? wanted : w.team, isTeam ? w.ally : wanted);
}

}  // namespace

void SpringLobbyWindow::RequestTeam(int wanted) { RequestNumber(*this, wanted, true); }

void SpringLobbyWindow::RequestAlly(int wanted) { RequestNumber(*this, wanted, false); }

// Wraps from 15 to 0. Occupied teams are not skipped: RequestNumber refuses them and the team
// stays as it is.
void SpringLobbyWindow::NextTeam() { RequestTeam((team + 1) % 16); }

void SpringLobbyWindow::NextAlly() { RequestAlly((ally + 1) % 16); }

void SpringLobbyWindow::SetLocalSide(int index) {
    if (!CheckActionAllowed("faction edit")) return;
    const std::vector<std::string> names = SideNames();
    const int count = SideCount(names);
    // The remainder of a negative number is negative in C++, hence the second step. With 3 sides,
    // -1 gives -1, then 2, then 2; an index of 4 gives 1.
    sideIndex = ((index % count) + count) % count;
    const std::string label =
        names.empty() ? "Side " + std::to_string(sideIndex) : names[static_cast<std::size_t>(sideIndex)];
    // Marks the choice as unconfirmed. Until the server reports this side, AdoptServerBattleStatus
    // ignores other sides, so a late status cannot undo the choice.
    pendingSide = true;
    pendingSideIndex = sideIndex;
    pendingSideName = label;
    LogLine("local side/faction set to " + label, false);
    const std::string me = LocalUserName();
    if (springlobby::RoomMember* own = state.roomMembers.Find(me)) own->side = sideIndex;
    // A player's side goes in its battle status; the server lets only the
    // battle's host set script tags.
    const springlobby::BattleInfo* room = roomBattleId >= 0 ? state.battles.Find(roomBattleId) : nullptr;
    if (!me.empty() && room && room->founder == me)
        client.Send(springlobby::BuildSetScriptTagsCommand("game/players/" + me + "/side", label));
    SendLocalBattleStatus();
}

void SpringLobbyWindow::CycleLocalSide(bool forward) {
    const int count = SideCount(SideNames());
    // Steps on from the player's unconfirmed pick, even if ApplyServerSide has set sideIndex to
    // something else meanwhile.
    const int base = pendingSide && pendingSideIndex >= 0 ? pendingSideIndex : sideIndex;
    // Adding count before subtracting keeps the value from going negative: with 3 sides, stepping
    // back from 0 gives 2.
    SetLocalSide(forward ? (base + 1) % count : (count + base - 1) % count);
}

void SpringLobbyWindow::ShowLocalStatusInRoom() {
    if (springlobby::RoomMember* own = state.roomMembers.Find(LocalUserName())) {
        own->ready = ready;
        own->spectator = spectator;
        own->team = team;
        own->ally = ally;
    }
}

void SpringLobbyWindow::SendLocalBattleStatus() { SendBattleStatus(ready, spectator, team, ally); }

namespace {

// A number the server forced on the local player: the window's and the own
// room member's, limited to 0..15.
void Force(SpringLobbyWindow& w, int& number, std::int32_t springlobby::RoomMember::*field, int forced,
           const char* what) {
    // A forced number ends the wait for either kind of request, so editing opens again.
    w.teamAllyChangePending = false;
    // The reference is the window's own team or ally, so the status sent below already carries the
    // forced value. The field passed in must be the matching one of the room member.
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

// Team and ally are judged separately: if team 2 is taken but ally 1 is free, only the team
// changes. With force both are replaced. Nothing is saved or sent here; that is left to the
// caller.
void SpringLobbyWindow::AssignFreePlayerSlot(bool force) {
    const std::string me = LocalUserName();
    const auto isSelf = [&](const std::string& name) { return name == me || name == settings.username; };
    // A number outside 0..15 counts as taken, so it is always replaced.
    bool teamTaken = team < 0 || team > 15;
    bool allyTaken = ally < 0 || ally > 15;
    for (const springlobby::RoomMember& member : state.roomMembers) {
        // Spectators hold no slot. The player's own entry must be passed over too, or its current
        // numbers would look taken by itself.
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
    // While a join restores the saved status, only the server's answer to
    // the status sent (the saved flags, the chosen team, ally and side) is
    // taken: the status a room gives a newcomer would undo the choices.
    const bool savedReady = SavedReadyFor(roomBattleId);
    const bool savedSpectator = SavedSpectatorFor(roomBattleId);
    // A negative side counts as a match, so a status without a usable side can still be the
    // answer.
    const bool answer = member.ready == savedReady && member.spectator == savedSpectator &&
                        member.team == team && member.ally == ally && (member.side < 0 || member.side == sideIndex);
    // Team, ally and side are left alone here and the restore stays active. With team 3 chosen, a
    // status saying team 0 is passed over, and the next one is compared again.
    if (restoreSavedStatus && !answer) {
        ready = savedReady;
        spectator = savedSpectator;
    } else {
        restoreSavedStatus = false;
        ready = member.ready;
        spectator = member.spectator;
        team = member.team;
        ally = member.ally;
        if (member.side >= 0) {
            // With side 2 pending, a status saying side 0 changes nothing; one saying side 2
            // confirms the choice and ends the wait.
            if (!pendingSide) {
                sideIndex = member.side;
            } else if (member.side == pendingSideIndex) {
                sideIndex = member.side;
                pendingSide = false;
                pendingSideIndex = -1;
                pendingSideName.clear();
            }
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
        // The copy keeps the values independent of the list entry during the call.
        const springlobby::RoomMember copy = *own;
        AdoptServerBattleStatus(copy, true);
    }
}

// The first side whose normalized name matches is taken, even if another choice is pending, which
// then stays pending. An unknown name changes nothing.
void SpringLobbyWindow::ApplyServerSide(const std::string& sideName) {
    const std::string wanted = NormalizeContentName(sideName);
    const std::vector<std::string> names = SideNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (NormalizeContentName(names[i]) != wanted) continue;
        sideIndex = static_cast<int>(i);
        // The name is compared as well as the index, so the choice is still confirmed if the side
        // now stands at another position in the list.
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
