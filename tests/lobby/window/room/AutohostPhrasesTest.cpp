// How the lobby window reads an autohost's battle-chat lines: by key phrases
// in their normalised text. Each case hands one line to a window that is in
// a given state, in the room of the battle of the autohost "spads", and
// checks what changed and what the Log page got.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "lobby/window/SpringLobbyWindow.h"
#include "tests/lobby/window/commands/LiveLobby.h"

namespace {

using lobbytest::LogSince;
using W = SpringLobbyWindow;

// Fake time in milliseconds. The window's deadlines are in seconds, so 1000000 reads as second
// 1000: a prompt opened now ends at 1120, and a deadline of 1005 or 1008 in a case is still ahead.
// Nothing here moves it, so no deadline passes while a line is read.
std::atomic<std::uint64_t> nowMs{1000000};

// Puts the fake time in place for one scope and hands the source back with nullptr at its end,
// also when a failed assertion leaves the test early. Declare it before the windows, so that it
// outlives them.
struct Clock {
    Clock() { SetLobbyClockSource([] { return nowMs.load(); }); }
    ~Clock() { SetLobbyClockSource(nullptr); }
};

// Builds the message as the window's interpreter takes it. The sender matters as much as the text:
// "spads" is the battle's founder, "mallory" a mere member, and "[abc]BOB" the local user in other
// capitals.
springlobby::ChatMessage Said(const std::string& sender, const std::string& text) {
    springlobby::ChatMessage m;
    m.channel = "battle";
    m.sender = sender;
    m.text = text;
    return m;
}

// Asks the two line readers directly, with no window. Each text goes to both, so a line that one
// reader takes is also shown not to be taken by the other.
TEST(AutohostPhrases, AutobalanceOnAndOff) {
    const struct {
        const char* text;
        // Two flags rather than one, because a line may be neither: "autobalance is now off" has a
        // word inside the phrase and leaves both false, as the empty line does.
        bool on, off;
    } cases[] = {
        {"Autobalance is on.", true, false},
        {"AUTOBALANCE: enabled", true, false},
        {"Cannot change team: autobalance is enabled", true, false},
        {"autoBalancing turned on", true, false},
        {"Autobalance is off.", false, true},
        {"auto-balance disabled", false, true},
        {"autobalance is now off", false, false},  // no phrase of either list
        {"Team balance is off", false, false},
        {"autobalance=0", false, true},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsAutobalanceOnLine(c.text), c.on);
        EXPECT_EQ(IsAutobalanceOffLine(c.text), c.off);
    }
}

