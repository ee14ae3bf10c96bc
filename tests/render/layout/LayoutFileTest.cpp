// Writing the window-state file and loading fixture files back into a window
// manager with real windows and widgets (no display needed).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "app/util/GLColor.h"
#include "app/util/JsonFile.h"
#include "render/Velloc.h"
#include "tests/render/wm/WmDesk.h"
#include "tests/support/TestSupport.h"
#include "widgets/GLChildWindow.h"
#include "widgets/GLWindow.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Windows 1 and 3 (3 on top), window 3 with widgets under keys 0 and 7.
struct Desk : WmDesk {
    GLWindow* w1;
    GLWindow* w3;
    Desk() {
        // The window added last ends up on top, so a new desk has the order {3, 1}. The gap
        // between the widget keys 0 and 7 tells a lookup by key from one by position.
        w1 = AddWindow(1, -0.5, 0.5, 0.5, -0.5);
        w3 = AddWindow(3, -0.9, 0.9, -0.1, 0.1);
        w3->CreateChild<GLChildWindow>(0);
        w3->CreateChild<GLChildWindow>(7);
    }
};

// Copies the order, topmost first, into a vector that can be compared with a literal.
std::vector<std::uint64_t> Order(const Velloc& wm) { return {wm.DrawOrder.begin(), wm.DrawOrder.end()}; }

TEST(LayoutSave, WritesTheWholeDocumentSortedIndentedAndAtomically) {
    Desk d;
    // Set before the rectangles, because a change of zoom moves the windows and would rescale the
    // values below.
    SetUiScale(1.5);
    d.w1->x1 = -0.75;
    d.w1->x2 = 0.75;
    d.w1->y1 = 0.3;
    d.w1->y2 = -0.9;
    d.w3->SetRestoreRect(-0.2, 0.4, 0.2, -0.4);
    d.w3->Maximized = true;
    d.w3->FindChild(7)->Visible = false;
    // This height, the row count and the order are all out of range or untidy on purpose. The file
    // must hold them corrected: 300 becomes 240, 0 rows become 1, and the order loses 9, which has
    // no window, and the second 1.
    d.wm().StatusBandHeightPx = 300;
    d.wm().TopPanelRows = 0;
    d.wm().DrawOrder = {9, 1, 3, 1};
    testsupport::TempDir dir;
    // The "state" folder does not exist yet, so saving has to create it.
    const fs::path path = dir / "state" / "window-state.json";
    ASSERT_TRUE(d.wm().SaveWindowState(path.string()));

    const std::string text = testsupport::ReadFile(path);
    const json doc = json::parse(text);
    // nlohmann::json keeps object keys sorted, so dumping the parsed text again gives the one
    // accepted form, byte for byte.
    EXPECT_EQ(text, doc.dump(2) + "\n");  // sorted keys, two-space indent, one newline
    // A single entry means that no temporary file was left beside the result.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
    EXPECT_EQ(doc["schema"], 4);
    EXPECT_EQ(doc["layout_revision"], 24);
    EXPECT_EQ(doc["gfx_preset"], "1440p");
    EXPECT_DOUBLE_EQ(doc["ui_scale"].get<double>(), 1.5);
    EXPECT_EQ(doc["global_status_bar_height_px"], 240.0);
    EXPECT_EQ(doc["top_panel_rows"], 1);
    EXPECT_EQ(doc["transform_edit_enabled"], false);
    EXPECT_EQ(doc["draw_order"], json::array({1, 3}));
    ASSERT_EQ(doc["windows"].size(), 2u);
    const json& a = doc["windows"][0];
    EXPECT_EQ(a["id"], 1);
    // Rectangles are stored without the zoom: -0.75 / 1.5 = -0.5 here, and 0.3 / 1.5 = 0.2 for y1.
    // The restore rectangle of window 3 below is stored as it was set.
    EXPECT_DOUBLE_EQ(a["x1"].get<double>(), -0.5);
    EXPECT_DOUBLE_EQ(a["x2"].get<double>(), 0.5);
    EXPECT_DOUBLE_EQ(a["y1"].get<double>(), 0.2);
    EXPECT_DOUBLE_EQ(a["y2"].get<double>(), -0.6);
    // The windowed_ keys appear only for a window that has a restore rectangle.
    EXPECT_FALSE(a.contains("windowed_x1"));
    EXPECT_FALSE(a.contains("extra"));
    EXPECT_EQ(a["children"], json::array());
    const json& b = doc["windows"][1];
    EXPECT_EQ(b["maximized"], true);
    EXPECT_EQ(b["windowed_x1"], -0.2);
    EXPECT_EQ(b["windowed_y2"], -0.4);
    ASSERT_EQ(b["children"].size(), 2u);
    EXPECT_EQ(b["children"][1]["key"], 7);
    // Comparing the whole object makes an added or missing member fail as well as a wrong value.
    EXPECT_EQ(b["children"][1]["state"],
              json::parse(R"({"id": 7, "type": "widget", "state_version": 1, "sx1": 0.0, "sy1": 0.0,
                              "sx2": 1.0, "sy2": 1.0, "active": true, "visible": false, "debug_overlay": false})"));
    // The type matters, as loading ignores a flag given as a number.
    for (const char* key : {"active", "visible", "iconified", "debug_overlay"}) EXPECT_TRUE(b[key].is_boolean());
}

