// Talking to the battle's autohost: start, rejoin and votes. The autohost
// answers in free battle chat, so its lines are read by key phrases in their
// normalised text (letters and digits, lower case).
#include <initializer_list>
#include <string_view>

#include "app/util/Text.h"
#include "lobby/core/Protocol.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

// Matches plain substrings in text that has already been normalised, so the phrases must be lower
// case with no spaces or punctuation; "Vote y" can only be found as "votey".
bool HasAny(const std::string& text, std::initializer_list<std::string_view> phrases) {
    for (const std::string_view phrase : phrases)
        if (text.find(phrase) != std::string::npos) return true;
    return false;
}

bool Has(const std::string& text, const std::string& phrase) { return text.find(phrase) != std::string::npos; }

bool IsVoteText(const std::string& normalized) { return HasAny(normalized, {"vote", "poll"}); }

// The end of a vote: the usual closing words, and the autohost's own
// "Vote for command ... passed." / "... failed.".
bool IsVoteEndText(const std::string& normalized) {
    // The bare "passed" and "failed" are needed because the command stands between the words: a
    // vote for "stop" ends as "voteforcommandstoppassed", which doesn't contain "votepassed". They
    // are this broad only because ObserveVoteLine has checked IsVoteText first.
    return HasAny(normalized, {"votefinished", "voteended", "votecancel", "voteexpired", "votepassed", "votefailed",
                               "votedenied", "pollfinished", "pollended", "passed", "failed"});
}

// ObserveStartLine asks this before IsStartSuccessText, so a line that matches both counts as a
// failure. "voteforcommandstartfailed" has none of the listed phrases and is caught by the last
// test, which wants the vote, "failed" and "start" together.
bool IsStartFailureText(const std::string& normalized) {
    if (HasAny(normalized, {"notenoughplayer", "notenoughuser", "minimumplayer", "cannotstart", "cantstart",
                            "unabletostart", "startcancel", "startaborted", "startdenied", "refusingtostart"}))
        return true;
    // A failed vote for the start command.
    return IsVoteText(normalized) && Has(normalized, "failed") && Has(normalized, "start");
}

bool IsStartSuccessText(const std::string& normalized) {
    return HasAny(normalized, {"gamestarts", "gamestarted", "gameisstarting", "startinggame", "launchinggame",
                               "launchedgame", "autolaunch"});
}

// Needs both a refusal and a subject: "denied" alone may be about something else, while
// "cannotchangeteam" matches on "cannotchange" and "team".
bool IsTeamChangeRejection(const std::string& normalized) {
    return HasAny(normalized, {"unabletoset", "unabletochange", "cannotset", "cantset", "cannotchange", "cantchange",
                               "denied", "notallowed"}) &&
           HasAny(normalized, {"team", "ally", "playerid", "autobalance", "autobalancing"});
}

std::string Head(const std::string& text, std::size_t bytes) { return text.substr(0, bytes); }

// The autohost's in-game id of a team: 0-based, as its "!joinAs #<id>" reads it.
std::string JoinAsTarget(bool asSpectator, int team) {
    return asSpectator ? "spec" : "#" + std::to_string(team);
}

}  // namespace

// Must be tested before IsAutobalanceOffLine, as InterpretSpadsMessage does:
// "disabledteamselection" means autobalance is on, yet it also contains the "disabled" that the
// off test looks for. A refusal that mentions autobalance ("cannot", "denied") counts as on too.
bool IsAutobalanceOnLine(const std::string& text) {
    const std::string n = NormalizeContentName(text);
    if (!HasAny(n, {"autobalance", "autobalancing"})) return false;
    return HasAny(n, {"enabled", "cannot", "cant", "denied", "disabledteamselection", "ison", "turnedon", "settoon",
                      "autobalanceon", "autobalancingon", "autobalance1"});
}

bool IsAutobalanceOffLine(const std::string& text) {
    const std::string n = NormalizeContentName(text);
    if (!HasAny(n, {"autobalance", "autobalancing"})) return false;
    return HasAny(n, {"disabled", "isoff", "turnedoff", "settooff", "autobalanceoff", "autobalancingoff",
                      "autobalance0"});
}

