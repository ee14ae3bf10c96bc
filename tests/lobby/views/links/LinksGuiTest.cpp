// Links in the program's chat under Xvfb against the lobby server stand-in:
// a click on a web address opens it through the desktop's opener (a
// recording xdg-open first on PATH), a click on an address that may not be
// opened does nothing.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "lobby/core/Protocol.h"
#include "tests/lobby/views/ProgramGui.h"
#include "tests/support/LobbyServerStandIn.h"

namespace {

using namespace std::chrono_literals;
using namespace programgui;

// The Chat page's two newest message lines in a 1600 x 900 window, a line of
// text (20 pixels of the 900) apart, the newest with its capitals 0.002 above
// the message pane's bottom: the message below is wrapped after its first
// address.
constexpr double kTextX = kChatTextX;
constexpr double kLine = kTextLine;
constexpr double kNewestY = kPageBottom + 0.1 + 0.6 * 0.75 * kLine + 0.002, kAboveY = kNewestY + kLine;
const Rgb kPurple{199, 97, 255};

class LinksProgram : public ProgramTest {};

TEST_F(LinksProgram, AClickOpensOnlyAPlainWebAddress) {
    // The desktop's opener, recording what it is asked to open.
    const std::filesystem::path tmp = std::getenv("TMPDIR");
    const std::filesystem::path record = tmp / "opened.txt";
    std::filesystem::create_directories(tmp / "bin");
    testsupport::WriteFile((tmp / "bin/xdg-open").string(),
                           "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record.string() + "'\n");
    std::filesystem::permissions(tmp / "bin/xdg-open", std::filesystem::perms::owner_all);
    setenv("PATH", ((tmp / "bin").string() + ":" + std::getenv("PATH")).c_str(), 1);

    testsupport::LobbyServerStandIn server;
    server.AddAccount("alice", springlobby::PasswordDigest("pw-links"));
    WriteAccountSettings(server.Port(), "alice", "pw-links");
    Start();
    ASSERT_TRUE(server.ExpectLine(springlobby::BuildLoginCommand("alice", "pw-links"), 90s));
    ASSERT_TRUE(server.ExpectLine("JOIN main", 90s));
    // "[main] bob: see " is 16 characters; the bad address, wrapped to the
    // next line, starts at the line's left edge (18 characters).
    const std::string good = "https://example.org/a?b=1";
    ASSERT_TRUE(server.Send("SAID main bob see " + good + " and http://b\xc3\xbc" "cher.de/x"));
    ASSERT_TRUE(WaitForLog("SAID main bob see"));
    ClickTab(2);

    // The good address in the link colour: its first pixel gives the cell width.
    Screenshot shot;
    int first = -1;
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        for (int x = Px(kTextX); x < Px(0.5); ++x)
            for (int y = Py(kAboveY + 0.006); y <= Py(kAboveY - 0.006); ++y)
                if (Near(s.At(x, y), kPurple, 40)) {
                    first = x;
                    return true;
                }
        return false;
    }));
    const double cell = (first - Px(kTextX)) / 16.0;
    ASSERT_GT(cell, 3.0);

    // The address with a byte that is not ASCII is plain text: nothing opens.
    ClickAt(static_cast<int>(Px(kTextX) + cell * 16), Py(kNewestY));
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(std::filesystem::exists(record));
    // The plain web address opens, and is logged.
    for (int i = 0; i < 20 && !std::filesystem::exists(record); ++i) {
        ClickAt(first + static_cast<int>(cell * 4), Py(kAboveY));
        std::this_thread::sleep_for(1s);
    }
    ASSERT_TRUE(WaitForLog("opened URL https://example\\.org/a\\?b=1"));
    EXPECT_EQ(testsupport::ReadFile(record.string()).substr(0, good.size() + 1), good + "\n");
    EXPECT_EQ(testsupport::ReadFile(record.string()).find("cher.de"), std::string::npos);
    Stop();
}

}  // namespace
