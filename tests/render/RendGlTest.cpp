// The renderer on a real window and OpenGL context: what each primitive,
// the stencil clip, textures and text put into the frame, read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/Core.h"
#include "app/FrameReadback.h"
#include "app/util/GlLoader.h"
#include "app/util/GLColor.h"
#include "app/util/VecMath.h"
#include "render/Rend.h"
#include "render/TTF.h"
#include "render/Velloc.h"
#include "tests/render/GlTestWindow.h"
#include "widgets/GLWindow.h"
#include "tests/support/TestSupport.h"

namespace {

// The framework's runtime folders of these tests go to the sandbox's
// temporary folder, wherever the tests are started from.
const bool g_runtimeDirSet = [] {
    const char* tmp = std::getenv("TMPDIR");
    setenv("VELLOC_RUNTIME_DIR", (std::string(tmp && *tmp ? tmp : "/tmp") + "/quenmar-render-runtime").c_str(), 0);
    return true;
}();

using rendertest::Rgba;

constexpr int kWidth = 400, kHeight = 300;

const Rgba kBlack{0, 0, 0, 255};
const Rgba kRed{255, 0, 0, 255};
const Rgba kGreen{0, 255, 0, 255};
const Rgba kBlue{0, 0, 255, 255};
const Rgba kWhite{255, 255, 255, 255};

std::string FontPath() { return (testsupport::SourceDir() / "assets/JetBrainsMono-Medium.ttf").string(); }

class RendGl : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        // Configuration by environment, read once on first use: the font of
        // the checkout, no runtime image but a demo image.
        dir_ = new testsupport::TempDir();
        const std::string demo = (*dir_ / "demo.png").string();
        ASSERT_EQ(testsupport::RunShell("convert -size 3x2 xc:red " + testsupport::ShellQuote(demo)).status, 0);
        setenv("VELLOC_FONT_FILE", FontPath().c_str(), 1);
        setenv("VELLOC_ASSETS_DIR", (testsupport::SourceDir() / "assets").c_str(), 1);
        setenv("VELLOC_RUNTIME_IMAGE_FILE", (*dir_ / "missing.png").c_str(), 1);
        setenv("VELLOC_DEMO_IMAGE_FILE", demo.c_str(), 1);
        window_ = new rendertest::GlTestWindow();
        ASSERT_TRUE(window_->Open(kWidth, kHeight, &error)) << error;
        core_ = new Core();
        g_Core = core_;
        testing::internal::CaptureStdout();
        core_->rend = new Rend();
        core_->rend->Init();
        initLog_ = new std::string(testing::internal::GetCapturedStdout());
    }
    static void TearDownTestSuite() {
        if (core_ && core_->rend) {
            core_->rend->Destroy();
            delete core_->rend;
            core_->rend = nullptr;
        }
        delete window_;
        window_ = nullptr;
        delete core_;
        core_ = nullptr;
        g_Core = nullptr;
        delete initLog_;
        delete dir_;
    }
    void SetUp() override {
        if (core_ && core_->rend) {
            core_->rend->Flush();
            core_->rend->ClearClip();
        }
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }

    Rend& R() { return *core_->rend; }
    rendertest::GlTestWindow& W() { return *window_; }
    // NDC of a pixel edge (not a centre): x from the left, y from the top.
    static float EdgeX(double px) { return static_cast<float>(px / kWidth * 2.0 - 1.0); }
    static float EdgeY(double py) { return static_cast<float>(1.0 - py / kHeight * 2.0); }
    Point2F P(double px, double py) {
        Point2F p;
        p.x = W().NdcX(px);
        p.y = W().NdcY(py);
        return p;
    }

    static rendertest::GlTestWindow* window_;
    static Core* core_;
    static std::string* initLog_;
    static testsupport::TempDir* dir_;
};

rendertest::GlTestWindow* RendGl::window_ = nullptr;
Core* RendGl::core_ = nullptr;
std::string* RendGl::initLog_ = nullptr;
testsupport::TempDir* RendGl::dir_ = nullptr;

TEST_F(RendGl, StartsWithTheConfiguredFontAndTheDemoImage) {
    EXPECT_EQ(std::filesystem::canonical(R().ttf->fontFile), std::filesystem::canonical(FontPath()));
    EXPECT_NE(R().ttf->GetAtlasTexture(32), 0u);
    ASSERT_NE(R().imageTexture, 0u) << *initLog_;
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, R().imageTexture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(initLog_->find("LoadImage() failed"), std::string::npos) << *initLog_;
    EXPECT_EQ(initLog_->find("<Error>"), std::string::npos) << *initLog_;
}

TEST_F(RendGl, TheLogNamesTheShaderProgramInUse) {
    const char* glsl = std::getenv("MESA_GLSL_VERSION_OVERRIDE");
    const int expected = glsl && std::string(glsl) == "460" ? 460 : 450;
    EXPECT_EQ(R().modern->glslVersion, expected);
    EXPECT_TRUE(R().IsModernRendererActive());
    const std::string line =
        "Rend shader program in use: modern_ui (#version " + std::to_string(expected) + " core)";
    EXPECT_NE(initLog_->find(line), std::string::npos) << *initLog_;
    if (expected == 460) {
        EXPECT_NE(initLog_->find("Rend modern renderer initialized: OpenGL 4.6 core shader"),
                  std::string::npos)
            << *initLog_;
    }
    EXPECT_EQ(initLog_->find("legacy renderer remains active"), std::string::npos) << *initLog_;
    EXPECT_STREQ(gl::ProfileName(), "compatibility");
    // A refused "#version 460" is one warning line, the driver's message
    // without its own line break.
    if (expected != 460) {
        EXPECT_NE(initLog_->find("(WW) Rend shader compile failed (modern_ui.vs): "), std::string::npos) << *initLog_;
    }
    EXPECT_EQ(initLog_->find("\n\n"), std::string::npos) << *initLog_;
}

struct PixelCase {
    const char* name;
    std::function<bool(Rend&, RendGl&)> draw;
    bool drawn;
    std::vector<std::pair<std::pair<int, int>, Rgba>> pixels;  // (x, y from the top) -> colour
};

