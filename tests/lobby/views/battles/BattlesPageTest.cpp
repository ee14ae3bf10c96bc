// The Battles page without a display: which battles it shows, in which
// order, what it registers, and the table geometry it leaves for the mouse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/CoreSDL.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "render/Velloc.h"
#include "tests/lobby/views/ViewFixture.h"

namespace {

using springlobby::BattleInfo;
using springlobby::BattleSyncState;

BattleInfo Battle(int id, const std::string& founder, int players = 0, BattleSyncState sync = BattleSyncState::Unknown) {
    BattleInfo b;
    b.id = id;
    b.founder = founder;
    b.players = players;
    b.maxPlayers = 8;
    b.syncState = sync;
    return b;
}

class BattlesPage : public ViewFixture {
protected:
    explicit BattlesPage(const Needs& needs = Needs{}) : ViewFixture(needs) {}
    void SetBattles(const std::vector<BattleInfo>& battles) { window_.battleList.SetBattles(battles); }
    // Draws the page into a content rectangle of the given height and
    // returns the battle indexes of the drawn rows, top to bottom.
    std::vector<int> Draw(double bottom = -0.9) {
        view_->clickRegions.clear();
        view_->DrawBattlesTab(-0.9, 0.9, 0.5, bottom);
        std::vector<int> rows;
        for (const ClickRegion& r : view_->clickRegions)
            if (r.action == 25) rows.push_back(r.argument);
        return rows;
    }
    int Count(int action) const {
        int n = 0;
        for (const ClickRegion& r : view_->clickRegions) n += r.action == action;
        return n;
    }
    void Press(int action, int argument = 0) {
        ClickRegion region;
        region.action = action;
        region.argument = argument;
        view_->RunAction(region);
    }
    std::vector<std::string> Founders(const std::vector<int>& rows) const {
        std::vector<std::string> out;
        for (const int i : rows) out.push_back(window_.battleList.battles[static_cast<std::size_t>(i)].founder);
        return out;
    }
};

TEST_F(BattlesPage, SortModes) {
    SetBattles({Battle(1, "carol", 2, BattleSyncState::MissingMap), Battle(2, "alice", 4, BattleSyncState::Ready),
                Battle(3, "Bob", 4, BattleSyncState::Unknown), Battle(4, "alice", 1, BattleSyncState::Partial),
                Battle(5, "Zed", 0, BattleSyncState::MissingEngine), Battle(6, "dave", 2, BattleSyncState::Ready),
                Battle(7, "erin", 3, BattleSyncState::MissingGame)});
    auto& b = window_.battleList.battles;
    b[0].map = "Delta";
    b[1].map = "alpha";
    b[2].map = "Charlie";
    b[3].map = "bravo";
    b[0].game = "b";
    b[1].game = "A";
    ++window_.battleList.revision;

    struct Case {
        int mode;
        std::vector<std::string> founders;
    };
    const std::vector<Case> cases = {
        // Case ignored, equal founders keep their list order.
        {0, {"alice", "alice", "Bob", "carol", "dave", "erin", "Zed"}},
        // Most players first, equal counts by founder byte order.
        {1, {"Bob", "alice", "erin", "carol", "dave", "alice", "Zed"}},
        // Maps case-blind; the battles without a map first, in list order.
        {2, {"Zed", "dave", "erin", "alice", "alice", "Bob", "carol"}},
        {3, {"Bob", "alice", "Zed", "dave", "erin", "alice", "carol"}},
        // Ready, unknown, missing engine, map, game, partial; upper case first.
        {4, {"alice", "dave", "Bob", "Zed", "carol", "erin", "alice"}},
        {9, {"alice", "alice", "Bob", "carol", "dave", "erin", "Zed"}},  // any other mode sorts by host
    };
    for (const Case& c : cases) {
        view_->battlesSortMode = c.mode;
        EXPECT_EQ(Founders(Draw()), c.founders) << "mode " << c.mode;
    }
    // The two alices in mode 0: battle 2 (index 1) before battle 4 (index 3).
    view_->battlesSortMode = 0;
    const auto rows = Draw();
    EXPECT_EQ(rows[0], 1);
    EXPECT_EQ(rows[1], 3);
    // The comparator on its own agrees with the drawn order.
    EXPECT_TRUE(view_->CompareBattleRows(1, 2));   // alice < Bob
    EXPECT_FALSE(view_->CompareBattleRows(1, 3));  // alice, alice: neither first
    EXPECT_FALSE(view_->CompareBattleRows(3, 1));
}

TEST_F(BattlesPage, RowsFollowTheListAndTheFilters) {
    EXPECT_TRUE(Draw().empty());  // nothing received yet

    BattleInfo locked = Battle(1, "a"), passworded = Battle(2, "b"), full = Battle(3, "c", 8),
               open = Battle(4, "d", 7, BattleSyncState::Ready), unlimited = Battle(5, "e", 40);
    locked.locked = true;
    passworded.passworded = true;
    unlimited.maxPlayers = 0;
    SetBattles({locked, passworded, full, open, unlimited});
    EXPECT_EQ(Draw().size(), 5u);
    view_->battlesJoinableOnly = true;
    EXPECT_EQ(Founders(Draw()), (std::vector<std::string>{"d", "e"}));
    view_->battlesSyncedOnly = true;
    EXPECT_EQ(Founders(Draw()), (std::vector<std::string>{"d"}));
    view_->battlesJoinableOnly = false;
    EXPECT_EQ(Founders(Draw()), (std::vector<std::string>{"d"}));
    view_->battlesSyncedOnly = false;

    // A new list: rows come, move and go with it.
    SetBattles({Battle(9, "zz"), Battle(8, "aa")});
    EXPECT_EQ(Founders(Draw()), (std::vector<std::string>{"aa", "zz"}));
    SetBattles({Battle(9, "zz")});
    EXPECT_EQ(Founders(Draw()), (std::vector<std::string>{"zz"}));
    SetBattles({});
    EXPECT_TRUE(Draw().empty());
}

// Not logged in, the list is the last connection's: the page says so
// where its headings are, and counts the player in no battle.
TEST_F(BattlesPage, WhileNotLoggedInTheListIsTheLastConnectionsWithoutThePlayer) {
    window_.settings.username = "alice";
    window_.state.userName = "alice";
    window_.state.loggedIn = true;
    SetBattles({Battle(7, "bob"), Battle(8, "carol")});
    window_.state.battles = window_.battleList.battles;
    window_.userBattles.Set("bob", 7);
    window_.userBattles.Set("alice", 7);
    window_.userBattles.Set("carol", 8);
    // The battles' numbers from their users, as the server's lines give them.
    window_.RecountBattlePlayers(7);
    window_.RecountBattlePlayers(8);
    std::vector<DrawnItem> drawn;
    SetPageDrawRecorder(&drawn);
    const auto shows = [&](const std::string& text) {
        drawn.clear();
        Draw();
        for (const DrawnItem& item : drawn)
            if (item.text.rfind(text, 0) == 0) return true;
        return false;
    };
    EXPECT_TRUE(shows("2/8"));
    EXPECT_FALSE(shows("Not connected"));
    EXPECT_EQ(view_->battlesStaleBand.top, 0);

    window_.state.loggedIn = false;
    EXPECT_TRUE(shows("Not connected - the last connection's battles"));
    EXPECT_TRUE(shows("Host"));  // the band has a row of its own above the headings
    EXPECT_GE(view_->battlesStaleBand.bottom, view_->headerTop);
    EXPECT_TRUE(shows("1/8"));
    EXPECT_FALSE(shows("2/8"));
    EXPECT_NE(view_->battlesStaleBand.top, 0);

    // A spectator: counted among the spectators while logged in only.
    springlobby::RoomMember status;
    status.name = "alice";
    status.spectator = true;
    window_.userBattleStatuses.emplace("alice", status);
    window_.state.battles.Find(7)->listedSpectators = 1;
    window_.RecountBattlePlayers(7);
    window_.state.loggedIn = true;
    EXPECT_TRUE(shows("1/8+1"));
    window_.state.loggedIn = false;
    EXPECT_TRUE(shows("1/8"));
    EXPECT_FALSE(shows("1/8+1"));
    SetPageDrawRecorder(nullptr);
}

TEST_F(BattlesPage, OnlyTheRowsThatFitAreDrawn) {
    window_.state.loggedIn = true;  // no band over the table
    std::vector<BattleInfo> many;
    for (int i = 0; i < 300; ++i) many.push_back(Battle(i, "host" + std::to_string(1000 + i)));
    SetBattles(many);
    // Table from 0.84 to -0.886, header about 0.05: (1.726 - 0.05) / row
    // rows, each row as high as its text's ascent and descent.
    const double row = std::max(0.05, UiTextRowHeight(13));
    const auto fit = [&](double height) { return static_cast<std::size_t>(std::floor(height / row - 1e-9)); };
    EXPECT_EQ(Draw(0.5).size(), fit(0.28));  // 0.84 - 0.046 - 0.514 = 0.28
    const std::size_t shown = Draw().size();
    EXPECT_EQ(shown, fit(view_->headerBottom - view_->tableBottom));
    EXPECT_GT(view_->headerBottom - view_->tableBottom, 1.726 - 0.06);
    const std::vector<int> rows = Draw();
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], static_cast<int>(i));
    // The rows end left of the scroll bar that the longer list gets at the
    // table's right edge.
    const ScrollArea& bar = view_->battlesScroll;
    EXPECT_EQ(bar.maximum, 300 - static_cast<int>(fit(view_->headerBottom - view_->tableBottom)));
    EXPECT_LE(bar.trackX1, 0.5);
    for (const ClickRegion& r : view_->clickRegions)
        if (r.action == 25) {
            EXPECT_DOUBLE_EQ(r.x0, -0.9);
            EXPECT_DOUBLE_EQ(r.x1, 0.48);
            EXPECT_LT(r.x1, bar.trackX0);
            EXPECT_NEAR(r.top - r.bottom, row, 1e-12);
        }
}

