// The status panel's metrics, layout and menu entries.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/Core.h"
#include "app/util/GLColor.h"
#include "app/util/Utf8.h"
#include "render/Notifications.h"
#include "render/Rend.h"
#include "render/StatusPanel.h"
#include "render/TTF.h"
#include "render/Velloc.h"
#include "render/WindowEnv.h"
#include "widgets/GLWindow.h"

// The corners may come in either order, and all four edges count as inside. A point on an edge
// shared by two rectangles is therefore in both, and the caller's search order decides.
bool PxRect::Contains(double x, double y) const {
    return std::min(x1, x2) <= x && x <= std::max(x1, x2) && std::min(y1, y2) <= y && y <= std::max(y1, y2);
}

// Adds two margins of 4 and two of 7, 28 per row and 6 between rows: one row gives 22 + 28 = 50,
// two give 84, six give 220. A count of 0 is treated as 1. BuildPanelMetrics passes the same
// numbers for its margins, row height and gap, so change them together.
double TopPanelHeightForRows(unsigned rows) {
    const double r = std::clamp(rows, 1u, 6u);
    return 2 * 4 + 2 * 7 + r * 28 + (r - 1) * 6;
}

// Whole milliseconds, rounded down. The samplers subtract two of these to see how much time has
// passed.
std::int64_t SteadyMillis() { return static_cast<std::int64_t>(std::floor(MonotonicSeconds() * 1000.0)); }

// Maps 0 to -1 and the window's width to 1; in a window 800 wide, pixel 200 gives 400 / 800 - 1 =
// -0.5. Without a core or its SDL part the answer is 1.0, the right edge.
double PixelToNdcX(double px) {
    if (!g_Core || !g_Core->coreSDL) return 1.0;
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    return 2 * px / W - 1;
}

// Nothing is flipped here: py counts upwards from the window's bottom, as the panel layout does,
// so 0 gives -1 and the full height gives 1.
double PixelToNdcY(double py) {
    if (!g_Core || !g_Core->coreSDL) return 1.0;
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    return 2 * py / H - 1;
}

// With a font, the width is the cell count times the cell width, so empty text is 0 wide. Without
// one it is estimated at 0.55 of the size per cell and at least 18: four cells at size 20 give 44,
// one cell gives 18 instead of 11.
double TextWidthPx(const std::string& text, int size) {
    TTF* ttf = g_Core && g_Core->rend ? g_Core->rend->ttf : nullptr;
    const double length = static_cast<double>(TextCells(text));
    if (!ttf) return std::max(length * size * 0.55, 18.0);
    return std::max(ttf->GetCellWidth(size), 1) * length;
}

PanelMetrics BuildPanelMetrics(const Velloc& v) {
    PanelMetrics m;
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    m.W = W;
    m.H = H;
    m.outerMargin = Clamp(4, 2, 16);
    m.innerMargin = Clamp(7, 4, 20);
    m.rowGap = Clamp(6, 2, 16);
    m.elementGap = Clamp(6, 2, 20);
    m.rowHeight = Clamp(28, 20, 52);
    m.rows = std::clamp(v.TopPanelRows, 1, 6);
    // Needs m.rows already limited to 1..6, so that the height and the rows of task buttons agree.
    m.panelHeight = TopPanelHeightForRows(static_cast<unsigned>(m.rows));
    m.startWidth = Clamp(94, 68, 180);
    m.taskMinWidth = Clamp(100, 72, 220);
    m.taskMaxWidth = Clamp(320, 176, 520);
    m.menuDrop = Clamp(8, 4, 20);
    m.menuMargin = Clamp(10, 6, 24);
    m.cpuBarWidth = Clamp(8, 4, 14);
    m.cpuBarGap = Clamp(2, 1, 6);
    m.blockMargin = Clamp(6, 3, 14);
    m.clockWidth = m.rows <= 2 ? Clamp(232, 168, 352) : Clamp(250, 210, 360);
    m.clockGap = Clamp(10, 6, 22);
    // The text sizes all derive from the renderer's first text size, or from 20 without a
    // renderer. T0 starts one below it, and T1, T2 and T3 build on the finished T0, so the order
    // of these assignments matters.
    const int base = g_Core && g_Core->rend ? g_Core->rend->textSizes[0] : 20;
    m.T0 = ScalePxUnzoomed(std::max(base - 1, 12), 11, 40);
    m.T1 = ScalePxUnzoomed(std::max(m.T0, 12), 11, 42);
    // Two rows get larger T2 and T3 than any other row count. With T0 at 19, the sizes passed on
    // are 31 and 23 here, against 27 and 20 in the other branch.
    if (m.rows == 2) {
        m.T2 = ScalePxUnzoomed(std::max(m.T0 + 12, 24), 20, 64);
        m.T3 = ScalePxUnzoomed(std::max(m.T0 + 4, 16), 13, 40);
    } else {
        m.T2 = ScalePxUnzoomed(std::max(m.T0 + 8, 20), 18, 64);
        m.T3 = ScalePxUnzoomed(std::max(m.T0 + 1, 14), 12, 40);
    }
    return m;
}

