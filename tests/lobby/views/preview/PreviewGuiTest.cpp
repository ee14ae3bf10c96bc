// The battle's map in 3D in the program under Xvfb, against the lobby server
// stand-in, over real maps: one compiled by the engine's mapcompile (a
// colour ramp for a texture, a sunken band under water, a raised plain)
// and packed by 7-Zip as .sd7 and as .sdz, a missing map and an archive
// whose map file does not load. Checked on screenshots by pixels: the map's
// colours where its texture puts them seen through the preview's camera,
// the water over the sunken band, the start box's outline, the turn that a
// drag gives, the placeholder of a missing map and the error of the map
// that does not load.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "lobby/core/Protocol.h"
#include "tests/lobby/mapview/MapTestData.h"
#include "tests/lobby/views/ProgramGui.h"
#include "tests/support/LobbyServerStandIn.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using namespace programgui;

constexpr const char* kPassword = "pw-preview";
// The map: 128 squares a side (1024 world units), heights -100 .. 200.
constexpr int kSquares = 128;
constexpr double kWorld = 1024, kLow = -100, kHigh = 200;
// Heightmap rows below this one lie at the lowest height, under the water
// (level 0); the rest is a plain at 50.
constexpr int kShoreRow = 43;
constexpr double kPlain = 50;

const Rgb kYellow{255, 242, 13}, kRed{255, 51, 31};

// The preview's rectangle on the screen, found by its border.
struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// The border's lines are thin: where one falls between two rows of pixels
// each row takes part of its colour, so its hue counts, not its strength.
bool AccentBorder(Rgb c) { return c.r < 40 && c.g > 2 * c.r + 10 && c.b > c.g && c.b < 170 && c.b - c.g < 45; }
bool YellowBorder(Rgb c) { return c.r > 120 && c.g > 110 && c.b < 80; }

// Where a preview lies: near its left edge, and a height inside it.
struct Place {
    double left, middle;
};
// The battle panel beside the Battles page, and the Room page's side column.
constexpr Place kPanel{0.558, 0.5}, kRoom{0.336, 0.5};

// The preview's rectangle, found by the border that runs round it: its
// left line, followed up and down, then its top line to the right.
bool FindViewport(const Screenshot& s, Place place, PixelRect* r) {
    const int row = Py(place.middle);
    int left = -1;
    for (int x = Px(place.left) - 3; x < Px(place.left) + 8 && left < 0; ++x)
        if (AccentBorder(s.At(x, row))) left = x;
    if (left < 0) return false;
    int top = row, bottom = row;
    while (top > 0 && AccentBorder(s.At(left, top - 1))) --top;
    while (bottom < s.Height() - 1 && AccentBorder(s.At(left, bottom + 1))) ++bottom;
    int right = left;
    while (right < s.Width() - 1 &&
           (AccentBorder(s.At(right + 1, top)) || AccentBorder(s.At(right + 1, top + 1))))
        ++right;
    if (bottom < top + 50 || right < left + 50) return false;
    *r = PixelRect{left, top, right, bottom};
    return true;
}

// The preview's camera as the program sets it for a map just loaded, turned
// by yaw degrees more.
struct Camera {
    double yaw = 35, pitch = 52;
    double distance = 0, targetY = 0;
};
Camera LoadedCamera() {
    const double hd = kHigh - kLow;
    const double r = 0.5 * std::sqrt(kWorld * kWorld * 2 + hd * hd);
    return Camera{35, 52, std::max(32.0, 1.55 * r), (kLow + kHigh) / 2};
}

// Where the world point appears on the screen, through the preview's
// perspective (40 degrees high) and orbit camera.
bool Project(const Camera& cam, const PixelRect& v, double x, double y, double z, int* sx, int* sy) {
    const double yaw = cam.yaw * M_PI / 180, pitch = cam.pitch * M_PI / 180;
    y -= cam.targetY;
    const double x1 = x * std::cos(yaw) + z * std::sin(yaw), z1 = -x * std::sin(yaw) + z * std::cos(yaw);
    const double y2 = y * std::cos(pitch) - z1 * std::sin(pitch), z2 = y * std::sin(pitch) + z1 * std::cos(pitch);
    const double ze = z2 - cam.distance;
    if (ze >= -1) return false;
    const double width = v.right - v.left, height = v.bottom - v.top;
    const double tanHalf = 0.36397023426620234;
    const double ndcX = x1 / -ze / (tanHalf * width / height), ndcY = y2 / -ze / tanHalf;
    *sx = static_cast<int>(std::lround(v.left + (ndcX + 1) / 2 * width));
    *sy = static_cast<int>(std::lround(v.bottom - (ndcY + 1) / 2 * height));
    return true;
}

