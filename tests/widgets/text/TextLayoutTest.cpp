// The text area's rows, hit test, wheel, drag selection, scroll bar link
// and linked area, through the window layer and the real pointer road,
// without OpenGL (cells of half the font size, rows of the font size times
// the line spacing).
#include <gtest/gtest.h>

#include <string>

#include "tests/render/wm/WmDesk.h"
#include "widgets/GLScrollBarV.h"
#include "widgets/GLTextArea.h"

namespace {

std::string Lines(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? "\n" : "") + std::to_string(i);
    return s;
}

// A frameless window at pixels (100, 100)..(500, 700) of the 1600x900
// desk, with a text area (id 1) of 20-pixel text, 10 columns by 10 rows,
// at its top-left and a scroll bar (id 2) right of it.
struct TextScene {
    WmDesk desk;
    GLWindow* window = nullptr;
    GLTextArea* area = nullptr;
    GLScrollBarV* bar = nullptr;
    static constexpr int kLeft = 100, kTop = 100;
    // Rows are 25 pixels, cells 10; the inset is 3 pixels on each side.
    static constexpr int kAreaW = 108, kAreaH = 258;

    TextScene() {
        window = desk.AddWindow(1, X(kLeft), Y(kTop), X(500), Y(700));
        window->HasTitleBar = false;
        window->Framed = false;
        window->Movable = window->Resizable = false;
        area = window->CreateChild<GLTextArea>(1);
        bar = window->CreateChild<GLScrollBarV>(2);
        area->FontSize = 20;
        area->sx1 = area->sy1 = 0;
        area->sx2 = kAreaW / 400.0;
        area->sy2 = kAreaH / 600.0;
        bar->sx1 = 0.5;
        bar->sx2 = 0.55;
        bar->sy1 = 0;
        bar->sy2 = kAreaH / 600.0;
        Place();
        area->AttachScrollBar(bar);
        desk.TakeLog();
    }
    static double X(int px) { return px / 800.0 - 1; }
    static double Y(int py) { return 1 - py / 450.0; }
    // Lays the widgets out as the window's mouse processing does.
    void Place() {
        for (GLChildWindow* c : {static_cast<GLChildWindow*>(area), static_cast<GLChildWindow*>(bar)})
            window->GetChildRect(c, &c->x1, &c->y1, &c->x2, &c->y2);
    }
    // The pixel of column col (left edge plus dx cells) on display row row
    // shown in the area.
    int ColPx(double col) const { return static_cast<int>(kLeft + 3 + col * 10); }
    int RowPx(int row) const { return kTop + 3 + row * 25 + 12; }
    void Wheel(bool up) {
        Mouse& m = desk.mouse();
        (up ? m.B4 : m.B5) = true;
        desk.wm().MouseProcessing();
        (up ? m.B4 : m.B5) = false;
        desk.wm().MouseProcessing();
    }
    void Draw() { area->Draw(area->x1, area->y1, area->x2, area->y2, 0, 0); }
};

}  // namespace

TEST(TextLayout, FontSizeRowsAndWrapPoints) {
    TextScene s;
    GLTextArea& a = *s.area;
    a.FontSize = 0;
    EXPECT_EQ(a.AutoFontSize(0, -200 / 450.0), 20);
    EXPECT_EQ(a.AutoFontSize(0, -1000 / 450.0), 42);
    EXPECT_EQ(a.AutoFontSize(0, -50 / 450.0), 9);
    a.FontSize = 20;
    EXPECT_EQ(a.CharsPerRow(20), 10);
    EXPECT_EQ(a.VisibleRowCount(20), 10);

    a.SetText(std::string(25, 'x'), false);
    EXPECT_EQ(a.DisplayRowCount(20), 3);
    const int counts[] = {10, 10, 5};
    for (int r = 0; r < 3; ++r) {
        const GLTextArea::RowInfo info = a.DisplayRowInfo(r, 20);
        EXPECT_EQ(info.first, 10 * r);
        EXPECT_EQ(info.count, counts[r]);
    }
    EXPECT_EQ(a.DisplayRowOfIndex(10, 20), std::make_pair(0, 10));  // a wrap point ends the upper row
    EXPECT_EQ(a.DisplayRowOfIndex(20, 20), std::make_pair(1, 10));
    EXPECT_EQ(a.DisplayRowOfIndex(25, 20), std::make_pair(2, 5));
    a.SetText("", false);
    EXPECT_EQ(a.DisplayRowCount(20), 1);
    a.SetText("\n", false);
    EXPECT_EQ(a.DisplayRowCount(20), 2);
    EXPECT_EQ(a.DisplayRowOfIndex(1, 20), std::make_pair(1, 0));
    // A caret at a wrap point moves down into the next row's same column.
    a.Focused = true;
    a.SetText(std::string(25, 'x'), false);
    a.SetCaret(10, false);
    a.HandleKey(SDLK_DOWN, false, false, false);
    EXPECT_EQ(a.Caret, 20);
}