// Ids above 8999 get neither a task button nor a menu entry. Hidden and closed windows stay in the
// list as long as they are in the map, and the menu and the buttons share this order.
std::vector<std::uint64_t> PanelTaskWindowIds(const Velloc& v) {
    std::vector<std::uint64_t> ids;
    for (const auto& [id, w] : v.Windows)
        if (id <= 8999) ids.push_back(id);  // the map is ordered: ascending
    return ids;
}

// An untitled window 7 reads "Window 7", or "[7] Window 7" with the id. If the window is missing,
// the number appears only when withId is set.
std::string PanelTaskLabel(const GLWindow* w, std::uint64_t id, bool withId) {
    const std::string number = std::to_string(id);
    if (!w) return withId ? "Window " + number : "Window";
    std::string label = w->TitleText.empty() ? "Window " + number : w->TitleText;
    return withId ? "[" + number + "] " + label : label;
}

double CpuBlockWidth(const Velloc& v, const PanelMetrics& m) {
    const double n = v.CpuCount();
    if (n == 0) return 0;
    // n bars have n - 1 gaps between them. With bars of 8, gaps of 2 and margins of 6, eight cores
    // need 14 + 64 + 12 = 90.
    const double content = (n - 1) * m.cpuBarGap + n * m.cpuBarWidth + 2 * m.blockMargin;
    // The upper limit follows 34% of the window's width within fixed bounds, so a machine with
    // many cores cannot push the other blocks off the panel.
    return std::min(std::max(Clamp(52, 40, 112), content),
                    std::min(Clamp(560, 220, 840), std::max(Clamp(140, 96, 240), 0.34 * m.W)));
}

double MemoryBlockWidth(const PanelMetrics& m) {
    // The height left inside the block, which also sets the gauge's width within its limits. With
    // margins of 4, 7 and 6, a one-row panel of 50 leaves 50 - 22 - 12 = 16.
    const double inner = std::max(m.panelHeight - 2 * (m.outerMargin + m.innerMargin), 1.0) - 2 * m.blockMargin;
    const double gauge = std::min(Clamp(68, 40, 88), std::max(Clamp(24, 18, 44), inner));
    // Room is kept for "100%" whatever the current reading is, so the block keeps its width while
    // the figure changes.
    const double content = 2 * m.blockMargin + gauge + m.elementGap +
                           std::max(TextWidthPx("100%", m.T0 + 3), TextWidthPx("MEM", m.T0));
    return std::min(Clamp(220, 150, 300), std::max(Clamp(96, 74, 148), content));
}

double FpsBlockWidth(const PanelMetrics& m) {
    const int valueSize = ScalePxUnzoomed(std::max(m.T0 - 2, 10), 8, 40);
    // Measured with "999.9" and not the current rate, so the blocks and task buttons beside it do
    // not shift as the number changes.
    const double content = 2 * m.blockMargin +
                           std::max(TextWidthPx("FPS", m.T0), TextWidthPx("999.9", valueSize)) +
                           Clamp(18, 10, 28);
    return std::min(Clamp(162, 110, 220), std::max(Clamp(76, 60, 130), content));
}

// The action ids are matched as text in RunPanelAction, so a renamed id has to change in both
// places.
std::vector<PanelMenuEntry> Velloc::BuildPanelMenu() const {
    std::vector<PanelMenuEntry> entries = {
        {"help", "Help (F1)", false},
        {"save_state", "Save window state", false},
        {"load_state", "Load window state", false},
        {"toggle_transform", std::string("Transform Mode: ") + (TransformEdit ? "ON" : "OFF"), false},
        {"reset_pan", "Reset Pan/Zoom", false},
        {"panel_rows_down", "Panel Rows -", false},
        {"panel_rows_up", "Panel Rows +", false},
        {"", "", true},
    };
    for (std::uint64_t id : PanelTaskWindowIds(*this)) {
        const GLWindow* w = FindWindow(id);
        std::string label = PanelTaskLabel(w, id, true);
        // Closed is tested before hidden, so a window that is both reads "[closed]".
        if (w && !w->Active)
            label += " [closed]";
        else if (w && (!w->Visible || w->Iconified))
            label += " [hidden]";
        // RunPanelAction skips exactly the seven characters of "window:" and reads the rest as the
        // id.
        entries.push_back({"window:" + std::to_string(id), label, false});
    }
    return entries;
}

