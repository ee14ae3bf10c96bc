// The renderer's parts that need no OpenGL context.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/Bezier.h"
#include "app/FrameReadback.h"
#include "app/util/GLColor.h"
#include "app/util/RuntimeConfig.h"
#include "app/util/VecMath.h"
#include "render/Rend.h"
#include "render/TTF.h"
#include "tests/support/TestSupport.h"

namespace {

// The framework's runtime folders of these tests go to the sandbox's
// temporary folder, wherever the tests are started from.
const bool g_runtimeDirSet = [] {
    const char* tmp = std::getenv("TMPDIR");
    setenv("VELLOC_RUNTIME_DIR", (std::string(tmp && *tmp ? tmp : "/tmp") + "/quenmar-render-runtime").c_str(), 0);
    return true;
}();

TEST(BezierCurve, NewCurveFromMinusTwoToTwo) {
    BezierCurve curve;
    const std::vector<std::pair<float, Vec3d>> cases = {
        {0.0f, {-2, 0, 0}}, {1.0f, {2, 0, 0}}, {0.5f, {0, 0, 0}}};
    for (const auto& [t, want] : cases) {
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
    for (int i = 0; i < 20; ++i) ttf.DrawText("frame text", 20, &white, -1, 0);
    EXPECT_EQ(ttf.GetCellWidth(20), 10);
    EXPECT_EQ(ttf.GetCellHeight(20), 20);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("<Error> Font File '" + missing + "' not found."), std::string::npos) << log;
    std::size_t reports = 0;
    for (std::size_t at = log.find("TTF::"); at != std::string::npos; at = log.find("TTF::", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u) << "one report for size 20, not one per call:\n" << log;
}

TEST(FrameReadbackSlots, FreeSlots) {
    FrameReadbackSlots slots;
    EXPECT_EQ(slots.FindFreeSlot(), -1);
    slots.Resize(3);
    EXPECT_EQ(slots.FindFreeSlot(), 0);
    FrameReadback out;
    EXPECT_EQ(slots.FinishRead(0, 10, true, out), 0) << "nothing in flight";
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
