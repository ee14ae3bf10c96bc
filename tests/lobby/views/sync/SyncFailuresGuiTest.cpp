// The program under Xvfb with a map mirror that fails, in each way, with
// the real curl on loopback: a mirror whose host does not resolve (no
// network) and one that cannot be reached, and a local mirror that answers a
// map with "404", with a web page, or with a body without end. Every button
// that fetches a map ("Sync missing", "Battle map", the Downloads page's
// "Download") puts the tool's own reason into the failure dialog, which is
// read off the screen by tesseract.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "lobby/core/Protocol.h"
#include "lobby/downloads/MapMirror.h"
#include "tests/lobby/downloads/HttpTestServer.h"
#include "tests/lobby/views/ProgramGui.h"
#include "tests/lobby/views/ProgramLayout.h"
#include "tests/support/LobbyServerStandIn.h"

namespace {

namespace fs = std::filesystem;
using namespace programgui;

constexpr const char* kPassword = "pw-fail";

// The page as the program draws it with the mirror's index of maps (or the
// failure dialog open over it).
programlayout::Frame PageFrame(int tab, const std::vector<std::string>& maps = {}, bool dialog = false) {
    return programlayout::DrawnFrame(tab, [&](SpringLobbyWindow& w) {
        if (!maps.empty())
            w.downloadManager.FinishIndexRefresh(true, springlobby::BuildMirrorIndex(maps, "http://127.0.0.1:1"));
        w.dialogOpen = dialog;
    });
}

const Rgb kButton{14, 23, 33};

// Whether the screen shows a button's fill across the box, at both ends of
// its middle row.
bool ShowsButton(const Screenshot& s, const programlayout::Box& b) {
    const int y = Py(b.Y());
    return Near(s.At(Px(b.x0) + 3, y), kButton, 4) && Near(s.At(Px(b.x1) - 3, y), kButton, 4);
}

// A click on the control under the label where the page's layout puts it,
// once the screen shows it there (a click finds what the last frame drew:
// after the key that opens the page, it must have been drawn).
void Press(int tab, const std::string& label, const std::vector<std::string>& maps = {}) {
    const auto control = programlayout::ControlOf(PageFrame(tab, maps), label);
    ASSERT_TRUE(control) << label;
    Screenshot shot;
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) { return ShowsButton(s, *control); })) << label;
    ClickAt(Px(control->X()), Py(control->Y()));
}

// A click on the Downloads page's row of the map.
void ClickRow(const std::string& map, const std::vector<std::string>& maps) {
    const auto row = programlayout::ControlOf(PageFrame(kTabDownloads, maps), map);
    ASSERT_TRUE(row) << map;
    ClickAt(Px(row->X()), Py(row->Y()));
}

// Whether the failure dialog is over the page: its box's left edge, a thin
// line of the accent blue (blended with the dark sides), across its middle.
bool ShowsDialog(const Screenshot& s) {
    static const auto box = programlayout::BoxOf(PageFrame(kTabDownloads, {}, true), "modal dialog");
    if (!box) return false;
    return Any(s, Px(box->x0) - 2, Py(box->Y()), Px(box->x0) + 2, Py(box->Y()),
               [](Rgb c) { return c.b > 60 && c.b > c.r + 40 && c.g > c.r + 25; });
}

fs::path Home() { return fs::path(std::getenv("HOME")); }

// The failure dialog (over the middle of the window) read until every
// phrase shows in it, for a generous while; gives the last reading.
bool DialogSays(const std::string& name, const std::vector<std::string>& phrases, std::string* read) {
    // The dialog's body, under its title (the box spans x -0.56..0.56).
    for (int attempt = 0; attempt < 8; ++attempt) {
        *read = SimplifiedText(ReadScreenText(name, Px(-0.55), Py(0.36), Px(0.55) - Px(-0.55), Py(-0.1) - Py(0.36)));
        const bool all = std::all_of(phrases.begin(), phrases.end(),
                                     [&](const std::string& p) { return read->find(p) != std::string::npos; });
        if (all) {
            testsupport::Screenshot shot;
            std::string error;
            if (shot.Take(&error)) {
                KeepShot(shot, name);
                EXPECT_TRUE(ShowsDialog(shot)) << "the dialog's edge is not where its layout puts it";
            }
            return true;
        }
    }
    return false;
}