TEST(TextLayout, WideCharactersWrapWholeAndTakeTwoColumns) {
    TextScene s;
    GLTextArea& a = *s.area;
    const std::string j = "\xE6\x97\xA5";  // two columns
    // "a" and four wide characters fill 9 of the 10 columns: the fifth, which
    // would reach column 11, starts the next row.
    a.SetText("a" + j + j + j + j + j + j, false);
    EXPECT_EQ(a.LineColumnCount(0), 13);
    ASSERT_EQ(a.DisplayRowCount(20), 2);
    EXPECT_EQ(a.DisplayRowInfo(0, 20).first, 0);
    EXPECT_EQ(a.DisplayRowInfo(0, 20).count, 9);
    EXPECT_EQ(a.DisplayRowInfo(1, 20).first, 9);
    EXPECT_EQ(a.DisplayRowInfo(1, 20).count, 4);
    struct Place {
        int index, row, column;
    };
    for (const Place& p : {Place{0, 0, 0}, {1, 0, 1}, {4, 0, 3}, {13, 0, 9}, {16, 1, 2}, {19, 1, 4}}) {
        EXPECT_EQ(a.DisplayRowOfIndex(p.index, 20), std::make_pair(p.row, p.column)) << p.index;
        if (p.index != 13) {
            EXPECT_EQ(a.IndexAtDisplayRowColumn(p.row, p.column, 20), p.index) << p.index;
        }
    }
    // A column on a wide character's second cell gives the place after it.
    EXPECT_EQ(a.IndexAtDisplayRowColumn(0, 2, 20), 4);
    EXPECT_EQ(a.IndexAtDisplayRowColumn(1, 1, 20), 16);
    // Clicks: the left half of a wide character before it, the right half
    // after it.
    a.Focused = true;
    a.EventMouseClick(0, TextScene::X(s.ColPx(1.9)), TextScene::Y(s.RowPx(0)));
    EXPECT_EQ(a.Caret, 1);
    a.EventMouseRelease(0, 0, 0);
    a.EventMouseClick(0, TextScene::X(s.ColPx(2.1)), TextScene::Y(s.RowPx(0)));
    EXPECT_EQ(a.Caret, 4);
    a.EventMouseRelease(0, 0, 0);
}

TEST(TextLayout, ClicksPlaceTheCaret) {
    TextScene s;
    s.area->SetText("0123456789ABCDE\nxy", false);  // rows: 10, 5, 2
    auto clickAt = [&](int x, int y) {
        s.desk.MoveTo(x, y);
        s.desk.Click(SDL_BUTTON_LEFT);
        return s.area->Caret;
    };
    EXPECT_EQ(clickAt(s.ColPx(2.6), s.RowPx(0)), 3);  // right half of "2": after it
    EXPECT_TRUE(s.area->Focused);
    EXPECT_EQ(clickAt(s.ColPx(2.4), s.RowPx(1)), 12);
    EXPECT_EQ(clickAt(s.ColPx(4), s.RowPx(8)), 18);    // below the text: its last row
    EXPECT_EQ(clickAt(s.ColPx(1), s.kTop + 1), 1);     // in the top inset: the first row
    EXPECT_EQ(clickAt(s.kLeft + 1, s.RowPx(1)), 10);   // left of the text: the row's first column
    EXPECT_EQ(clickAt(s.ColPx(10.4), s.RowPx(1)), 15);  // right of a short row: its end

    // Shift extends from the caret; a drag with the button held selects.
    SDL_SetModState(KMOD_SHIFT);
    clickAt(s.ColPx(3), s.RowPx(0));
    SDL_SetModState(KMOD_NONE);
    EXPECT_EQ(s.area->SelectionAnchor, 15);
    EXPECT_EQ(s.area->Caret, 3);
    s.desk.MoveTo(s.ColPx(1), s.RowPx(0));
    s.desk.Press(SDL_BUTTON_LEFT);
    s.desk.MoveTo(s.ColPx(4), s.RowPx(1));
    EXPECT_TRUE(s.area->MouseSelecting);
    s.desk.MoveTo(s.ColPx(1), s.RowPx(2));  // the drag goes on wherever the pointer goes
    s.desk.Release(SDL_BUTTON_LEFT);
    EXPECT_FALSE(s.area->MouseSelecting);
    EXPECT_EQ(s.area->SelectionAnchor, 1);
    EXPECT_EQ(s.area->Caret, 17);
    s.desk.MoveTo(s.ColPx(5), s.RowPx(0));  // no longer selecting
    EXPECT_EQ(s.area->Caret, 17);

    // A vertical move after a click starts from the clicked column.
    s.area->SetText("0123456789\n0123456789\n0123456789", false);
    clickAt(s.ColPx(8), s.RowPx(0));
    s.area->HandleKey(SDLK_DOWN, false, false, false);
    EXPECT_EQ(s.area->Caret, 19);
    clickAt(s.ColPx(2), s.RowPx(1));
    s.area->HandleKey(SDLK_DOWN, false, false, false);
    EXPECT_EQ(s.area->Caret, 24);
}

