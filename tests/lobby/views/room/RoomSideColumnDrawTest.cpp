// The Room page's side column drawn by the lobby view into a real window
// under Xvfb and checked on screenshots: the bars of running downloads, each
// filled as far as its percentage, a percentage above 100 filling its bar
// once and no further, and the next bar 0.054 lower.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "tests/lobby/views/ViewFixture.h"
#include "tests/render/wm/DemoHostEnvironment.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Near;
using testsupport::Rgb;
using testsupport::Screenshot;

int Px(double x) { return static_cast<int>(std::lround((x + 1) * 800)); }
int Py(double y) { return static_cast<int>(std::lround((1 - y) * 450)); }

// Whether any pixel of the rectangle (normalised units) is near the colour.
bool Shows(const Screenshot& s, double x0, double top, double x1, double bottom, Rgb colour, int tolerance) {
    for (int y = Py(top); y <= Py(bottom); ++y)
        for (int x = Px(x0); x <= Px(x1); ++x)
            if (Near(s.At(x, y), colour, tolerance)) return true;
    return false;
}

// The Room page of the full window and its side column.
constexpr double kTop = 0.899, kBottom = -0.956, kX2 = 0.956, kS = 0.62, kL = kX2 - kS;
constexpr double kBoxBottom = kTop - 0.006 - 0.5 * (kTop - kBottom);
// The content rows under the box are a line of text (20 pixels of the 900)
// apart, and the first bar a line under the last.
constexpr double kLine = 20 * 2.0 / 900;
constexpr double kFirstBar = kBoxBottom - 0.036 - 3 * kLine;

const Rgb kDesk{26, 26, 26}, kBarFill{255, 5, 5};

DemoHostEnvironment& host = DemoHostEnvironment::Add("RoomSideColumnDrawTest", "side-infolog.txt");

class RoomSideColumnDrawing : public ViewFixture {
protected:
    RoomSideColumnDrawing() : ViewFixture({.core = host.core()}) {}
};

TEST_F(RoomSideColumnDrawing, DownloadBarsFilledByTheirPercentages) {
    springlobby::BattleInfo battle;
    battle.id = 3;
    battle.engineVersion = "106.0";
    battle.map = "Far Away Map";
    battle.game = "Some Game";
    // The engine at 40 %, no game download, the map at 130 %.
    window_.StartFetches({"106.0"}, {}, {"Far Away Map"});
    window_.fetches[ContentFetch::Engine].percent = 40;
    window_.fetches[ContentFetch::Map].percent = 130;

    Screenshot shot;
    const bool drawn = DrawUntil([&] { view_->DrawRoomSideColumn(battle, kL, kTop, kX2, kBottom); },
                                 [](const Screenshot& s) {
                                     return Shows(s, kL + 0.01, kFirstBar - 0.004, kL + 0.2, kFirstBar - 0.022,
                                                  kBarFill, 12);
                                 },
                                 shot, "side-column-failure.png");
    ASSERT_TRUE(drawn) << "the engine bar's fill";
    if (const char* keep = std::getenv("QUENMAR_KEEP_SHOTS")) shot.SaveAs(fs::path(keep) / "side-column-bars.png");

    // Between the labels and the percentages: the engine bar is filled to
    // 40 % of the column (its right part stays unfilled), the map bar, 0.054
    // lower, all the way; nothing is filled right of the column.
    const double openX0 = kL + 0.5 * kS, openX1 = kX2 - 0.07;
    const double mapBar = kFirstBar - 0.054;
    EXPECT_TRUE(Shows(shot, kL + 0.3 * kS, kFirstBar - 0.004, kL + 0.4 * kS - 0.004, kFirstBar - 0.022, kBarFill, 12));
    EXPECT_FALSE(Shows(shot, kL + 0.4 * kS + 0.004, kFirstBar - 0.004, openX1, kFirstBar - 0.022, kBarFill, 12));
    EXPECT_TRUE(Shows(shot, openX0, mapBar - 0.004, openX1, mapBar - 0.022, kBarFill, 12));
    EXPECT_FALSE(Shows(shot, kX2 + 0.004, mapBar + 0.01, 0.999, mapBar - 0.04, kBarFill, 40));
    // The map bar starts 0.054 below the engine bar: filled just below its
    // top, the desk just above it.
    EXPECT_FALSE(Shows(shot, openX0, mapBar + 0.01, openX1, mapBar + 0.004, kBarFill, 12));
    EXPECT_TRUE(Shows(shot, openX0, mapBar + 0.01, openX1, mapBar + 0.004, kDesk, 4));
}

}  // namespace
