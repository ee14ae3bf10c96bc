// The program under Xvfb, logged in to the lobby server stand-in, when one
// server line carries a text of a megabyte without a blank (a server
// message, a refusal, a chat line, a message box, a broadcast, a battle's
// title): it answers the next key at once and a SIGTERM ends it promptly.
//
// Processor time is checked rather than wall time, which a loaded machine
// stretches: the program's main thread may spend less than a second from
// the key to its answer, and the whole program less than three seconds from
// the SIGTERM to its exit. The wall times are printed.
#include <signal.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "lobby/core/LobbyClient.h"
#include "tests/lobby/window/FloodProgram.h"

namespace {

using namespace programgui;
using namespace floodprogram;

// A megabyte without a blank, with a separator now and then far apart (the
// text's words are much longer than any line).
const std::string& Megabyte() {
    static const std::string text = [] {
        std::string t;
        t.reserve(1000000);
        while (t.size() < 1000000) t += (t.size() % 9973 == 0) ? '/' : static_cast<char>('a' + t.size() % 26);
        return t;
    }();
    return text;
}

struct LongLine {
    const char* name;
    std::string line;
    const char* received;  // the start of the line in the program's log
    int tab;               // the page whose key is pressed after it
    bool box = false;      // it opens a box the player closes (Escape) first
};

std::string Name(const testing::TestParamInfo<LongLine>& info) { return info.param.name; }
void PrintTo(const LongLine& line, std::ostream* out) { *out << line.name; }

class LongText : public FloodProgramTest, public testing::WithParamInterface<LongLine> {};

TEST_P(LongText, KeysAreAnsweredAndSigtermEndsTheProgram) {
    const LongLine& c = GetParam();
    testsupport::LobbyServerStandIn server;
    StartLoggedIn(server);
    if (HasFatalFailure()) return;
    // On another page than the one the key asks for.
    ASSERT_GE(AnswerTabKey(c.tab == 1 ? 2 : 1), 0);

    ASSERT_LT(c.line.size(), springlobby::LobbyClient::kMaxLineBytes);
    ASSERT_TRUE(server.Send(c.line));
    ASSERT_TRUE(WaitForLog(std::string("\\[Quenmar\\] < ") + c.received));

    const double cpuBefore = CpuSeconds(pid_, pid_);
    // A box the server asked for holds the page's keys until it is closed.
    if (c.box) Key("Escape");
    const double answer = AnswerTabKey(c.tab);
    const double cpu = CpuSeconds(pid_, pid_) - cpuBefore;
    EXPECT_GE(answer, 0) << "the key was not answered";
    EXPECT_LT(cpu, 1.0) << "answering the key took " << cpu << " s of the main thread's processor time";
    // A second key too: the text is not laid out again and again.
    const double cpuSecond = CpuSeconds(pid_, pid_);
    const double again = AnswerTabKey(c.tab == 1 ? 2 : 1);
    const double cpuAgain = CpuSeconds(pid_, pid_) - cpuSecond;
    EXPECT_GE(again, 0) << "the second key was not answered";
    EXPECT_LT(cpuAgain, 1.0) << "answering the second key took " << cpuAgain << " s of processor time";

    const double cpuAtTerm = CpuSeconds(pid_, 0, true);
    const auto term = Clock::now();
    kill(pid_, SIGTERM);
    const Exit exit = WaitForExit(term, cpuAtTerm);
    EXPECT_LT(exit.cpuSeconds, 3.0) << "quitting took " << exit.cpuSeconds << " s of processor time";
    std::printf("%s of 1 MB: key answered in %.3f s (%.3f s of processor time), the next in %.3f s; "
                "SIGTERM to exit %.2f s (%.2f s of processor time)\n",
                c.name, answer, cpu, again, exit.seconds, exit.cpuSeconds);
}

INSTANTIATE_TEST_SUITE_P(
    EachLine, LongText,
    testing::Values(LongLine{"SERVERMSG", "SERVERMSG " + Megabyte(), "SERVERMSG ", 1},
                    LongLine{"FAILED", "FAILED cmd=OPENBATTLE\tmsg=" + Megabyte(), "FAILED ", 1},
                    LongLine{"JOINBATTLEFAILED", "JOINBATTLEFAILED " + Megabyte(), "JOINBATTLEFAILED ", 1},
                    LongLine{"DENIED", "DENIED " + Megabyte(), "DENIED ", 0},
                    LongLine{"SAIDPRIVATE", "SAIDPRIVATE bob " + Megabyte(), "SAIDPRIVATE ", 2},
                    LongLine{"SAID", "SAID main bob " + Megabyte(), "SAID ", 2},
                    LongLine{"CHANNELMESSAGE", "CHANNELMESSAGE main " + Megabyte(), "CHANNELMESSAGE ", 2},
                    LongLine{"SERVERMSGBOX", "SERVERMSGBOX " + Megabyte(), "SERVERMSGBOX ", 1, true},
                    LongLine{"BROADCAST", "BROADCAST " + Megabyte(), "BROADCAST ", 2},
                    LongLine{"BattleTitle",
                             "BATTLEOPENED 77 0 0 bob 1.2.3.4 8452 8 0 0 1 recoil\t2025.01.6\tSmall Map\t" +
                                 Megabyte() + "\tSome Game 1.0",
                             "BATTLEOPENED ", 3}),
    Name);

}  // namespace

namespace {

using NoticeShots = FloodProgramTest;

// What a notice shows at each window size: a private message's sender whole,
// a server message of a megabyte as its first lines and a mark.
TEST_F(NoticeShots, PrivateMessageAndAMegabyteServerMessageAtEachSize) {
    for (const auto& [width, height] : {std::pair{1024, 640}, std::pair{1280, 720}, std::pair{1600, 900}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        testsupport::LobbyServerStandIn server;
        WriteWindowSize(width, height);
        StartLoggedIn(server);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(server.Send("SAIDPRIVATE NewPmSender029 are you there? the battle starts in five minutes"));
        ASSERT_TRUE(WaitForLog("\\[Quenmar\\] < SAIDPRIVATE "));
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        Screenshot shot;
        std::string error;
        ASSERT_TRUE(shot.Take(&error)) << error;
        KeepShot(shot, "notice-pm-" + std::to_string(width));
        ASSERT_TRUE(server.Send("SERVERMSG " + Megabyte()));
        ASSERT_TRUE(WaitForLog("\\[Quenmar\\] < SERVERMSG "));
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        ASSERT_TRUE(shot.Take(&error)) << error;
        KeepShot(shot, "notice-1mb-" + std::to_string(width));
        Stop();
    }
}

}  // namespace