// The lobby server with a battle on the given map that the user has
// joined; the user's content has the engine and the game but no such map.
class Failures : public ProgramTest {
protected:
    void StartWithMirror(const std::string& mirror, const std::string& map, const std::string& game = "Mini Game 1") {
        const fs::path data = Home() / ".spring";
        const auto made = MakeSpringFolder(data.string(), (Home() / "make").string());
        ASSERT_EQ(made.status, 0) << made.output;
        server_.AddAccount("alice", springlobby::PasswordDigest(kPassword));
        server_.AddBattle(7, "", "777", "bob");
        server_.AddLoginInfoLine("ADDUSER bob ?? 3 SPADS");
        server_.AddLoginInfoLine("BATTLEOPENED 7 0 0 bob 127.0.0.1 8452 8 0 0 0 spring\t106.0\t" + map +
                                 "\tBattle of the test\t" + game);
        testsupport::WriteFile(Home() / ".config/velloc/quenmar.json",
                               "{\"server_host\": \"127.0.0.1\", \"server_port\": " + std::to_string(server_.Port()) +
                                   ", \"username\": \"alice\", \"password\": \"" + kPassword +
                                   "\", \"map_mirror_url\": \"" + mirror + "\", \"content_paths\": [\"" +
                                   data.string() + "\"]}\n");
        Start();
        ASSERT_TRUE(WaitForLog("\\[Quenmar\\] < LOGININFOEND$"));
        ASSERT_TRUE(WaitForLog("\\[Quenmar\\] local scan: engines=1 maps=2 games=1$"));
        ASSERT_TRUE(server_.JoinClientToBattle(7, "a1b2c3d4"));
        ASSERT_TRUE(WaitForLog("\\[Quenmar\\] server-confirmed script password received for battle 7$"));
        Key("Escape");  // out of the battle chat's input
    }

    // "Sync missing" on the Sync page.
    void SyncMissing() {
        Key("6");
        Press(kTabSync, "Sync missing");
    }
    // "Battle map" on the Downloads page.
    void BattleMap() {
        Key("7");
        Press(kTabDownloads, "Battle map");
    }

    // Waits for the job's end in the log, then reads the dialog; closes it.
    // Once the log holds count lines matching logLine, the dialog must say
    // every phrase.
    void ExpectDialog(const std::string& logLine, const std::string& shot, const std::vector<std::string>& phrases,
                      int count = 1) {
        ASSERT_TRUE(WaitForLog(logLine, 120, count)) << logLine;
        std::string read;
        EXPECT_TRUE(DialogSays(shot, phrases, &read)) << "read: " << read;
        // Closed, and gone from the screen before the next click.
        Key("Escape");
        Screenshot gone;
        ASSERT_TRUE(ShotUntil(gone, [](const Screenshot& s) { return !ShowsDialog(s); }));
    }

    testsupport::LobbyServerStandIn server_;
};

// A mirror that cannot be reached: the index refresh at start, "Sync
// missing" and "Battle map" all say what curl said, not that the index had
// no links.
struct Unreachable {
    const char* name;
    std::string mirror;
    std::string said;               // curl's words, in the log
    std::vector<std::string> read;  // what the dialog must show
};

class UnreachableMirror : public Failures, public ::testing::WithParamInterface<Unreachable> {};

