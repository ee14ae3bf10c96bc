// Start boxes from "ADDSTARTRECT" lines and from split commands in battle
// chat, options from "SETSCRIPTTAGS" lines and from option commands: tables
// of lines and the boxes and script tags they leave.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "lobby/window/SpringLobbyWindow.h"

namespace {

using springlobby::StartRect;
using Boxes = std::vector<StartRect>;
using Tags = std::map<std::string, std::string>;

// Writes the boxes as text in list order, each as ally, left, top, right, bottom, so {0, 0, 0, 50,
// 200} becomes "(0,0,0,50,200)" and no boxes give an empty string. Comparing these strings makes
// the order of the boxes count, and a mismatch prints both lists legibly.
std::string Show(const Boxes& boxes) {
    std::string text;
    for (const StartRect& b : boxes)
        text += "(" + std::to_string(b.ally) + "," + std::to_string(b.left) + "," + std::to_string(b.top) + "," +
                std::to_string(b.right) + "," + std::to_string(b.bottom) + ")";
    return text;
}

// A logged-in window in the room of battle 7, whose founder is the autohost.
void EnterRoom(SpringLobbyWindow& w) {
    // The user's own name, the one ACCEPTED confirms. Leaving the room later depends on it too:
    // LEFTBATTLE has to name alice.
    w.settings.username = "alice";
    for (const char* line : {"ACCEPTED alice", "ADDUSER host ?? 1 x", "ADDUSER bob ?? 2 y",
                             "BATTLEOPENED 7 0 0 host 1.2.3.4 8452 8 0 0 1 recoil\t2025.01.6\tMap\tTitle\tGame",
                             "JOINBATTLE 7 0", "JOINEDBATTLE 7 bob"})
        w.HandleServerCommand(line);
    // A fatal assertion in a helper returns only from the helper. The test that called it still
    // runs on, with the failure recorded, but outside a room.
    ASSERT_EQ(w.roomBattleId, 7);
}

// Taken before and after a step, the count shows whether the step logged anything, without
// depending on what entering the room logged.
std::size_t LogSize(const SpringLobbyWindow& w) { return w.state.console.size(); }

// A step is a line the server sends, or a battle-chat line read by both
// readers (what the window does with every battle-chat line, the user's own
// included, whoever wrote it).
struct Step {
    // Selects the path in Play: kServer goes to the window's command handler, kChat to the option
    // reader and then the split reader.
    enum Kind { kServer, kChat } kind;
    std::string line;
};
Step Server(std::string line) { return {Step::kServer, std::move(line)}; }
Step Chat(std::string line) { return {Step::kChat, std::move(line)}; }

void Play(SpringLobbyWindow& w, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        if (step.kind == Step::kServer) {
            w.HandleServerCommand(step.line);
        } else {
            // The option reader gets the line whole, with any "* " in front, since "* host sets
            // maxunits to 400" has to be understood as it stands.
            w.ObserveSpadsOptionCommand(step.line);
            // Only the split reader needs the action mark cut off: "* !split h 30" reaches it as
            // "!split h 30". The length is tested first, so an empty line or a bare "* " is passed
            // on unchanged.
            const bool action = step.line.size() > 2 && step.line[0] == '*';
            w.PreviewSplitCommand(action ? step.line.substr(2) : step.line);
        }
    }
}