// The mean colour of the 5 x 5 pixels round a point.
Rgb Mean(const Screenshot& s, int x, int y) {
    int r = 0, g = 0, b = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const Rgb c = s.At(x + dx, y + dy);
            r += c.r;
            g += c.g;
            b += c.b;
        }
    return Rgb{r / 25, g / 25, b / 25};
}

// A point of the map by its texture coordinates (u along x, v along z).
struct MapPoint {
    double u, v;
    double X() const { return (u - 0.5) * kWorld; }
    double Z() const { return (v - 0.5) * kWorld; }
};
// The texture is a ramp: red grows along u, green along v, blue along
// both. On the plain towards u = 1 the ground is red, towards v = 1 green;
// points near the middle stay in view in both previews and every turn.
constexpr MapPoint kReddish{0.75, 0.5}, kGreenish{0.35, 0.65};
// In the sunken band, under the water: the ground there is red with little
// green and blue, and the water's blue over it makes blue the strongest.
constexpr MapPoint kUnderWater{0.62, 0.22};

bool IsRed(Rgb c) { return c.r > c.g + 30 && c.r > 60; }
bool IsGreen(Rgb c) { return c.g > c.r + 30 && c.g > 60; }
bool IsWater(Rgb c) { return c.b > c.r + 8 && c.b > c.g + 30; }