TEST_F(BattlesPage, TableGeometryAndColumnShares) {
    window_.state.loggedIn = true;  // no band over the table
    SetBattles({Battle(1, "a")});
    Draw();
    EXPECT_DOUBLE_EQ(view_->tableX0, -0.9);
    EXPECT_DOUBLE_EQ(view_->tableX1, 0.5);
    EXPECT_NEAR(view_->tableTop, 0.84, 1e-12);
    EXPECT_NEAR(view_->headerTop, 0.84, 1e-12);
    // The header band holds its labels with their descenders: the labels
    // 0.004 under its top, the band a quarter of the font's size under their
    // capitals (three quarters of it high) and 0.002 lower.
    const double em = 20 * 2.0 / 900, cap = 0.75 * em;
    EXPECT_NEAR(view_->headerBottom, 0.84 - 0.004 - cap - 0.25 * em - 0.002, 1e-12);
    EXPECT_NEAR(view_->tableBottom, -0.886, 1e-12);
    // Each column at its share of the table, or as wide as its heading and
    // widest cell ("missing game/mod" in the Sync column); where that is
    // wider than the table, all but the Host column give back alike.
    for (int i = 0; i < 5; ++i) EXPECT_LT(view_->columnBorders[i], view_->columnBorders[i + 1]) << i;
    // The Host column gives up first the part of its share its text does not need.
    const double host = view_->columnBorders[1] - view_->columnBorders[0];
    EXPECT_LE(host, 0.16 * 1.4 + 1e-12);
    EXPECT_GE(host, MeasureUiText("Host", 13).width);
    EXPECT_LE(view_->columnBorders[0], -0.9 + 0.045 * 1.4 + 1e-12);
    EXPECT_GT(0.5 - view_->columnBorders[5], MeasureUiText("missing game/mod", 13).width * 0.5);

    // Shares that no longer sum to 1 are scaled back on the next frame.
    view_->columnWidths[1] += 0.5;
    Draw();
    double sum = 0;
    for (const double share : view_->columnWidths) sum += share;
    EXPECT_NEAR(sum, 1.0, 1e-12);
    EXPECT_NEAR(view_->columnWidths[1], 0.66 / 1.5, 1e-12);
    // A larger share widens the Host column.
    EXPECT_LE(view_->columnBorders[1] - view_->columnBorders[0], 0.66 / 1.5 * 1.4 + 1e-12);
    EXPECT_GT(view_->columnBorders[1] - view_->columnBorders[0], host + 0.1);
}

