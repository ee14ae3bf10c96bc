// What the lobby view's drawing registers, without a display: the regions
// of the frame, the tab bar, the side panel, the widgets and the dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/CoreSDL.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "tests/lobby/views/ViewFixture.h"
#include "tests/lobby/views/TextFitChecks.h"

namespace {

class ViewLayout : public ViewFixture {
protected:
    void DrawFrame() { view_->Draw(-1, 1, 1, -1, 0, 0); }
};

TEST_F(ViewLayout, FrameTabsAndSidePanel) {
    view_->AddClickRegion(0, 0, 0, 0, 41);  // last frame's: dropped
    DrawFrame();
    EXPECT_EQ(view_->x1, -1);
    EXPECT_EQ(view_->y2, -1);
    EXPECT_TRUE(Regions(41).empty());
    const auto tabs = Regions(1);
    ASSERT_EQ(tabs.size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(tabs[static_cast<std::size_t>(i)]->argument, i);
    // Content from -0.976 to 0.976; the side panel is 0.43 wide; the tab bar
    // runs from -0.966 to 0.526 with tabs 0.1865 apart, each 0.004 short.
    EXPECT_NEAR(tabs[0]->x0, -0.966, 1e-9);
    EXPECT_NEAR(tabs[0]->top, 0.962, 1e-9);
    EXPECT_NEAR(tabs[0]->bottom, 0.918, 1e-9);
    EXPECT_NEAR(tabs[7]->x1, 0.522, 1e-9);
    EXPECT_NEAR(tabs[1]->x0 - tabs[0]->x0, 0.1865, 1e-9);
    const double barEnd = tabs[7]->x1;
    std::vector<ClickRegion> pageTabs;
    for (const ClickRegion* tab : tabs) pageTabs.push_back(*tab);
    // No battle selected: the panel offers only "Host", and no viewport.
    ASSERT_EQ(Regions(23).size(), 1u);
    EXPECT_NEAR(Regions(23)[0]->x0, 0.546 + 0.012, 1e-9);
    EXPECT_TRUE(Regions(9).empty());
    EXPECT_FALSE(view_->pointerOverViewport);
    EXPECT_EQ(view_->viewport.top, 0);

    // The Room page: no side panel, the same tab bar.
    window_.activeTab = kTabRoom;
    DrawFrame();
    EXPECT_TRUE(Regions(23).empty());
    const auto roomTabs = Regions(1);
    ASSERT_EQ(roomTabs.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_NEAR(roomTabs[i]->x0, pageTabs[i].x0, 1e-9);
        EXPECT_NEAR(roomTabs[i]->x1, pageTabs[i].x1, 1e-9);
    }
    EXPECT_NEAR(roomTabs[7]->x1, barEnd, 1e-9);
}

// In every window users have, and with captions longer than a tab: the tabs
// in one place on every page, apart, beside the side panel, each caption
// inside its tab; the usual captions whole.
TEST_F(ViewLayout, TheTabBarFitsItsCaptionsInOnePlaceOnEveryPage) {
    std::vector<DrawnItem> drawn;
    SetPageDrawRecorder(&drawn);
    const std::vector<std::string> usual = springlobby::DefaultTopButtons();
    for (const bool longCaptions : {false, true}) {
        window_.settings.lobby_top_buttons =
            longCaptions ? std::vector<std::string>(8, "A caption far longer than any tab")
                         : std::vector<std::string>();
        for (const auto& [width, height] : textfit::WindowSizes()) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + (longCaptions ? " long" : ""));
            SetWindowSize(width, height);
            std::vector<ClickRegion> first;
            for (const int page : {kTabLogin, kTabRoom, kTabSettings}) {
                window_.activeTab = page;
                drawn.clear();
                DrawFrame();
                std::vector<ClickRegion> tabs;
                for (const ClickRegion* r : Regions(1)) tabs.push_back(*r);
                ASSERT_EQ(tabs.size(), 8u);
                textfit::ExpectControlsApart(tabs);
                EXPECT_GE(tabs[0].x0, -0.976);
                EXPECT_LE(tabs[7].x1, 0.976 - 0.43);
                if (first.empty()) first = tabs;
                for (std::size_t i = 0; i < 8; ++i) {
                    EXPECT_NEAR(tabs[i].x0, first[i].x0, 1e-9);
                    EXPECT_NEAR(tabs[i].x1, first[i].x1, 1e-9);
                    EXPECT_NEAR(tabs[i].bottom, first[i].bottom, 1e-9);
                }
                int captions = 0;
                for (const DrawnItem& t : drawn) {
                    for (const ClickRegion& tab : tabs) {
                        if (!textfit::Overlap(t, tab)) continue;
                        EXPECT_TRUE(textfit::Inside(t, tab)) << textfit::Describe(t);
                        ++captions;
                    }
                }
                EXPECT_EQ(captions, 8);
                if (!longCaptions)
                    for (const std::string& caption : usual) EXPECT_TRUE(textfit::DrawnWhole(drawn, caption)) << caption;
            }
        }
    }
    SetPageDrawRecorder(nullptr);
}

