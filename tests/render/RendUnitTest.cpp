// The renderer's parts that need no OpenGL context.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Bezier.h"
#include "app/FrameReadback.h"
#include "app/util/GLColor.h"
#include "app/util/RuntimeConfig.h"
#include "app/util/VecMath.h"
#include "render/RectPieces.h"
#include "render/Rend.h"
#include "render/TTF.h"
#include "tests/support/TestSupport.h"

namespace {

// The framework's runtime folders of these tests go to the sandbox's
// temporary folder, wherever the tests are started from.
const bool g_runtimeDirSet = [] {
    const char* tmp = std::getenv("TMPDIR");
    // The final 0 tells setenv to keep a value the caller has already set. An unset or empty
    // TMPDIR gives /tmp/quenmar-render-runtime. As a namespace-scope initializer this runs before
    // main(), so before the first test can look up a runtime folder.
    setenv("VELLOC_RUNTIME_DIR", (std::string(tmp && *tmp ? tmp : "/tmp") + "/quenmar-render-runtime").c_str(), 0);
    return true;
}();

// The pieces of a rectangle outside others: they lie inside it, outside
// every cutter and apart from each other, and with the cutters' parts inside
// it they make up its whole area.
TEST(RectOutside, PiecesCoverWhatTheCuttersLeave) {
    // Corners are top-left then bottom-right with y pointing up, so y1 is the larger y and this
    // frame has area 2 * 2 = 4.
    const NdcRect frame{-1, 1, 1, -1};
    const auto area = [](const NdcRect& r) { return (r.x2 - r.x1) * (r.y1 - r.y2); };
    // Both extents must be positive. Two rectangles apart on both axes have a negative w and a
    // negative h, whose product would otherwise pass for a real overlap. Touching edges give w or
    // h of 0 and so count as no overlap.
    const auto overlap = [](const NdcRect& a, const NdcRect& b) {
        const double w = std::min(a.x2, b.x2) - std::max(a.x1, b.x1), h = std::min(a.y1, b.y1) - std::max(a.y2, b.y2);
        return w > 0 && h > 0 ? w * h : 0.0;
    };
    struct Case {
        const char* name;
        std::vector<NdcRect> cutters;
        double cutArea;   // of the cutters inside the frame, overlaps once
        // An upper bound, so the way the rest is split may change. One cutter inside leaves at
        // most four pieces, and a cutter over the whole frame leaves none.
        std::size_t most;  // pieces at most
    };
    // Cut areas are clipped to the frame and count shared parts once. The overlapping pair has
    // areas 1 and 0.75 and shares 0.5 * 0.75 = 0.375, so it cuts 1.375. The cutter reaching out of
    // the frame only counts from x 0.5 to 1 and y 1 to 0, which is 0.5.
    const std::vector<Case> cases = {
        {"no cutter", {}, 0, 1},
        {"one inside", {{-0.5, 0.5, 0.5, -0.5}}, 1, 4},
        {"two side by side with a gap (a page and a side panel)",
         {{-0.95, 0.9, 0.3, -0.9}, {0.32, 0.9, 0.95, -0.8}},
         1.25 * 1.8 + 0.63 * 1.7, 8},
        {"overlapping cutters", {{-0.5, 0.5, 0.5, -0.5}, {0, 0.25, 0.75, -0.75}}, 1 + 0.75 * 1 - 0.5 * 0.75, 8},
        {"one beyond the frame on every side", {{-2, 2, 2, -2}}, 4, 0},
        {"one sharing an edge only", {{1, 1, 1.5, -1}}, 0, 1},
        {"one reaching out of the frame", {{0.5, 2, 3, 0}}, 0.5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NdcRect> pieces, scratch;
        // With no cutters data() may be null, so the count of 0 has to keep the pointer from being
        // read.
        RectOutside(frame, c.cutters.data(), c.cutters.size(), pieces, scratch);
        EXPECT_LE(pieces.size(), c.most);
        double total = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const NdcRect& p = pieces[i];
            // These two checks also support the ones below: an empty or inverted piece would
            // overlap nothing and slip through them.
            EXPECT_GT(p.x2, p.x1);
            EXPECT_GT(p.y1, p.y2);
            EXPECT_NEAR(overlap(p, frame), area(p), 1e-12) << "piece " << i << " outside the frame";
            // Compared exactly, because overlap() returns a plain 0.0 unless both extents are
            // positive. Even a sliver from rounding fails here.
            for (const NdcRect& cut : c.cutters) EXPECT_EQ(overlap(p, cut), 0.0) << "piece " << i << " under a cutter";
            for (std::size_t j = i + 1; j < pieces.size(); ++j) EXPECT_EQ(overlap(p, pieces[j]), 0.0) << i << ", " << j;
            total += area(p);
        }
        // As the pieces are inside the frame and disjoint, a matching sum proves that no gap is
        // left. For "one inside" they must add up to 3, since 3 + 1 = 4.
        EXPECT_NEAR(total + c.cutArea, area(frame), 1e-9);
    }
}

TEST(BezierCurve, NewCurveFromMinusTwoToTwo) {
    BezierCurve curve;
    const std::vector<std::pair<float, Vec3d>> cases = {
        {0.0f, {-2, 0, 0}}, {1.0f, {2, 0, 0}}, {0.5f, {0, 0, 0}}};
    for (const auto& [t, want] : cases) {
        // Evaluate() hands over a heap object that the caller must delete.
        Vec3d* p = curve.Evaluate(t);
        EXPECT_NEAR(p->x, want.x, 1e-9) << t;
        EXPECT_NEAR(p->y, want.y, 1e-9) << t;
        EXPECT_NEAR(p->z, want.z, 1e-9) << t;
        delete p;
    }
    const std::vector<Vec3d> points = curve.Sample();
    ASSERT_EQ(points.size(), 100u);
    EXPECT_DOUBLE_EQ(points.front().x, -2.0);
    EXPECT_LT(points.back().x, 2.0) << "no point at t = 1";
}

TEST(TTF, AtlasSizesAreClampedAndEven) {
    // Odd sizes go up to the next even one (9 to 10, 255 to 256), and the result stays within 8 to
    // 256, also for negative input.
    const std::vector<std::pair<int, int>> cases = {{7, 8},     {8, 8},     {9, 10},  {10, 10},
                                                    {255, 256}, {256, 256}, {300, 256}, {1000, 256},
                                                    {-5, 8}};
    for (const auto& [in, out] : cases) EXPECT_EQ(TTF::AtlasSize(in), out) << in;
}

TEST(TTF, WithoutInitTheMetricsFallBackToEstimates) {
    TTF ttf;
    ttf.referenceSize = 32;
    ttf.referenceCellWidth = 16;
    testing::internal::CaptureStdout();
    // The width scales with the reference cell, 20 * 16 / 32 = 10, while the height is the
    // requested size itself. Texture 0 is OpenGL's name for no texture.
    EXPECT_EQ(ttf.GetCellWidth(20), 10);
    EXPECT_EQ(ttf.GetCellHeight(20), 20);
    EXPECT_EQ(ttf.GetAtlasTexture(20), 0u);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("<Error> TTF::GetCellWidth() - TTF::Init() was not called"), std::string::npos)
        << log;
}