TEST_F(BattlesPage, ControlsAndTheirActions) {
    SetBattles({Battle(1, "b"), Battle(2, "a", 0, BattleSyncState::Ready)});
    Draw();
    for (const int action : {9, 13, 14, 52, 53, 54}) EXPECT_EQ(Count(action), 1) << action;
    // The sort button steps through the five orders and back to host.
    std::vector<int> modes;
    for (int i = 0; i < 5; ++i) {
        Press(54);
        modes.push_back(view_->battlesSortMode);
    }
    EXPECT_EQ(modes, (std::vector<int>{1, 2, 3, 4, 0}));
    // The Synced checkbox hides the battle that is not ready.
    Press(52);
    EXPECT_EQ(Founders(Draw()), (std::vector<std::string>{"a"}));
    Press(52);
    EXPECT_EQ(Founders(Draw()), (std::vector<std::string>{"a", "b"}));
    // A row click selects its battle (by list index) on the Battles tab.
    window_.activeTab = kTabLogin;
    Press(25, 1);
    EXPECT_EQ(window_.battleList.selected, 1);
    EXPECT_EQ(window_.activeTab, kTabBattles);
}

TEST_F(BattlesPage, SortKeysAreMadeOncePerList) {
    SetBattles({Battle(1, "b"), Battle(2, "A"), Battle(3, "c")});
    Draw();
    ASSERT_TRUE(view_->battleRowOrder.keysValid);
    EXPECT_EQ(view_->battleRowOrder.keys[1].founder, "a");
    // A changed founder without a new list is not seen: the keys stay.
    window_.battleList.battles[2].founder = "0";
    EXPECT_EQ(Founders(Draw()), (std::vector<std::string>{"A", "b", "0"}));
    // The next list brings new keys.
    window_.battleList.SetBattles(window_.battleList.battles);
    EXPECT_EQ(Founders(Draw()), (std::vector<std::string>{"0", "A", "b"}));
}