TEST_F(ViewLayout, SidePanelOfASelectedBattle) {
    springlobby::BattleInfo battle;
    battle.id = 4;
    battle.title = "Title";
    battle.founder = "bob";
    battle.map = "Comet Catcher Redux";
    window_.state.UpsertBattle(battle);
    window_.battleList.SetBattles(window_.state.battles);
    window_.SelectBattleRow(0);
    window_.activeTab = kTabLogin;
    window_.StartFetches({}, {}, {battle.map});
    window_.fetches[ContentFetch::Map].percent = 150;
    DrawFrame();
    // Outside a room: join it, launch it, fetch its content; no room's buttons.
    for (int action : {9, 14, 13}) EXPECT_EQ(Regions(action).size(), 1u) << action;
    for (int action : {10, 11, 12, 23}) EXPECT_TRUE(Regions(action).empty()) << action;
    EXPECT_GT(view_->viewport.top, view_->viewport.bottom);
    EXPECT_NEAR(view_->viewport.x0, 0.546 + 0.012, 1e-9);
    EXPECT_NEAR(view_->viewport.x1, 0.976 - 0.012, 1e-9);
    // The join row sits under the progress bar.
    EXPECT_LT(Regions(9)[0]->top, view_->viewport.bottom - 0.086);
    // The map is not installed: the panel shows the preview's placeholder text.
    EXPECT_EQ(view_->mapViewerStatus, "map viewer unavailable: local map not found");
}