// The map's colours where the camera shows its texture: red, green, and
// the water over the sunken band. Each point's colour goes into why.
bool ShowsTheMap(const Screenshot& s, Place place, const Camera& cam, std::string* why) {
    PixelRect v;
    if (!FindViewport(s, place, &v)) {
        *why = "no preview border";
        return false;
    }
    struct Look {
        MapPoint p;
        double height;
        bool (*test)(Rgb);
        const char* name;
    } looks[] = {{kReddish, kPlain, IsRed, "red"}, {kGreenish, kPlain, IsGreen, "green"},
                 {kUnderWater, 0, IsWater, "water"}};
    bool ok = true;
    *why = "viewport " + std::to_string(v.left) + "," + std::to_string(v.top) + " " + std::to_string(v.right) + "," +
           std::to_string(v.bottom);
    for (const Look& look : looks) {
        int x = 0, y = 0;
        if (!Project(cam, v, look.p.X(), look.height, look.p.Z(), &x, &y)) return false;
        const Rgb c = Mean(s, x, y);
        *why += std::string("; ") + look.name + " at " + std::to_string(x) + "," + std::to_string(y) + ": " + Show(c);
        ok = ok && look.test(c);
    }
    return ok;
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The Battles table's rows (sorted by host), under the control strip and
// the battle counts' row, each as high as the font's ascent and descent at
// 20 pixels and a pixel either side: a point of row i's fill.
int RowX() { return Px(-0.956 + 0.036); }
int RowY(int row) { return Py(0.7463 - 29.0 * 2 / 900 * row - 0.04); }

std::string BattleLine(int id, const std::string& founder, const std::string& map) {
    return "BATTLEOPENED " + std::to_string(id) + " 0 0 " + founder + " 127.0.0.1 8452 8 0 0 -1234 spring\t106.0\t" +
           map + "\tPreview of " + map + "\tDrennic Wars";
}

class PreviewProgram : public ProgramTest {
protected:
    // The maps: "Preview Hills 1.0.sd7" and "Preview Hills Zip.sdz" from one
    // compiled map, and "Broken Map.sdz", a zip archive whose map file is
    // no SMF map.
    static void MakeMaps() {
        const fs::path tmp = std::getenv("TMPDIR");
        const fs::path work = tmp / "preview-map";
        maptest::CompiledMap map;
        std::string error;
        ASSERT_TRUE(maptest::CompileMap(work, "hills", kSquares, kLow, kHigh, map, error,
                                        [](int, int z) { return z < kShoreRow ? 0 : 65535 / 2; }))
            << error;
        testsupport::WriteFile(work / "mapinfo.lua",
                               "return { name = \"Preview Hills\", version = \"1.0\", hasWaterPlane = true }\n");
        const fs::path maps = fs::path(std::getenv("HOME")) / ".spring" / "maps";
        fs::create_directories(maps);
        const std::string w = testsupport::ShellQuote(work.string());
        const testsupport::CommandResult packed = testsupport::RunShell(
            "cd " + w + " && 7z a -t7z " + testsupport::ShellQuote((maps / "Preview Hills 1.0.sd7").string()) +
            " mapinfo.lua maps/hills.smf maps/hills.smt >/dev/null && 7z a -tzip " +
            testsupport::ShellQuote((maps / "Preview Hills Zip.sdz").string()) +
            " mapinfo.lua maps/hills.smf maps/hills.smt >/dev/null");
        ASSERT_EQ(packed.status, 0) << packed.output;
        ASSERT_TRUE(maptest::WriteUnloadableZip(maps / "Broken Map.sdz"));
        fs::remove_all(work);
    }
};

TEST_F(PreviewProgram, ShowsTheBattlesMapInThreeDWithWaterAndStartBoxesAndTurnsItByDragging) {
    MakeMaps();
    if (HasFatalFailure()) return;

    testsupport::LobbyServerStandIn server;
    server.AddAccount("alice", springlobby::PasswordDigest(kPassword));
    server.AddLoginInfoLine(BattleLine(201, "h1", "Preview Hills 1.0"));
    server.AddLoginInfoLine(BattleLine(202, "h2", "Preview Hills Zip"));
    server.AddLoginInfoLine(BattleLine(203, "h3", "Absent Map"));
    server.AddLoginInfoLine(BattleLine(204, "h4", "Broken\x07 Map"));
    server.AddBattle(201, "", "0", "h1");
    WriteAccountSettings(server.Port(), "alice", kPassword);
    Start();
    ASSERT_TRUE(WaitForLog("Core\\.MainLoop\\(\\)"));
    std::string title;
    ASSERT_TRUE(WaitForTitleThat(
        [](const std::string& t) {
            return t.find("logged in | battles 4 ") != std::string::npos && t.find(" maps 3 ") != std::string::npos;
        },
        &title))
        << title;
    ClickTab(3);  // Battles; its first row, h1's battle, is selected

    // The .sd7 map in the battle panel: prepared on a worker, then drawn.
    ASSERT_TRUE(WaitForLog("map viewer: loaded 'Preview Hills 1\\.0\\|-1234\\|waterlevel='"));
    Screenshot shot;
    std::string why;
    const Camera camera = LoadedCamera();
    EXPECT_TRUE(ShotUntil(shot, [&](const Screenshot& s) { return ShowsTheMap(s, kPanel, camera, &why); })) << why;

    // Joined, on the Room page: the same map in the side column, and the
    // start box the autohost sets on the map's left half, whose outline
    // runs down the middle of the map.
    ASSERT_TRUE(server.JoinClientToBattle(201, "sp"));
    EXPECT_TRUE(ShotUntil(shot, [&](const Screenshot& s) { return ShowsTheMap(s, kRoom, camera, &why); })) << why;
    ASSERT_TRUE(server.Send("ADDSTARTRECT 0 0 0 100 200"));
    auto outline = [&](const Screenshot& s) {
        PixelRect v;
        if (!FindViewport(s, kRoom, &v)) return false;
        int hits = 0;
        why.clear();
        for (double vz : {0.6, 0.7, 0.8}) {
            int x = 0, y = 0;
            if (!Project(camera, v, 0, kPlain + 8, (vz - 0.5) * kWorld, &x, &y)) return false;
            // The line is thin: any pixel near the point in the box's cyan.
            if (Any(s, x - 3, y - 3, x + 3, y + 3, [](Rgb c) { return c.b > 190 && c.g > 130 && c.r < 110; }))
                ++hits;
            why += Show(s.At(x, y)) + " ";
        }
        return hits == 3;
    };
    EXPECT_TRUE(ShotUntil(shot, outline)) << why;

    // A drag to the right by 100 pixels in the lower half of the preview
    // turns the map by 28 degrees about its middle.
    PixelRect v;
    ASSERT_TRUE(FindViewport(shot, kRoom, &v));
    const int dragY = v.bottom - 12, dragX = (v.left + v.right) / 2 - 50;
    std::string drag = "xdo mousemove " + std::to_string(dragX) + " " + std::to_string(dragY) +
                       " sleep 0.3 mousedown 1 sleep 0.4";
    for (int step = 1; step <= 4; ++step)
        drag += " mousemove " + std::to_string(dragX + 25 * step) + " " + std::to_string(dragY) + " sleep 0.2";
    testsupport::GuiTest(drag + " sleep 0.2 mouseup 1 sleep 0.2 mousemove 800 880");
    Camera turned = camera;
    turned.yaw += 28;
    EXPECT_TRUE(ShotUntil(shot, [&](const Screenshot& s) { return ShowsTheMap(s, kRoom, turned, &why); })) << why;

    // Back on the Battles page, the .sdz of the same map: extracted by the
    // built-in zip reader, its water plane too (its mapinfo.lua asks for
    // it), and the camera starts afresh.
    ClickAt(Px(-0.966 + 3.5 * 0.1865), Py(0.94));  // the tab bar is the same on the Room page
    // The row is clicked once the page shows (a loaded machine may take both
    // clicks in one frame, the row's still on the Room page).
    PixelRect panel;
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) { return FindViewport(s, kPanel, &panel); }));
    ClickAt(RowX(), RowY(1));
    ASSERT_TRUE(WaitForLog("map viewer: loaded 'Preview Hills Zip\\|-1234\\|waterlevel='"));
    EXPECT_TRUE(ShotUntil(shot, [&](const Screenshot& s) { return ShowsTheMap(s, kPanel, camera, &why); }))
        << why;

    // A map that is not here: the placeholder with "missing local map" in red.
    ClickAt(RowX(), RowY(2));
    ASSERT_TRUE(WaitForLog("map viewer: no local archive for 'Absent Map'"));
    auto inside = [](const Screenshot& s, Rgb colour) {
        PixelRect p;
        return FindViewport(s, kPanel, &p) &&
               Shows(s, p.left + 10, p.top + 10, p.right - 10, p.bottom - 10, colour, 40);
    };
    EXPECT_TRUE(ShotUntil(shot, [&](const Screenshot& s) { return inside(s, kRed) && !inside(s, kYellow); }));

    // The map that does not load: its error in yellow (the map is here),
    // once.
    ClickAt(RowX(), RowY(3));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] map viewer unavailable: "));
    EXPECT_TRUE(ShotUntil(shot, [&](const Screenshot& s) { return inside(s, kYellow); }));
    // Frames go on (the border turns yellow under the pointer) and the
    // archive is not extracted again.
    PixelRect p;
    ASSERT_TRUE(FindViewport(shot, kPanel, &p));
    testsupport::GuiTest("xdo mousemove " + std::to_string((p.left + p.right) / 2) + " " +
                         std::to_string(p.bottom - 5));
    EXPECT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        return YellowBorder(s.At(p.left, (p.top + p.bottom) / 2)) &&
               YellowBorder(s.At((p.left + p.right) / 2, p.top));
    }));
    std::this_thread::sleep_for(2s);
    const std::string log = Log();
    EXPECT_EQ(Count(log, "map viewer: selected '"), 3) << log;
    EXPECT_EQ(Count(log, "Broken Map.sdz' score=1000 for 'Broken\\x07 Map'"), 1) << log;
    EXPECT_EQ(Count(log, "[Quenmar] map viewer unavailable: "), 1) << log;
    EXPECT_EQ(log.find('\x07'), std::string::npos);

    Stop();
}

}  // namespace