TEST_F(RendGl, PrimitivesLandInTheirPlaceAndColour) {
    const GLColor red(1, 0, 0, 1), green(0, 1, 0, 1), blue(0, 0, 1, 1);
    auto P = [this](double x, double y) { return this->P(x, y); };
    const std::vector<PixelCase> cases = {
        {"quad covers pixels 100..199 x 50..149",
         [&](Rend& r, RendGl&) { return r.DrawQuad(&red, EdgeX(100), EdgeY(50), EdgeX(200), EdgeY(150)); },
         true,
         {{{100, 50}, kRed}, {{199, 149}, kRed}, {{99, 100}, kBlack}, {{200, 100}, kBlack},
          {{150, 49}, kBlack}, {{150, 150}, kBlack}}},
        {"quad with its corners given the other way round",
         [&](Rend& r, RendGl&) { return r.DrawQuad(&green, EdgeX(200), EdgeY(150), EdgeX(100), EdgeY(50)); },
         true,
         {{{100, 50}, kGreen}, {{199, 149}, kGreen}, {{99, 100}, kBlack}, {{200, 100}, kBlack}}},
        {"four points give one triangle, the fourth is dropped",
         [&](Rend& r, RendGl&) {
             return r.DrawTriangles({P(100, 50), P(300, 50), P(100, 250), P(300, 250)}, &blue);
         },
         true,
         {{{110, 60}, kBlue}, {{190, 60}, kBlue}, {{110, 200}, kBlue}, {{290, 240}, kBlack},
          {{250, 200}, kBlack}}},
        {"horizontal line three pixels wide",
         [&](Rend& r, RendGl&) { return r.DrawLine(&red, W().NdcX(50), W().NdcY(200), W().NdcX(350), W().NdcY(200), 3.0f); },
         true,
         {{{200, 200}, kRed}, {{60, 200}, kRed}, {{200, 206}, kBlack}, {{30, 200}, kBlack},
          {{370, 200}, kBlack}}},
        {"a line narrower than a pixel is still drawn",
         [&](Rend& r, RendGl&) { return r.DrawLine(&green, W().NdcX(200), W().NdcY(20), W().NdcX(200), W().NdcY(280), 0.5f); },
         true,
         {{{200, 150}, kGreen}, {{200, 100}, kGreen}, {{190, 150}, kBlack}}},
        {"open polyline leaves the closing edge out",
         [&](Rend& r, RendGl&) {
             return r.DrawPolyline({P(100, 50), P(300, 50), P(300, 250), P(100, 250)}, &blue, false, 3.0f);
         },
         true,
         {{{200, 50}, kBlue}, {{300, 150}, kBlue}, {{200, 250}, kBlue}, {{100, 150}, kBlack},
          {{200, 150}, kBlack}}},
        {"closed polyline joins the last point to the first",
         [&](Rend& r, RendGl&) {
             return r.DrawPolyline({P(100, 50), P(300, 50), P(300, 250), P(100, 250)}, &red, true, 3.0f);
         },
         true,
         {{{200, 50}, kRed}, {{300, 150}, kRed}, {{200, 250}, kRed}, {{100, 150}, kRed},
          {{200, 150}, kBlack}}},
        {"separate segments 0-1 and 2-3",
         [&](Rend& r, RendGl&) {
             return r.DrawLines({P(50, 100), P(150, 100), P(250, 200), P(350, 200)}, &green, 3.0f);
         },
         true,
         {{{100, 100}, kGreen}, {{300, 200}, kGreen}, {{200, 150}, kBlack}}},
        {"three points for separate segments draw nothing",
         [&](Rend& r, RendGl&) { return r.DrawLines({P(50, 100), P(150, 100), P(250, 200)}, &green, 3.0f); },
         false,
         {{{100, 100}, kBlack}}},
        {"two points make no triangle",
         [&](Rend& r, RendGl&) { return r.DrawTriangles({P(50, 100), P(150, 100)}, &green); },
         false,
         {}},
        {"one point makes no polyline",
         [&](Rend& r, RendGl&) { return r.DrawPolyline({P(50, 100)}, &green, true, 1.0f); },
         false,
         {}},
        {"texture 0 draws nothing",
         [&](Rend& r, RendGl&) { return r.DrawTexturedQuad(0, &red, false, -1, -1, 1, 1, 0, 0, 1, 1, 0); },
         false,
         {{{200, 150}, kBlack}}},
        {"an empty quad batch draws nothing",
         [&](Rend& r, RendGl&) { return r.DrawTexturedQuads(1, {}, &red); },
         false,
         {}},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        EXPECT_EQ(c.draw(R(), *this), c.drawn);
        GLint program = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        EXPECT_EQ(program, 0) << "a primitive outside a pass leaves no program bound";
        W().ReadBack();
        for (const auto& [at, colour] : c.pixels) {
            const Rgba got = W().At(at.first, at.second);
            EXPECT_TRUE(rendertest::Near(got, colour, 40))
                << "pixel (" << at.first << ", " << at.second << ") is " << rendertest::ToString(got)
                << ", expected " << rendertest::ToString(colour);
        }
    }
}

TEST_F(RendGl, PassesNestAndCloseOnce) {
    ModernRenderer& m = *R().modern;
    ASSERT_TRUE(R().Begin());
    ASSERT_TRUE(R().Begin());
    EXPECT_EQ(m.depth, 2u);
    R().End();
    EXPECT_TRUE(m.inPass);
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(static_cast<unsigned>(program), m.program);
    R().End();
    EXPECT_FALSE(m.inPass);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
    R().End();  // nothing open: nothing happens
    EXPECT_FALSE(m.inPass);
    EXPECT_EQ(m.depth, 0u);
}