TEST(LayoutSave, AFailingWriteWarnsAndLeavesWhatWasThere) {
    Desk d;
    testsupport::TempDir dir;
    // A folder in the file's place cannot be replaced (root ignores modes).
    const fs::path path = dir / "window-state.json";
    // This makes window-state.json a folder with a file in it, which a rename cannot replace.
    testsupport::WriteFile(path / "keep", "old\n");
    EXPECT_FALSE(d.wm().SaveWindowState(path.string()));
    EXPECT_NE(d.TakeLog().find("(WW) Velloc::SaveWindowState() failed to write '" + path.string() + "'"),
              std::string::npos);
    EXPECT_EQ(testsupport::ReadFile(path / "keep"), "old\n");
    // Only that folder remains, so the failed write removed its temporary file too.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
    // An empty path fails without a warning. The log is empty here because TakeLog() above already
    // took the first one.
    EXPECT_FALSE(d.wm().SaveWindowState(""));
    EXPECT_EQ(d.TakeLog(), "");
}

// One fixture file: what it holds, what the load returns, a line the log
// must hold ("" for none at all), and what must hold afterwards.
struct LoadCase {
    const char* name;
    std::string fixture;
    bool loaded;
    // "%P" stands for the file's path, which is known only once the case has its temporary folder.
    std::string logLine;
    // Gets the path as well, for the case where loading rewrites the file.
    std::function<void(Desk&, const fs::path&)> check;
};

// Wraps members in a header that passes the revision and preset checks. The comma is added only
// when something follows it, so Doc("") is still valid JSON.
std::string Doc(const std::string& members) {
    return R"({"schema": 4, "layout_revision": 24, "gfx_preset": "1440p")" + (members.empty() ? "" : ", " + members) +
           "}";
}

