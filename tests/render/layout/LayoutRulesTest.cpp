// The typed readers, the old-layout repair and the rules of the window-state
// document's top-level values and draw order.
#include <gtest/gtest.h>

#include "render/WindowLayout.h"

namespace {

using nlohmann::json;

// The fallbacks (-1, false, -1 and "-") are picked so that a row shows whether a value was read or
// refused. The exception is the bool column, where a stored false and the fallback look the same,
// so only the row for true proves a read.
TEST(LayoutReaders, TypedReadersFallBackOnWrongTypes) {
    const json doc = json::parse(R"({"i": 7, "n": -3, "f": 2.9, "g": -2.9, "t": true, "s": "x", "z": null,
                                     "a": [1], "o": {}, "u": 18446744073709551615})");
    struct Case {
        const char* key;
        int i;
        bool b;
        double d;
        std::string s;
    };
    // Fractions are cut toward zero for an int (2.9 gives 2, -2.9 gives -2), true counts as 1 for
    // both number readers, and a number is no bool. An integer too large for int is held at
    // 2147483647 instead of wrapping.
    const Case cases[] = {
        {"i", 7, false, 7, "-"},  {"n", -3, false, -3, "-"},   {"f", 2, false, 2.9, "-"},
        {"g", -2, false, -2.9, "-"}, {"t", 1, true, 1, "-"},   {"s", -1, false, -1, "x"},
        {"z", -1, false, -1, "-"}, {"a", -1, false, -1, "-"}, {"o", -1, false, -1, "-"},
        {"missing", -1, false, -1, "-"}, {"u", 2147483647, false, 18446744073709551615.0, "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(JsonGetInt(doc, c.key, -1), c.i);
        EXPECT_EQ(JsonGetBool(doc, c.key, false), c.b);
        EXPECT_DOUBLE_EQ(JsonGetDouble(doc, c.key, -1), c.d);
        EXPECT_EQ(JsonGetString(doc, c.key, "-"), c.s);
    }
    // A document that is not an object at all gives the fallback too, where a plain key lookup on
    // an array or a string would throw.
    EXPECT_EQ(JsonGetInt(json::array({1}), "i", 5), 5);
    EXPECT_EQ(JsonGetString(json("text"), "s", "d"), "d");
}

TEST(LayoutReaders, TopLevelValuesUnderTheirSchema) {
    struct Case {
        const char* doc;
        int schema;
        std::optional<double> scale, band;
        std::optional<int> rows;
    };
    // The scale is read from schema 2 on, the band height from 3 and the panel rows from 4.
    // Numbers out of range are clamped to 0.2 to 3, 44 to 240 and 1 to 6, but a negative or
    // fractional row count yields no value: 0 becomes 1, while -2 is ignored.
    const Case cases[] = {
        {R"({"ui_scale": 5, "global_status_bar_height_px": 300, "top_panel_rows": 9})", 4, 3.0, 240.0, 6},
        {R"({"ui_scale": 0.1, "global_status_bar_height_px": 10, "top_panel_rows": 0})", 4, 0.2, 44.0, 1},
        {R"({"ui_scale": 1.5, "global_status_bar_height_px": 100, "top_panel_rows": 5})", 3, 1.5, 100.0, {}},
        {R"({"ui_scale": 1.5, "global_status_bar_height_px": 100, "top_panel_rows": 5})", 2, 1.5, {}, {}},
        {R"({"ui_scale": 1.5, "global_status_bar_height_px": 100, "top_panel_rows": 5})", 1, {}, {}, {}},
        {R"({"top_panel_rows": -2})", 4, {}, {}, {}},
        {R"({"top_panel_rows": 2.5})", 4, {}, {}, {}},
        {R"({"ui_scale": "2", "global_status_bar_height_px": true, "top_panel_rows": "3"})", 4, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.doc) + " schema " + std::to_string(c.schema));
        const json doc = json::parse(c.doc);
        EXPECT_EQ(LayoutUiScale(doc, c.schema), c.scale);
        EXPECT_EQ(LayoutBandHeight(doc, c.schema), c.band);
        EXPECT_EQ(LayoutPanelRows(doc, c.schema), c.rows);
    }
}

TEST(LayoutWriting, RectanglesValuesAndDrawOrder) {
    // Coordinates are divided by the zoom, so the stored rectangle does not depend on it: -0.75 /
    // 1.5 = -0.5 and 0.3 / 1.5 = 0.2.
    const LayoutRect r = LayoutRectForZoom(-0.75, 0.3, 0.75, -0.9, 1.5);
    EXPECT_DOUBLE_EQ(r.x1, -0.5);
    EXPECT_DOUBLE_EQ(r.x2, 0.5);
    EXPECT_DOUBLE_EQ(r.y1, 0.2);
    EXPECT_DOUBLE_EQ(r.y2, -0.6);
    // A flipped rectangle comes out with y1 on top; a zero zoom divides nothing.
    const LayoutRect f = LayoutRectForZoom(0.5, -0.5, -0.5, 0.5, 0);
    EXPECT_DOUBLE_EQ(f.x1, -0.5);
    EXPECT_DOUBLE_EQ(f.y1, 0.5);
    EXPECT_DOUBLE_EQ(f.y2, -0.5);

    // Saving clamps to the same limits as reading, so a saved value comes back unchanged.
    EXPECT_EQ(LayoutBandHeightToSave(300), 240);
    EXPECT_EQ(LayoutBandHeightToSave(10), 44);
    EXPECT_EQ(LayoutPanelRowsToSave(0), 1);
    EXPECT_EQ(LayoutPanelRowsToSave(9), 6);
    EXPECT_EQ(LayoutPanelRowsToSave(4), 4);

    // The second 7 is a repeat and 99 is no window, so both drop out; window 1 is absent from the
    // order and is appended. With an empty order the windows come out by ascending id.
    EXPECT_EQ(LayoutDrawOrderToSave({7, 3, 7, 99}, {1, 3, 7}), (std::vector<std::uint64_t>{7, 3, 1}));
    EXPECT_EQ(LayoutDrawOrderToSave({}, {2, 1}), (std::vector<std::uint64_t>{1, 2}));
}

