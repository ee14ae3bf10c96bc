// The Sync and Downloads pages without a display: the rows and controls they
// register, where the engine manager goes, the mirror list's filters,
// scrolling and geometry, and what they keep between frames instead of
// working it out again every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/CoreSDL.h"
#include "lobby/downloads/MapMirror.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/views/TextFit.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "tests/lobby/views/ViewFixture.h"
#include "tests/lobby/window/LobbyTestSupport.h"

namespace {

using springlobby::BattleInfo;

class SyncDownloadsPages : public ViewFixture {
protected:
    void DrawSync(double bottom = -0.9) {
        view_->clickRegions.clear();
        view_->DrawSyncTab(-0.9, 0.9, 0.5, bottom);
    }
    // The entry indexes of the drawn mirror rows, top to bottom.
    std::vector<int> DrawDownloads(double bottom = -0.9) {
        view_->clickRegions.clear();
        view_->DrawDownloadsTab(-0.9, 0.9, 0.5, bottom);
        std::vector<int> rows;
        for (const ClickRegion& r : view_->clickRegions)
            if (r.action == 47) rows.push_back(r.argument);
        return rows;
    }
    void InstallIndex(const std::vector<std::string>& names) {
        window_.downloadManager.FinishIndexRefresh(true, springlobby::BuildMirrorIndex(names, "http://127.0.0.1:1"));
    }
    void AddLocalMap(const std::string& name, const std::string& file) {
        springlobby::LocalMap map;
        map.name = name;
        map.fileName = file;
        window_.localContent.maps.push_back(map);
        ++window_.localContentRevision;
    }
    void AddEngine(const std::string& version, const std::string& executable, springlobby::EnginePlatform platform) {
        springlobby::LocalEngine engine;
        engine.version = version;
        engine.executable = executable;
        engine.platform = static_cast<int>(platform);
        window_.localContent.engines.push_back(engine);
    }
};

TEST_F(SyncDownloadsPages, SyncPageControlsEngineRowsAndWhereTheManagerStarts) {
    DrawSync();
    for (const int action : {8, 13, 42}) EXPECT_EQ(Regions(action).size(), 1u) << action;
    EXPECT_TRUE(Regions(45).empty());
    EXPECT_TRUE(Regions(48).empty());  // no engines: no table
    // The cleanup button holds its caption (the widest of the row).
    EXPECT_GE(Regions(42)[0]->x1 - Regions(42)[0]->x0,
              MeasureUiText("Delete rapid/pool/cache", 20).width + 0.012);
    EXPECT_LE(Regions(42)[0]->x1, 0.5);

    AddEngine("105.1", "/opt/a/spring", springlobby::EnginePlatform::Linux);
    AddEngine("106.0", "/opt/b/spring", springlobby::EnginePlatform::Windows);
    AddEngine("107.0", "/opt/c/spring", springlobby::EnginePlatform::Unknown);
    window_.settings.engine_executable = "/opt/b/spring";
    DrawSync();
    auto rows = Regions(48);
    ASSERT_EQ(rows.size(), 3u);
    // The rows' buttons one under the other, a row (at least 0.034) apart,
    // at the page's right edge, each as wide as "Default".
    const double step = rows[0]->top - rows[1]->top;
    EXPECT_GE(step, 0.034);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->argument, static_cast<int>(i));
        EXPECT_NEAR(rows[i]->top, rows[0]->top - step * static_cast<double>(i), 1e-12);
        EXPECT_LE(rows[i]->x0, 0.5 - 0.085);
        EXPECT_GE(rows[i]->x1 - rows[i]->x0, MeasureUiText("Default", 20).width + 0.012);
        EXPECT_NEAR(rows[i]->x1, 0.5 - 0.01, 1e-12);
    }
    const double firstRowTop = rows[0]->top, firstRowBottom = rows[0]->bottom - 0.005;

    // A battle with two missing items pushes it down by two lines.
    BattleInfo battle;
    battle.id = 3;
    battle.engineVersion = "105.1";
    battle.missing = {"map: A", "game/mod: B"};
    window_.battleList.SetBattles(std::vector<BattleInfo>{battle});
    window_.battleList.selected = 0;
    DrawSync();
    rows = Regions(48);
    ASSERT_EQ(rows.size(), 3u);
    const double missingLine = std::max(0.03, UiTextLineHeight(14));
    EXPECT_LE(rows[0]->top, firstRowTop - 2 * missingLine);
    const double twoMissingTop = rows[0]->top;
    ASSERT_EQ(Regions(45).size(), 1u);  // its engine is not local
    EXPECT_LE(Regions(45)[0]->x0, 0.5 - 0.18);
    EXPECT_NEAR(Regions(45)[0]->x1, 0.5, 1e-12);
    EXPECT_GT(Regions(45)[0]->bottom, rows[0]->top);
    window_.battleList.battles[0].engineVersion.clear();
    DrawSync();
    EXPECT_TRUE(Regions(45).empty());  // nothing to name
    window_.battleList.battles[0].engineLocal = true;
    window_.battleList.battles[0].engineVersion = "105.1";
    DrawSync();
    EXPECT_TRUE(Regions(45).empty());

    // In a room the page shows the room's battle, whatever the list's
    // selection: battle 12 with its engine missing and three missing items.
    BattleInfo room = battle;
    room.id = 12;
    room.engineLocal = false;
    room.missing = {"engine: 105.1", "map: A", "game/mod: B"};
    window_.battleList.SetBattles(std::vector<BattleInfo>{window_.battleList.battles[0], room});
    window_.battleList.selected = 0;
    window_.roomBattleId = 12;
    DrawSync();
    EXPECT_EQ(Regions(45).size(), 1u);
    ASSERT_FALSE(Regions(48).empty());
    EXPECT_NEAR(Regions(48)[0]->top, twoMissingTop - missingLine, 1e-12);
    window_.roomBattleId = -1;

    // Only the rows that fit; a short page keeps none.
    window_.battleList.selected = -1;
    DrawSync(firstRowBottom - 1e-9);
    EXPECT_EQ(Regions(48).size(), 1u);
    DrawSync(firstRowBottom + 0.01);
    EXPECT_TRUE(Regions(48).empty());
}