TEST(LayoutLoad, FixtureFiles) {
    // The values of a new desk. They differ from those in rows5 below, so a refused file that was
    // applied even in part would show.
    auto untouched = [](Desk& d, const fs::path&) {
        EXPECT_DOUBLE_EQ(d.w1->x1, -0.5);
        EXPECT_EQ(d.wm().TopPanelRows, 3);
        EXPECT_DOUBLE_EQ(GetUiScale(), 1.0);
        EXPECT_EQ(Order(d.wm()), (std::vector<std::uint64_t>{3, 1}));
    };
    const std::string rows5 = R"("top_panel_rows": 5, "ui_scale": 2, "windows": [{"id": 1, "x1": 0.1}])";
    // Cases that expect a silent log carry "draw_order": [3, 1], because a missing or untidy order
    // is reported. Row counts that are whole and not negative are clamped to 1..6, so 9 gives 6
    // and 0 gives 1. The values -2 and 2.5 are not accepted at all and leave the desk's 3.
    const std::vector<LoadCase> cases = {
        {"stale revision", R"({"schema": 4, "layout_revision": 23, "gfx_preset": "1440p", )" + rows5 + "}", false,
         "(II) Velloc::LoadWindowState() ignoring stale layout state '%P' (saved revision 23, current 24)", untouched},
        {"other preset", R"({"schema": 4, "layout_revision": 24, "gfx_preset": "1080p", )" + rows5 + "}", false,
         "(II) Velloc::LoadWindowState() ignoring layout state '%P' for gfx preset '1080p' while current preset is "
         "'1440p'",
         untouched},
        {"no preset counts as 1440p", R"({"schema": 4, "layout_revision": 24, "draw_order": [3, 1], )" + rows5 + "}",
         true, "",
         [](Desk& d, const fs::path&) {
             EXPECT_EQ(d.wm().TopPanelRows, 5);
             EXPECT_DOUBLE_EQ(GetUiScale(), 2);
         }},
        {"malformed", "{\"schema\": 4,", false, "(WW) Velloc::LoadWindowState() parse error '%P': ", untouched},
        {"schema 3 keeps the rows", R"({"schema": 3, "layout_revision": 24, "gfx_preset": "1440p",
            "top_panel_rows": 5, "global_status_bar_height_px": 300, "ui_scale": 5, "draw_order": [3, 1]})",
         true, "",
         [](Desk& d, const fs::path&) {
             // The row count is not taken from schema 3, but the band and the zoom are, each cut
             // to its maximum: 300 to 240 and 5 to 3.
             EXPECT_EQ(d.wm().TopPanelRows, 3);
             EXPECT_DOUBLE_EQ(d.wm().StatusBandHeightPx, 240);
             EXPECT_DOUBLE_EQ(GetUiScale(), 3);
         }},
        {"schema 2 keeps the band", R"({"schema": 2, "layout_revision": 24, "gfx_preset": "1440p",
            "global_status_bar_height_px": 100, "ui_scale": 1.5, "draw_order": [3, 1]})",
         true, "",
         [](Desk& d, const fs::path&) {
             // From schema 2 the band height is not taken either, so 100 has no effect, while the
             // zoom still applies.
             EXPECT_DOUBLE_EQ(d.wm().StatusBandHeightPx, 69);
             EXPECT_DOUBLE_EQ(GetUiScale(), 1.5);
             // -0.5 * 1.5 = -0.75, although the file lists no windows.
             EXPECT_DOUBLE_EQ(d.w1->x1, -0.75);  // every window follows the zoom
         }},
        {"schema 1 keeps the zoom", R"({"layout_revision": 24, "gfx_preset": "1440p", "ui_scale": 2,
            "draw_order": [3, 1], "transform_edit_enabled": true})",
         true, "",
         [](Desk& d, const fs::path&) {
             // Without a "schema" member the file counts as schema 1, whose zoom of 2 is ignored.
             // Other members are still read.
             EXPECT_DOUBLE_EQ(GetUiScale(), 1);
             EXPECT_TRUE(d.wm().TransformEdit);
         }},
        {"rows 9", Doc(R"("top_panel_rows": 9, "draw_order": [3, 1])"), true, "",
         [](Desk& d, const fs::path&) { EXPECT_EQ(d.wm().TopPanelRows, 6); }},
        {"rows 0", Doc(R"("top_panel_rows": 0, "draw_order": [3, 1])"), true, "",
         [](Desk& d, const fs::path&) { EXPECT_EQ(d.wm().TopPanelRows, 1); }},
        {"rows -2", Doc(R"("top_panel_rows": -2, "draw_order": [3, 1])"), true, "",
         [](Desk& d, const fs::path&) { EXPECT_EQ(d.wm().TopPanelRows, 3); }},
        {"rows 2.5", Doc(R"("top_panel_rows": 2.5, "draw_order": [3, 1])"), true, "",
         [](Desk& d, const fs::path&) { EXPECT_EQ(d.wm().TopPanelRows, 3); }},
        {"repeated draw order is normalised and rewritten", Doc(R"("draw_order": [1, 1, 3])"), true,
         "(II) Velloc::LoadWindowState() normalized stale draw order in '%P'",
         [](Desk& d, const fs::path& path) {
             // The second 1 is dropped, and the corrected order is also written back to the file.
             // In the next case 42 has no window and "3" is a string, so only 1 is kept and the
             // left-out window 3 follows it.
             EXPECT_EQ(Order(d.wm()), (std::vector<std::uint64_t>{1, 3}));
             EXPECT_EQ(json::parse(testsupport::ReadFile(path))["draw_order"], json::array({1, 3}));
         }},
        {"draw order with strangers and gaps", Doc(R"("draw_order": [42, "3", 1])"), true,
         "normalized stale draw order",
         [](Desk& d, const fs::path&) { EXPECT_EQ(Order(d.wm()), (std::vector<std::uint64_t>{1, 3})); }},
        {"no draw order keeps the current one", Doc(""), true, "normalized stale draw order",
         [](Desk& d, const fs::path&) { EXPECT_EQ(Order(d.wm()), (std::vector<std::uint64_t>{3, 1})); }},
        {"windows: rectangles, flags, unknown ids and wrong types", Doc(R"("draw_order": [3, 1], "windows": [
            {"id": 1, "x1": -0.25, "y1": "top", "x2": 0.25, "active": true, "iconified": true, "debug_overlay": 1},
            {"id": 99, "x1": 0.0}, 5, {"x1": 0.3},
            {"id": 3, "visible": false, "debug_overlay": true, "windowed_x1": -0.1, "windowed_y1": 0.2,
             "windowed_x2": 0.1, "windowed_y2": -0.2}])"),
         true, "",
         [](Desk& d, const fs::path&) {
             EXPECT_DOUBLE_EQ(d.w1->x1, -0.25);
             // "top" is not a number, so y1 keeps its old value while its neighbours load. In the
             // same way debug_overlay stays off, since 1 is not a boolean. The entries for id 99,
             // the bare 5 and the one without an id are passed over without a message.
             EXPECT_DOUBLE_EQ(d.w1->y1, 0.5);
             EXPECT_DOUBLE_EQ(d.w1->x2, 0.25);
             EXPECT_FALSE(d.w1->Visible);  // iconified and active comes back hidden
             EXPECT_FALSE(d.w1->Iconified);
             EXPECT_FALSE(d.w1->DebugOverlay);
             EXPECT_FALSE(d.w3->Visible);
             EXPECT_TRUE(d.w3->DebugOverlay);
             // An ASSERT, as the rectangle below means nothing unless one was loaded. Its order is
             // x1, y1, x2, y2.
             ASSERT_TRUE(d.w3->HasRestoreRect);
             EXPECT_DOUBLE_EQ(d.w3->RestoreRect[0], -0.1);
             EXPECT_DOUBLE_EQ(d.w3->RestoreRect[3], -0.2);
         }},
        {"maximized window fills the work area", Doc(R"("draw_order": [3, 1], "windows": [
            {"id": 1, "maximized": true, "iconified": true}])"),
         true, "",
         [](Desk& d, const fs::path&) {
             // Maximized wins over iconified when the file sets both.
             EXPECT_TRUE(d.w1->Maximized);
             EXPECT_FALSE(d.w1->Iconified);
             // This is -0.99, just inside the left edge at -1; the window stood at -0.5 before.
             EXPECT_DOUBLE_EQ(d.w1->x1, 16.0 / 1600 - 1);
         }},
        {"widget states by key", Doc(R"("draw_order": [3, 1], "windows": [{"id": 3, "children": [
            {"key": 7}, {"key": 0, "state": {"sx1": 0.25, "visible": false}}, {"key": -1, "state": {}},
            {"key": 5, "state": {"sx1": 0.5}}, "x", {"key": 7, "state": [1]}]}])"),
         true, "",
         [](Desk& d, const fs::path&) {
             // Only key 0 has both a widget and a usable state. Keys -1 and 5 match no widget, "x"
             // is not an object, and the two entries for key 7 have no state or an array for one,
             // so widget 7 keeps its defaults.
             EXPECT_DOUBLE_EQ(d.w3->FindChild(0)->sx1, 0.25);
             EXPECT_FALSE(d.w3->FindChild(0)->Visible);
             EXPECT_DOUBLE_EQ(d.w3->FindChild(7)->sx1, 0);
             EXPECT_TRUE(d.w3->FindChild(7)->Visible);
         }},
        {"old pane weights are repaired before applying", Doc(R"("draw_order": [3, 1], "windows": [{"id": 3,
            "children": [{"key": 0, "state": {"id": 18002, "sx1": 0.125}}]}])"),
         true, "",
         [](Desk& d, const fs::path&) { EXPECT_DOUBLE_EQ(d.w3->FindChild(0)->sx1, 0.125); }},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new desk for each case also brings the zoom back to 1. The malformed file expects
        // that, though the case before it set 2.
        Desk d;
        testsupport::TempDir dir;
        const fs::path path = dir / "window-state.json";
        testsupport::WriteFile(path, c.fixture);
        EXPECT_EQ(d.wm().LoadWindowState(path.string()), c.loaded);
        // Taken before the check runs, so it holds only what the load itself printed.
        const std::string log = d.TakeLog();
        std::string want = c.logLine;
        if (auto at = want.find("%P"); at != std::string::npos) want.replace(at, 2, path.string());
        // An empty expectation demands silence, not just any log.
        if (want.empty()) EXPECT_EQ(log, "");
        else EXPECT_NE(log.find(want), std::string::npos) << log;
        c.check(d, path);
    }
}