TEST(StartBoxes, FromStartRectLinesAndSplitCommands) {
    // Split sizes are percentages of a 200 by 200 grid, so 30 gives a strip of 30 * 200 / 100 =
    // 60: ally 0 from 0 to 60, ally 1 from 200 - 60 = 140 to 200.
    const Boxes h30 = {{0, 0, 0, 200, 60}, {1, 0, 140, 200, 200}};
    // The expected sizes lie between 1 and 50 percent, 20 when none is given: 70 becomes 50 and an
    // edge of 100, 0 becomes 1 and an edge of 2. The log lines quote the size after limiting, but
    // the direction word as typed, in lower case. Corner splits number the allies top left, bottom
    // right, top right, bottom left.
    const struct {
        const char* name;
        std::vector<Step> steps;
        Boxes boxes;
        std::string log;  // the last log line, when the steps log one
    } cases[] = {
        {"server boxes", {Server("ADDSTARTRECT 0 0 0 50 200"), Server("ADDSTARTRECT 1 150 0 200 200")},
         {{0, 0, 0, 50, 200}, {1, 150, 0, 200, 200}}, ""},
        {"a server box replaces its ally's",
         {Server("ADDSTARTRECT 0 0 0 50 200"), Server("ADDSTARTRECT 0 10 20 30 40")}, {{0, 10, 20, 30, 40}}, ""},
        {"server box edges kept on the grid", {Server("ADDSTARTRECT 2 -5 0 250 200")}, {{2, 0, 0, 200, 200}}, ""},
        {"removed box", {Server("ADDSTARTRECT 0 0 0 50 200"), Server("REMOVESTARTRECT 0")}, {}, ""},
        {"autohost's split", {Chat("!split h 30")}, h30, "start boxes preview updated from split command: h 30"},
        {"split without a bang", {Chat("split h 30")}, h30, "start boxes preview updated from split command: h 30"},
        {"upper case", {Chat("!SPLIT H 30")}, h30, "start boxes preview updated from split command: h 30"},
        {"action line of a player", {Chat("* !split h 30")}, h30,
         "start boxes preview updated from split command: h 30"},
        {"vertical, default size", {Chat("!split v")}, {{0, 0, 0, 40, 200}, {1, 160, 0, 200, 200}},
         "start boxes preview updated from split command: v 20"},
        {"vertical spelled out", {Chat("!split vertical 10 trailing words")}, {{0, 0, 0, 20, 200}, {1, 180, 0, 200, 200}},
         "start boxes preview updated from split command: vertical 10"},
        {"corners limited to 50", {Chat("!split corners 70")},
         {{0, 0, 0, 100, 100}, {1, 100, 100, 200, 200}, {2, 100, 0, 200, 100}, {3, 0, 100, 100, 200}},
         "start boxes preview updated from split command: corners 50"},
        {"corner size 0 gives 1", {Chat("!split c 0")},
         {{0, 0, 0, 2, 2}, {1, 198, 198, 200, 200}, {2, 198, 0, 200, 2}, {3, 0, 198, 2, 200}},
         "start boxes preview updated from split command: c 1"},
        {"negative size gives 1", {Chat("!split horizontal -40")}, {{0, 0, 0, 200, 2}, {1, 0, 198, 200, 200}},
         "start boxes preview updated from split command: horizontal 1"},
        {"a word for a size counts 0", {Chat("!split h big")}, {{0, 0, 0, 200, 2}, {1, 0, 198, 200, 200}},
         "start boxes preview updated from split command: h 1"},
        {"a huge size is limited", {Chat("!split h 99999999999999999999")}, {{0, 0, 0, 200, 100}, {1, 0, 100, 200, 200}},
         "start boxes preview updated from split command: h 50"},
        {"the size's leading digits", {Chat("!split h 25%")}, {{0, 0, 0, 200, 50}, {1, 0, 150, 200, 200}},
         "start boxes preview updated from split command: h 25"},
        {"a split replaces server boxes", {Server("ADDSTARTRECT 3 0 0 10 10"), Chat("!split h 30")}, h30,
         "start boxes preview updated from split command: h 30"},
        {"the autohost's boxes replace the preview",
         {Chat("!split h 30"), Server("ADDSTARTRECT 0 0 0 200 50"), Server("ADDSTARTRECT 1 0 150 200 200")},
         {{0, 0, 0, 200, 50}, {1, 0, 150, 200, 200}}, "start boxes preview updated from split command: h 30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window for each case, so that no box or log line of an earlier case can satisfy
        // a later one.
        SpringLobbyWindow w;
        EnterRoom(w);
        Play(w, c.steps);
        EXPECT_EQ(Show(w.startRects), Show(c.boxes));
        // An empty log text means that the log is not checked, not that nothing was logged.
        if (!c.log.empty()) {
            // Has to be fatal, because back() on an empty console is undefined.
            ASSERT_FALSE(w.state.console.empty());
            // Only the last line is compared, so in the case where server boxes follow a split,
            // those boxes must not log anything of their own.
            EXPECT_EQ(w.state.console.back().text, c.log);
        }
    }

    // Lines that are no split command change nothing and log nothing.
    for (const char* line : {"!split", "!split x 30", "!split diagonal", "!splits h 30", "split", "", "   ",
                             "hello split h 30", "!!split h 30", "* !split", "!split\th\t30x"}) {
        SCOPED_TRACE(line);
        SpringLobbyWindow w;
        EnterRoom(w);
        // A box that no split produces, so that a preview wrongly cleared shows up as well as one
        // wrongly set.
        w.HandleServerCommand("ADDSTARTRECT 0 1 2 3 4");
        // Counted after the server box, so that only the chat line can raise it.
        const std::size_t logged = LogSize(w);
        Play(w, {Chat(line)});
        // The one line in the list that is a valid split: tabs separate its words, and "30x"
        // counts as 30 by its leading digits. It is compared as a string because line is a
        // pointer.
        if (std::string(line) == "!split\th\t30x") {  // white space of any kind separates the words
            EXPECT_EQ(Show(w.startRects), Show(h30));
            continue;
        }
        EXPECT_EQ(Show(w.startRects), "(0,1,2,3,4)");
        EXPECT_EQ(LogSize(w), logged);
    }
}

// A run starts at a digit or a minus sign and goes on through digits. A minus sign inside a run
// ends it and is itself dropped, so "5-3" gives "5" and "3", while "5 -3" keeps "-3". By the same
// rule "--7" gives "-" and "7". A run can therefore be a lone "-", and code that wants a number
// must not take the first run unchecked.
TEST(StartBoxes, SplitDigitRuns) {
    const struct {
        const char* text;
        std::vector<std::string> runs;
    } cases[] = {
        {"1000 2000", {"1000", "2000"}}, {"5-3", {"5", "3"}},     {"5 -3", {"5", "-3"}}, {"a-b", {"-"}},
        {"", {}},                        {"no digits", {}},      {"x12y", {"12"}},      {"--7", {"-", "7"}},
        {"7", {"7"}},                    {"rc 1 2 3", {"1", "2", "3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SplitDigitRuns(c.text), c.runs);
    }
}

// Option names count in several spellings and with or without a leading command, and the first
// number goes to each option named: 900 to both metal and energy, though 1200 follows. Only the
// resource commands deal their numbers out in turn, metal first, so a single number leaves energy
// without a tag.
TEST(StartBoxes, OptionsFromScriptTagsAndOptionCommands) {
    const struct {
        const char* name;
        std::vector<Step> steps;
        Tags tags;  // the room battle's script tags afterwards
    } cases[] = {
        {"server tags", {Server("SETSCRIPTTAGS game/modoptions/maxunits=800\tgame/startpostype=2")},
         {{"game/modoptions/maxunits", "800"}, {"game/startpostype", "2"}}},
        {"max units", {Chat("!bSet maxunits 500")}, {{"game/modoptions/maxunits", "500"}}},
        {"max units spelled out", {Chat("!bset Maximum-Units 1500")}, {{"game/modoptions/maxunits", "1500"}}},
        {"start energy", {Chat("!bSet startenergy 3000")}, {{"game/modoptions/startenergy", "3000"}}},
        {"starting metal", {Chat("!bSet starting_metal 2500")}, {{"game/modoptions/startmetal", "2500"}}},
        {"final boss", {Chat("!bSet mo_final_boss_spawn_minutes 45")},
         {{"game/modoptions/mo_final_boss_spawn_minutes", "45"}}},
        {"rc gives metal then energy", {Chat("!rc 1000 2000")},
         {{"game/modoptions/startmetal", "1000"}, {"game/modoptions/startenergy", "2000"}}},
        {"resources with one number", {Chat("set resources 700")}, {{"game/modoptions/startmetal", "700"}}},
        {"an action line of the autohost", {Chat("* host sets maxunits to 400")}, {{"game/modoptions/maxunits", "400"}}},
        {"several options take the first number", {Chat("!bSet startmetal 900 startenergy 1200")},
         {{"game/modoptions/startmetal", "900"}, {"game/modoptions/startenergy", "900"}}},
        {"a negative number", {Chat("maxunits -3")}, {{"game/modoptions/maxunits", "-3"}}},
        // A minus sign between letters is no number: the first number counts.
        {"a hyphenated name", {Chat("max-units 500")}, {{"game/modoptions/maxunits", "500"}}},
        {"no number", {Chat("!bSet maxunits lots")}, {}},
        {"preset changes no tag", {Chat("!preset team 4")}, {}},
        {"other lines", {Chat("hello 1000"), Chat("gg 2 3")}, {}},
        {"the server's tags replace the preview",
         {Chat("!bSet maxunits 500"), Server("SETSCRIPTTAGS game/modoptions/maxunits=2000")},
         {{"game/modoptions/maxunits", "2000"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpringLobbyWindow w;
        EnterRoom(w);
        Play(w, c.steps);
        const springlobby::BattleInfo* battle = w.state.battles.Find(7);
        // Stops here if the battle is gone, since the next line reads through the pointer.
        ASSERT_NE(battle, nullptr);
        // The whole map is compared, so a tag too many fails as well as a missing one.
        EXPECT_EQ(battle->scriptTags, c.tags);
        // The battle list shows the room battle with its tags.
        ASSERT_EQ(w.battleList.battles.size(), 1u);
        // The list keeps its own copy of the battle, so this fails if a tag reaches the state
        // without the list being refreshed.
        EXPECT_EQ(w.battleList.battles[0].scriptTags, c.tags);
    }
}

TEST(StartBoxes, OptionCommandsOnlyChangeTheRoomBattleAndOnlyWhenNew) {
    SpringLobbyWindow w;
    EnterRoom(w);
    // A second battle that the user is not in, to show below that an option command leaves its
    // tags empty.
    w.HandleServerCommand("BATTLEOPENED 8 0 0 bob 1.2.3.5 8452 8 0 0 1 recoil\t2025.01.6\tMap\tOther\tGame");
    // A line that only says "preset" logs that the values follow.
    const std::size_t before = LogSize(w);
    w.ObserveSpadsOptionCommand("!preset team");
    // Fatal, so that the line read next is certain to be the one this command logged.
    ASSERT_EQ(LogSize(w), before + 1);
    EXPECT_EQ(w.state.console.back().text,
              "SPADS preset command observed; option values will update from host feedback/script tags");

    w.ObserveSpadsOptionCommand("!bSet maxunits 500");
    EXPECT_EQ(w.state.battles.Find(7)->scriptTags.at("game/modoptions/maxunits"), "500");
    EXPECT_TRUE(w.state.battles.Find(8)->scriptTags.empty());
    // The same value again refreshes nothing: a marker put into the list's
    // copy survives.
    w.battleList.battles[0].title = "marker";
    w.ObserveSpadsOptionCommand("!bSet maxunits 500");
    EXPECT_EQ(w.battleList.battles[0].title, "marker");
    w.ObserveSpadsOptionCommand("!bSet maxunits 600");
    // A new value refreshes the list from the state, which overwrites the marker with the title
    // from BATTLEOPENED.
    EXPECT_EQ(w.battleList.battles[0].title, "Title");

    // Outside a room nothing changes.
    w.HandleServerCommand("LEFTBATTLE 7 alice");
    // A negative id means no room. Without this check the next step could pass or fail for the
    // wrong reason.
    ASSERT_LT(w.roomBattleId, 0);
    w.ObserveSpadsOptionCommand("!bSet maxunits 900");
    // 900 differs from the stored 600, so it is the missing room, not the check for an unchanged
    // value, that keeps it out. The battle itself stays listed with its tags after the user
    // leaves.
    EXPECT_EQ(w.state.battles.Find(7)->scriptTags.at("game/modoptions/maxunits"), "600");
}

}  // namespace
