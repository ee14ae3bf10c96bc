// The Chat page of the program under Xvfb in its 1600 x 900 window, for the
// chat GUI tests: where its parts are, its colours, and the program logged
// in on the lobby server stand-in.
#pragma once

#include <chrono>
#include <string>

#include "lobby/core/Protocol.h"
#include "tests/lobby/views/ProgramGui.h"
#include "tests/support/LobbyServerStandIn.h"

namespace chatgui {

using namespace programgui;

constexpr const char* kPassword = "pw-chat";

// The Chat page beside the side panel of a 1600 x 900 window: its left
// column ends at kXc (kChatColumnRight), message text starts at
// kTextX. Rows are a line of text (20 pixels of the 900) apart. The message pane runs from under the title
// (0.032 below the top) to 0.1 above the bottom; the newest line shown sits
// with its capitals 0.002 above the pane's bottom, the ones before it a line
// apart upward.
constexpr double kX1 = -0.956, kTop = 0.899, kX2 = 0.516, kBottom = kPageBottom;
constexpr double kLine = kTextLine, kCap = 0.75 * kLine;
constexpr double kCell = 15 * 2.0 / kW;
constexpr double kXc = kChatColumnRight;
constexpr double kTextX = kXc + 0.026;
constexpr double kNewest = kBottom + 0.1 + 0.6 * kCap + 0.002;
inline double LineY(int back) { return kNewest + kLine * back; }
// Lines the message pane has room for: the top one's capitals 0.002 under
// the pane's top.
inline const int kVisible = static_cast<int>((kTop - 0.032 - 0.4 * kCap - 0.002 - kNewest) / kLine) + 1;

inline const Rgb kBrightGreen{26, 255, 61}, kGreen{15, 173, 41}, kYellow{255, 242, 13}, kRed{255, 51, 31};
inline const Rgb kBlue{64, 166, 255}, kPurple{199, 97, 255}, kRowHighlight{20, 38, 20};

// Clicks the Message field until it shows focused (its edges yellow): on a
// loaded machine a frame can be longer than a click, which it then misses,
// and what is typed next would go to the keys of the page.
inline bool FocusMessageField() {
    Screenshot shot;
    for (int attempt = 0; attempt < 8; ++attempt) {
        ClickAt(Px(kTextX + 0.2), Py(kBottom + 0.058));
        if (testsupport::ShotWithin(
                shot,
                [](const Screenshot& s) {
                    return ShowsIn(s, kTextX + 0.15, kBottom + 0.1, kX2 - 0.15, kBottom + 0.03, kYellow, 40);
                },
                15))
            return true;
    }
    return false;
}

// The channel list's toggle with three users above it (ChanServ, alice,
// bob), and the rows of the channels under it.
inline constexpr double kChannelToggleY = kTop - 0.012 - kLine - 0.012 - kLine - 3 * kLine - 0.012;
inline double ChannelRowY(int i) { return kChannelToggleY - kLine * (i + 1); }
// Opens the channel list and waits until its row `last` shows.
inline bool OpenChannelList(int last) {
    ClickAt(Px(kX1 + 0.1), Py(kChannelToggleY));
    Screenshot shot;
    return ShotUntil(shot, [&](const Screenshot& s) {
        return ShowsIn(s, kX1, ChannelRowY(last) + 0.01, kX1 + 0.15, ChannelRowY(last) - 0.01, kGreen, 30);
    });
}

class ChatProgram : public ProgramTest {
protected:
    // Logged in as alice on the stand-in, with bob online.
    void LogIn(testsupport::LobbyServerStandIn& server) {
        StartWithBobsBattle(server, kPassword);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(server.ExpectLine("JOIN main", std::chrono::seconds(90)));
    }
};

}  // namespace chatgui
