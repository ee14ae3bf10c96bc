// The map viewer on a real context under Xvfb, a compatibility profile one,
// or with VELLOC_GL_CORE46 set a 4.6 core profile one as the program then
// asks for: a map compiled by mapcompile, packed with 7z, extracted,
// prepared, uploaded and drawn from above; pixels read back show terrain,
// water and start boxes.
#include <gtest/gtest.h>

#include <SDL.h>
#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>
#include <algorithm>

#include "MapTestData.h"
#include "lobby/mapview/MapArchive.h"
#include "lobby/mapview/MapViewer.h"
#include "lobby/mapview/ViewMatrix.h"
#include "app/CoreSDL.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::Near;
using testsupport::Rgb;
using testsupport::TempDir;

namespace {

constexpr int kSide = 600;       // window pixels
constexpr float kWorld = 1024;   // map width and depth in world units (128 squares)
constexpr float kView = 0.6f;    // half the viewed width, as a fraction of the map

class MapViewerGui : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        core_ = IsEnvFlagSet("VELLOC_GL_CORE46");
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                            core_ ? SDL_GL_CONTEXT_PROFILE_CORE : SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, core_ ? 4 : 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, core_ ? 6 : 0);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        window_ = SDL_CreateWindow("map viewer test", 0, 0, kSide, kSide, SDL_WINDOW_OPENGL);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        context_ = SDL_GL_CreateContext(window_);
        ASSERT_NE(context_, nullptr) << SDL_GetError();
        GLint mask = 0;
        glGetIntegerv(0x9126 /* GL_CONTEXT_PROFILE_MASK */, &mask);
        if (core_) ASSERT_NE(mask & 1, 0) << "got no core profile";
        else ASSERT_EQ(mask & 1, 0) << "got a core profile";
    }
    // The context and window stay until the process ends: closing them
    // unloads the GL driver, and the leak checker can then no longer tell
    // the driver's own caches from ours.

    // Looks straight down on the map: screen right is +x, screen up is -z
    // (the map's top edge, start-box top 0, at the top of the window).
    static void BeginFrame(MapViewer& viewer) {
        glViewport(0, 0, kSide, kSide);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        viewer.SetCamera(OrthoMatrix(-kView * kWorld, kView * kWorld, -kView * kWorld, kView * kWorld, 500, 1500),
                         TranslationMatrix(0, 0, -1000) * RotationMatrix(90, 1, 0, 0));
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    static void EndFrame() {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glFinish();
    }

    // The pixel over world (x, z).
    static Rgb PixelAt(float x, float z) {
        const int px = int((x / kWorld + kView) / (2 * kView) * kSide);
        const int row = int((-z / kWorld + kView) / (2 * kView) * kSide);
        std::uint8_t rgba[4] = {};
        glReadPixels(px, row, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2]};
    }

    // The compiler's source colour under world (x, z).
    static Rgb TextureAt(float x, float z) {
        std::uint8_t rgb[3];
        maptest::SourceTexel(int((x / kWorld + 0.5f) * 1024), int((z / kWorld + 0.5f) * 1024), 1024, rgb);
        return {rgb[0], rgb[1], rgb[2]};
    }

    static Rgb Blend(Rgb under, float r, float g, float b, float a) {
        return {int(std::lround(under.r * (1 - a) + 255 * r * a)), int(std::lround(under.g * (1 - a) + 255 * g * a)),
                int(std::lround(under.b * (1 - a) + 255 * b * a))};
    }

    static SDL_Window* window_;
    static SDL_GLContext context_;
    static bool core_;
};

SDL_Window* MapViewerGui::window_ = nullptr;
SDL_GLContext MapViewerGui::context_ = nullptr;
bool MapViewerGui::core_ = false;