TEST_F(RendGl, ClipKeepsDrawingInsideItsRectangle) {
    const GLColor red(1, 0, 0, 1);
    EXPECT_TRUE(R().SetClipRect(-0.5f, 0.5f, 0.5f, -0.5f));
    EXPECT_TRUE(R().DrawQuad(&red, -1, -1, 1, 1));
    R().ClearClip();
    W().ReadBack();
    // The clip spans pixels 100..299 x 75..224.
    const std::vector<std::pair<std::pair<int, int>, Rgba>> expect = {
        {{200, 150}, kRed},  {{100, 75}, kRed},    {{299, 224}, kRed},   {{99, 150}, kBlack},
        {{300, 150}, kBlack}, {{200, 74}, kBlack}, {{200, 225}, kBlack}, {{10, 10}, kBlack}};
    for (const auto& [at, colour] : expect)
        EXPECT_TRUE(rendertest::Near(W().At(at.first, at.second), colour, 0))
            << at.first << "," << at.second << " " << rendertest::ToString(W().At(at.first, at.second));

    // An empty clip lets nothing through until it is cleared.
    SetUp();
    R().SetClipRect(0, 0, 0, 0);
    R().DrawQuad(&red, -1, -1, 1, 1);
    R().ClearClip();
    W().ReadBack();
    EXPECT_TRUE(rendertest::Near(W().At(200, 150), kBlack, 0));
}

// A clip read with ClipBox and set again with SetClipBox (as a narrower clip
// puts back the one before it) clips what follows as it did.
TEST_F(RendGl, ClipReadAsABoxIsPutBack) {
    const GLColor red(1, 0, 0, 1);
    R().SetClipRect(-0.5f, 0.5f, 0.5f, -0.5f);
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(R().ClipBox(box));
    const int narrower[4] = {box[0] + 10, box[1] + 10, 20, 20};
    R().SetClipBox(narrower);
    int now[4] = {0, 0, 0, 0};
    ASSERT_TRUE(R().ClipBox(now));
    EXPECT_EQ(now[0], box[0] + 10);
    EXPECT_EQ(now[2], 20);
    R().SetClipBox(box);
    EXPECT_TRUE(R().DrawQuad(&red, -1, -1, 1, 1));
    R().ClearClip();
    EXPECT_FALSE(R().ClipBox(now));
    W().ReadBack();
    // As the rectangle's clip: pixels 100..299 x 75..224.
    const std::vector<std::pair<std::pair<int, int>, Rgba>> expect = {
        {{200, 150}, kRed}, {{100, 75}, kRed}, {{299, 224}, kRed}, {{99, 150}, kBlack}, {{300, 150}, kBlack},
        {{200, 74}, kBlack}, {{200, 225}, kBlack}};
    for (const auto& [at, colour] : expect)
        EXPECT_TRUE(rendertest::Near(W().At(at.first, at.second), colour, 0))
            << at.first << "," << at.second << " " << rendertest::ToString(W().At(at.first, at.second));
}

