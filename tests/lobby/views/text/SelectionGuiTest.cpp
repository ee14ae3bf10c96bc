// Text selection in the program under Xvfb: in a battle room of the lobby
// server stand-in, a drag across the battle chat's lines highlights them,
// and Ctrl+C puts the selected text on the X clipboard (read with xclip).
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "lobby/core/Protocol.h"
#include "tests/lobby/views/ProgramGui.h"
#include "tests/support/LobbyServerStandIn.h"

namespace {

using namespace std::chrono_literals;
using namespace programgui;

constexpr const char* kPassword = "pw-select";

// The Room page of a 1600 x 900 window with the split at its start ratio
// (see RoomChatLineY); the battle chat's text starts at x1 + 0.008.
constexpr double kX1 = -0.956;
constexpr double kR = 0.956 - 0.62 - 0.014;
double LineY(int line) { return RoomChatLineY(line); }
constexpr double kTextX = kX1 + 0.008;

void Drag(int x0, int y0, int x1, int y1) {
    const auto xdo = [](const std::string& args) { testsupport::GuiTest("xdo " + args); };
    xdo("mousemove " + std::to_string(x0) + " " + std::to_string(y0));
    std::this_thread::sleep_for(500ms);
    xdo("mousedown 1");
    std::this_thread::sleep_for(1500ms);
    xdo("mousemove " + std::to_string(x1) + " " + std::to_string(y1));
    std::this_thread::sleep_for(1500ms);
    xdo("mouseup 1");
    std::this_thread::sleep_for(500ms);
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class Selection : public ProgramTest {};

TEST_F(Selection, DragAcrossBattleChatAndCopyToTheClipboard) {
    testsupport::LobbyServerStandIn server;
    StartWithBobsBattle(server, kPassword);
    if (HasFatalFailure()) return;
    std::string title;
    ASSERT_TRUE(server.JoinClientToBattle(7, "a1b2c3d4"));
    ASSERT_TRUE(WaitForTitle("Quenmar | connected | logged in | room 7 ", &title)) << title;
    for (const char* line : {"SAIDBATTLE bob the first line of chat", "SAIDBATTLE bob the second line",
                             "SAIDBATTLE bob the third and last line"})
        ASSERT_TRUE(server.Send(line));
    // Joined by the server, the window shows the Room page by itself.
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] joined battle room 7$"));
    ASSERT_TRUE(WaitForLog("SAIDBATTLE bob the third and last line"));

    // Everything from the first line's start to past the third line's end.
    Drag(Px(kX1 + 0.002), Py(LineY(0)), Px(kR - 0.03), Py(LineY(2)));
    std::string copied = CopyUntil([](const std::string& text) { return SplitLines(text).size() >= 3; });
    std::vector<std::string> lines = SplitLines(copied);
    ASSERT_EQ(lines.size(), 3u) << copied;
    EXPECT_EQ(lines[0].rfind("[", 0), 0u) << lines[0];
    EXPECT_TRUE(EndsWith(lines[0], "] bob: the first line of chat")) << lines[0];
    EXPECT_TRUE(EndsWith(lines[1], "] bob: the second line")) << lines[1];
    EXPECT_TRUE(EndsWith(lines[2], "] bob: the third and last line")) << lines[2];
    const std::string first = lines[0], last = lines[2];

    // From the middle of the third line up to the middle of the first: the
    // first line's end, the whole second line and the third line's start.
    Drag(Px(kTextX + 0.35), Py(LineY(2)), Px(kTextX + 0.3), Py(LineY(0)));
    Screenshot shot;
    ASSERT_TRUE(shot.Take(nullptr));
    copied = CopyUntil([](const std::string& text) { return !text.empty() && text[0] != '['; });
    lines = SplitLines(copied);
    ASSERT_EQ(lines.size(), 3u) << copied;
    EXPECT_FALSE(lines[0].empty());
    EXPECT_LT(lines[0].size(), first.size());
    EXPECT_TRUE(EndsWith(first, lines[0])) << lines[0];
    EXPECT_TRUE(EndsWith(lines[1], "] bob: the second line")) << lines[1];
    EXPECT_FALSE(lines[2].empty());
    EXPECT_LT(lines[2].size(), last.size());
    EXPECT_EQ(last.rfind(lines[2], 0), 0u) << lines[2];

    // The selected part of the second line is highlighted; the chat pane
    // below the last line is not.
    const Rgb highlight{25, 43, 56};
    EXPECT_TRUE(Shows(shot, Px(kTextX + 0.02), Py(LineY(1) + 0.012), Px(kTextX + 0.3), Py(LineY(1) - 0.014),
                      highlight, 14));
    EXPECT_FALSE(Shows(shot, Px(kTextX + 0.02), Py(LineY(4) + 0.012), Px(kTextX + 0.3), Py(LineY(4) - 0.014),
                       highlight, 14));
    Stop();
}

}  // namespace
