// Window geometry, title text and footer text without a platform window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/util/GLColor.h"
#include "render/WindowEnv.h"
#include "widgets/GLWindow.h"

namespace {

// Sets the pixel size and zoom that the windows compute with. The end of the scope puts back fixed
// values, 0 x 0 and zoom 1, not the earlier ones, so an inner scope would undo an outer one. The
// tests declare it before their window, which is thus built and destroyed under the same view.
struct ScopedView {
    ScopedView(int w, int h, double zoom) {
        SetWindowPixelSizeForTesting(w, h);
        SetUiScale(zoom);
    }
    ~ScopedView() {
        SetWindowPixelSizeForTesting(0, 0);
        SetUiScale(1.0);
    }
};

// A window with its corners set before Init and with Destroy tied to its scope, so a failed ASSERT
// that leaves the test early still cleans up. (x1, y1) is the top left and (x2, y2) the bottom
// right, with y pointing up.
struct Win : GLWindow {
    explicit Win(std::uint64_t id, double a = -0.5, double b = 0.5, double c = 0.5, double d = -0.5) : GLWindow(id) {
        x1 = a;
        y1 = b;
        x2 = c;
        y2 = d;
        Init();
    }
    ~Win() override { Destroy(); }
};

// The coordinates span 2 across the view, so one pixel is 2 / W wide. The insets come to a quarter
// of the frame's thickness: at zoom 1, 20 pixels give 5, which is 10 / 1600 = 0.00625.
TEST(WindowGeometry, FrameSizesFollowTheZoomWithinTheirBounds) {
    struct Row {
        double zoom;
        int W, H;
        double thickness, insetX, insetY, margin;
    } rows[] = {
        {1.0, 1600, 900, 20, 0.00625, 10.0 / 900, 8},
        {0.2, 1600, 900, 4, 2.0 / 1600, 2.0 / 900, 2},  // margin raised from 1.6 to 2
        {1.5, 800, 600, 30, 15.0 / 800, 15.0 / 600, 12},
        {3.0, 1600, 900, 60, 30.0 / 1600, 30.0 / 900, 24},
    };
    for (const Row& r : rows) {
        ScopedView view(r.W, r.H, r.zoom);
        Win w(1);
        EXPECT_DOUBLE_EQ(w.FrameThicknessPx(), r.thickness) << r.zoom;
        EXPECT_DOUBLE_EQ(w.FrameInsetX(), r.insetX) << r.zoom;
        EXPECT_DOUBLE_EQ(w.FrameInsetY(), r.insetY) << r.zoom;
        EXPECT_DOUBLE_EQ(w.ResizeMarginPx(), r.margin) << r.zoom;
    }
}

TEST(WindowGeometry, ClientRectAtSeveralZooms) {
    struct Row {
        double zoom;
        bool framed, title, footer;
        double height;  // window height, the window spans y from 0.5 down
        double cx1, cy1, cx2, cy2;
    } rows[] = {
        // Framed with a title bar and no footer: insets at the sides and the
        // bottom, the title band at the top.
        {1.0, true, true, false, 1.0, -0.5 + 0.00625, 0.5 - 0.0675, 0.5 - 0.00625, -0.5 + 10.0 / 900},
        {2.0, true, true, false, 1.0, -0.5 + 0.0125, 0.5 - 0.135, 0.5 - 0.0125, -0.5 + 20.0 / 900},
        // The band never takes more than 45 % of the height.
        {1.0, true, true, false, 0.1, -0.5 + 0.00625, 0.5 - 0.045, 0.5 - 0.00625, 0.4 + 10.0 / 900},
        // No title bar: the top inset.
        {1.0, true, false, false, 1.0, -0.5 + 0.00625, 0.5 - 10.0 / 900, 0.5 - 0.00625, -0.5 + 10.0 / 900},
        // Frameless, no title bar: the whole rectangle.
        {0.5, false, false, false, 1.0, -0.5, 0.5, 0.5, -0.5},
        // A 22-pixel footer at zoom 1 and 33 pixels at 1.5.
        {1.0, true, true, true, 1.0, -0.5 + 0.00625, 0.5 - 0.0675, 0.5 - 0.00625, -0.5 + 10.0 / 900 + 44.0 / 900},
        {1.5, false, false, true, 1.0, -0.5, 0.5, 0.5, -0.5 + 66.0 / 900},
    };
    for (const Row& r : rows) {
        ScopedView view(1600, 900, r.zoom);
        // The bottom edge is 0.5 minus the height. The row of height 0.1 thus ends at 0.4: its
        // title band would be 0.0675 but is held to 0.045, and its client area stops one inset
        // above 0.4.
        Win w(1, -0.5, 0.5, 0.5, 0.5 - r.height);
        // These flags change after Init, so the client rectangle has to follow their present
        // values.
        w.Framed = r.framed;
        w.HasTitleBar = r.title;
        w.FooterShown = r.footer;
        double a, b, c, d;
        w.GetClientRect(&a, &b, &c, &d);
        EXPECT_NEAR(a, r.cx1, 1e-12) << r.zoom << r.framed << r.title << r.footer;
        EXPECT_NEAR(b, r.cy1, 1e-12) << r.zoom << r.framed << r.title << r.footer;
        EXPECT_NEAR(c, r.cx2, 1e-12) << r.zoom << r.framed << r.title << r.footer;
        EXPECT_NEAR(d, r.cy2, 1e-12) << r.zoom << r.framed << r.title << r.footer;
        // A widget over the whole client area covers exactly that area; one
        // over its lower right quarter starts at the middle.
        GLChildWindow whole(1), quarter(2);
        // sx and sy are fractions of the client area, sy counted down from the top. The far edges
        // keep their default of 1, which is why the quarter still ends on the client area's right
        // edge.
        quarter.sx1 = quarter.sy1 = 0.5;
        double q[4], all[4];
        w.GetChildRect(&whole, &all[0], &all[1], &all[2], &all[3]);
        w.GetChildRect(&quarter, &q[0], &q[1], &q[2], &q[3]);
        EXPECT_DOUBLE_EQ(all[0], a);
        EXPECT_DOUBLE_EQ(all[1], b);
        EXPECT_DOUBLE_EQ(all[3], d);
        EXPECT_NEAR(q[0], (a + c) / 2, 1e-12);
        EXPECT_NEAR(q[1], (b + d) / 2, 1e-12);
        EXPECT_DOUBLE_EQ(q[2], c);
    }
    // The array starts uninitialised, so the call has to write all four outputs even without a
    // widget.
    double z[4];
    Win w(1);
    w.GetChildRect(nullptr, &z[0], &z[1], &z[2], &z[3]);
    EXPECT_EQ(z[0] + z[1] + z[2] + z[3], 0.0);
}

TEST(WindowGeometry, TitleButtonsSitLeftOfTheFrameInset) {
    ScopedView view(1600, 900, 1.0);
    Win w(1, -0.5, 0.5, 0.5, 0.0);
    // c is the title band's height at zoom 1, and fx and fy are the frame insets. The row's g is
    // the gap from the right inset to the button's right edge, in band heights. Button 0 spans x
    // from 0.444475 to 0.4816 and button 2 ends at 0.4438, right beside it: the absent button 1
    // leaves no hole.
    const double c = 0.0675, fx = 0.00625, fy = 10.0 / 900;
    struct Row {
        int index;
        bool exists;
        double g;
    } rows[] = {{0, true, 0.18}, {1, false, 0}, {2, true, 0.74}, {3, true, 1.3}, {4, false, 0}, {-1, false, 0}};
    for (const Row& r : rows) {
        // The 9s lie far outside the window, so an output left unwritten fails the comparisons
        // below.
        double a = 9, b = 9, d = 9, e = 9;
        ASSERT_EQ(w.GetTitleButtonRect(r.index, &a, &b, &d, &e), r.exists) << r.index;
        if (!r.exists) continue;
        EXPECT_DOUBLE_EQ(d, 0.5 - fx - r.g * c) << r.index;
        EXPECT_DOUBLE_EQ(a, d - 0.55 * c) << r.index;
        EXPECT_DOUBLE_EQ(b, 0.5 - fy - 0.18 * c) << r.index;
        EXPECT_DOUBLE_EQ(e, 0.5 - fy - c + 0.18 * c) << r.index;
    }
    w.HasTitleBar = false;
    // Without a title bar the call must return before it writes through the null outputs.
    EXPECT_FALSE(w.GetTitleButtonRect(0, nullptr, nullptr, nullptr, nullptr));
}

TEST(WindowGeometry, MinimumSizeGrowsAboutTheCentre) {
    ScopedView view(1000, 500, 1.0);
    struct Row {
        double minW, minH;
        double in[4], out[4];
    } rows[] = {
        // 100 pixels wide minimum on a 0.1-wide window: widened symmetrically.
        {100, 0, {0.0, 0.5, 0.1, -0.5}, {-0.05, 0.5, 0.15, -0.5}},
        {0, 50, {0.0, 0.1, 0.5, 0.0}, {0.0, 0.15, 0.5, -0.05}},
        {10, 10, {0.0, 0.5, 0.5, 0.0}, {0.0, 0.5, 0.5, 0.0}},
    };
    for (const Row& r : rows) {
        Win w(1, r.in[0], r.in[1], r.in[2], r.in[3]);
        w.MinWidth = r.minW;
        w.MinHeight = r.minH;
        w.EnforceMinSize();
        EXPECT_NEAR(w.x1, r.out[0], 1e-12);
        EXPECT_NEAR(w.y1, r.out[1], 1e-12);
        EXPECT_NEAR(w.x2, r.out[2], 1e-12);
        EXPECT_NEAR(w.y2, r.out[3], 1e-12);
    }
}

TEST(WindowGeometry, MaximizeAndRestoreWithoutWindowManager) {
    ScopedView view(1600, 900, 1.0);
    Win w(1, -0.3, 0.4, 0.2, -0.1);
    w.Maximize(false);  // not maximised: nothing changes
    EXPECT_FALSE(w.HasRestoreRect);
    EXPECT_DOUBLE_EQ(w.x1, -0.3);
    w.Iconified = true;
    w.Maximize(true);
    w.Maximize(true);  // the second call keeps the first saved rectangle
    EXPECT_TRUE(w.Maximized);
    EXPECT_FALSE(w.Iconified);
    // Maximised, the window keeps 8 pixels free at the left, right and top, and 77 at the bottom:
    // 2 * 77 / 900 - 1 is about -0.829.
    EXPECT_DOUBLE_EQ(w.x1, 16.0 / 1600 - 1);
    EXPECT_DOUBLE_EQ(w.x2, 1 - 16.0 / 1600);
    EXPECT_DOUBLE_EQ(w.y1, 1 - 16.0 / 900);
    EXPECT_DOUBLE_EQ(w.y2, 2 * 77.0 / 900 - 1);
    w.Maximize(false);
    EXPECT_FALSE(w.Maximized);
    EXPECT_DOUBLE_EQ(w.x1, -0.3);
    EXPECT_DOUBLE_EQ(w.y1, 0.4);
    EXPECT_DOUBLE_EQ(w.x2, 0.2);
    EXPECT_DOUBLE_EQ(w.y2, -0.1);
}

TEST(WindowInit, CaptionAndStateKeysPrintIdsUnsigned) {
    // The largest 64-bit value, which would print as -1 if it passed through a signed type.
    const std::uint64_t big = 18446744073709551615ull;
    struct Row {
        std::uint64_t id;
        std::string caption, key;
    } rows[] = {{7, "WindowID = 7", "7:"},
                {9001, "WindowID = 9001", "9001:"},
                {big, "WindowID = 18446744073709551615", "18446744073709551615:"}};
    for (const Row& r : rows) {
        Win w(r.id);
        EXPECT_EQ(w.Caption, r.caption);
        EXPECT_EQ(w.StateKey, r.key);
        ASSERT_NE(w.BackgroundColor, nullptr);
        EXPECT_FLOAT_EQ(w.FocusBorderColor->g, 1.0f);
        GLChildWindow* c = w.CreateChild<GLChildWindow>(0);
        // A child's key is its parent's key followed by its own id, such as "7:0:", so equal child
        // ids in different windows stay apart. The orphan below has no parent and gets its own id
        // alone.
        EXPECT_EQ(c->StateKey, r.key + "0:");
        EXPECT_EQ(c->ParentWindow, &w);
    }
    GLChildWindow orphan(52000);
    orphan.Init();
    EXPECT_EQ(orphan.StateKey, "52000:");
    orphan.Destroy();
}

// Pieces are trimmed and empty ones dropped before they are placed: one goes left, two go left and
// right, and from three on the second is the centre and the rest stays together at the right. So
// "A||B" has no centre and "|A" lands at the left. A title with a line break gets none of these
// segments.
TEST(WindowTitle, SetTitleSplitsBarSeparatedPieces) {
    struct Row {
        std::string title;
        std::string left, center, right;  // "-" for no segment
    } rows[] = {
        {"P | Q | R | S", "P", "Q", "R | S"},
        {"A||B", "A", "-", "B"},
        {"|A", "A", "-", "-"},
        {"   ", "-", "-", "-"},
        {"one\ntwo | three", "-", "-", "-"},
        {"", "-", "-", "-"},
        {" solo\t", "solo", "-", "-"},
        {"a |\tb", "a", "-", "b"},
    };
    for (const Row& r : rows) {
        Win w(1);
        // Fills all three places first, so a row that expects "-" proves that the old segment was
        // removed. The custom segment has to survive the same call.
        w.SetTitle("old | left | right");
        w.SetTitleSegment("custom", "kept", 0, 1);
        w.SetTitle(r.title);
        EXPECT_EQ(w.TitleText, r.title);
        auto seg = [&w](const char* key) {
            auto it = w.TitleSegments.find(key);
            return it == w.TitleSegments.end() ? std::string("-") : it->second.Text;
        };
        EXPECT_EQ(seg("__legacy_left"), r.left) << r.title;
        EXPECT_EQ(seg("__legacy_center"), r.center) << r.title;
        EXPECT_EQ(seg("__legacy_right"), r.right) << r.title;
        EXPECT_EQ(seg("custom"), "kept") << r.title;
    }
    Win w(1);
    // An empty key is ignored, while an empty text is stored under its key but not shown, hence
    // the size of 1.
    w.SetTitleSegment("", "x", 0, 0);
    w.SetTitleSegment("empty", "", 2, 0);
    EXPECT_EQ(w.TitleSegments.size(), 1u);
    EXPECT_FALSE(w.TitleSegments.at("empty").Shown);
    w.EraseTitleSegment("empty");
    EXPECT_TRUE(w.TitleSegments.empty());
}

TEST(WindowTitle, GroupTextFitsItsBox) {
    // Segments are joined with " | " in the group's order, not by key. Text too long for the box
    // gives up three cells to the dots: 10 cells hold 7 characters and "...". Of the four lines in
    // c, three remain.
    TitleSegment a{"a", "0123456789ABCDE", 0, 0, true}, b{"b", "xy", 0, 0, true}, c{"c", "l1\nl2\nl3\nl4", 0, 0, true};
    struct Row {
        std::vector<const TitleSegment*> group;
        double cells;
        std::string text;
    } rows[] = {
        {{&a}, 10, "0123456..."},
        {{&a}, 2, "0..."},  // never fewer than 4 cells
        {{&a}, 15, "0123456789ABCDE"},
        {{&b, &a}, 40, "xy | 0123456789ABCDE"},
        {{&c}, 10, "l1\nl2\nl3"},
        {{}, 10, ""},
    };
    // A cell is 0.01 wide; the tiny surplus keeps rounding in the division from losing a whole
    // cell.
    for (const Row& r : rows) EXPECT_EQ(FitSegmentGroupText(r.group, 0.01, r.cells * 0.01 + 1e-9), r.text);
    // An empty text is one empty line rather than none, and a closing line break starts another
    // empty line.
    EXPECT_EQ(SplitTitleLines(""), std::vector<std::string>{""});
    EXPECT_EQ(SplitTitleLines("a\n"), (std::vector<std::string>{"a", ""}));
}

}  // namespace