// A file nested deeper than any layout is refused before anything recurses
// over it; one just within the depth loads. A pipe in its place is refused
// at once, never waited on.
TEST(LayoutLoad, DeeplyNestedFileOrPipeIsRefusedAtOnce) {
    Desk d;
    testsupport::TempDir dir;
    const fs::path path = dir / "window-state.json";
    // Puts as many arrays as asked for inside each other, under a member that a load otherwise
    // ignores.
    const auto nested = [](int depth) {
        return Doc(R"("draw_order": [3, 1], "deep": )" + std::string(depth, '[') + std::string(depth, ']'));
    };
    testsupport::WriteFile(path, nested(200000));
    EXPECT_FALSE(d.wm().LoadWindowState(path.string()));
    EXPECT_NE(d.TakeLog().find("(WW) Velloc::LoadWindowState() '" + path.string() + "' nests deeper than 64 levels"),
              std::string::npos);
    // The document's own braces are one level, so with kMaxJsonDepth - 1 arrays it reaches the
    // limit exactly and must still load.
    testsupport::WriteFile(path, nested(kMaxJsonDepth - 1));
    EXPECT_TRUE(d.wm().LoadWindowState(path.string()));
    // Emptied so that the last check sees only the message about the pipe.
    d.TakeLog();

    // mkfifo() fails if the name is taken.
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Opening a pipe to read normally blocks until someone opens it to write. Nobody does here, so
    // a plain open would hang the test.
    EXPECT_FALSE(d.wm().LoadWindowState(path.string()));
    EXPECT_NE(d.TakeLog().find("is not a regular file"), std::string::npos);
}

