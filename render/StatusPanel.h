// The global status panel across the top of the SDL window: a Start button
// with its menu, task buttons for the inner windows, and FPS, memory, CPU and
// clock blocks. Its geometry is in window pixels as doubles, x from the left
// edge and y up from the bottom edge, and does not follow the UI zoom. The
// layout is rebuilt from scratch wherever it is needed (drawing, hit tests).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class Velloc;
class GLWindow;

// A rectangle in panel pixels: (x1, y1) bottom-left, (x2, y2) top-right.
struct PxRect {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;

    // Bounds included, in either corner order.
    bool Contains(double x, double y) const;
    bool HasArea() const { return x2 > x1 && y2 > y1; }
};

struct PanelTaskButton {
    PxRect rect;
    std::string label;
    std::uint64_t windowId = 0;
};

struct PanelMenuEntry {
    std::string actionId;
    std::string label;
    bool separator = false;
};

struct PanelMenuItem {
    PxRect rect;
    std::string actionId;
    std::string label;
    bool separator = false;
};

struct PanelMetrics {
    double W = 1, H = 1;
    double outerMargin = 4;
    double innerMargin = 7;
    double rowGap = 6;
    double elementGap = 6;
    double rowHeight = 28;
    double panelHeight = 118;
    double startWidth = 94;
    double taskMinWidth = 100;
    double taskMaxWidth = 320;
    double menuDrop = 8;
    double menuMargin = 10;
    double cpuBarWidth = 8;
    double cpuBarGap = 2;
    double blockMargin = 6;
    double clockWidth = 250;
    double clockGap = 10;
    int rows = 3;
    int T0 = 19;  // task and Start labels, "MEM", "FPS"
    int T1 = 19;  // menu labels
    int T2 = 27;  // largest size tried for the time
    int T3 = 20;  // largest size tried for the date
};

// A block that does not fit stays all zeros (absent).
struct PanelLayout {
    PxRect panel;
    PxRect start;
    PxRect memory;
    PxRect fps;
    PxRect cpu;
    PxRect clock;
    std::vector<PanelTaskButton> firstRowTasks;
    std::vector<PanelTaskButton> otherRowTasks;
    PxRect menu;
    std::vector<PanelMenuItem> menuItems;
};

// 2 x 4 + 2 x 7 + rows x 28 + (rows - 1) x 6 with rows kept in 1..6.
double TopPanelHeightForRows(unsigned rows);
PanelMetrics BuildPanelMetrics(const Velloc& v);
// Ids of the window map up to 8999, ascending: the windows with a task button.
std::vector<std::uint64_t> PanelTaskWindowIds(const Velloc& v);
std::string PanelTaskLabel(const GLWindow* w, std::uint64_t id, bool withId);
// Cell width of the size times the byte count; an estimate without a font.
double TextWidthPx(const std::string& text, int size);
double CpuBlockWidth(const Velloc& v, const PanelMetrics& m);
double MemoryBlockWidth(const PanelMetrics& m);
double FpsBlockWidth(const PanelMetrics& m);

// Monotonic milliseconds.
std::int64_t SteadyMillis();
double PixelToNdcX(double px);
double PixelToNdcY(double py);

// Drawing helpers of the panel.
struct PanelRgb {
    double r = 0, g = 0, b = 0;
};
PanelRgb HsvToRgb(double h, double s, double v);
int FitTextSize(const std::string& text, const PxRect& rect, int maxSize, int minSize, double marginX,
                double marginY);
// "%I:%M:%S %p" with one leading zero dropped, and "%d/%m/%Y", local time.
std::string PanelClockText();
std::string PanelDateText();
std::string PanelClockTextAt(const std::tm& local);
std::string PanelDateTextAt(const std::tm& local);
// Segment bits of a digit (bit 0 top, 1 upper right, 2 lower right, 3
// bottom, 4 lower left, 5 upper left, 6 middle); 0 for other characters.
int SevenSegmentMask(char digit);
// The rectangles a seven-segment digit fills, in bit order.
std::vector<PxRect> SevenSegmentRects(char digit, const PxRect& box, double thickness);
// The clock string (digits and colons) and the suffix of a formatted time.
void SplitClockText(const std::string& text, std::string* clock, std::string* suffix);
