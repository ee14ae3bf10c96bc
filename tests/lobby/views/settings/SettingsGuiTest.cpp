// The program's Settings page under Xvfb, worked only by xdotool clicks and
// typing: the unready-on-game-end checkbox, the rapid source selector and
// the tab captions change what the page shows and what the settings file
// holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/lobby/views/ProgramGui.h"

namespace {

namespace fs = std::filesystem;
using namespace programgui;
using testsupport::ShellQuote;

// The Settings page's top-left corner in the 1600 x 900 window, and a point
// at an offset from it (x to the right, y downwards).
constexpr double kPageX = -0.956, kPageTop = 0.899;
int X(double offset) { return Px(kPageX + offset); }
int Y(double offset) { return Py(kPageTop - offset); }

// The checkbox's fill without the pointer over it: red-brown unchecked,
// green checked.
constexpr Rgb kUnchecked{115, 51, 51}, kChecked{26, 140, 64};
// A selected option of the selector.
constexpr Rgb kSelected{26, 140, 64};

nlohmann::json SettingsFile() {
    const std::string text =
        testsupport::ReadFile(fs::path(std::getenv("HOME")) / ".config/velloc/quenmar.json");
    return nlohmann::json::parse(text, nullptr, false);
}

class SettingsGui : public ProgramTest {};

TEST_F(SettingsGui, EditedByClicksAndTyping) {
    // No password: the program does not connect.
    testsupport::WriteFile(fs::path(std::getenv("HOME")) / ".config/velloc/quenmar.json",
                           "{\"server_host\": \"127.0.0.1\", \"server_port\": 1, \"map_mirror_url\": \"\"}\n");
    Start();
    std::string title;
    ASSERT_TRUE(WaitForTitle("Quenmar", &title)) << title;
    ClickTab(7);

    Screenshot shot;
    // Checkbox: 0..0.26 x 0.435..0.479; look left of its label's end.
    const auto checkbox = [&](Rgb colour) {
        return [&, colour](const Screenshot& s) { return Shows(s, X(0.005), Y(0.44), X(0.25), Y(0.475), colour, 12); };
    };
    ASSERT_TRUE(ShotUntil(shot, checkbox(kUnchecked))) << "no unchecked box";
    ClickAt(X(0.2), Y(0.457));
    ASSERT_TRUE(WaitForLog("unready on game end enabled"));
    ASSERT_TRUE(ShotUntil(shot, checkbox(kChecked))) << "the box stays unchecked";
    EXPECT_EQ(SettingsFile().value("unready_on_game_end", false), true);

    // Selector at V = 0.22: "SpringRTS" then "Fennow", 0.13 each.
    const auto fennowSelected = [&](const Screenshot& s) {
        return Shows(s, X(0.36), Y(0.32), X(0.475), Y(0.354), kSelected, 12);
    };
    EXPECT_FALSE(fennowSelected(shot));
    ClickAt(X(0.42), Y(0.337));
    ASSERT_TRUE(WaitForLog("rapid repo source set to Fennow"));
    ASSERT_TRUE(ShotUntil(shot, fennowSelected)) << "Fennow not shown selected";
    nlohmann::json file = SettingsFile();
    EXPECT_EQ(file.value("rapid_repo_source", ""), "fennow");
    EXPECT_EQ(file.value("rapid_repo_master_url", ""), "https://repos.fennow.net/repos.gz");

    // The tab captions: click the field, replace "Settings" by "Options".
    ClickAt(X(0.5), Y(0.58));
    testsupport::GuiTest("key BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace");
    testsupport::GuiTest("type Options");
    testsupport::GuiTest("key Return");
    ASSERT_TRUE(WaitForLog("updated lobby top buttons"));
    file = SettingsFile();
    EXPECT_EQ(file["lobby_top_buttons"],
              nlohmann::json({"Login", "Log", "Chat", "Battles", "Room", "Sync", "Downloads", "Options"}));

    // Back to the standard source; the checkbox off again.
    ClickAt(X(0.29), Y(0.337));
    ASSERT_TRUE(WaitForLog("rapid repo source set to SpringRTS default"));
    ClickAt(X(0.2), Y(0.457));
    ASSERT_TRUE(WaitForLog("unready on game end disabled"));
    ASSERT_TRUE(ShotUntil(shot, checkbox(kUnchecked)));
    Stop();
    file = SettingsFile();
    EXPECT_EQ(file.value("rapid_repo_source", ""), "springrts");
    EXPECT_EQ(file.value("rapid_repo_master_url", "x"), "");
    EXPECT_EQ(file.value("unready_on_game_end", true), false);
    EXPECT_EQ(file["lobby_top_buttons"].back(), "Options");
}

}  // namespace