TEST_P(UnreachableMirror, EveryButtonShowsCurlsReason) {
    const Unreachable& c = GetParam();
    StartWithMirror(c.mirror, "Far Away");
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] map mirror refresh failed: " + c.said + " at " + c.mirror + "$"));
    EXPECT_EQ(Log().find("no archive links found"), std::string::npos);

    SyncMissing();
    ExpectDialog("\\[Quenmar\\] sync failed$", std::string(c.name) + "-sync", c.read);
    // The click refreshes the index first; the dialog comes with that
    // refresh's failure, the second of the run.
    BattleMap();
    ExpectDialog("\\[Quenmar\\] map mirror refresh failed: " + c.said + " at " + c.mirror + "$",
                 std::string(c.name) + "-battle-map", c.read, 2);
    EXPECT_EQ(Log().find("built-in"), std::string::npos);
    Stop();
}

INSTANTIATE_TEST_SUITE_P(
    Mirrors, UnreachableMirror,
    ::testing::Values(
        // No network: the host's name does not resolve.
        Unreachable{"no-name-resolution", "http://mirror.invalid/maps", "Could not resolve host: mirror\\.invalid",
                    {"could not resolve host", "mirror.invalid"}},
        // No route to a server: nothing listens at the address.
        Unreachable{"no-connection", "http://127.0.0.1:1/maps", "Failed to connect to 127\\.0\\.0\\.1 port 1[^;]*",
                    {"failed to connect", "127.0.0.1 port 1"}}),
    [](const ::testing::TestParamInfo<Unreachable>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// A local mirror whose index lists three maps, each of which fails another
// way; the battle's map is the one answered with a web page.
TEST_F(Failures, ALocalMirrorsEachFailureShowsItsReasonFromEveryButton) {
    const fs::path mirror = Home() / "mirror/maps";
    fs::create_directories(mirror);
    testsupport::WriteFile(mirror / "Web Page.sd7", "<!DOCTYPE html>\n<html><body>Sign in to the network</body></html>\n");
    testsupport::WriteFile(mirror / "Endless.sd7", "ENDLESS\n");
    testsupport::WriteFile(mirror / "index.html",
                           "<html><body>\n<a href=\"Endless.sd7\">Endless</a>\n<a href=\"Gone%20Map.sd7\">Gone</a>\n"
                           "<a href=\"Web%20Page.sd7\">Web</a>\n</body></html>\n");
    HttpTestServer http(Home() / "mirror", 64 * 1024, 0);
    ASSERT_TRUE(http.Running());
    StartWithMirror(http.Url("/maps"), "Web Page");
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] map mirror refresh complete: 3 maps$"));

    // The battle's map from each of its buttons.
    SyncMissing();
    ExpectDialog("\\[Quenmar\\] sync failed$", "web-page-sync", {"web page"});
    BattleMap();
    ExpectDialog("\\[Quenmar\\] map download incomplete: 0/1 maps downloaded$", "web-page-battle-map", {"web page"});

    // Each row of the Downloads page, by its "Download" button: the rows
    // sort as Endless, Gone Map, Web Page.
    const std::vector<std::string> maps = {"Endless.sd7", "Gone Map.sd7", "Web Page.sd7"};
    const struct {
        const char* file;
        const char* pattern;  // the file's name in the log
        const char* shot;
        std::vector<std::string> read;
    } rows[] = {
        {"Endless.sd7", "Endless\\.sd7", "row-endless", {"larger than the download limit"}},
        {"Gone Map.sd7", "Gone Map\\.sd7", "row-gone-map", {"http 404"}},
        {"Web Page.sd7", "Web Page\\.sd7", "row-web-page", {"web page"}},
    };
    Key("7");
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        ClickRow(r.file, maps);
        Press(kTabDownloads, "Download", maps);
        ASSERT_TRUE(WaitForLog("\\[Quenmar\\] map download queued: " + std::string(r.pattern) + "$"));
        ExpectDialog("\\[Quenmar\\] map download failed: " + std::string(r.pattern) + ": ", r.shot, r.read);
    }
    // Nothing of them is kept.
    EXPECT_FALSE(fs::exists(Home() / ".spring/maps/Web Page.sd7"));
    EXPECT_FALSE(fs::exists(Home() / ".spring/maps/Endless.sd7"));
    Stop();
}