// Runs each case on a window of its own: join the room, set the state, hand over one line, then
// compare fields and log. A new case needs only a table entry. Cases that expect no change matter
// as much as the others, since they pin who may speak and in which state a phrase counts.
TEST(AutohostPhrases, LinesChangeTheWindowByPhrase) {
    Clock clock;
    struct Case {
        const char* what;
        // Runs once the window is in the room, just before the line is read.
        std::function<void(W&)> before;
        springlobby::ChatMessage line;
        std::function<void(const W&)> check;
        std::vector<std::string> logs;  // exactly these lines, in order (a launch's own lines aside)
    };
    // 14 bytes of phrase and 200 of filler, 214 in all. The log keeps the first 80, that is the
    // phrase and 66 of the filler.
    const std::string longText = "Starting game " + std::string(200, 'x');
    // 22 bytes of phrase and 200 of filler. This refusal is quoted up to 120 bytes, so 98 of the
    // filler remain; the limit differs from that of a start line.
    const std::string longRefusal = "Unable to find player " + std::string(200, 'y');
    const Case cases[] = {
        {"a start confirmation while waiting for it",
         [](W& w) { w.awaitingAutohostStart = true; }, Said("spads", "Starting game..."),
         [](const W& w) { EXPECT_FALSE(w.awaitingAutohostStart); }, {"SPADS start confirmed: Starting game..."}},
        {"a quoted start line is cut to 80 bytes", [](W& w) { w.awaitingAutohostStart = true; }, Said("spads", longText),
         [](const W&) {}, {"SPADS start confirmed: " + longText.substr(0, 80)}},
        {"a start nobody waits for, without auto-launch", [](W&) {}, Said("spads", "Game started"),
         [](const W& w) { EXPECT_FALSE(w.awaitingAutohostStart); }, {}},
        {"a start nobody waits for, with auto-launch", [](W& w) { w.autoLaunchOnStart = true; },
         Said("spads", "Game is starting"), [](const W&) {},
         {"auto-launch trigger from battle chat: Game is starting"}},
        {"a start while the local user already plays",
         [](W& w) {
             w.awaitingAutohostStart = true;
             // The window's own user is listed as in a game. The start still ends the wait, but
             // the skip must be the first thing logged, with no "start confirmed" before it.
             w.state.UpsertUser({.name = "[ABC]Bob", .info = "", .inGame = true, .away = false, .rank = 0});
         },
         Said("spads", "Launching game"), [](const W& w) { EXPECT_FALSE(w.awaitingAutohostStart); },
         {"launch skipped: local game already marked running"}},
        {"a start refusal while waiting", [](W& w) { w.awaitingAutohostStart = true; },
         Said("spads", "Cannot start: not enough players"), [](const W& w) { EXPECT_FALSE(w.awaitingAutohostStart); },
         {"SPADS did not start the game: Cannot start: not enough players"}},
        {"a start refusal nobody waits for", [](W&) {}, Said("spads", "Not enough players"), [](const W&) {}, {}},
        {"a failed start vote ends the wait and the prompt",
         [](W& w) {
             w.awaitingAutohostStart = true;
             w.votePromptShown = true;
             // Far beyond second 1000, so a zero afterwards comes from the failed vote and not
             // from a prompt that ran out.
             w.votePromptUntil = 2000;
         },
         Said("spads", "Vote for command \"start\" failed."),
         [](const W& w) {
             EXPECT_FALSE(w.awaitingAutohostStart);
             EXPECT_FALSE(w.votePromptShown);
             EXPECT_EQ(w.votePromptUntil, 0);
         },
         {"SPADS did not start the game: Vote for command \"start\" failed."}},
        {"a failed vote for another command keeps the wait for the start",
         [](W& w) {
             // Same wording as the failed start vote but for the quoted command. That command
             // decides whether the wait ends; the prompt closes either way.
             w.awaitingAutohostStart = true;
             w.votePromptShown = true;
         },
         Said("spads", "Vote for command \"bSet\" failed."),
         [](const W& w) {
             EXPECT_TRUE(w.awaitingAutohostStart);
             EXPECT_FALSE(w.votePromptShown);
         },
         {}},
        {"a passed vote closes the prompt and lifts the pause",
         [](W& w) {
             w.votePromptShown = true;
             // Five seconds of the pause are left at second 1000, so only the passed vote can have
             // set it to 0.
             w.votesSuppressedUntil = 1005;
         },
         Said("spads", "Vote for command \"start\" passed."),
         [](const W& w) {
             EXPECT_FALSE(w.votePromptShown);
             EXPECT_EQ(w.votesSuppressedUntil, 0);
         },
         {}},
        {"a vote opens the prompt for 120 seconds", [](W&) {}, Said("spads", "Vote in progress: \"forceStart\""),
         [](const W& w) {
             EXPECT_TRUE(w.votePromptShown);
             // Counted from the fake second 1000, which gives 1120.
             EXPECT_EQ(w.votePromptUntil, 1000 + 120);
         },
         {}},
        {"an open prompt keeps its first deadline",
         [](W& w) {
             w.votePromptShown = true;
             // Differs from the 1120 that a newly opened prompt would get, so a deadline set again
             // by the second vote line would show.
             w.votePromptUntil = 1050;
         },
         Said("spads", "carol called a vote [!vote y, !vote n]"),
         [](const W& w) { EXPECT_EQ(w.votePromptUntil, 1050); }, {}},
        {"no new prompt within 10 seconds of the user's vote", [](W& w) { w.votesSuppressedUntil = 1005; },
         Said("spads", "New vote: !stop"), [](const W& w) { EXPECT_FALSE(w.votePromptShown); }, {}},
        {"the user's own vote never opens it", [](W&) {}, Said("[abc]BOB", "!vote y"),
         [](const W& w) { EXPECT_FALSE(w.votePromptShown); }, {}},
        {"the rejoin authorized for a name with brackets and capitals",
         [](W& w) {
             w.awaitingRejoinAuthorization = true;
             // Eight seconds ahead, so the authorization arrives in time.
             w.authorizationDeadline = 1008;
         },
         Said("spads", "Adding player [ABC]Bob in game"),
         [](const W& w) { EXPECT_FALSE(w.awaitingRejoinAuthorization); },
         {"SPADS reconnect authorized; launching locally"}},
        {"a spectator already in the game",
         [](W& w) {
             // The line of this case spells the player "abc_bob", which has to count as
             // "[ABC]Bob": names are compared in normalised form, not byte by byte.
             w.awaitingRejoinAuthorization = true;
             w.rejoinAsSpectator = true;
         },
         Said("spads", "User abc_bob has already been added in game"),
         [](const W& w) {
             EXPECT_FALSE(w.awaitingRejoinAuthorization);
             // The spectator choice belongs to one rejoin request and is cleared with it, so that
             // it does not carry over to the next.
             EXPECT_FALSE(w.rejoinAsSpectator);
         },
         {"SPADS says you are already added in-game; launching locally with existing authorization"}},
        {"another player's authorization is not ours", [](W& w) { w.awaitingRejoinAuthorization = true; },
         Said("spads", "Adding player carol in game"),
         [](const W& w) { EXPECT_TRUE(w.awaitingRejoinAuthorization); }, {}},
        // Only the founder starts, authorizes or refuses: a member who says
        // the words changes nothing.
        {"a member's start confirmation", [](W& w) { w.awaitingAutohostStart = true; },
         Said("mallory", "Launching game..."), [](const W& w) { EXPECT_TRUE(w.awaitingAutohostStart); }, {}},
        {"a member's start, with auto-launch", [](W& w) { w.autoLaunchOnStart = true; },
         Said("mallory", "Game is starting"), [](const W&) {}, {}},
        {"a member's start refusal", [](W& w) { w.awaitingAutohostStart = true; },
         Said("mallory", "Cannot start: not enough players"),
         [](const W& w) { EXPECT_TRUE(w.awaitingAutohostStart); }, {}},
        {"a member's rejoin authorization", [](W& w) { w.awaitingRejoinAuthorization = true; },
         Said("mallory", "Adding player [ABC]Bob in game"),
         [](const W& w) {
             EXPECT_TRUE(w.awaitingRejoinAuthorization);
             // Checked besides the wait, so that a member's words cannot leave a launch queued
             // either.
             EXPECT_FALSE(w.authorizedLaunchPending);
         },
         {}},
        {"a member's rejoin refusal", [](W& w) { w.awaitingRejoinAuthorization = true; },
         Said("mallory", "Unable to find player [ABC]Bob"),
         [](const W& w) { EXPECT_TRUE(w.awaitingRejoinAuthorization); }, {}},
        {"a start confirmation outside a room",
         [](W& w) {
             w.HandleServerCommand("LEFTBATTLE 7 [ABC]Bob");
             // Set after the leave, because a change of room drops a wait for the start. With no
             // room there is no founder, so even "spads" confirms nothing.
             w.awaitingAutohostStart = true;
         },
         Said("spads", "Starting game..."), [](const W& w) { EXPECT_TRUE(w.awaitingAutohostStart); }, {}},
        {"a refusal during the wait, cut to 120 bytes",
         [](W& w) {
             w.awaitingRejoinAuthorization = true;
             w.rejoinAsSpectator = true;
         },
         Said("spads", longRefusal),
         [](const W& w) {
             EXPECT_FALSE(w.awaitingRejoinAuthorization);
             EXPECT_FALSE(w.rejoinAsSpectator);
             // A refusal must end the wait without queuing a launch.
             EXPECT_FALSE(w.authorizedLaunchPending);
         },
         {"SPADS reconnect rejected: " + longRefusal.substr(0, 120)}},
        {"the same refusal outside a wait", [](W&) {}, Said("spads", "Unable to find player x"), [](const W&) {}, {}},
        {"a team refusal restores the team and ally asked from",
         [](W& w) {
             w.teamAllyChangePending = true;
             // The old pair (2, 1) shares no number with the current pair (7, 5), so a restore
             // that is left out, or that swaps team and ally, fails the checks.
             w.previousTeam = 2;
             w.previousAlly = 1;
             w.team = 7;
             w.ally = 5;
         },
         Said("spads", "Cannot change team: autobalance is enabled"),
         [](const W& w) {
             EXPECT_EQ(w.team, 2);
             EXPECT_EQ(w.ally, 1);
             EXPECT_FALSE(w.teamAllyChangePending);
             // One line does two jobs: it refuses the change and, by its "autobalance is enabled",
             // also tells the window that autobalance is on.
             EXPECT_TRUE(w.autobalanceOn);
         },
         {"team/ally edit rejected by host; local value restored"}},
        {"a refusal without a request is logged all the same", [](W& w) { w.team = 7; },
         Said("spads", "Player ID change not allowed"), [](const W& w) { EXPECT_EQ(w.team, 7); },
         {"team/ally edit rejected by host; local value restored"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new window for each case, so no flag, prompt or log line carries over. It has no
        // connection; the server's lines are handed to it directly.
        W w;
        // Set before the join. The brackets and capitals are deliberate, as the authorization
        // cases match this name against other spellings.
        w.state.userName = "[ABC]Bob";
        w.sideNamesValid = true;
        // Names "spads" as the founder of battle 7, which is what gives its lines their authority.
        // It has to come before the join, so that the battle is known by then.
        w.HandleServerCommand("BATTLEOPENED 7 0 0 spads 127.0.0.1 8452 8 0 0 1 recoil\t2025.01\tMap\tT\tGame");
        w.HandleServerCommand("JOINBATTLE 7");
        // After the join, because entering a room clears the wait for a start and the vote prompt,
        // which would undo what the case sets.
        c.before(w);
        // Taken after the setup, so that lines logged by the join or by the case's own
        // preparation, such as its LEFTBATTLE, are not counted.
        const std::size_t from = w.state.console.size();
        w.InterpretSpadsMessage(c.line);
        c.check(w);
        std::string expected;
        // The newline closes each expected line, so a quoted text that was not cut at 80 or 120
        // bytes fails the comparison instead of passing as a longer line with the same beginning.
        for (const std::string& line : c.logs) expected += line + "\n";
        const std::string log = LogSince(w, from);
        // A launch may add lines of its own after the ones read here.
        EXPECT_EQ(log.substr(0, expected.size()), expected) << log;
        // An empty expectation is a prefix of any log, so the comparison above would pass whatever
        // was written. Silence needs this check of its own.
        if (c.logs.empty()) {
            EXPECT_EQ(log, "");
        }
    }
}

}  // namespace