TEST(LayoutLoad, MissingFileAndEmptyPathFailSilently) {
    Desk d;
    testsupport::TempDir dir;
    // Unlike a malformed file, a missing one is no reason for a message.
    EXPECT_FALSE(d.wm().LoadWindowState((dir / "none.json").string()));
    EXPECT_FALSE(d.wm().LoadWindowState(""));
    EXPECT_EQ(d.TakeLog(), "");
}

TEST(LayoutLoad, ApplyChecksRevisionAndPresetItself) {
    Desk d;
    // Called without a file, so the refusal names no path. The second document has the current
    // revision, which lets it get as far as the preset check.
    EXPECT_FALSE(d.wm().ApplyWindowStateJson(json::parse(R"({"layout_revision": 23})")));
    EXPECT_NE(d.TakeLog().find("(II) Velloc::ApplyWindowStateJson() ignoring stale layout state (saved revision 23, "
                               "current 24)"),
              std::string::npos);
    EXPECT_FALSE(d.wm().ApplyWindowStateJson(json::parse(R"({"layout_revision": 24, "gfx_preset": "2160p"})")));
    EXPECT_NE(d.TakeLog().find("(II) Velloc::ApplyWindowStateJson() ignoring layout state for gfx preset '2160p' "
                               "while current preset is '1440p'"),
              std::string::npos);
}

TEST(LayoutRoundTrip, SavedLayoutLoadsBackTheSame) {
    testsupport::TempDir dir;
    const fs::path path = dir / "window-state.json";
    {
        // This desk is gone before the second one is made, so the values below can only come from
        // the file.
        Desk d;
        SetUiScale(1.25);
        d.w1->x1 = -0.3;
        d.w3->FindChild(0)->sx2 = 0.5;
        // The reverse of a new desk's order, so loading has something to change.
        d.wm().DrawOrder = {1, 3};
        ASSERT_TRUE(d.wm().SaveWindowState(path.string()));
    }
    Desk d;
    ASSERT_TRUE(d.wm().LoadWindowState(path.string()));
    // A saved file must need no correction when it is loaded.
    EXPECT_EQ(d.TakeLog(), "");
    EXPECT_DOUBLE_EQ(GetUiScale(), 1.25);
    // Stored as -0.3 / 1.25 = -0.24 and multiplied back on loading, so rounding is allowed for.
    // The widget's sx2 does not follow the zoom and is compared more strictly.
    EXPECT_NEAR(d.w1->x1, -0.3, 1e-12);
    EXPECT_DOUBLE_EQ(d.w3->FindChild(0)->sx2, 0.5);
    EXPECT_EQ(Order(d.wm()), (std::vector<std::uint64_t>{1, 3}));
}

}  // namespace