TEST_F(SyncDownloadsPages, DownloadsListFiltersScrollsAndKeepsItsWork) {
    EXPECT_TRUE(DrawDownloads().empty());
    for (const int action : {41, 43, 44, 46, 28}) EXPECT_EQ(Regions(action).size(), 1u) << action;
    EXPECT_EQ(Regions(28)[0]->argument, 10);

    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i) names.push_back("Map_" + std::to_string(100 + i) + ".sd7");
    names.push_back("Delta-Siege-Dry v2.sd7");
    names.push_back("DeltaSiegeDry_v3.sdz");
    InstallIndex(names);
    AddLocalMap("Map 101", "Map_101.sd7");
    AddLocalMap("Map_102", "map_102.sd7");

    // The list area: under the controls and the heading down to the sync
    // log, whole rows of 0.034 or a line of text with its descenders.
    std::vector<int> rows = DrawDownloads();
    const UiRect& area = view_->downloadsListRect;
    const double rowHeight = std::max(0.034, UiTextLineHeight(20) + 0.004);
    const int V = static_cast<int>(std::floor((area.top - area.bottom) / rowHeight + 1e-9));
    ASSERT_EQ(static_cast<int>(rows.size()), V);
    ASSERT_GT(V, 20);
    for (int k = 0; k < V; ++k) EXPECT_EQ(rows[static_cast<std::size_t>(k)], k);
    for (const ClickRegion& r : view_->clickRegions) {
        if (r.action != 47) EXPECT_GE(r.bottom, area.top) << r.action;  // the controls above the list
        if (r.action == 47) EXPECT_GE(r.bottom, area.bottom - 1e-9);    // whole rows only
    }
    EXPECT_EQ(view_->downloadsScroll.maximum, 62 - V);
    EXPECT_NEAR(area.x1, 0.5 - 0.022, 1e-12);
    const ScrollArea& s = view_->downloadsScroll;
    EXPECT_NEAR(s.thumbTop, s.trackTop, 1e-12);  // at the top
    EXPECT_GE(s.thumbTop - s.thumbBottom, 0.04 - 1e-12);

    // The position never passes the maximum; the thumb reaches the bottom.
    view_->downloadsScroll.position = 500;
    rows = DrawDownloads();
    EXPECT_EQ(view_->downloadsScroll.position, 62 - V);
    EXPECT_EQ(rows.back(), 61);
    EXPECT_NEAR(s.thumbBottom, s.trackBottom, 1e-9);

    // Typing filters by letters and digits alone, capitals and hyphens too.
    window_.downloadsSearch = "DELTA-siege";
    rows = DrawDownloads();
    EXPECT_EQ(rows, (std::vector<int>{0, 1}));  // the index is sorted: "delta..." first
    EXPECT_EQ(view_->downloadsScroll.position, 0);
    window_.downloadsSearch = "map_10";
    EXPECT_EQ(DrawDownloads().size(), 10u);
    // The Missing filter drops the two installed maps.
    view_->RunAction(ClickRegion{0, 0, 0, 0, 46, 0, ""});
    rows = DrawDownloads();
    EXPECT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows.front(), 2 + 0);  // Map_100
    EXPECT_EQ(std::count(rows.begin(), rows.end(), 3), 0);  // Map_101 is local

    // The normalised names and installed flags were made once; a change of
    // the content without a new revision is not seen, with one it is.
    const std::string* names0 = view_->mirrorList.names.data();
    window_.localContent.maps.clear();
    rows = DrawDownloads();
    EXPECT_EQ(rows.size(), 8u);
    EXPECT_EQ(view_->mirrorList.names.data(), names0);
    ++window_.localContentRevision;
    EXPECT_EQ(DrawDownloads().size(), 10u);
    EXPECT_EQ(view_->mirrorList.names.data(), names0);
    // A new index is taken at once.
    InstallIndex({"Only_Map.sd7"});
    window_.downloadsSearch.clear();
    EXPECT_EQ(DrawDownloads(), std::vector<int>{0});
    AddLocalMap("Only Map", "Only_Map.sd7");
    EXPECT_TRUE(DrawDownloads().empty());
}

TEST_F(SyncDownloadsPages, TheEngineLabelIsWorkedOutAtMostOnceASecond) {
    lobbytest::FakeClock clock(50000);
    view_->CachedEngineExecutableLabel();
    EXPECT_DOUBLE_EQ(view_->engineLabelTime, 50.0);
    clock.Advance(0.5);
    view_->CachedEngineExecutableLabel();
    EXPECT_DOUBLE_EQ(view_->engineLabelTime, 50.0);
    clock.Advance(0.5);
    view_->CachedEngineExecutableLabel();
    EXPECT_DOUBLE_EQ(view_->engineLabelTime, 51.0);
    // A new setting or new content is looked at in the same frame.
    clock.Advance(0.1);
    window_.settings.engine_executable = "/opt/x/spring";
    view_->CachedEngineExecutableLabel();
    EXPECT_DOUBLE_EQ(view_->engineLabelTime, 51.1);
    EXPECT_EQ(view_->engineLabelSetting, "/opt/x/spring");
    clock.Advance(0.1);
    ++window_.localContentRevision;
    view_->CachedEngineExecutableLabel();
    EXPECT_DOUBLE_EQ(view_->engineLabelTime, 51.2);
}

}  // namespace