// While the list changes frame after frame, what the names share is made
// again at most every half second: a list grown in between is drawn whole
// with the shares of the list before it (none read past them), and the next
// making follows the new list.
TEST_F(BattlesPage, SharedEndsFollowAChangingListAtMostTwiceASecond) {
    static std::uint64_t now = 100000;
    SetLobbyClockSource([] { return now; });
    struct Restore {
        ~Restore() { SetLobbyClockSource({}); }
    } restore;
    SetBattles({Battle(1, "[TAG]alpha"), Battle(2, "[TAG]beta")});
    Draw();
    const std::vector<SharedEnds>& hosts = view_->battleRowOrder.ends[BattleRowOrder::Host];
    ASSERT_EQ(hosts.size(), 2u);
    std::vector<BattleInfo> grown;
    for (int i = 0; i < 12; ++i) grown.push_back(Battle(10 + i, "[TAG]player" + std::to_string(i)));
    now += 100;
    SetBattles(grown);
    EXPECT_EQ(Draw().size(), grown.size());
    EXPECT_EQ(hosts.size(), 2u);
    now += 500;
    EXPECT_EQ(Draw().size(), grown.size());
    ASSERT_EQ(hosts.size(), grown.size());
    EXPECT_EQ(view_->BattleNameEnds(0, BattleRowOrder::Host).start, 11u);  // "[TAG]player"
}

// Sync Missing: the battle of the row selected on the page, also from
// inside the room of another battle; every outcome shows in a notification.
class SyncMissing : public BattlesPage {
protected:
    SyncMissing() : BattlesPage(Needs{.velloc = true}) {
        // Nothing is fetched from anywhere: no mirrors, no pr-downloader.
        window_.settings.map_mirror_url.clear();
        window_.settings.engine_mirror_url = "http://127.0.0.1:1/engines";
        window_.settings.pr_downloader_executable = "/nonexistent/pr-downloader";
        window_.settings.content_paths = {std::filesystem::path(std::getenv("HOME")) / "spring"};
    }

    // The notifications shown since the last call.
    std::vector<Notification> Shown() {
        std::vector<Notification> shown;
        for (const Notification& n : core().velloc->Notifications)
            if (n.Id >= nextId_) shown.push_back(n);
        nextId_ = core().velloc->NextNotificationId;
        return shown;
    }

    testsupport::ScopedEnv path_{"PATH", "/usr/bin:/bin"};
    std::uint64_t nextId_ = 0;
};

TEST_F(SyncMissing, ActsOnTheSelectedRowAndShowsEveryOutcome) {
    window_.activeTab = kTabBattles;
    Draw();
    Press(13);
    std::vector<Notification> shown = Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Kind, 3);
    EXPECT_EQ(shown[0].Title, "Sync blocked");
    EXPECT_EQ(shown[0].Text, "No battle is selected.");

    // Battle 1 has all of its content here, battle 2 lacks its map; the
    // player is in battle 2's room.
    BattleInfo complete = Battle(1, "alice"), lacking = Battle(2, "bob");
    complete.title = "All Here";
    lacking.title = "Map Lacking";
    complete.engineVersion = lacking.engineVersion = "105.0";
    complete.game = lacking.game = "Game A";
    complete.map = "Map A";
    lacking.map = "Map B";
    window_.localContent.engines.push_back({"105.0", "/opt/spring/105.0/spring", 0});
    window_.localContent.maps.push_back({"Map A", "Map A.sd7"});
    springlobby::LocalGame game;
    game.name = "Game A";
    window_.localContent.games.push_back(game);
    window_.state.battles.push_back(complete);
    window_.state.battles.push_back(lacking);
    window_.RefreshBattleSyncStates();
    window_.roomBattleId = 2;

    const struct {
        int row;
        int kind;
        std::string text;
    } cases[] = {
        {0, 0, "All Here: all required content appears local: nothing to download."},
        {1, 0, "Map Lacking: sync queued for battle 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Draw();
        Press(25, c.row);
        Press(13);
        shown = Shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].Kind, c.kind);
        EXPECT_EQ(shown[0].Title, "Sync Missing");
        EXPECT_EQ(shown[0].Text, c.text);
    }
}

}  // namespace