// Lobby text keeps its pixel size whatever the window's size. In the windows
// users have nothing the side panel draws runs into anything else, for a
// battle with long texts, a map download and many room users and for no
// battle: texts stay in the panel and apart, off the controls but their own,
// in the viewport or off it; the buttons keep their labels whole, stay apart
// and above the panel's bottom.
TEST_F(ViewLayout, SidePanelTextsAndControlsStayApartInTheWindowsOfUsers) {
    constexpr double kX0 = 0.546, kTop = 0.974, kX1 = 0.976, kBottom = -0.974;
    for (const char* line :
         {"ACCEPTED alice", "ADDUSER bob ?? 1 x",
          "BATTLEOPENED 7 0 0 bob 1.2.3.4 8452 8 0 0 1 recoil\t2025.01.6 with a long version name\tComet Catcher "
          "Redux With A Long Name\tA title long enough to need both of its lines and more\tGame Of A Long Name "
          "test-29876-abcdef",
          "JOINBATTLE 7 0", "JOINEDBATTLE 7 bob"})
        window_.HandleServerCommand(line);
    for (int i = 0; i < 30; ++i) {
        window_.HandleServerCommand("ADDUSER averyveryverylongname" + std::to_string(i) + " ?? 3 z");
        window_.HandleServerCommand("JOINEDBATTLE 7 averyveryverylongname" + std::to_string(i));
    }
    window_.battleList.SetBattles(window_.state.battles);
    std::vector<DrawnItem> drawn;
    SetPageDrawRecorder(&drawn);
    for (const bool selected : {true, false}) {
        window_.ClearFetches();
        if (selected) {
            window_.StartFetches({}, {}, {window_.state.battles.Find(7)->map});
            window_.fetches[ContentFetch::Map].percent = 100;
        }
        window_.SelectBattleRow(selected ? 0 : -1);
        ASSERT_EQ(selected, window_.SelectedBattle() != nullptr);
        for (const auto& [width, height] : textfit::WindowSizes()) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + (selected ? "" : " no battle"));
            SetWindowSize(width, height);
            drawn.clear();
            view_->clickRegions.clear();
            view_->DrawBattlePanel(kX0, kTop, kX1, kBottom);
            for (const DrawnItem& t : drawn) {
                EXPECT_TRUE(kX0 <= t.x0 && t.x1 <= kX1 && kBottom <= t.bottom && t.top <= kTop)
                    << textfit::Describe(t);
                if (selected) {
                    const UiRect& v = view_->viewport;
                    const DrawnItem box{"viewport", v.x0, v.top, v.x1, v.bottom};
                    const bool inside = v.x0 <= t.x0 && t.x1 <= v.x1 && v.bottom <= t.bottom && t.top <= v.top;
                    EXPECT_TRUE(inside || !textfit::Overlap(t, box)) << textfit::Describe(t);
                }
            }
            textfit::ExpectApart(drawn);
            textfit::ExpectOffControls(drawn, view_->clickRegions);
            textfit::ExpectControlsApart(view_->clickRegions);
            for (const ClickRegion& r : view_->clickRegions) EXPECT_GE(r.bottom, kBottom) << r.action;
            // The room's battle: each button names it.
            const std::map<int, std::string> labels =
                selected ? std::map<int, std::string>{{10, "Leave #7"}, {14, "Launch #7"},   {13, "Sync #7"},
                                                      {11, "Ready #7"}, {12, "Spectate #7"}}
                         : std::map<int, std::string>{{23, "Host"}};
            ASSERT_EQ(view_->clickRegions.size(), labels.size());
            for (const auto& [action, label] : labels) {
                EXPECT_EQ(Regions(action).size(), 1u) << label;
                EXPECT_TRUE(textfit::DrawnWhole(drawn, label)) << label;
            }
            if (selected) {
                EXPECT_TRUE(textfit::DrawnWhole(drawn, "Room users"));
                EXPECT_TRUE(textfit::DrawnWhole(drawn, "100%"));
                // The buttons wrap evenly: as many on each row but the last,
                // every row across the panel's width.
                std::map<double, std::vector<const ClickRegion*>, std::greater<>> rows;
                for (const ClickRegion& r : view_->clickRegions) rows[r.top].push_back(&r);
                for (const auto& [top, row] : rows) {
                    if (top != rows.rbegin()->first)
                        EXPECT_EQ(row.size(), rows.begin()->second.size()) << "a row of " << row.size() << " buttons";
                    EXPECT_LE(row.size(), rows.begin()->second.size());
                    EXPECT_NEAR(row.front()->x0, kX0 + 0.012, 1e-9);
                    EXPECT_NEAR(row.back()->x1, kX1 - 0.012, 1e-9);
                }
            } else {
                EXPECT_TRUE(textfit::DrawnWhole(drawn, "No battle selected.") ||
                            (textfit::DrawnWhole(drawn, "No battle") && textfit::DrawnWhole(drawn, "selected.")));
            }
        }
    }
    SetPageDrawRecorder(nullptr);
}

// The side panel's host and engine, cut where the panel is narrow, keep what
// tells them from those of the other battles: for lists of names that
// differ only in their middle, each battle selected in turn shows a text of
// its own at every window size.
TEST_F(ViewLayout, SidePanelTellsTheBattlesApart) {
    constexpr double kX0 = 0.546, kTop = 0.974, kX1 = 0.976, kBottom = -0.974;
    std::vector<DrawnItem> drawn;
    SetPageDrawRecorder(&drawn);
    for (const textfit::NameSet& set : textfit::MiddleDifferingNames()) {
        for (const bool hosts : {true, false}) {
            NewWindow();
            for (std::size_t i = 0; i < set.names.size(); ++i) {
                const std::string host = hosts ? set.names[i] : "host" + std::to_string(i);
                const std::string engine = hosts ? "105.0" : set.names[i];
                window_.HandleServerCommand("BATTLEOPENED " + std::to_string(10 + i) + " 0 0 " + host +
                                            " 1.2.3.4 8452 8 0 0 1 recoil\t" + engine +
                                            "\tTiny Test v1\tA title\tTest Wars 1.0");
            }
            window_.battleList.SetBattles(window_.state.battles);
            for (const auto& [width, height] : textfit::WindowSizes()) {
                SCOPED_TRACE(set.name + (hosts ? ", hosts" : ", engines") + " at " + std::to_string(width) + " x " +
                             std::to_string(height));
                SetWindowSize(width, height);
                std::map<std::string, std::string> shownFor;  // shown text -> the name it shows
                for (std::size_t row = 0; row < set.names.size(); ++row) {
                    window_.SelectBattleRow(static_cast<int>(row));
                    const std::string& name = window_.SelectedBattle()->*(hosts ? &springlobby::BattleInfo::founder
                                                                                : &springlobby::BattleInfo::engineVersion);
                    drawn.clear();
                    view_->clickRegions.clear();
                    view_->DrawBattlePanel(kX0, kTop, kX1, kBottom);
                    const std::string label = hosts ? "Host: " : "Engine: ";
                    const auto shown = std::find_if(drawn.begin(), drawn.end(), [&](const DrawnItem& t) {
                        return t.text == name || t.whole == name || t.text == label + name;
                    });
                    ASSERT_NE(shown, drawn.end()) << name;
                    const auto [known, added] = shownFor.emplace(shown->text, name);
                    EXPECT_TRUE(added) << "'" << name << "' and '" << known->second << "' both read '" << shown->text
                                       << "'";
                }
            }
        }
    }
    SetPageDrawRecorder(nullptr);
}