TEST(TTF, MissingFontIsReportedOnceAndLayoutsStayUsable) {
    // The runtime folders follow the variables below, and the usual ones again after the case.
    struct Refill {
        // Locals are destroyed in reverse order. Declared first, this one runs last, after both
        // ScopedEnv objects are gone, so the config is read from the usual variables again.
        // Declared below them, it would keep this case's paths for later tests.
        ~Refill() { InitRuntimeConfig(0, nullptr); }
    } refill;
    testsupport::TempDir dir;
    const std::string missing = (dir / "none.ttf").string();
    testsupport::ScopedEnv font("VELLOC_FONT_FILE", missing.c_str());
    testsupport::ScopedEnv assets("VELLOC_ASSETS_DIR", dir.Path().c_str());
    InitRuntimeConfig(0, nullptr);  // the font of these variables, not of an earlier case
    TTF ttf;
    ttf.referenceSize = 32;
    ttf.referenceCellWidth = 16;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ttf.Init());
    const GLColor white(1, 1, 1, 1);
    // Together with the two metric calls below, this makes 22 calls at size 20 on a font that
    // failed to load.
    for (int i = 0; i < 20; ++i) ttf.DrawText("frame text", 20, &white, -1, 0);
    EXPECT_EQ(ttf.GetCellWidth(20), 10);
    EXPECT_EQ(ttf.GetCellHeight(20), 20);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("<Error> Font File '" + missing + "' not found."), std::string::npos) << log;
    std::size_t reports = 0;
    // Searching on from at + 1 steps past the hit just counted, otherwise the loop would never
    // end.
    for (std::size_t at = log.find("TTF::"); at != std::string::npos; at = log.find("TTF::", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u) << "one report for size 20, not one per call:\n" << log;
}

TEST(FrameReadbackSlots, FreeSlots) {
    FrameReadbackSlots slots;
    // A new object has no slots at all, so there is no free one until Resize().
    EXPECT_EQ(slots.FindFreeSlot(), -1);
    slots.Resize(3);
    EXPECT_EQ(slots.FindFreeSlot(), 0);
    FrameReadback out;
    EXPECT_EQ(slots.FinishRead(0, 10, true, out), 0) << "nothing in flight";
    // Index 7 lies past the three slots and must be turned down before it is used to reach one.
    EXPECT_EQ(slots.FinishRead(7, 10, true, out), 0) << "no such slot";
    slots.Release();
    EXPECT_EQ(slots.FindFreeSlot(), -1);
    EXPECT_EQ(slots.Count(), 0u);
}

TEST(Rend, WithoutAContextEveryPrimitiveDrawsNothing) {
    testing::internal::CaptureStdout();
    Rend rend;
    const GLColor c(1, 1, 1, 1);
    Point2F a, b, d;
    b.x = 1;
    d.y = 1;
    EXPECT_FALSE(rend.Begin());
    // The arguments are not empty (three points, two points, texture 1, one glyph), so a false
    // result comes from the missing context and not from having nothing to draw.
    EXPECT_FALSE(rend.DrawQuad(&c, -1, -1, 1, 1));
    EXPECT_FALSE(rend.DrawLine(&c, -1, -1, 1, 1, 1));
    EXPECT_FALSE(rend.DrawTriangles({a, b, d}, &c));
    EXPECT_FALSE(rend.DrawPolyline({a, b, d}, &c, true, 1));
    EXPECT_FALSE(rend.DrawLines({a, b}, &c, 1));
    EXPECT_FALSE(rend.DrawTexturedQuad(1, &c, false, -1, -1, 1, 1, 0, 0, 1, 1, 0));
    EXPECT_FALSE(rend.DrawTexturedQuads(1, {GlyphQuad{}}, &c));
    EXPECT_FALSE(rend.IsModernRendererActive());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("(WW) Rend modern renderer unavailable; legacy renderer remains active."),
              std::string::npos)
        << log;
}

}  // namespace