// A mirror that declares 5 MB for the battle's map and closes after 1.2 MB
// (a local server speaking real HTTP): "Sync missing" says the transfer was
// cut short, first, before what the other spellings of the name met; the
// Downloads page's "Download" says it for the file; nothing is kept.
TEST_F(Failures, ACutTransferSaysItWasCutShort) {
    const fs::path mirror = Home() / "mirror/maps";
    fs::create_directories(mirror);
    testsupport::WriteFile(mirror / "cut_map.sd7", "CUT 5000000 1200000\n");
    testsupport::WriteFile(mirror / "index.html", "<html><body>\n<a href=\"cut_map.sd7\">cut_map</a>\n</body></html>\n");
    HttpTestServer http(Home() / "mirror", 64 * 1024, 0);
    ASSERT_TRUE(http.Running());
    StartWithMirror(http.Url("/maps"), "cut_map");
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] map mirror refresh complete: 1 maps$"));

    SyncMissing();
    // The dialog read as SimplifiedText gives it: "_" as a blank.
    ExpectDialog("\\[Quenmar\\] sync failed$", "cut-sync", {"cut map.sd7: the transfer was cut short: 1.2 mb of 5 mb"});
    EXPECT_TRUE(WaitForLog("\\[Quenmar\\] map download cut_map: failed: cut_map\\.sd7: the transfer was cut short: "
                           "1\\.2 MB of 5 MB; HTTP 404"));
    Key("7");
    ClickRow("cut_map.sd7", {"cut_map.sd7"});
    Press(kTabDownloads, "Download", {"cut_map.sd7"});
    ExpectDialog("\\[Quenmar\\] map download failed: cut_map\\.sd7: the transfer was cut short: 1\\.2 MB of 5 MB$",
                 "cut-row", {"cut map.sd7: the transfer was cut short: 1.2 mb of 5 mb"});
    EXPECT_EQ(Log().find(": exit 18"), std::string::npos) << "the tool's exit told in place of the cut";
    EXPECT_FALSE(fs::exists(Home() / ".spring/maps/cut_map.sd7"));
    Stop();
}

// A sync that failed on the battle's game (no source has it) and fetched
// its map: what came is scanned all the same, and the battle then lacks
// only its game.
TEST_F(Failures, WhatAHalfFailedSyncFetchedIsScanned) {
    const fs::path mirror = Home() / "mirror/maps";
    fs::create_directories(mirror);
    testsupport::WriteFile(mirror / "index.html", "<html><body>\n<a href=\"Far%20Map.sd7\">Far Map</a>\n</body></html>\n");
    HttpTestServer http(Home() / "mirror", 64 * 1024, 0);
    ASSERT_TRUE(http.Running());
    // The map on the mirror: the one compiled for the data folder, packed
    // once more under the battle's name.
    StartWithMirror(http.Url("/maps"), "Far Map", "Other Game");
    const auto packed = testsupport::RunShell("cd " + testsupport::ShellQuote((Home() / "make/pack").string()) +
                                              " && 7z a -t7z " + testsupport::ShellQuote((mirror / "Far Map.sd7").string()) +
                                              " mapinfo.lua maps >/dev/null 2>&1");
    ASSERT_EQ(packed.status, 0) << packed.output;
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] map mirror refresh complete: 1 maps$"));

    SyncMissing();
    ExpectDialog("\\[Quenmar\\] sync failed$", "half-sync", {"other game"});
    EXPECT_TRUE(fs::exists(Home() / ".spring/maps/Far Map.sd7"));
    // The scan after the failed sync lists the map: the battle lacks only
    // its game.
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] local scan: engines=1 maps=3 games=1$"));
    Key("6");
    std::string read;
    EXPECT_TRUE(ScreenSays("half-sync-page", Px(-0.96), Py(0.85), Px(0.0) - Px(-0.96), Py(0.4) - Py(0.85),
                           {"room battle sync: missing game"}, &read))
        << read;
    EXPECT_EQ(read.find("map: far map"), std::string::npos) << read;
    Stop();
}

}  // namespace