std::string Show(Rgb c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// A 128-square map compiled by mapcompile, packed with 7z, extracted and
// prepared with its 1024 x 1024 texture. West of x = 60 squares the ground
// lies at -100 (under water), east of x = 68 at +100, with a slope between.
std::string PrepareShore(const TempDir& tmp, PreparedMapMesh& mesh,
                         const std::string& mapinfo = "return { name = 'Shore', hasWaterPlane = true }\n") {
    setenv("VELLOC_RUNTIME_DIR", (tmp / "runtime").c_str(), 1);
    maptest::CompiledMap map;
    std::string error;
    const fs::path stage = tmp / "stage";
    if (!maptest::CompileMap(stage, "Shore", 128, -100, 100, map, error,
                             [](int x, int) { return x <= 60 ? 0 : x >= 68 ? 65535 : (x - 60) * 65535 / 8; }))
        return error;
    testsupport::WriteFile(stage / "mapinfo.lua", mapinfo);
    auto packed = testsupport::RunShell("cd " + testsupport::ShellQuote(stage.string()) +
                                        " && 7z a -bd -t7z ../Shore.sd7 mapinfo.lua maps >/dev/null");
    if (packed.status != 0) return packed.output;
    std::string smf;
    if (!ExtractMapArchive(tmp / "Shore.sd7", smf, error)) return error;
    mesh = BuildMapMesh(smf, true);
    if (!mesh.error.empty()) return mesh.error;
    if (!mesh.textureReady) return "no texture";
    return "";
}

// The whole window's pixels, RGBA rows.
std::vector<std::uint8_t> ReadWindow() {
    std::vector<std::uint8_t> pixels(std::size_t(kSide) * kSide * 4);
    glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

}  // namespace

// Ground below 0 has water whether or not the mapinfo.lua says
// hasWaterPlane, unless it turns water off with voidWater.
TEST_F(MapViewerGui, WaterWhereTheGroundIsBelowZeroUnlessTheMapTurnsItOff) {
    if (maptest::MapCompilePath().empty()) GTEST_SKIP() << "mapcompile is not installed";
    const struct {
        const char* mapinfo;
        bool water;
    } cases[] = {
        {"return { name = 'Shore' }\n", true},
        {"return { name = 'Shore', hasWaterPlane = false }\n", true},
        {"return { name = 'Shore', voidWater = true }\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mapinfo);
        TempDir tmp;
        PreparedMapMesh mesh;
        ASSERT_EQ(PrepareShore(tmp, mesh, c.mapinfo), "");
        EXPECT_EQ(mesh.terrain.hasWater, c.water);
        MapViewer viewer;
        ASSERT_TRUE(viewer.ApplyPreparedMesh(mesh)) << viewer.error;
        BeginFrame(viewer);
        viewer.waterLevel = 0;
        viewer.DrawTerrain(false);
        EndFrame();
        const float x = -0.3f * kWorld, z = -0.2f * kWorld;
        const Rgb want = c.water ? Blend(TextureAt(x, z), 0.08f, 0.46f, 0.82f, 0.34f) : TextureAt(x, z);
        const Rgb got = PixelAt(x, z);
        EXPECT_TRUE(Near(got, want, 14)) << "got " << Show(got) << " want " << Show(want);
        viewer.ReleaseGL();
    }
}

TEST_F(MapViewerGui, DrawsACompiledMapWithWaterAndStartBoxes) {
    if (maptest::MapCompilePath().empty()) GTEST_SKIP() << "mapcompile is not installed";
    TempDir tmp;
    PreparedMapMesh mesh;
    ASSERT_EQ(PrepareShore(tmp, mesh), "");
    ASSERT_TRUE(mesh.terrain.hasWater);

    MapViewer viewer;
    ASSERT_TRUE(viewer.ApplyPreparedMesh(mesh)) << viewer.error;
    EXPECT_EQ(viewer.error, "");
    EXPECT_EQ(viewer.indexCount, 128 * 128 * 6);
    EXPECT_NE(viewer.texture, 0u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // Box 0 on the high ground in the north-east, box 1 on the shallows in
    // the south-west, box 2 empty (left = right: not drawn).
    std::vector<springlobby::StartRect> boxes = {
        {0, 140, 20, 190, 80}, {1, 10, 120, 70, 180}, {2, 100, 100, 100, 150}};
    BeginFrame(viewer);
    viewer.waterLevel = 0;
    viewer.DrawTerrain(false);
    viewer.DrawStartBoxes(boxes, false);
    EndFrame();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    const float fill = 0.24f * 0.72f;
    struct Probe {
        const char* what;
        float x, z;
        Rgb want;
    } probes[] = {
        {"outside the map", 0.55f * kWorld, 0, {0, 0, 0}},
        {"dry ground", 0.3f * kWorld, 0.1f * kWorld, TextureAt(0.3f * kWorld, 0.1f * kWorld)},
        {"dry ground north", 0.1f * kWorld, -0.4f * kWorld, TextureAt(0.1f * kWorld, -0.4f * kWorld)},
        {"under water", -0.3f * kWorld, -0.2f * kWorld,
         Blend(TextureAt(-0.3f * kWorld, -0.2f * kWorld), 0.08f, 0.46f, 0.82f, 0.34f)},
        {"start box 0", 0.32f * kWorld, -0.25f * kWorld,
         Blend(TextureAt(0.32f * kWorld, -0.25f * kWorld), 0.12f, 0.72f, 1.0f, fill)},
        {"start box 1 over the water", -0.3f * kWorld, 0.25f * kWorld,
         Blend(Blend(TextureAt(-0.3f * kWorld, 0.25f * kWorld), 0.08f, 0.46f, 0.82f, 0.34f), 1.0f, 0.36f, 0.18f,
               fill)},
    };
    for (const Probe& p : probes) {
        const Rgb got = PixelAt(p.x, p.z);
        EXPECT_TRUE(Near(got, p.want, 14)) << p.what << ": got " << Show(got) << " want " << Show(p.want);
    }
    // The outline of box 0 runs along its left edge (x = 140/200).
    bool outline = false;
    for (int dz = -2; dz <= 2 && !outline; ++dz) {
        for (int dx = -3; dx <= 3 && !outline; ++dx) {
            const Rgb c = PixelAt((0.2f) * kWorld + float(dx), -0.2f * kWorld + float(dz));
            outline = c.b > 200 && c.r < 120;
        }
    }
    EXPECT_TRUE(outline) << "no outline of box 0";

    // Highlight makes the fill stronger.
    BeginFrame(viewer);
    viewer.DrawTerrain(false);
    viewer.DrawStartBoxes(boxes, true);
    EndFrame();
    const Rgb lit = PixelAt(0.32f * kWorld, -0.25f * kWorld);
    const Rgb wantLit = Blend(TextureAt(0.32f * kWorld, -0.25f * kWorld), 0.12f, 0.72f, 1.0f, 0.24f);
    EXPECT_TRUE(Near(lit, wantLit, 14)) << Show(lit) << " want " << Show(wantLit);

    // A water level at the map's lowest point draws no water.
    BeginFrame(viewer);
    viewer.waterLevel = -100;
    viewer.DrawTerrain(false);
    EndFrame();
    const Rgb dry = PixelAt(-0.3f * kWorld, -0.2f * kWorld);
    EXPECT_TRUE(Near(dry, TextureAt(-0.3f * kWorld, -0.2f * kWorld), 14)) << Show(dry);

    // Released twice: nothing left to draw, nothing deleted twice.
    viewer.ReleaseGL();
    viewer.ReleaseGL();
    EXPECT_EQ(viewer.indexCount, 0);
    EXPECT_EQ(viewer.texture, 0u);
    EXPECT_EQ(viewer.vertexBuffer, 0u);
    BeginFrame(viewer);
    viewer.DrawTerrain(false);
    viewer.DrawStartBoxes(boxes, true);
    EndFrame();
    EXPECT_TRUE(Near(PixelAt(0.3f * kWorld, 0.1f * kWorld), {0, 0, 0}, 0));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A texture handed over in bands, uploaded a few bands per call, draws the
// same terrain as the whole texture uploaded at once: every band's rows land
// under its own cells, with no seam where two bands meet.
TEST_F(MapViewerGui, TextureInBandsDrawsLikeTheWholeTexture) {
    if (maptest::MapCompilePath().empty()) GTEST_SKIP() << "mapcompile is not installed";
    TempDir tmp;
    PreparedMapMesh whole;
    ASSERT_EQ(PrepareShore(tmp, whole), "");
    MapViewer reference;
    PreparedMapMesh copy = whole;
    ASSERT_TRUE(reference.ApplyPreparedMesh(copy)) << reference.error;
    BeginFrame(reference);
    reference.DrawTerrain(false);
    EndFrame();
    const std::vector<std::uint8_t> want = ReadWindow();

    // Many thin bands (two cell rows each) show any gap between bands; a few
    // tall ones show a band's rows drawn off its cells.
    struct Case {
        std::size_t bandBytes;
        std::size_t bands;
    } cases[] = {{64u << 10, 64}, {1u << 20, 4}};
    for (const Case& c : cases) {
        PreparedMapMesh banded = whole;
        SplitTextureIntoBands(banded, c.bandBytes);
        ASSERT_EQ(banded.bands.size(), c.bands);
        MapViewer viewer;
        ASSERT_TRUE(viewer.ApplyPreparedMesh(banded)) << viewer.error;
        EXPECT_EQ(viewer.texture, 0u);
        ASSERT_TRUE(viewer.TextureUploadPending());
        // With no time to spare, each call still uploads one band.
        EXPECT_FALSE(viewer.ContinueTextureUpload(0));
        EXPECT_EQ(viewer.bandsUploaded, 1u);
        std::size_t calls = 1;
        while (!viewer.ContinueTextureUpload(0)) ++calls;
        EXPECT_EQ(calls + 1, c.bands);
        EXPECT_EQ(viewer.error, "");
        EXPECT_TRUE(viewer.bandPixels.empty()) << "the texture's pixels are kept after the upload";
        BeginFrame(viewer);
        viewer.DrawTerrain(false);
        EndFrame();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const std::vector<std::uint8_t> got = ReadWindow();

        // Mip levels are made per band, so filtering may differ by a little
        // along band edges.
        int differing = 0, worst = 0;
        for (std::size_t i = 0; i < got.size(); i += 4) {
            int d = 0;
            for (std::size_t ch = 0; ch < 3; ++ch) d = std::max(d, std::abs(int(got[i + ch]) - int(want[i + ch])));
            worst = std::max(worst, d);
            differing += d > 2;
        }
        EXPECT_LT(differing, kSide * kSide / 200) << c.bands << " bands; worst difference " << worst;
        EXPECT_LE(worst, 6) << c.bands << " bands";
    }

    // Released halfway through an upload: nothing left, nothing drawn.
    MapViewer partial;
    PreparedMapMesh again = whole;
    SplitTextureIntoBands(again, 64u << 10);
    ASSERT_TRUE(partial.ApplyPreparedMesh(again));
    partial.ContinueTextureUpload(0);
    partial.ReleaseGL();
    EXPECT_FALSE(partial.TextureUploadPending());
    EXPECT_TRUE(partial.bands.empty());
    EXPECT_TRUE(partial.bandPixels.empty());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A view drawn into the kept image and shown from it looks as the view
// drawn straight to the window; shown again while nothing changed it needs
// no drawing; a changed camera, start box, highlight or water level, a new
// size or a released map needs drawing again.
TEST_F(MapViewerGui, AKeptViewShowsWhatWasDrawn) {
    if (maptest::MapCompilePath().empty()) GTEST_SKIP() << "mapcompile is not installed";
    TempDir tmp;
    PreparedMapMesh mesh;
    ASSERT_EQ(PrepareShore(tmp, mesh), "");
    MapViewer viewer;
    ASSERT_TRUE(viewer.ApplyPreparedMesh(mesh)) << viewer.error;
    const std::vector<springlobby::StartRect> boxes = {{0, 140, 20, 190, 80}, {1, 10, 120, 70, 180}};
    const auto draw = [&](bool highlight) {
        BeginFrame(viewer);
        viewer.waterLevel = 0;
        viewer.DrawTerrain(false);
        viewer.DrawStartBoxes(boxes, highlight);
        EndFrame();
    };
    draw(false);
    const std::vector<std::uint8_t> want = ReadWindow();

    const MapViewer::ViewParameters view{1, 2, 3};
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_FALSE(viewer.ShowKeptView(view, boxes, false, 0, 0, kSide, kSide));
    // A stencil test the caller clips with (the UI's) stays outside the image.
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_EQUAL, 1, 0xFF);
    ASSERT_TRUE(viewer.BeginKeptView(kSide, kSide));
    draw(false);
    viewer.EndKeptView(view, boxes, false, 0, 0);
    EXPECT_TRUE(glIsEnabled(GL_STENCIL_TEST));
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glFinish();
    std::vector<std::uint8_t> got = ReadWindow();
    // Lines may land a pixel apart offscreen; everything else is the same.
    const auto differing = [&want](const std::vector<std::uint8_t>& image) {
        int n = 0;
        for (std::size_t i = 0; i < image.size(); i += 4)
            n += image[i] != want[i] || image[i + 1] != want[i + 1] || image[i + 2] != want[i + 2];
        return n;
    };
    EXPECT_LT(differing(got), kSide * kSide / 2000) << "the kept image differs from the view drawn straight";

    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(viewer.ShowKeptView(view, boxes, false, 0, 0, kSide, kSide));
    glFinish();
    const std::vector<std::uint8_t> shownAgain = ReadWindow();
    EXPECT_TRUE(shownAgain == got) << "the kept image shown again differs";

    std::vector<springlobby::StartRect> moved = boxes;
    moved[1].left = 12;
    MapViewer::ViewParameters turned = view;
    turned[2] = 4;
    EXPECT_FALSE(viewer.ShowKeptView(turned, boxes, false, 0, 0, kSide, kSide));
    EXPECT_FALSE(viewer.ShowKeptView(view, moved, false, 0, 0, kSide, kSide));
    EXPECT_FALSE(viewer.ShowKeptView(view, boxes, true, 0, 0, kSide, kSide));
    EXPECT_FALSE(viewer.ShowKeptView(view, boxes, false, 0, 0, kSide - 1, kSide));
    viewer.waterLevel = 5;
    EXPECT_FALSE(viewer.ShowKeptView(view, boxes, false, 0, 0, kSide, kSide));
    viewer.waterLevel = 0;
    EXPECT_TRUE(viewer.ShowKeptView(view, boxes, false, 0, 0, kSide, kSide));
    viewer.ReleaseGL();
    EXPECT_EQ(viewer.keptFramebuffer, 0u);
    EXPECT_FALSE(viewer.ShowKeptView(view, boxes, false, 0, 0, kSide, kSide));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MapViewerGui, UntexturedMapsAndFailedMeshes) {
    TempDir tmp;
    maptest::SynthMap m;
    m.mapx = 128;
    m.mapy = 128;
    m.minHeight = 10;
    m.maxHeight = 20;
    testsupport::WriteFile(tmp / "maps" / "flat.smf", maptest::SmfBytes(m));
    MapViewer viewer;
    ASSERT_TRUE(viewer.LoadMap((tmp / "maps" / "flat.smf").string()));
    EXPECT_EQ(viewer.error, "Map loaded; terrain texture unavailable");
    BeginFrame(viewer);
    viewer.DrawTerrain(false);
    EndFrame();
    // White, lit from straight above.
    EXPECT_TRUE(Near(PixelAt(0, 0), {255, 255, 255}, 3)) << Show(PixelAt(0, 0));

    BeginFrame(viewer);
    viewer.DrawTerrain(true);  // wireframe: lines over the black background
    EndFrame();
    int lit = 0;
    for (int i = 0; i < 64; ++i) lit += PixelAt(float(i) * 1.3f - 40, 3.3f).r > 128;
    EXPECT_GT(lit, 0);
    EXPECT_LT(lit, 64);

    PreparedMapMesh broken;
    broken.error = "Unsupported or invalid SMF dimensions/version";
    EXPECT_FALSE(viewer.ApplyPreparedMesh(broken));
    EXPECT_EQ(viewer.error, "Unsupported or invalid SMF dimensions/version");
    EXPECT_EQ(viewer.indexCount, 0);
    PreparedMapMesh empty;
    EXPECT_FALSE(viewer.ApplyPreparedMesh(empty));
    EXPECT_EQ(viewer.error, "Spring map mesh is empty");
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
