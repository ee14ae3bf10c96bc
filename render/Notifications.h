// Short messages stacked in the top-right corner of the SDL window above
// every inner window. They take no input: each fades in, stays for its
// duration and fades out. The window manager owns the list; this header holds
// the record and the pure rules of queueing, expiry, fading and layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/util/GLColor.h"

// A notice's lines as laid out for line capacities (in cells); laid out
// again only when those change.
struct NotificationWrap {
    std::size_t titleChars = 0, bodyChars = 0;  // 0: not laid out yet
    std::vector<std::string> titleLines, lines;
};

// One queued message.
struct Notification {
    std::uint64_t Id = 0;
    int Kind = 0;  // 0 information, 1 success, 2 warning, 3 error; others draw as 0
    std::string Title;
    std::string Text;  // "\n" separates lines
    std::uint64_t Start = 0;        // SDL milliseconds when queued
    std::uint64_t Duration = 5000;  // milliseconds it stays, at least 250
    // What a click on it asks the application to do (read with
    // Velloc::TakeNotificationClicks); empty: a click passes through it.
    std::string Action;
    // The lines of the last layout (LayoutNotifications keeps them).
    mutable NotificationWrap Wrapped;
};

// At most this many notifications are kept; older ones are pushed out.
inline constexpr std::size_t kMaxNotifications = 4;
// The shortest duration a notification gets.
inline constexpr std::uint64_t kMinNotificationMs = 250;
// What a notice shows of a text, however long it is: its first bytes (the
// whole text is in the log) and at most so many lines of them, the last
// one ending in "..." when there is more.
inline constexpr std::size_t kMaxNotificationTitleBytes = 512;
inline constexpr std::size_t kMaxNotificationTextBytes = 2048;
inline constexpr std::size_t kMaxNotificationTitleLines = 4;
inline constexpr std::size_t kMaxNotificationLines = 20;

// Accent bar and background colours of a kind (alpha 1).
struct NotificationColours {
    GLColor accent;
    GLColor background;
};
NotificationColours NotificationKindColours(int kind);

// The text when it is at most maxChars bytes long; else its first maxChars
// bytes when maxChars <= 3, else its first maxChars - 3 bytes and "...".
std::string TruncateWithEllipsis(const std::string& text, int maxChars);

// Appends n (duration raised to the minimum, title and text cut to their
// bounds with "..." where they go on) and drops the oldest entries so that
// the newest kMaxNotifications remain, in order.
void QueueNotification(std::vector<Notification>& list, Notification n);
// Removes every entry with now >= start and now - start > duration.
void ExpireNotificationList(std::vector<Notification>& list, std::uint64_t now);
// Drawn when start < now and now - start < duration.
bool NotificationVisibleAt(const Notification& n, std::uint64_t now);
// Fade-in over 140 ms and fade-out over the last 260 ms, in 0..1.
double NotificationOpacity(const Notification& n, std::uint64_t now);

// A notice shown short of its text: its last line of text (the title's when
// the body shows none) ends in "...", within the line's cells; empty lines
// at the end go first.
void MarkNotificationCut(std::vector<std::string>& titleLines, std::vector<std::string>& lines,
                         std::size_t titleChars, std::size_t bodyChars);

// Splits at every "\n"; the part after the last one is a line too.
std::vector<std::string> SplitNotificationLines(const std::string& text);

// One notification as it is drawn, in window pixels with x from the left and
// y up from the bottom edge.
struct NotificationBox {
    std::size_t index = 0;  // position in the list
    int kind = 0;
    double alpha = 0;
    double x = 0, y = 0, right = 0, top = 0;  // X, Y (bottom-left), R, T
    std::string title;                        // the title's first line
    std::vector<std::string> titleLines;      // all of the title's lines
    std::vector<std::string> lines;           // the body's lines; empty ones are not drawn
    double textX = 0;                         // left edge of the title and lines
    double titleTop = 0;                      // top edge of the title's first line
    std::vector<double> titleTops;            // top edge of each title line
    std::vector<double> lineTops;             // top edge of each line
    int titleSize = 0, bodySize = 0;
    double titleCell = 0, bodyCell = 0;  // the cells' width at those sizes, in pixels
};

// The glyph metrics that size the stack.
struct NotificationMetrics {
    int baseTextSize = 20;      // the renderer's base text size
    double referenceWidth = 32;  // the glyph atlas's reference cell width
    double referenceSize = 64;   // and its reference size
    // The font's cell widths at the title and body sizes, in pixels, that
    // the texts are measured with; 0: estimated from the reference cell.
    double titleCell = 0, bodyCell = 0;
    // The font's cell width at any size, in pixels; empty or 0: the cells
    // above scaled by the size.
    std::function<double(int size)> cellAt;
};

// Where the stack may go, in window pixels with x from the left and y up from
// the bottom edge: an application keeps its controls out of it. An empty
// area is the window less 18 px on each side.
struct NotificationArea {
    double left = 0, bottom = 0, right = 0, top = 0;
    bool Empty() const { return !(right > left && top > bottom); }
};

// Lays out the visible notifications from the newest to the oldest for a
// W x H window at tick now, inside the area (within the window): each as
// wide as its longest line needs, at most the area's width, its title and
// lines wrapped at words to stay inside its box; where a word of a name's
// length (a sender, a host) would not fit a line, its text is drawn a size or
// two smaller (the title down to 16 px, the body to 12 px) rather than the
// word broken. The newest one starts at
// the area's top and keeps as many of its lines as the area holds, the last
// one shown ending in "..." when some are left out; older ones follow below
// it while they fit whole. A notice is wrapped once for its line widths
// (kept in its Wrapped), not every frame, and at most to its line bounds.
std::vector<NotificationBox> LayoutNotifications(const std::vector<Notification>& list, int W, int H,
                                                 std::uint64_t now,
                                                 const NotificationMetrics& metrics = {},
                                                 const NotificationArea& area = {});