// A texture of one texel, white unless told.
unsigned WhiteTexture(unsigned char r = 255, unsigned char g = 255, unsigned char b = 255) {
    const unsigned char texel[4] = {r, g, b, 255};
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

// Primitives queue into as few draws as their state allows, and every pixel
// still shows them in the order they were drawn.
TEST_F(RendGl, QueuedDrawsKeepDrawingOrderAndState) {
    const GLColor red(1, 0, 0, 1), green(0, 1, 0, 1), blue(0, 0, 1, 1), white(1, 1, 1, 1);
    ModernRenderer& m = *R().modern;
    const GLuint tex = WhiteTexture();
    // Draws a scene in one pass and reads it back; the number of draws the
    // scene took.
    auto scene = [&](const std::function<void()>& draw) {
        SetUp();
        const std::uint64_t before = m.drawCalls;
        EXPECT_TRUE(R().Begin());
        draw();
        R().End();
        W().ReadBack();
        return m.drawCalls - before;
    };
    auto at = [&](int x, int y) { return W().At(x, y); };

    // 200 boxes of one colour and a textured quad among them: one draw.
    EXPECT_EQ(scene([&] {
                  for (int i = 0; i < 200; ++i) {
                      const double x = 2 * (i % 20), y = 2 * (i / 20);
                      R().DrawQuad(&red, EdgeX(x), EdgeY(y), EdgeX(x + 1), EdgeY(y + 1));
                  }
                  R().DrawTexturedQuad(tex, &green, false, EdgeX(100), EdgeY(100), EdgeX(120), EdgeY(120), 0, 0, 1, 1,
                                       0);
              }),
              1u);
    EXPECT_TRUE(rendertest::Near(at(38, 18), kRed, 0));
    EXPECT_TRUE(rendertest::Near(at(39, 18), kBlack, 0));
    EXPECT_TRUE(rendertest::Near(at(110, 110), kGreen, 0));

    // A textured quad drawn between two small boxes stays between them, in
    // one draw; the boxes keep their colours (the texture is green: a box
    // drawn as if textured would turn black or green).
    const GLuint greenTex = WhiteTexture(0, 255, 0);
    EXPECT_EQ(scene([&] {
                  R().DrawQuad(&red, EdgeX(100), EdgeY(100), EdgeX(140), EdgeY(140));
                  R().DrawTexturedQuad(greenTex, &white, false, EdgeX(120), EdgeY(100), EdgeX(160), EdgeY(140), 0, 0, 1, 1,
                                       0);
                  R().DrawQuad(&blue, EdgeX(130), EdgeY(100), EdgeX(170), EdgeY(140));
              }),
              1u);
    EXPECT_TRUE(rendertest::Near(at(110, 120), kRed, 0));
    EXPECT_TRUE(rendertest::Near(at(125, 120), kGreen, 0));
    EXPECT_TRUE(rendertest::Near(at(135, 120), kBlue, 0));
    EXPECT_TRUE(rendertest::Near(at(165, 120), kBlue, 0));

    // Large boxes stay out of a textured draw (the texture would be looked
    // up for all their pixels): three draws, in their order.
    EXPECT_EQ(scene([&] {
                  R().DrawQuad(&red, EdgeX(100), EdgeY(100), EdgeX(200), EdgeY(200));
                  R().DrawTexturedQuad(tex, &green, false, EdgeX(150), EdgeY(100), EdgeX(250), EdgeY(200), 0, 0, 1, 1,
                                       0);
                  R().DrawQuad(&blue, EdgeX(180), EdgeY(100), EdgeX(300), EdgeY(200));
              }),
              3u);
    EXPECT_TRUE(rendertest::Near(at(120, 150), kRed, 0));
    EXPECT_TRUE(rendertest::Near(at(160, 150), kGreen, 0));
    EXPECT_TRUE(rendertest::Near(at(190, 150), kBlue, 0));
    EXPECT_TRUE(rendertest::Near(at(260, 150), kBlue, 0));

    // Lines are quads of the same draw as the boxes around them, each
    // pixel still showing what was drawn last.
    EXPECT_EQ(scene([&] {
                  R().DrawQuad(&red, EdgeX(50), EdgeY(50), EdgeX(150), EdgeY(150));
                  R().DrawLine(&white, EdgeX(40), EdgeY(100.5), EdgeX(260), EdgeY(100.5), 3.0f);
                  R().DrawQuad(&blue, EdgeX(200), EdgeY(50), EdgeX(300), EdgeY(150));
              }),
              1u);
    EXPECT_TRUE(rendertest::Near(at(100, 100), kWhite, 0));
    EXPECT_TRUE(rendertest::Near(at(250, 100), kBlue, 0));
    EXPECT_TRUE(rendertest::Near(at(100, 60), kRed, 0));
    EXPECT_TRUE(rendertest::Near(at(170, 100), kWhite, 0));

    // Additive blending is a draw of its own, in its place.
    EXPECT_EQ(scene([&] {
                  R().DrawQuad(&red, EdgeX(100), EdgeY(100), EdgeX(200), EdgeY(200));
                  R().DrawTexturedQuad(tex, &green, true, EdgeX(100), EdgeY(100), EdgeX(200), EdgeY(200), 0, 0, 1, 1,
                                       0);
                  R().DrawQuad(&blue, EdgeX(150), EdgeY(100), EdgeX(200), EdgeY(200));
              }),
              3u);
    EXPECT_TRUE(rendertest::Near(at(120, 150), Rgba{255, 255, 0, 255}, 0));
    EXPECT_TRUE(rendertest::Near(at(170, 150), kBlue, 0));

    // What was queued before a clip is drawn without it; what follows the
    // clip is clipped until it is cleared.
    scene([&] {
        R().DrawQuad(&red, EdgeX(0), EdgeY(0), EdgeX(100), EdgeY(100));
        R().SetClipRect(EdgeX(200), EdgeY(0), EdgeX(300), EdgeY(100));
        R().DrawQuad(&green, EdgeX(0), EdgeY(0), EdgeX(400), EdgeY(100));
        R().ClearClip();
        R().DrawQuad(&blue, EdgeX(0), EdgeY(200), EdgeX(400), EdgeY(300));
    });
    EXPECT_TRUE(rendertest::Near(at(50, 50), kRed, 0));
    EXPECT_TRUE(rendertest::Near(at(250, 50), kGreen, 0));
    EXPECT_TRUE(rendertest::Near(at(199, 50), kBlack, 0));
    EXPECT_TRUE(rendertest::Near(at(300, 50), kBlack, 0));
    EXPECT_TRUE(rendertest::Near(at(50, 250), kBlue, 0));
    glDeleteTextures(1, &tex);
    glDeleteTextures(1, &greenTex);
}

// A 2 x 2 texture: red, green on its first row; blue, white on its second.
unsigned CheckerTexture() {
    const unsigned char texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

TEST_F(RendGl, TexturedQuadShowsItsTexture) {
    GLuint tex = CheckerTexture();
    const GLColor white(1, 1, 1, 1), grey(0.25f, 0.25f, 0.25f, 1);
    // (s1, t1) = (0, 0), the first texel row, at the top-left corner.
    ASSERT_TRUE(R().DrawTexturedQuad(tex, &white, false, -0.5f, 0.5f, 0.5f, -0.5f, 0, 0, 1, 1, 0.0f));
    W().ReadBack();
    EXPECT_TRUE(rendertest::Near(W().At(150, 110), kRed, 0)) << rendertest::ToString(W().At(150, 110));
    EXPECT_TRUE(rendertest::Near(W().At(250, 110), kGreen, 0));
    EXPECT_TRUE(rendertest::Near(W().At(150, 190), kBlue, 0));
    EXPECT_TRUE(rendertest::Near(W().At(250, 190), kWhite, 0));
    EXPECT_TRUE(rendertest::Near(W().At(50, 50), kBlack, 0));

    // A blur mixes the neighbouring texels in.
    SetUp();
    ASSERT_TRUE(R().DrawTexturedQuad(tex, &white, false, -0.5f, 0.5f, 0.5f, -0.5f, 0, 0, 1, 1, 2.0f));
    W().ReadBack();
    const Rgba blurred = W().At(150, 110);
    EXPECT_LT(blurred.r, 240) << rendertest::ToString(blurred);
    EXPECT_GT(blurred.g + blurred.b, 30) << rendertest::ToString(blurred);

    // Additive blending adds the texel to what is there; the normal blend
    // function is back afterwards.
    SetUp();
    R().DrawQuad(&grey, -1, -1, 1, 1);
    ASSERT_TRUE(R().DrawTexturedQuad(tex, &white, true, -0.5f, 0.5f, 0.5f, -0.5f, 0, 0, 1, 1, 0.0f));
    R().DrawQuad(&grey, 0.6f, 0.6f, 0.9f, 0.9f);
    W().ReadBack();
    EXPECT_TRUE(rendertest::Near(W().At(150, 110), Rgba{255, 64, 64, 255}, 2))
        << rendertest::ToString(W().At(150, 110));
    EXPECT_TRUE(rendertest::Near(W().At(350, 30), Rgba{64, 64, 64, 255}, 2));
    glDeleteTextures(1, &tex);
}

// The UI program in its plain form: the blur's 5 x 5 loop with fixed bounds,
// the reference for what every draw must put on the screen.
const char* const kReferenceVertex = R"(
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUV;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 aEdge;
uniform mat4 uProjection;
out vec2 vUV;
out vec4 vColor;
out vec4 vEdge;
void main() {
    vUV = aUV;
    vColor = aColor;
    vEdge = aEdge;
    gl_Position = uProjection * vec4(aPos.x, aPos.y, 0.0, 1.0);
}
)";

const char* const kReferenceFragment = R"(
in vec2 vUV;
in vec4 vColor;
in vec4 vEdge;
uniform sampler2D uTex;
uniform float uBlurSigma;
out vec4 FragColor;
void main() {
    if (vUV.x < -4096.0) {
        float cover = clamp(vEdge.y - abs(vEdge.x), 0.0, 1.0) * clamp(vEdge.w - abs(vEdge.z), 0.0, 1.0);
        FragColor = vec4(vColor.rgb, vColor.a * cover);
        return;
    }
    if (uBlurSigma <= 0.0001) {
        FragColor = texture(uTex, vUV) * vColor;
        return;
    }
    vec2 texel = 1.0 / max(vec2(textureSize(uTex, 0)), vec2(1.0));
    float sigma = max(uBlurSigma, 0.0001);
    vec4 sum = vec4(0.0);
    float weights = 0.0;
    for (int y = -2; y <= 2; ++y) {
        for (int x = -2; x <= 2; ++x) {
            float w = exp(-float(x * x + y * y) / (2.0 * sigma * sigma));
            sum += texture(uTex, vUV + vec2(float(x), float(y)) * texel) * w;
            weights += w;
        }
    }
    FragColor = sum / max(weights, 0.000001) * vColor;
}
)";