// The panel shows one battle at a time: with another battle selected while
// in a room, its title, users and buttons are all of that battle (its own
// users, not the room's; joining and fetching it, not the room's Ready or
// Launch), each button naming it; the room's battle selected again shows
// the room's. A lock of its host, a join waiting for its host, and a list
// that is the last connection's say so, the last without the player.
TEST_F(ViewLayout, SidePanelShowsOneBattleAtATime) {
    constexpr double kX0 = 0.546, kTop = 0.974, kX1 = 0.976, kBottom = -0.974;
    for (const char* line :
         {"ACCEPTED alice", "ADDUSER bob ?? 4 x", "ADDUSER carol ?? 5 x", "ADDUSER dave ?? 6 x", "ADDUSER erin ?? 7 x",
          "BATTLEOPENED 7 0 0 bob 1.2.3.4 8452 8 0 0 1 recoil\t2025.01.6\tTiny Test v1\tBobs Room\tTest Wars 1.0",
          "BATTLEOPENED 8 0 0 dave 1.2.3.4 8453 8 0 0 1 recoil\t2025.01.6\tTiny Test v1\tDaves Room\tTest Wars 1.0",
          "JOINBATTLE 7 0 __battle__4", "JOINEDBATTLE 7 carol", "JOINEDBATTLE 8 erin"})
        window_.HandleServerCommand(line);
    window_.battleList.SetBattles(window_.state.battles);
    std::vector<DrawnItem> drawn;
    SetPageDrawRecorder(&drawn);
    SetWindowSize(1600, 900);
    const auto draw = [&](int row) {
        window_.SelectBattleRow(row);
        drawn.clear();
        view_->clickRegions.clear();
        view_->DrawBattlePanel(kX0, kTop, kX1, kBottom);
    };
    const auto buttons = [&] {
        std::map<int, std::string> out;
        for (const ClickRegion& r : view_->clickRegions) {
            const auto label = std::find_if(drawn.begin(), drawn.end(), [&](const DrawnItem& t) {
                return t.x0 >= r.x0 && t.x1 <= r.x1 && t.top <= r.top && t.bottom >= r.bottom;
            });
            out[r.action] = label == drawn.end() ? std::string() : label->text;
        }
        return out;
    };
    const auto shows = [&](const std::string& text) { return textfit::DrawnWhole(drawn, text); };

    // dave's battle while in bob's room.
    draw(1);
    ASSERT_EQ(window_.SelectedBattle()->id, 8);
    EXPECT_TRUE(shows("#8 Daves Room"));
    EXPECT_TRUE(shows("dave") && shows("erin"));
    for (const char* other : {"bob", "carol", "alice"}) EXPECT_FALSE(shows(other)) << other;
    // Their statuses are not known here: no team made up for them.
    EXPECT_FALSE(std::any_of(drawn.begin(), drawn.end(),
                             [](const DrawnItem& t) { return t.text.find("team") != std::string::npos; }));
    EXPECT_EQ(buttons(), (std::map<int, std::string>{{9, "Join #8"}, {13, "Sync #8"}}));
    // bob's, the room's.
    draw(0);
    EXPECT_TRUE(shows("#7 Bobs Room"));
    EXPECT_TRUE(shows("bob") && shows("carol") && shows("alice"));
    EXPECT_FALSE(shows("erin"));
    EXPECT_EQ(buttons(), (std::map<int, std::string>{
                             {10, "Leave #7"}, {14, "Launch #7"}, {13, "Sync #7"}, {11, "Ready #7"}, {12, "Spectate #7"}}));

    // dave locks his battle; a join of it waits for dave.
    window_.HandleServerCommand("UPDATEBATTLEINFO 8 0 1 0 Tiny Test v1");
    window_.HandleServerCommand("LEFTBATTLE 7 alice");
    window_.rejoinBattleId = 8;
    draw(1);
    EXPECT_TRUE(shows("locked by its host"));
    EXPECT_TRUE(shows("waiting for dave to let you in"));
    EXPECT_EQ(buttons(), (std::map<int, std::string>{{10, "Leave #8"}, {14, "Launch #8"}, {13, "Sync #8"}}));
    window_.rejoinBattleId = -1;

    // Not logged in: the last connection's battle, without the player.
    window_.HandleServerCommand("JOINBATTLE 7 0 __battle__4");
    window_.state.loggedIn = false;
    draw(0);
    EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(),
                            [](const DrawnItem& t) { return t.text.rfind("Offline - as", 0) == 0; }));
    EXPECT_TRUE(shows("bob") && shows("carol"));
    EXPECT_FALSE(shows("alice"));

    // In the windows users have, the notes and the buttons naming the
    // battle stay apart, whole, in the panel.
    window_.rejoinBattleId = 8;
    for (const auto& [width, height] : textfit::WindowSizes()) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        SetWindowSize(width, height);
        for (const int row : {0, 1}) {
            draw(row);
            for (const DrawnItem& t : drawn)
                EXPECT_TRUE(kX0 <= t.x0 && t.x1 <= kX1 && kBottom <= t.bottom && t.top <= kTop) << textfit::Describe(t);
            textfit::ExpectApart(drawn);
            textfit::ExpectOffControls(drawn, view_->clickRegions);
            textfit::ExpectControlsApart(view_->clickRegions);
            const std::string number = row == 0 ? " #7" : " #8";
            for (const auto& [action, label] : buttons())
                EXPECT_TRUE(label.size() > number.size() &&
                            label.compare(label.size() - number.size(), number.size(), number) == 0)
                    << action << " '" << label << "'";
        }
    }
    SetPageDrawRecorder(nullptr);
}

