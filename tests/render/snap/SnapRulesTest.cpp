// Snap targets of a dropped window and the dashes of the snap preview.
#include <gtest/gtest.h>

#include "app/util/GLColor.h"
#include "render/WindowSnap.h"

namespace {

// 1600 x 900 with the status panel off and the default status band: the
// work area is 8 px in at the sides and top and 69 + 8 px up from the bottom.
const SnapFrame kFrame{1600, 900, 0, 69};
const double L = 16.0 / 1600 - 1, R = 1 - 16.0 / 1600, T = 1 - 16.0 / 900, B = 2 * 77.0 / 900 - 1;
const double Mx = (L + R) / 2, My = (T + B) / 2;
const double px = 2.0 / 1600, py = 2.0 / 900;  // one pixel

void ExpectRect(const SnapRect& got, const SnapRect& want) {
    EXPECT_NEAR(got.x1, want.x1, 1e-12);
    EXPECT_NEAR(got.y1, want.y1, 1e-12);
    EXPECT_NEAR(got.x2, want.x2, 1e-12);
    EXPECT_NEAR(got.y2, want.y2, 1e-12);
}

TEST(SnapRules, WorkAreaFollowsPanelAndBand) {
    ExpectRect(SnapWorkArea(kFrame), {L, T, R, B});
    // Panel of 3 rows (118 px) and a band below its floor (44 px).
    ExpectRect(SnapWorkArea({1600, 900, 118, 10}), {L, 1 - 2 * 126.0 / 900, R, 2 * 52.0 / 900 - 1});
    // A band above its ceiling counts as 256 px.
    ExpectRect(SnapWorkArea({1600, 900, 0, 999}), {L, T, R, 2 * 264.0 / 900 - 1});
}

TEST(SnapRules, TargetsOfAProposedRectangle) {
    SetUiScale(1);
    struct Case {
        const char* name;
        SnapRect proposed;
        bool snaps;
        int kind;
        SnapRect want;
    };
    const double in = 17;  // pixels: inside the 18 px snap distance
    const Case cases[] = {
        {"top-left corner wins over the left half", {L + in * px, T - in * py, 0, 0}, true, 4, {L, T, Mx, My}},
        {"top-right", {0, T + in * py, R - in * px, 0}, true, 5, {Mx, T, R, My}},
        {"bottom-left", {L, 0.5, 0, B + in * py}, true, 6, {L, My, Mx, B}},
        {"bottom-right", {0, 0.5, R, B}, true, 7, {Mx, My, R, B}},
        {"top only maximises", {-0.5, T, 0.5, 0}, true, 1, {L, T, R, B}},
        {"left half", {L - in * px, 0.5, 0, 0}, true, 2, {L, T, Mx, B}},
        {"right half", {0, 0.5, R + in * px, 0}, true, 3, {Mx, T, R, B}},
        {"bottom keeps size and x range", {-0.4, 0.1, 0.2, B + 5 * py}, true, 11, {-0.4, 0.1 - (B + 5 * py) + B, 0.2, B}},
        {"19 px from every edge: no target", {L + 19 * px, T - 19 * py, R - 19 * px, B + 19 * py}, false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SnapRect out{9, 9, 9, 9};
        int kind = 0;
        EXPECT_EQ(ComputeSnapRectIn(kFrame, c.proposed, &out, &kind), c.snaps);
        EXPECT_EQ(kind, c.kind);
        if (c.snaps) ExpectRect(out, c.want);
        else ExpectRect(out, {9, 9, 9, 9});
    }
}

TEST(SnapRules, SnapDistanceFollowsTheZoom) {
    SnapRect out;
    int kind = 0;
    SetUiScale(2);  // 36 px
    EXPECT_TRUE(ComputeSnapRectIn(kFrame, {L + 30 * px, 0.5, 0, 0}, &out, &kind));
    EXPECT_EQ(kind, 2);
    SetUiScale(0.2);  // 3.6 px, raised to the 8 px floor
    kind = 0;
    EXPECT_FALSE(ComputeSnapRectIn(kFrame, {L + 9 * px, 0.5, 0, 0}, &out, &kind));
    EXPECT_TRUE(ComputeSnapRectIn(kFrame, {L + 7 * px, 0.5, 0, 0}, &out, &kind));
    SetUiScale(1);
}

TEST(SnapPreview, DashesMarchAndStayOnTheEdges) {
    SetUiScale(1);
    // A 230 x 115 pixel rectangle: ten 23-pixel periods across, five down.
    const SnapRect r{-0.5, 0.5, -0.5 + 230 * px, 0.5 - 115 * py};
    auto dashes = SnapPreviewDashes(r, 1600, 900, 0);
    ASSERT_EQ(dashes.size(), 2u * 10 + 2u * 5);
    EXPECT_NEAR(dashes[0].x1, r.x1, 1e-12);
    EXPECT_NEAR(dashes[0].x2, r.x1 + 14 * px, 1e-12);
    EXPECT_NEAR(dashes[1].x1, r.x1 + 23 * px, 1e-12);
    for (const SnapRect& d : dashes) {
        const bool horizontal = d.y1 == d.y2;
        const bool onEdge = horizontal ? (d.y1 == r.y1 || d.y1 == r.y2) : (d.x1 == r.x1 || d.x1 == r.x2);
        EXPECT_TRUE(onEdge);
        EXPECT_GE(std::min(d.x1, d.x2), r.x1 - 1e-12);
        EXPECT_LE(std::max(d.x1, d.x2), r.x2 + 1e-12);
        EXPECT_GE(std::min(d.y1, d.y2), r.y2 - 1e-12);
        EXPECT_LE(std::max(d.y1, d.y2), r.y1 + 1e-12);
    }
    // Two frames later the phase is 7 px: the top edge starts with the
    // 7 px tail of a dash.
    dashes = SnapPreviewDashes(r, 1600, 900, 2);
    EXPECT_NEAR(dashes[0].x1, r.x1, 1e-12);
    EXPECT_NEAR(dashes[0].x2, r.x1 + 7 * px, 1e-12);
    EXPECT_NEAR(dashes[1].x1, r.x1 + 16 * px, 1e-12);
}

}  // namespace