// Every primitive, text, and textured quads without a blur, just under
// the blur's threshold and with two blurs.
void DrawEveryKindOfDraw(Rend& r, unsigned checker) {
    const GLColor red(1, 0, 0, 1), halfBlue(0, 0.3f, 1, 0.5f), white(1, 1, 1, 1), tint(0.8f, 0.9f, 0.4f, 0.7f);
    ASSERT_TRUE(r.Begin());
    r.DrawQuad(&red, -0.9f, 0.9f, 0.1f, 0.1f);
    r.DrawQuad(&halfBlue, -0.5f, 0.5f, 0.6f, -0.2f);
    r.DrawLine(&white, -0.95f, -0.9f, 0.95f, 0.8f, 3.0f);
    r.DrawTriangles({{-0.9f, -0.9f}, {-0.4f, -0.9f}, {-0.6f, -0.4f}}, &tint);
    r.ttf->DrawText("Quenmar 0123 &%$", 20, &white, -0.95f, 0.75f);
    r.ttf->DrawText("Battle room", 32, &tint, -0.6f, -0.1f);
    const float blurs[] = {0.0f, 0.00005f, 0.8f, 2.0f};
    for (int i = 0; i < 4; ++i) {
        const float x = 0.1f + 0.22f * static_cast<float>(i);
        r.DrawTexturedQuad(checker, &white, false, x, -0.3f, x + 0.2f, -0.9f, 0, 0, 1, 1, blurs[i]);
        r.DrawTexturedQuad(checker, &tint, i % 2 == 1, x, 0.9f, x + 0.2f, 0.5f, 0.1f, 0.2f, 0.9f, 0.7f, blurs[i]);
    }
    if (r.imageTexture) r.DrawTexturedQuad(r.imageTexture, &white, false, 0.7f, 0.3f, 0.95f, -0.2f, 0, 0, 1, 1, 1.5f);
    r.End();
}

TEST_F(RendGl, EveryDrawPutsTheSamePixelsAsThePlainBlurLoop) {
    GLuint checker = CheckerTexture();
    DrawEveryKindOfDraw(R(), checker);
    W().ReadBack();
    std::vector<Rgba> ours;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) ours.push_back(W().At(x, y));

    // The same draws through the reference program in the renderer's place.
    ModernRenderer& m = *R().modern;
    const std::string head = "#version " + std::to_string(m.glslVersion) + " core\n";
    const GLuint vs = R().CompileShader(GL_VERTEX_SHADER, (head + kReferenceVertex).c_str(), "reference.vs");
    const GLuint fs = R().CompileShader(GL_FRAGMENT_SHADER, (head + kReferenceFragment).c_str(), "reference.fs");
    ASSERT_TRUE(vs && fs);
    const GLuint reference = R().LinkProgram(vs, fs);
    gl::DeleteShader(vs);
    gl::DeleteShader(fs);
    ASSERT_NE(reference, 0u);
    const ModernRenderer saved = m;
    m.program = reference;
    m.texturedProgram = m.flatProgram = 0;  // every draw through the reference
    m.uProjection = gl::GetUniformLocation(reference, "uProjection");
    m.uTex = gl::GetUniformLocation(reference, "uTex");
    m.uBlurSigma = gl::GetUniformLocation(reference, "uBlurSigma");
    SetUp();
    DrawEveryKindOfDraw(R(), checker);
    W().ReadBack();
    m = saved;
    gl::DeleteProgram(reference);
    glDeleteTextures(1, &checker);

    int differing = 0, inked = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgba a = ours[static_cast<std::size_t>(y * kWidth + x)], b = W().At(x, y);
            inked += a.r + a.g + a.b > 0;
            if (!rendertest::Near(a, b, 0) && differing++ < 5)
                ADD_FAILURE() << x << "," << y << ": " << rendertest::ToString(a) << " against "
                              << rendertest::ToString(b);
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(inked, kWidth * kHeight / 4);  // the scene was drawn
}

// A window of the frame tests: its drawing is the test's.
class ScriptedWindow : public GLWindow {
public:
    ScriptedWindow(std::uint64_t id, std::function<void()> script) : GLWindow(id), script_(std::move(script)) {}
    void Draw(double, double) override { script_(); }

private:
    std::function<void()> script_;
};

// The renderer's own frame (DrawFrame, its clear first) with one window that
// draws and then reads the frame as code outside the renderer reads it.
struct FramePixels {
    std::vector<Rgba> pixels;
    std::uint64_t drawCalls = 0;
};