// Coordinates are pixels with y growing upwards, and the panel hangs from the window's top edge.
// The right-hand blocks are placed first because they set the limit up to which task buttons may
// run. OnPanelAction builds the same layout to find what was hit.
PanelLayout Velloc::BuildPanelLayout(bool withMenu) const {
    const PanelMetrics m = BuildPanelMetrics(*this);
    const double inset = m.outerMargin + m.innerMargin;
    const double innerTop = m.H - inset;
    const double innerBottom = (m.H - m.panelHeight) + inset;
    PanelLayout L;
    L.panel = {0, m.H - m.panelHeight, m.W, m.H};

    // Blocks from the right: clock, CPU, memory, FPS; edges held at x >= 11.
    L.clock = {std::max(std::max(m.W - inset - m.clockGap, inset) - m.clockWidth, inset), innerBottom, m.W - inset,
               innerTop};
    double cursor = L.clock.x1;
    // Puts a block to the left of the last one and moves cursor to its left edge. Near the left
    // inset a block is squeezed: with cursor 100, gap 6, inset 11 and width 120 it spans 11 to 94.
    // With no room at all the block keeps its default rectangle and cursor stays.
    auto place = [&](double width, PxRect* block) {
        if (width <= 0) return;
        const double right = std::max(cursor - m.elementGap, inset);
        const double left = std::max(right - width, inset);
        if (right > left) {
            *block = {left, innerBottom, right, innerTop};
            cursor = left;
        }
    };
    place(CpuBlockWidth(*this, m), &L.cpu);
    place(MemoryBlockWidth(m), &L.memory);
    // Holds when the FPS block finds no room; otherwise the block below moves the limit to its own
    // left side.
    double limit = cursor - m.elementGap;
    {
        const double right = std::max(cursor - m.elementGap, inset);
        const double left = std::max(right - FpsBlockWidth(m), inset);
        if (right > left) {
            L.fps = {left, innerBottom, right, innerTop};
            limit = left - m.elementGap;
        }
    }
    if (limit <= inset) limit = inset;

    L.start = {inset, innerTop - m.rowHeight, inset + m.startWidth, innerTop};

    // Task buttons flow over the rows.
    auto rowTop = [&](int i) { return innerTop - i * (m.rowHeight + m.rowGap); };
    // Only the first row shares its space with the start button.
    auto rowStart = [&](int i) { return i == 0 ? L.start.x2 + m.elementGap : inset; };
    const double pad = Clamp(18, 12, 42);
    // At least 6, since the label's length is found by dividing by it.
    const double letter = std::max(TextWidthPx("W", m.T0), 6.0);
    int row = 0;
    double x = rowStart(0);
    for (std::uint64_t id : PanelTaskWindowIds(*this)) {
        if (row >= m.rows) break;
        const std::string label = PanelTaskLabel(FindWindow(id), id, false);
        // Text plus padding, held between the two task widths. Ten cells of 9 with 18 of padding
        // ask for 108, which stays 108 between limits of 100 and 320.
        double w = std::min(m.taskMaxWidth, std::max(m.taskMinWidth, pad + TextWidthPx(label, m.T0)));
        if (x + w > limit) {
            bool fits = false;
            if (row + 1 < m.rows) {
                // The move to the next row stands even if the button does not fit there at full
                // width; it is then shrunk from that row's start.
                ++row;
                x = rowStart(row);
                fits = x + w <= limit;
            }
            if (!fits) {
                // Takes what is left of the row, but no less than the minimum. With a limit of 500
                // and a minimum of 80, x = 400 gives a button 100 wide, while x = 450 would end at
                // 530, so this button and all later ones are left out.
                w = std::max(limit - x, Clamp(80, 60, 200));
                if (w <= 0 || x + w > limit) break;
            }
        }
        PanelTaskButton b;
        b.rect = {x, rowTop(row) - m.rowHeight, x + w, rowTop(row)};
        // The label's room in cells: a width of 108 less 18 of padding, over a letter of 9, gives
        // 10. Six is the least passed on.
        b.label = TruncateWithEllipsis(label, static_cast<int>(std::max(6.0, std::floor((w - pad) / letter))));
        b.windowId = id;
        (row == 0 ? L.firstRowTasks : L.otherRowTasks).push_back(std::move(b));
        x += w + m.elementGap;
    }

    if (withMenu) {
        // The entries are gone through twice: first to measure the widest label and the total
        // height, then to place the items from the top down.
        const std::vector<PanelMenuEntry> entries = BuildPanelMenu();
        double widest = 0, height = 2 * m.menuMargin;
        const double separatorHeight = Clamp(10, 6, 18);
        for (const PanelMenuEntry& e : entries) {
            if (e.separator) {
                height += separatorHeight;
            } else {
                widest = std::max(widest, TextWidthPx(e.label, m.T1));
                height += m.rowHeight;
            }
        }
        const double width = std::min(460.0, std::max(220.0, widest + 2 * m.menuMargin + Clamp(20, 12, 44)));
        L.menu.x1 = inset;
        L.menu.x2 = inset + width;
        L.menu.y2 = L.panel.y1 - m.menuDrop;
        L.menu.y1 = std::max(L.menu.y2 - height, Clamp(18, 8, 40));
        double y = L.menu.y2 - m.menuMargin;
        for (const PanelMenuEntry& e : entries) {
            const double h = e.separator ? separatorHeight : m.rowHeight;
            // Separators get an item too, so that they take up height; OnPanelAction passes over
            // them by their flag.
            L.menuItems.push_back({{inset + m.menuMargin, y - h, L.menu.x2 - m.menuMargin, y}, e.actionId, e.label,
                                   e.separator});
            y -= h;
        }
    }
    return L;
}
