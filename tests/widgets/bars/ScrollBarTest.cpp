// The vertical scroll bar through the window layer and the real pointer
// road, without OpenGL: thumb geometry, page steps, the thumb drag.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/render/wm/WmDesk.h"
#include "widgets/GLScrollBarV.h"

namespace {

// A frameless window filling pixels (200, 100)..(400, 600); the bar (id 1)
// covers pixels (300, 200)..(320, 300) of the 1600x900 desk: 100 pixels
// tall, its track inset by 3 pixels (94 pixels).
struct BarScene {
    WmDesk desk;
    GLWindow* window = nullptr;
    GLScrollBarV* bar = nullptr;
    BarScene() {
        window = desk.AddWindow(1, 200 / 800.0 - 1, 1 - 100 / 450.0, 400 / 800.0 - 1, 1 - 600 / 450.0);
        window->HasTitleBar = window->Framed = false;
        window->Movable = window->Resizable = false;
        bar = window->CreateChild<GLScrollBarV>(1);
        bar->sx1 = 0.5;
        bar->sx2 = 0.6;
        bar->sy1 = 0.2;
        bar->sy2 = 0.4;
        window->GetChildRect(bar, &bar->x1, &bar->y1, &bar->x2, &bar->y2);
    }
    // The thumb's top and bottom rows in pixels from the top of the screen.
    std::pair<double, double> ThumbRowsPx() const {
        double l, t, r, b;
        bar->GetThumbRect(&l, &t, &r, &b);
        return {(1 - t) * 450, (1 - b) * 450};
    }
};

}  // namespace

TEST(ScrollBar, ThumbSizeAndPlace) {
    BarScene s;
    s.bar->ThumbFraction = 0.01;
    s.bar->ClampValues();
    auto [top, bottom] = s.ThumbRowsPx();
    EXPECT_NEAR(bottom - top, 9, 1e-9);  // never less than 9 pixels
    s.bar->Position = 1;
    std::tie(top, bottom) = s.ThumbRowsPx();
    EXPECT_NEAR(top, 203, 1e-9);  // against the track's top
    s.bar->Position = 0;
    std::tie(top, bottom) = s.ThumbRowsPx();
    EXPECT_NEAR(bottom, 297, 1e-9);  // against its bottom
    s.bar->ThumbFraction = 5;
    s.bar->Position = std::numeric_limits<double>::quiet_NaN();
    s.bar->PageStep = -1;
    s.bar->ClampValues();
    EXPECT_EQ(s.bar->ThumbFraction, 1);
    EXPECT_EQ(s.bar->Position, 0);
    EXPECT_EQ(s.bar->PageStep, 0);
}

TEST(ScrollBar, TrackClicksStepByPage) {
    BarScene s;
    GLScrollBarV& bar = *s.bar;
    bar.Position = 0.5;  // thumb rows 240.4 .. 259.6, middle 250
    bar.PageStep = 0.3;
    s.desk.MoveTo(310, 210);
    s.desk.Click(SDL_BUTTON_LEFT);
    EXPECT_NEAR(bar.Position, 0.8, 1e-12);
    EXPECT_TRUE(bar.Focused);
    s.desk.Click(SDL_BUTTON_LEFT);
    EXPECT_EQ(bar.Position, 1);  // clamped
    s.desk.MoveTo(310, 295);
    s.desk.Press(SDL_BUTTON_LEFT);
    EXPECT_TRUE(bar.Held);
    s.desk.MoveTo(310, 296);  // holding does not repeat the step
    s.desk.Release(SDL_BUTTON_LEFT);
    EXPECT_NEAR(bar.Position, 0.7, 1e-12);
    EXPECT_FALSE(bar.Held);

    // A press outside the bar changes nothing.
    bar.Focused = false;
    s.desk.MoveTo(250, 250);
    s.desk.Press(SDL_BUTTON_LEFT);
    EXPECT_FALSE(bar.Held);
    s.desk.Release(SDL_BUTTON_LEFT);
    EXPECT_NEAR(bar.Position, 0.7, 1e-12);
    EXPECT_FALSE(bar.Focused);
}

TEST(ScrollBar, ThumbDragKeepsTheGrabPoint) {
    BarScene s;
    GLScrollBarV& bar = *s.bar;
    bar.ThumbFraction = 0.2;  // 18.8 pixels, 75.2 of travel
    bar.Position = 0.5;
    const double topBefore = s.ThumbRowsPx().first;
    s.desk.MoveTo(310, 250);
    s.desk.Press(SDL_BUTTON_LEFT);
    EXPECT_TRUE(bar.Dragging);
    s.desk.MoveTo(310, 240);
    EXPECT_NEAR(s.ThumbRowsPx().first, topBefore - 10, 1e-6);
    s.desk.MoveTo(500, 20);  // far beyond the top, off the bar
    EXPECT_EQ(bar.Position, 1);
    EXPECT_TRUE(bar.Held);
    s.desk.MoveTo(310, 900);
    EXPECT_EQ(bar.Position, 0);
    s.desk.Release(SDL_BUTTON_LEFT);
    EXPECT_FALSE(bar.Dragging);
    EXPECT_FALSE(bar.Held);
    s.desk.MoveTo(310, 250);
    EXPECT_EQ(bar.Position, 0);

    // A thumb as tall as the track has no travel: a drag leaves 0.
    bar.ThumbFraction = 1;
    bar.Position = 1;
    s.desk.Press(SDL_BUTTON_LEFT);
    s.desk.MoveTo(310, 230);
    EXPECT_EQ(bar.Position, 0);
    s.desk.Release(SDL_BUTTON_LEFT);
}