FramePixels DrawOneFrame(Rend& rend, rendertest::GlTestWindow& window, const std::function<void()>& draw) {
    FramePixels out;
    Velloc* velloc = new Velloc();
    g_Core->velloc = velloc;
    velloc->Windows[1] = new ScriptedWindow(1, [&] {
        const std::uint64_t before = rend.modern->drawCalls;
        draw();
        rend.ClearClip();
        window.ReadBack();
        out.drawCalls = rend.modern->drawCalls - before;
        for (int y = 0; y < window.Height(); ++y)
            for (int x = 0; x < window.Width(); ++x) out.pixels.push_back(window.At(x, y));
    });
    velloc->DrawOrder.push_back(1);
    rend.DrawFrame();
    g_Core->velloc = nullptr;
    velloc->Destroy();
    delete velloc;
    return out;
}

// The frame's clear takes the colour of an opaque box over the whole window
// drawn first, in the box's place: the frame has the pixels it has with the
// box drawn (here after a box that leaves no trace and keeps the box a
// draw); every other first drawing leaves the clear black.
TEST_F(RendGl, AFirstOpaqueBoxOverTheWindowIsTheFramesClear) {
    const GLColor grey(0.3f, 0.35f, 0.4f, 1), red(1, 0, 0, 1), seeThrough(0.2f, 0.6f, 1.0f, 0.5f),
        none(1, 1, 1, 0), white(1, 1, 1, 1);
    GLuint checker = CheckerTexture();
    Rend& r = R();
    auto rest = [&] {
        r.DrawQuad(&seeThrough, -0.5f, 0.5f, 0.6f, -0.2f);
        r.DrawLine(&white, -0.95f, -0.9f, 0.95f, 0.8f, 3.0f);
        r.ttf->DrawText("Quenmar", 20, &white, -0.9f, 0.9f);
    };
    struct Case {
        const char* name;
        std::function<void()> draw;
        bool onlyTheBox;  // nothing else drawn: the frame makes no draw at all when the box is its clear
    };
    const std::vector<Case> cases = {
        {"an opaque box over the window", [&] { r.DrawQuad(&grey, -1, 1, 1, -1); }, true},
        {"reaching past the window", [&] { r.DrawQuad(&grey, 1.5f, -1.2f, -1.5f, 1.2f); }, true},
        {"with the rest of the frame over it",
         [&] {
             r.DrawQuad(&grey, -1, 1, 1, -1);
             rest();
         },
         false},
        {"two of them, the second over the first",
         [&] {
             r.DrawQuad(&grey, -1, 1, 1, -1);
             r.DrawQuad(&red, -1, 1, 1, -1);
             rest();
         },
         false},
        {"inside a clip of the whole window",
         [&] {
             r.SetClipRect(-1, 1, 1, -1);
             r.DrawQuad(&grey, -1, 1, 1, -1);
         },
         true},
        {"one pixel short of the window's right edge",
         [&] {
             r.DrawQuad(&grey, -1, 1, EdgeX(kWidth - 1), -1);
             rest();
         },
         false},
        {"see-through", [&] { r.DrawQuad(&seeThrough, -1, 1, 1, -1); }, false},
        {"under a smaller clip",
         [&] {
             r.SetClipRect(-0.5f, 0.5f, 0.5f, -0.5f);
             r.DrawQuad(&grey, -1, 1, 1, -1);
             r.ClearClip();
             rest();
         },
         false},
        {"a texture first",
         [&] {
             r.DrawTexturedQuad(checker, &white, false, -1, 1, 1, -1, 0, 0, 1, 1, 0.0f);
             r.DrawQuad(&grey, -1, 1, 1, -1);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FramePixels folded = DrawOneFrame(r, W(), c.draw);
        const FramePixels drawn = DrawOneFrame(r, W(), [&] {
            r.DrawQuad(&none, -1, 1, EdgeX(1), EdgeY(1));
            c.draw();
        });
        ASSERT_EQ(folded.pixels.size(), drawn.pixels.size());
        int differing = 0;
        for (std::size_t i = 0; i < folded.pixels.size(); ++i)
            if (!rendertest::Near(folded.pixels[i], drawn.pixels[i], 0) && differing++ < 3)
                ADD_FAILURE() << i % kWidth << "," << i / kWidth << ": " << rendertest::ToString(folded.pixels[i])
                              << " against " << rendertest::ToString(drawn.pixels[i]);
        EXPECT_EQ(differing, 0);
        if (c.onlyTheBox) EXPECT_EQ(folded.drawCalls, 0u);
        else EXPECT_GT(folded.drawCalls, 0u);
    }
    glDeleteTextures(1, &checker);
}

// Lines are quads in the vertex stream; they put the pixels the driver's own
// smoothed lines (GL_LINE_SMOOTH) put: widths from under a pixel to five,
// lines on pixel centres, on pixel edges and between, steep and shallow,
// shorter than a pixel, half transparent and crossing each other.
TEST_F(RendGl, LinesPutThePixelsOfTheDriversSmoothedLines) {
    struct Line {
        double x1, y1, x2, y2;  // pixel edges, from the top-left
        float width;
        GLColor colour;
    };
    const GLColor white(1, 1, 1, 1), red(1, 0, 0, 1), glass(0.2f, 0.6f, 1.0f, 0.45f), amber(1, 0.7f, 0.1f, 0.8f);
    std::vector<Line> lines;
    const float widths[] = {0.5f, 1.0f, 1.2f, 1.4f, 2.0f, 3.0f, 5.0f};
    for (int i = 0; i < 7; ++i) {
        const double y = 12 + 14 * i, x = 12 + 14 * i;
        lines.push_back({10, y + 0.5, 190, y + 0.5, widths[i], white});     // on pixel centres
        lines.push_back({10.3, y + 7, 190.6, y + 7, widths[i], red});      // on a pixel edge
        lines.push_back({x + 210.5, 10, x + 210.5, 110, widths[i], amber});  // vertical
        lines.push_back({x + 217.25, 10.4, x + 217.25, 110.8, widths[i], glass});
    }
    for (int i = 0; i < 6; ++i) {
        const double a = 0.15 + 0.27 * i;
        lines.push_back({100, 200, 100 + 90 * std::cos(a), 200 - 80 * std::sin(a), widths[i + 1], white});
        lines.push_back({300, 200, 300 - 90 * std::cos(a), 200 + 80 * std::sin(a), widths[i], glass});
    }
    lines.push_back({20.5, 280.5, 20.9, 280.5, 1.0f, white});  // shorter than a pixel
    lines.push_back({30.2, 281.3, 30.2, 281.6, 2.0f, red});
    lines.push_back({40, 270, 140, 290, 2.0f, glass});  // crossing, half transparent
    lines.push_back({40, 290, 140, 270, 1.4f, amber});

    auto nx = [](double px) { return static_cast<float>(px / kWidth * 2.0 - 1.0); };
    auto ny = [](double py) { return static_cast<float>(1.0 - py / kHeight * 2.0); };
    ASSERT_TRUE(R().Begin());
    for (const Line& l : lines) R().DrawLine(&l.colour, nx(l.x1), ny(l.y1), nx(l.x2), ny(l.y2), l.width);
    R().End();
    R().Flush();
    W().ReadBack();
    std::vector<Rgba> ours;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) ours.push_back(W().At(x, y));

    // The same lines as the driver draws them.
    SetUp();
    gl::UseProgram(0);
    gl::BindVertexArray(0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, kWidth, kHeight);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_LINE_SMOOTH);
    for (const Line& l : lines) {
        glLineWidth(std::max(l.width, 1.0f));
        glBegin(GL_LINES);
        glColor4f(l.colour.r, l.colour.g, l.colour.b, l.colour.a);
        glVertex2f(nx(l.x1), ny(l.y1));
        glVertex2f(nx(l.x2), ny(l.y2));
        glEnd();
    }
    glLineWidth(1.0f);
    W().ReadBack();

    int differing = 0, worst = 0, inked = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgba a = ours[static_cast<std::size_t>(y * kWidth + x)], b = W().At(x, y);
            const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
            inked += b.r + b.g + b.b > 0;
            if (d == 0) continue;
            worst = std::max(worst, d);
            if (d > 1 && differing++ < 8)
                ADD_FAILURE() << x << "," << y << ": " << rendertest::ToString(a) << " against the driver's "
                              << rendertest::ToString(b);
        }
    // Only where a line covers a pixel's centre by half can the last bit
    // differ: the driver places the quad's corners in window pixels with
    // its own rounding.
    EXPECT_LE(worst, 1) << differing << " pixels differ by more than one level";
    EXPECT_GT(inked, 3000);  // the lines were drawn
}