// In a room whose battle isn't running, this only asks the autohost to start; the launch comes
// later from ObserveStartLine, once the founder's line confirms it. A running battle goes through
// RequestGameReconnect instead, so LaunchBattle is called directly here only when there is no room
// and no running battle.
void SpringLobbyWindow::StartOrLaunch() {
    if (!CheckActionAllowed("start/launch")) return;
    const bool running = IsBattleRunning();
    if (roomBattleId >= 0 && !running) {
        client.Send(springlobby::BuildSayBattleCommand("!start"));
        awaitingAutohostStart = true;
        LogLine("requested SPADS !start; waiting for start confirmation before launching", false);
        return;
    }
    if (IsLocalUserInGame()) {
        LogLine("launch skipped: local game already marked running", false);
        return;
    }
    if (running) {
        LogLine("battle already running; requesting SPADS authorization before local launch", false);
        RequestGameReconnect(spectator);
        return;
    }
    LaunchBattle();
}

// Sends the request and arms the wait; InterpretSpadsMessage does the launch when the founder's
// answer arrives. The choice of spectator or player is also saved in the settings, so it outlasts
// this rejoin.
void SpringLobbyWindow::RequestGameReconnect(bool asSpectator) {
    if (!CheckActionAllowed("game reconnect")) return;
    if (roomBattleId < 0) {
        LogLine("reconnect blocked: not in a battle room", false);
        return;
    }
    if (!IsBattleRunning()) {
        LogLine("reconnect blocked: battle is not running; use Start/Launch", false);
        return;
    }
    rejoinAsSpectator = asSpectator;
    spectator = asSpectator;
    settings.last_spectator = asSpectator;
    SaveSettings();
    ShowLocalStatusInRoom();
    SendLocalBattleStatus();
    client.Send(springlobby::BuildSayBattleCommand("!joinAs " + JoinAsTarget(asSpectator, team)));
    awaitingRejoinAuthorization = true;
    // A point in time on LobbyClock, not a duration: asked at 100.0, the deadline is 108.0.
    authorizationDeadline = LobbyClock() + 8.0;
    // The log shows the team as the user counts it, from 1.
    LogLine("requested SPADS reconnect as " + (asSpectator ? std::string("spec") : "#" + std::to_string(team + 1)) +
                "; waiting for authorization response",
            false);
}

void SpringLobbyWindow::SendVote(bool yes) {
    if (!CheckActionAllowed("vote")) return;
    if (roomBattleId < 0) return;
    votePromptShown = false;
    votePromptUntil = 0;
    // Further prompts for the vote just answered would open the prompt again, so they are ignored
    // for 10.0 on LobbyClock. A closing line resets this to 0 in ObserveVoteLine, so the next vote
    // shows without waiting.
    votesSuppressedUntil = LobbyClock() + 10.0;
    client.Send(springlobby::BuildSayBattleCommand(yes ? "!vote y" : "!vote n"));
    LogLine(std::string("sent vote: ") + (yes ? "yes" : "no"), false);
}

void SpringLobbyWindow::ObserveVoteLine(const springlobby::ChatMessage& message, bool fromLocalUser) {
    // The user's own "!vote y" normalises to "votey", which would otherwise open the prompt as if
    // a vote were being offered.
    if (fromLocalUser) return;
    const std::string n = NormalizeContentName(message.text);
    if (!IsVoteText(n)) return;
    // Tested before the opening phrases, so a line that has both closes the prompt.
    if (IsVoteEndText(n)) {
        votePromptShown = false;
        votePromptUntil = 0;
        votesSuppressedUntil = 0;
        return;
    }
    if (!HasAny(n, {"votey", "voten", "voteyes", "voteno", "youcanvote", "castyourvote", "voteinprogress", "newvote",
                    "pollstarted"}))
        return;
    const double now = LobbyClock();
    // A repeated announcement doesn't extend a prompt already shown: votePromptUntil stays at the
    // value set by the first one.
    if (votesSuppressedUntil > now || votePromptShown) return;
    votePromptShown = true;
    votePromptUntil = now + 120.0;
}