// However short the panel, the room users it cannot list are counted on a
// line inside it, never below its bottom.
TEST_F(ViewLayout, SidePanelCountsTheRoomUsersItHasNoRoomFor) {
    constexpr double kX0 = 0.546, kTop = 0.974, kX1 = 0.976;
    for (const char* line : {"ACCEPTED alice", "ADDUSER bob ?? 1 x", "ADDUSER carol ?? 1 x",
                             "BATTLEOPENED 7 0 0 bob 1.2.3.4 8452 8 0 0 1 recoil\t2025.01.6\tTiny Test v1\tA title\tTest Wars 1.0",
                             "JOINBATTLE 7 0", "JOINEDBATTLE 7 bob", "JOINEDBATTLE 7 carol"})
        window_.HandleServerCommand(line);
    window_.battleList.SetBattles(window_.state.battles);
    window_.SelectBattleRow(0);
    ASSERT_NE(window_.SelectedBattle(), nullptr);
    std::vector<DrawnItem> drawn;
    SetPageDrawRecorder(&drawn);
    SetWindowSize(1024, 640);
    int counted = 0;
    for (double bottom = -0.974; bottom < 0.2; bottom += 0.01) {
        SCOPED_TRACE("panel bottom " + std::to_string(bottom));
        drawn.clear();
        view_->clickRegions.clear();
        view_->DrawBattlePanel(kX0, kTop, kX1, bottom);
        if (!textfit::DrawnWhole(drawn, "Room users")) continue;
        for (const DrawnItem& t : drawn) EXPECT_GE(t.bottom, bottom) << textfit::Describe(t);
        const bool listed = textfit::DrawnWhole(drawn, "bob") && textfit::DrawnWhole(drawn, "carol");
        const bool count = std::any_of(drawn.begin(), drawn.end(), [](const DrawnItem& t) {
            return t.text.find("more") != std::string::npos;
        });
        EXPECT_TRUE(listed || count);
        if (count) ++counted;
    }
    // The sweep reached panels too short for the whole list.
    EXPECT_GT(counted, 0);
    SetPageDrawRecorder(nullptr);
}

TEST_F(ViewLayout, SelectorSharesItsWidth) {
    view_->DrawSelector({"a", "b", "c"}, 1, 22, 0.1, 0.5, 0.4, 0.45);
    const auto options = Regions(22);
    ASSERT_EQ(options.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const ClickRegion& r = *options[static_cast<std::size_t>(i)];
        EXPECT_EQ(r.argument, i);
        EXPECT_NEAR(r.x1 - r.x0, 0.1, 1e-12);
    }
    EXPECT_EQ(options[2]->x1, 0.4);
    view_->clickRegions.clear();
    view_->DrawSelector({}, 0, 22, 0.1, 0.5, 0.4, 0.45);
    EXPECT_TRUE(view_->clickRegions.empty());
}

