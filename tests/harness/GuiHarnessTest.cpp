// The GUI harness itself: Xvfb is up, screenshots and pixels can be read,
// and xdotool reaches the server.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/TestSupport.h"

namespace {

// Each case takes its own way to the virtual display: a Screenshot object, xdo commands given to
// GuiTest, and glxinfo run by RunShell. None of them relies on what another left behind.
TEST(GuiHarness, ScreenshotOfTheEmptyScreen) {
    ASSERT_TRUE(testsupport::HasDisplay());
    EXPECT_STREQ(std::getenv("MESA_SHADER_CACHE_DISABLE"), "true");
    testsupport::Screenshot shot;
    std::string error;
    ASSERT_TRUE(shot.Take(&error)) << error;
    EXPECT_EQ(shot.Width(), 1600);
    EXPECT_EQ(shot.Height(), 900);
    EXPECT_TRUE(testsupport::Near(shot.At(800, 450), {0, 0, 0}, 0));
}

TEST(GuiHarness, XdotoolMovesThePointer) {
    auto r = testsupport::GuiTest("xdo mousemove 123 45");
    ASSERT_EQ(r.status, 0) << r.output;
    // The position is read back by a second command, so the move has to have reached the server.
    r = testsupport::GuiTest("xdo getmouselocation --shell");
    EXPECT_NE(r.output.find("X=123"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Y=45"), std::string::npos) << r.output;
}

TEST(GuiHarness, GlVersionFollowsTheOverride) {
    auto r = testsupport::RunShell("glxinfo -B");
    ASSERT_EQ(r.status, 0) << r.output;
    const char* override = std::getenv("MESA_GL_VERSION_OVERRIDE");
    // Only whether the variable is set chooses the expected version; its value is not compared.
    if (override) EXPECT_NE(r.output.find("Max compat profile version: 4.6"), std::string::npos) << r.output;
    else EXPECT_NE(r.output.find("Max compat profile version: 4.5"), std::string::npos) << r.output;
}

}  // namespace
