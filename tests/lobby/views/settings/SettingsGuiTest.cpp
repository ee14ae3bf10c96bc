// The program's Settings page under Xvfb, worked only by xdotool clicks and
// typing: the unready-on-game-end checkbox, the rapid source selector and
// the tab captions change what the page shows and what the settings file
// holds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/lobby/views/ProgramGui.h"

namespace {

namespace fs = std::filesystem;
using namespace programgui;
using testsupport::ShotWithin;

// The Settings page's top-left corner in the 1600 x 900 window, and a point
// at an offset from it (x to the right, y downwards).
constexpr double kPageX = -0.956, kPageTop = 0.899;
int X(double offset) { return Px(kPageX + offset); }
int Y(double offset) { return Py(kPageTop - offset); }

// The checkbox's fill without the pointer over it: red-brown unchecked,
// green checked; a selected option of the selector; a focused field's edge.
constexpr Rgb kUnchecked{115, 51, 51}, kChecked{26, 140, 64};
constexpr Rgb kSelected{26, 140, 64};
constexpr Rgb kYellow{255, 242, 13};

fs::path SettingsPath() { return fs::path(std::getenv("HOME")) / ".config/velloc/quenmar.json"; }
nlohmann::json SettingsFile() { return nlohmann::json::parse(testsupport::ReadFile(SettingsPath()), nullptr, false); }

// Clicks until the click shows (a press shorter than one frame of the
// software renderer on a loaded machine can be missed): at most 8 clicks,
// each given 15 seconds to show.
bool ClickUntil(int x, int y, const std::function<bool()>& shown) {
    for (int i = 0; i < 8; ++i) {
        ClickAt(x, y);
        if (shown()) return true;
    }
    return false;
}

bool Logged(const std::string& line) { return WaitForLog(line, 15); }

class SettingsGui : public ProgramTest {};

TEST_F(SettingsGui, EditedByClicksAndTyping) {
    // No password: the program does not connect.
    testsupport::WriteFile(SettingsPath(),
                           "{\"server_host\": \"127.0.0.1\", \"server_port\": 1, \"map_mirror_url\": \"\"}\n");
    Start();
    std::string title;
    ASSERT_TRUE(WaitForTitle("Quenmar", &title)) << title;

    Screenshot shot;
    // The rows lie a line of text (0.0444) apart and the value column starts
    // right of "pr-downloader binary:" (21 cells of 0.01875 and 0.02):
    // the selector 0.393..0.435 down from V = 0.4136, each option 0.1847
    // wide; the checkbox 0..0.412 x 0.512..0.556; the Tabs field's top at
    // 0.637.
    const auto checkbox = [&](Rgb colour) {
        return [&, colour](const Screenshot& s) { return Shows(s, X(0.005), Y(0.517), X(0.40), Y(0.551), colour, 12); };
    };
    const int tabX = Px(-0.966 + 7.5 * 0.1865), tabY = Py(0.94);
    ASSERT_TRUE(ClickUntil(tabX, tabY, [&] { return ShotWithin(shot, checkbox(kUnchecked), 15); }))
        << "no Settings page with an unchecked box";

    ASSERT_TRUE(ClickUntil(X(0.2), Y(0.534), [] { return Logged("unready on game end enabled"); }));
    EXPECT_TRUE(ShotUntil(shot, checkbox(kChecked))) << "the box stays unchecked";
    EXPECT_EQ(SettingsFile().value("unready_on_game_end", false), true);

    // The selector: "SpringRTS" then "Fennow".
    const auto fennowSelected = [&](const Screenshot& s) {
        return Shows(s, X(0.61), Y(0.399), X(0.775), Y(0.429), kSelected, 12);
    };
    EXPECT_FALSE(fennowSelected(shot));
    ASSERT_TRUE(ClickUntil(X(0.69), Y(0.414), [] { return Logged("rapid repo source set to Fennow"); }));
    EXPECT_TRUE(ShotUntil(shot, fennowSelected)) << "Fennow not shown selected";
    nlohmann::json file = SettingsFile();
    EXPECT_EQ(file.value("rapid_repo_source", ""), "fennow");
    EXPECT_EQ(file.value("rapid_repo_master_url", ""), "https://repos.fennow.net/repos.gz");

    // The tab captions: focus the field (its edge turns yellow), replace
    // "Settings" by "Options", Enter.
    const auto fieldFocused = [&](const Screenshot& s) {
        return Shows(s, X(0.3), Y(0.637) - 1, X(0.8), Y(0.637) + 1, kYellow, 30);
    };
    ASSERT_TRUE(ClickUntil(X(0.5), Y(0.659), [&] { return ShotWithin(shot, fieldFocused, 15); }));
    Erase(8);
    Type("Options");
    Key("Return");
    ASSERT_TRUE(WaitForLog("updated lobby top buttons"));
    file = SettingsFile();
    EXPECT_EQ(file["lobby_top_buttons"],
              nlohmann::json({"Login", "Log", "Chat", "Battles", "Room", "Sync", "Downloads", "Options"}));

    // Back to the standard source; the checkbox off again.
    ASSERT_TRUE(ClickUntil(X(0.5), Y(0.414), [] { return Logged("rapid repo source set to SpringRTS default"); }));
    ASSERT_TRUE(ClickUntil(X(0.2), Y(0.534), [] { return Logged("unready on game end disabled"); }));
    EXPECT_TRUE(ShotUntil(shot, checkbox(kUnchecked)));
    Stop();
    file = SettingsFile();
    EXPECT_EQ(file.value("rapid_repo_source", ""), "springrts");
    EXPECT_EQ(file.value("rapid_repo_master_url", "x"), "");
    EXPECT_EQ(file.value("unready_on_game_end", true), false);
    EXPECT_EQ(file["lobby_top_buttons"].back(), "Options");
}

// With a pr-downloader that never reads the rapid source's variable, the
// "Rapid repo:" row says the switch has no effect in a sentence wrapped at
// the page's edge: read whole, at both window sizes.
class RapidRow : public ProgramTest, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(RapidRow, SaysTheSwitchHasNoEffectWrappedAtThePagesEdge) {
    const auto [width, height] = GetParam();
    const fs::path tool = fs::path(std::getenv("HOME")) / "pr-downloader";
    testsupport::WriteFile(tool, "#!/bin/sh\necho 'a pr-downloader with its own repository list'\n");
    fs::permissions(tool, fs::perms::owner_all);
    testsupport::WriteFile(SettingsPath(), "{\"server_host\": \"127.0.0.1\", \"server_port\": 1, \"map_mirror_url\": "
                                           "\"\", \"pr_downloader_executable\": \"" + tool.string() + "\"}\n");
    if (width != kW) WriteWindowSize(width, height);
    Start();
    ASSERT_TRUE(WaitForLog("Core\\.MainLoop\\(\\)"));
    // The Settings page by its key, pressed again where a key sent while the
    // window was not yet taking keys was lost.
    std::string read;
    for (int attempt = 0; attempt < 10 && read.find("rapid repo:") == std::string::npos; ++attempt) {
        Key("8");
        read = SimplifiedText(ReadScreenText("rapid-row", 0, 0, width, height));
    }
    EXPECT_TRUE(ScreenSays("rapid-row", 0, 0, width, height,
                           {"rapid repo: springrts default no effect: the pr downloader found ignores "
                            "prd rapid repo master springrts fennow"},
                           &read))
        << read;
    Screenshot shot;
    std::string error;
    if (shot.Take(&error)) KeepShot(shot, "rapid-row-" + std::to_string(width));
    Stop();
}

INSTANTIATE_TEST_SUITE_P(Sizes, RapidRow,
                         ::testing::Values(std::pair<int, int>{1600, 900}, std::pair<int, int>{1024, 640}),
                         [](const ::testing::TestParamInfo<std::pair<int, int>>& info) {
                             return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

}  // namespace