// Columns of a rectangle that hold ink, as a string of 0 and 1 per column.
std::string InkColumns(const rendertest::GlTestWindow& w, int x0, int x1, int y0, int y1) {
    std::string s;
    for (int x = x0; x < x1; ++x) {
        bool ink = false;
        for (int y = y0; y < y1 && !ink; ++y) ink = w.At(x, y).r > 100;
        s += ink ? '1' : '0';
    }
    return s;
}

struct TextCase {
    const char* name;
    // Draws the text; returns the pixel x of the first cell's left edge.
    std::function<int(TTF&, const char*, const GLColor*, int cw)> draw;
};

TEST_F(RendGl, TextPutsInkInEveryCellAndAdvancesByTheCellWidth) {
    TTF& ttf = *R().ttf;
    const int size = 32;
    const int cw = ttf.GetCellWidth(size), ch = ttf.GetCellHeight(size);
    ASSERT_GE(cw, std::lround(ch / 2.0));
    const GLColor white(1, 1, 1, 1);
    const char* text = "H#Hq";
    const int n = 4;
    // Text rows: 100 .. 100 + ch from the top (the NDC forms centre on 100 + ch / 2).
    const float yCentre = EdgeY(100 + ch / 2.0);
    const std::vector<TextCase> cases = {
        {"DrawText: x is the left edge",
         [&](TTF& t, const char* s, const GLColor* c, int) { t.DrawText(s, size, c, EdgeX(40), yCentre); return 40; }},
        {"DrawTextRight: x is the right edge of the last cell",
         [&](TTF& t, const char* s, const GLColor* c, int w) {
             t.DrawTextRight(s, size, c, EdgeX(40 + n * w), yCentre);
             return 40;
         }},
        {"DrawTextCentered: x is the centre of the text",
         [&](TTF& t, const char* s, const GLColor* c, int w) {
             t.DrawTextCentered(s, size, c, EdgeX(40 + n * w / 2.0), yCentre);
             return 40;
         }},
        {"DrawTextPx: pixels from the left and the bottom to the top edge",
         [&](TTF& t, const char* s, const GLColor* c, int) {
             t.DrawTextPx(s, size, c, 40.0f, static_cast<float>(kHeight - 100));
             return 40;
         }},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const int left = c.draw(ttf, text, &white, cw);
        W().ReadBack();
        // Ink in every cell, nothing left or right of the text.
        for (int k = 0; k < n; ++k)
            EXPECT_NE(InkColumns(W(), left + k * cw, left + (k + 1) * cw, 95, 105 + ch).find('1'),
                      std::string::npos)
                << "cell " << k;
        EXPECT_EQ(InkColumns(W(), 0, left, 0, kHeight).find('1'), std::string::npos);
        EXPECT_EQ(InkColumns(W(), left + n * cw, kWidth, 0, kHeight).find('1'), std::string::npos);
        // Nothing above or below the cells.
        EXPECT_EQ(InkColumns(W(), 0, kWidth, 0, 99).find('1'), std::string::npos);
        EXPECT_EQ(InkColumns(W(), 0, kWidth, 101 + ch, kHeight).find('1'), std::string::npos);
        // The same glyph in cells 0 and 2: the same ink, one cell width apart each.
        EXPECT_EQ(InkColumns(W(), left, left + cw, 95, 105 + ch),
                  InkColumns(W(), left + 2 * cw, left + 3 * cw, 95, 105 + ch));
    }
}