TEST(LayoutDrawOrder, CompletenessAndNormalisation) {
    struct Case {
        const char* doc;
        std::vector<std::uint64_t> windows;
        std::list<std::uint64_t> current;
        bool complete;
        std::vector<std::uint64_t> applied;  // of "draw_order" when it is an array
    };
    // Complete means that the array names each window exactly once and nothing else; no windows
    // and no array is complete as well. Applying keeps the valid ids, then adds the missing
    // windows in their current order, then by id: [3, "1", 1.0, -1] keeps only 3, and the current
    // order {5, 1} makes it {3, 5, 1}.
    const Case cases[] = {
        {R"({"draw_order": [3, 1]})", {1, 3}, {1, 3}, true, {3, 1}},
        {R"({"draw_order": [3, 3, 1]})", {1, 3}, {1, 3}, false, {3, 1}},
        {R"({"draw_order": [3]})", {1, 3}, {1, 3}, false, {3, 1}},
        {R"({"draw_order": [3, 9, 1]})", {1, 3}, {}, false, {3, 1}},
        {R"({"draw_order": [3, "1", 1.0, -1]})", {1, 3, 5}, {5, 1}, false, {3, 5, 1}},
        {R"({"draw_order": []})", {2, 1}, {}, false, {1, 2}},
        {R"({"draw_order": []})", {}, {4}, true, {}},
        {R"({})", {}, {}, true, {}},
        {R"({})", {1}, {}, false, {}},
        {R"({"draw_order": {"1": 1}})", {1}, {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc);
        const json doc = json::parse(c.doc);
        EXPECT_EQ(LayoutDrawOrderComplete(doc, c.windows), c.complete);
        // A missing member becomes null here, so rows without an array skip the apply check and
        // their last column is not compared.
        const json order = doc.value("draw_order", json());
        if (order.is_array()) {
            EXPECT_EQ(LayoutDrawOrderToApply(order, c.current, c.windows), c.applied);
        }
    }
}

TEST(LayoutRepair, WeightsOfThePaneSplitAtAnyDepth) {
    json doc = json::parse(R"({"windows": [{"id": 4, "children": [{"key": 0, "state":
        {"id": 18002, "auto_layout_weights": [1], "auto_layout_fixed_px": {"1": 10, "2": 20, "3": 30},
         "inner": {"id": 18002}}}]}], "id": 18002.0, "auto_layout_fixed_px": 5})");
    RepairLegacyLayout(doc);
    const json& state = doc["windows"][0]["children"][0]["state"];
    // The array of weights is replaced by an object, and the fixed sizes lose keys 1 and 2 but
    // keep 3. The inner object had no fixed sizes and gets none.
    EXPECT_EQ(state["auto_layout_weights"], json::parse(R"({"1": 0.53, "2": 0.47})"));
    EXPECT_EQ(state["auto_layout_fixed_px"], json::parse(R"({"3": 30})"));
    EXPECT_EQ(state["inner"]["auto_layout_weights"], json::parse(R"({"1": 0.53, "2": 0.47})"));
    EXPECT_FALSE(state["inner"].contains("auto_layout_fixed_px"));
    // The top level is repaired too; a fixed-size member that is not an object stays.
    EXPECT_EQ(doc["auto_layout_weights"], json::parse(R"({"1": 0.53, "2": 0.47})"));
    EXPECT_EQ(doc["auto_layout_fixed_px"], 5);
    EXPECT_EQ(doc["windows"][0]["id"], 4);
    EXPECT_FALSE(doc["windows"][0].contains("auto_layout_weights"));
}

}  // namespace

namespace {

TEST(LayoutRepair, DeepNestingDoesNotExhaustTheStack) {
    const int depth = 200000;
    // A repair that called itself for each level would need 200000 nested calls here, so this
    // holds it to a walk that does not grow the call stack.
    const std::string text = std::string(depth, '[') + R"({"id": 18002})" + std::string(depth, ']');
    json doc = json::parse(text);
    RepairLegacyLayout(doc);
    const json* v = &doc;
    for (int i = 0; i < depth; ++i) v = &(*v)[0];
    EXPECT_EQ((*v)["auto_layout_weights"]["1"], 0.53);
}

}  // namespace