TEST_F(ViewLayout, WidgetRegions) {
    view_->DrawTextField("User", "alice", false, 4, 0.0, 0.5, 0.36);
    view_->DrawCheckbox("Missing", true, 46, 0.4, 0.5, 0.5, 0.45);
    view_->DrawButton("Go", 8, 3, 0.6, 0.5, 0.7, 0.45);
    view_->DrawTextButton("Open", 29, "https://example.org", 0.6, 0.4, 0.7, 0.35);
    ASSERT_EQ(view_->clickRegions.size(), 4u);
    const ClickRegion& field = view_->clickRegions[0];
    EXPECT_EQ(field.action, 28);
    EXPECT_EQ(field.argument, 4);
    EXPECT_DOUBLE_EQ(field.x0, 0.1);
    EXPECT_DOUBLE_EQ(field.bottom, 0.5 - TextFieldHeight());  // 0.042, or room for its text
    EXPECT_EQ(view_->clickRegions[1].action, 46);
    EXPECT_EQ(view_->clickRegions[2].argument, 3);
    EXPECT_EQ(view_->clickRegions[3].text, "https://example.org");
    EXPECT_EQ(view_->clickRegions[3].argument, 0);

    view_->clickRegions.clear();
    view_->linkMenuX = 0.1;
    view_->linkMenuY = 0.2;
    view_->DrawLinkMenu();
    ASSERT_EQ(view_->clickRegions.size(), 1u);
    EXPECT_EQ(view_->clickRegions[0].action, 50);
    view_->linkMenuLink = "https://example.org";
    view_->DrawLinkMenu();
    ASSERT_EQ(view_->clickRegions.size(), 3u);
    EXPECT_EQ(view_->clickRegions[2].action, 51);
    EXPECT_EQ(view_->clickRegions[2].text, "https://example.org");
    EXPECT_NEAR(view_->clickRegions[2].bottom, 0.1, 1e-12);
}

TEST_F(ViewLayout, TheDialogIsDrawnLastWithItsButtons) {
    window_.dialogOpen = true;
    DrawFrame();
    ASSERT_GE(view_->clickRegions.size(), 1u);
    EXPECT_EQ(view_->clickRegions.back().action, 18);
    EXPECT_TRUE(Regions(19).empty());
    // Centred box 1.12 wide: "OK" from its right edge - 0.13 to - 0.026.
    EXPECT_NEAR(view_->clickRegions.back().x1, 0.56 - 0.026, 1e-9);
    window_.confirmationDialog = true;
    DrawFrame();
    const std::size_t n = view_->clickRegions.size();
    ASSERT_GE(n, 2u);
    EXPECT_EQ(view_->clickRegions[n - 2].action, 18);
    EXPECT_EQ(view_->clickRegions[n - 1].action, 19);
}

TEST(LobbyViewText, SmallFunctions) {
    std::string text = "ab";
    AppendWithinLimit(text, ".....", 5);
    EXPECT_EQ(text, "ab...");
    std::string full = "abcdef";
    AppendWithinLimit(full, "x", 5);
    EXPECT_EQ(full, "abcdef");
    EXPECT_EQ(JoinComma({}), "");
    EXPECT_EQ(JoinComma({"one"}), "one");
    EXPECT_EQ(JoinComma({"a", "", "c"}), "a, , c");
    springlobby::RoomMemberList members;
    EXPECT_EQ(TeamSizeLabel(members), "0");
    auto add = [&](const std::string& name, int ally, bool spectator) {
        springlobby::RoomMember m;
        m.name = name;
        m.ally = ally;
        m.spectator = spectator;
        members.push_back(m);
    };
    add("s", 0, true);
    EXPECT_EQ(TeamSizeLabel(members), "0");
    add("a", 1, false);
    add("b", 0, false);
    add("c", 1, false);
    EXPECT_EQ(TeamSizeLabel(members), "1v2");
    const std::string texts[] = {"", "x", "y"};
    EXPECT_EQ(FirstNonEmpty(texts, 3), "x");
    EXPECT_EQ(FirstNonEmpty(texts, 1), "");
}

}  // namespace