// Text draws only the part of each cell that holds ink (and the pixels its
// smoothing reaches), and nothing for a blank: the pixels are those of the
// whole cells, each character's cell drawn on its own, also where the text
// starts between two pixels.
TEST_F(RendGl, TextDrawsTheInkOfItsCellsAsTheWholeCellsShowIt) {
    TTF& ttf = *R().ttf;
    const GLColor white(1, 1, 1, 1);
    for (const int size : {13, 20, 32}) {
        SCOPED_TRACE(size);
        const int cw = ttf.GetCellWidth(size), ch = ttf.GetCellHeight(size);
        const float dx = 2.0f * cw / kWidth;
        const int perLine = (kWidth - 20) / cw;
        std::string printable;
        for (char c = ' '; c <= '~'; ++c) printable += c;
        for (std::size_t from = 0; from < printable.size(); from += static_cast<std::size_t>(perLine)) {
            const std::string line = printable.substr(from, static_cast<std::size_t>(perLine));
            SetUp();
            // The text in the upper row, the same characters cell by cell
            // in the lower one, whole pixels below; both 10.37 pixels from
            // the left edge.
            const int top = 10, below = top + ch + 7;
            const float x = EdgeX(10.37);
            ttf.DrawText(line.c_str(), size, &white, x, EdgeY(top + ch / 2.0));
            for (std::size_t k = 0; k < line.size(); ++k)
                ttf.DrawGlyphNdc(line[k], size, &white, x + dx * static_cast<float>(k), EdgeY(below + ch / 2.0));
            R().Flush();
            W().ReadBack();
            int worst = 0, inked = 0;
            for (int y = 0; y < ch; ++y)
                for (int px = 0; px < kWidth; ++px) {
                    const Rgba a = W().At(px, top + y), b = W().At(px, below + y);
                    worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
                    inked += b.r > 100;
                }
            EXPECT_LE(worst, 1) << "line from " << printable[from];
            EXPECT_GT(inked, 0);
        }
    }
    // Blanks: no draw at all.
    R().Flush();
    const std::uint64_t draws = R().modern->drawCalls;
    ttf.DrawText("        ", 20, &white, -0.9f, 0.0f);
    R().Flush();
    EXPECT_EQ(R().modern->drawCalls, draws);
}

TEST_F(RendGl, EmptyTextsAndSharedAtlasSizes) {
    TTF& ttf = *R().ttf;
    const GLColor white(1, 1, 1, 1);
    ttf.DrawText(nullptr, 20, &white, -1, 0);
    ttf.DrawText("", 20, &white, -1, 0);
    W().ReadBack();
    EXPECT_EQ(InkColumns(W(), 0, kWidth, 0, kHeight).find('1'), std::string::npos);

    const std::vector<std::pair<int, int>> same = {{7, 8}, {9, 10}, {255, 256}, {1000, 256}};
    for (const auto& [a, b] : same) {
        EXPECT_NE(ttf.GetAtlasTexture(a), 0u) << a;
        EXPECT_EQ(ttf.GetAtlasTexture(a), ttf.GetAtlasTexture(b)) << a << " and " << b;
    }
    for (int s : {8, 20, 32, 64, 256})
        EXPECT_GE(ttf.GetCellWidth(s), std::lround(ttf.GetCellHeight(s) / 2.0)) << s;
}

TEST_F(RendGl, MissingFontFallsBackToTheAssetsFont) {
    testsupport::TempDir dir;
    TTF ttf;
    ttf.fontFile = (dir / "none.ttf").string();
    ttf.referenceSize = 32;
    ttf.referenceCellWidth = 16;
    ASSERT_TRUE(ttf.Init());
    EXPECT_EQ(std::filesystem::canonical(ttf.fontFile), std::filesystem::canonical(FontPath()));
    EXPECT_EQ(ttf.GetCellWidth(20), R().ttf->GetCellWidth(20));
}

TEST_F(RendGl, FirstPassBeforeInitUsesTheWindowSize) {
    Rend fresh;
    ASSERT_TRUE(fresh.Begin());
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    fresh.End();
    EXPECT_EQ(viewport[2], kWidth);
    EXPECT_EQ(viewport[3], kHeight);
    fresh.Destroy();
}

TEST_F(RendGl, FrameReadBackGivesTheFrameTopRowFirst) {
    const GLColor red(1, 0, 0, 1), blue(0, 0, 1, 1);
    R().DrawQuad(&red, -1, 0, 1, 1);
    R().DrawQuad(&blue, -1, -1, 1, 0);
    FrameReadbackSlots slots;
    slots.Resize(3);
    EXPECT_EQ(slots.FindFreeSlot(), 0);
    ASSERT_TRUE(slots.BeginRead(0, 5, 99, kWidth, kHeight, true));
    EXPECT_EQ(slots.FindFreeSlot(), 1);
    EXPECT_FALSE(slots.BeginRead(0, 6, 1, 1, 1, true)) << "a slot in flight is not reused";
    EXPECT_EQ(slots.Slot(0).tag, 99u);

    FrameReadback out;
    EXPECT_EQ(slots.FinishRead(0, 5, false, out), 0) << "not before a later sequence";
    ASSERT_EQ(slots.FinishRead(0, 6, false, out), 1);
    EXPECT_EQ(out.tag, 99u);
    EXPECT_EQ(out.sequence, 5u);
    ASSERT_EQ(out.pixels.size(), static_cast<std::size_t>(kWidth) * kHeight * 4);
    EXPECT_EQ(out.pixels[0], 255);  // top-left: red
    EXPECT_EQ(out.pixels[2], 0);
    const std::size_t last = out.pixels.size() - 4;
    EXPECT_EQ(out.pixels[last], 0);  // bottom-right: blue
    EXPECT_EQ(out.pixels[last + 2], 255);
    EXPECT_EQ(slots.FindFreeSlot(), 0);

    ASSERT_TRUE(slots.BeginRead(1, 7, 0, 0, 0, true));
    ASSERT_EQ(slots.FinishRead(1, 7, true, out), 1) << "forced";
    EXPECT_EQ(out.width, 1);
    EXPECT_EQ(out.height, 1);
    EXPECT_EQ(out.pixels.size(), 4u);
    slots.Release();
    EXPECT_EQ(slots.FindFreeSlot(), -1);
}

}  // namespace