void SpringLobbyWindow::ObserveStartLine(const springlobby::ChatMessage& message) {
    const std::string n = NormalizeContentName(message.text);
    if (IsStartFailureText(n)) {
        if (awaitingAutohostStart) LogLine("SPADS did not start the game: " + Head(message.text, 100), false);
        awaitingAutohostStart = false;
        return;
    }
    if (!IsStartSuccessText(n)) return;
    std::string prefix;
    // A start asked for by this user launches whatever autoLaunchOnStart says. The wait is cleared
    // before the in-game check below, so one confirmation uses it up even when the launch is
    // skipped.
    if (awaitingAutohostStart) {
        awaitingAutohostStart = false;
        prefix = "SPADS start confirmed: ";
    } else if (autoLaunchOnStart) {
        prefix = "auto-launch trigger from battle chat: ";
    } else {
        return;
    }
    if (IsLocalUserInGame()) {
        LogLine("launch skipped: local game already marked running", false);
        return;
    }
    LogLine(prefix + Head(message.text, 80), false);
    LaunchBattle();
}

void SpringLobbyWindow::InterpretSpadsMessage(const springlobby::ChatMessage& message) {
    const std::string& text = message.text;
    const std::string n = NormalizeContentName(text);

    if (IsAutobalanceOnLine(text))
        autobalanceOn = true;
    else if (IsAutobalanceOffLine(text))
        autobalanceOn = false;

    if (IsTeamChangeRejection(n)) {
        // previousTeam and previousAlly are put back only while an edit is pending; the member's
        // row in the room is changed along with them so that both show the same values.
        if (teamAllyChangePending) {
            team = previousTeam;
            ally = previousAlly;
            const std::string me = LocalUserName();
            for (springlobby::RoomMember& member : state.roomMembers) {
                if (member.name != me && member.name != settings.username) continue;
                member.team = team;
                member.ally = ally;
                break;
            }
        }
        teamAllyChangePending = false;
        LogLine("team/ally edit rejected by host; local value restored", false);
    }

    const std::string u = NormalizeContentName(LocalUserName());
    // Only the battle's founder (its autohost) authorizes a rejoin or
    // confirms a start: the words of anybody else in the room launch nothing.
    const springlobby::BattleInfo* room = RoomBattle();
    // The sender must equal the founder exactly, without normalising; with no room or an empty
    // founder name, nobody counts as the founder.
    const bool fromFounder = room && !room->founder.empty() && message.sender == room->founder;
    if (awaitingRejoinAuthorization && fromFounder) {
        // The user's name is normalised like the line: "Bob_1" becomes "bob1", found in
        // "addingplayerbob1". The check for an empty name matters, since "addingplayer" alone
        // would match an answer about any player.
        const bool alreadyAdded = !u.empty() && (Has(n, "player" + u + "hasalreadybeenaddedingame") ||
                                                 Has(n, "user" + u + "hasalreadybeenaddedingame"));
        // A spectator already in the game launches without sending the status again. The same
        // answer to a request to play falls to the next branch, which sends a status only for
        // spectators.
        if (rejoinAsSpectator && alreadyAdded) {
            awaitingRejoinAuthorization = false;
            rejoinAsSpectator = false;
            authorizedLaunchPending = true;
            LogLine("SPADS says you are already added in-game; launching locally with existing authorization", false);
            LaunchBattle();
        } else if (!u.empty() && (alreadyAdded || Has(n, "addingplayer" + u) || Has(n, "addinguser" + u))) {
            awaitingRejoinAuthorization = false;
            if (rejoinAsSpectator) SendBattleStatus(ready, true, team, ally);
            rejoinAsSpectator = false;
            authorizedLaunchPending = true;
            LogLine("SPADS reconnect authorized; launching locally", false);
            LaunchBattle();
        } else if (HasAny(n, {"unabletoaddin", "unabletofindplayer", "ambiguouscommand", "didntsendscriptpassword",
                              "invalidingameid"})) {
            // Only a recognised refusal ends the wait here; other lines from the founder leave it
            // armed for a later answer.
            ClearRejoinAuthorization();
            LogLine("SPADS reconnect rejected: " + Head(text, 120), false);
        }
    }

    if (text.find("!balance") != std::string::npos || text.find("Balancing") != std::string::npos)
        AdoptOwnBattleStatus();

    const bool fromLocalUser = !u.empty() && NormalizeContentName(message.sender) == u;
    ObserveVoteLine(message, fromLocalUser);
    ObserveSpadsOptionCommand(text);
    // Drops the first two characters of a line that begins with '*', so "* !split" is passed on as
    // "!split"; the size check keeps the remainder from being empty.
    PreviewSplitCommand(text.size() > 2 && text[0] == '*' ? text.substr(2) : text);
    if (fromFounder) ObserveStartLine(message);
}