TEST(TextLayout, WheelScrollsByRowsWhereItMay) {
    TextScene s;
    s.area->SetText(Lines(100), false);
    s.desk.MoveTo(s.ColPx(2), s.RowPx(2));
    s.Wheel(true);
    EXPECT_EQ(s.area->ScrollRow, 0);  // already at the top
    s.Wheel(false);
    s.Wheel(false);
    EXPECT_EQ(s.area->ScrollRow, 6);
    EXPECT_NEAR(s.bar->Position, 1 - 6 / 90.0, 1e-9);
    s.desk.MoveTo(700, 800);  // outside, not focused: ignored
    s.Wheel(false);
    EXPECT_EQ(s.area->ScrollRow, 6);
    s.area->Focused = true;  // focused: taken anywhere
    s.Wheel(false);
    EXPECT_EQ(s.area->ScrollRow, 9);
    for (int i = 0; i < 40; ++i) s.Wheel(false);
    EXPECT_EQ(s.area->ScrollRow, 90);
}

TEST(TextLayout, ScrollBarFollowsAndLeads) {
    TextScene s;
    GLTextArea& a = *s.area;
    GLScrollBarV& bar = *s.bar;
    a.SetText(Lines(5), false);
    a.UpdateScrollBar(20);
    EXPECT_FALSE(bar.Visible);  // everything fits
    EXPECT_EQ(bar.Position, 1);
    EXPECT_EQ(bar.ThumbFraction, 1);
    a.AlwaysShowScrollBar = true;
    a.UpdateScrollBar(20);
    EXPECT_TRUE(bar.Visible);

    a.AlwaysShowScrollBar = false;
    a.SetText(Lines(100), false);
    a.UpdateScrollBar(20);
    EXPECT_TRUE(bar.Visible);
    EXPECT_NEAR(bar.ThumbFraction, 0.1, 1e-12);
    EXPECT_NEAR(bar.PageStep, 0.09, 1e-12);
    bar.Position = 0;
    a.SyncFromScrollBar(20);
    EXPECT_EQ(a.ScrollRow, 90);  // rows 90..99 shown
    bar.Position = 0.5;
    a.SyncFromScrollBar(20);
    EXPECT_EQ(a.ScrollRow, 45);

    // One logical line wrapped into 50 rows: the bar counts lines and hides,
    // the wheel still scrolls the rows.
    a.SetText(std::string(500, 'w'), false);
    bar.Position = 1;
    s.desk.MoveTo(s.ColPx(2), s.RowPx(2));
    s.Draw();
    s.Wheel(false);
    EXPECT_FALSE(bar.Visible);
    EXPECT_EQ(a.ScrollRow, 3);
    s.Draw();
    EXPECT_EQ(a.ScrollRow, 3);
}

TEST(TextLayout, DrawingFollowsTheCaretOnlyAfterItMoves) {
    TextScene s;
    GLTextArea& a = *s.area;
    a.SetText(Lines(100), false);
    a.SetCaret(static_cast<int>(a.Text.size()), false);
    a.ReadOnly = true;
    s.Draw();
    EXPECT_EQ(a.ScrollRow, 0);  // read-only and not focused: the view stays
    a.ReadOnly = false;
    s.Draw();
    EXPECT_EQ(a.ScrollRow, 90);  // an editable area shows its caret

    // The wheel scrolls away from the caret, and the drawing keeps that.
    a.Focused = true;
    a.SetCaret(0, false);
    s.Draw();
    EXPECT_EQ(a.ScrollRow, 0);
    s.desk.MoveTo(s.ColPx(2), s.RowPx(2));
    s.Wheel(false);
    s.Wheel(false);
    s.Draw();
    EXPECT_EQ(a.ScrollRow, 6);
    // So does a drag of the scroll bar once it is released.
    s.bar->Position = 0;
    s.Draw();
    EXPECT_EQ(a.ScrollRow, 90);
    // A caret move brings the caret back into view.
    a.HandleKey(SDLK_DOWN, false, false, false);
    EXPECT_EQ(a.ScrollRow, 1);
    s.Draw();
    EXPECT_EQ(a.ScrollRow, 1);
}

TEST(TextLayout, LinkedAreaScrollsAlong) {
    TextScene s;
    GLTextArea* other = s.window->CreateChild<GLTextArea>(3);
    other->FontSize = 20;
    other->sx1 = 0.6;
    other->sx2 = 0.9;
    other->sy2 = s.kAreaH / 600.0;
    s.window->GetChildRect(other, &other->x1, &other->y1, &other->x2, &other->y2);
    other->SetText(Lines(50), false);
    s.area->SetText(Lines(100), false);
    s.area->LinkedArea = other;
    s.bar->Position = 0.5;
    s.area->SyncFromScrollBar(20);
    EXPECT_EQ(other->ScrollRow, 40);  // 45, kept to the other's last page
    s.bar->Position = 0.9;
    s.area->SyncFromScrollBar(20);
    EXPECT_EQ(other->ScrollRow, 9);
}
