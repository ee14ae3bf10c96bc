/*
 * Queues short messages, drops them when their time is up, and lays out and draws those still
 * showing, newest at the top. ShowNotification stamps a message and hands it to QueueNotification;
 * DrawNotifications turns the list into pixel boxes through LayoutNotifications and then paints
 * them. Layout and drawing only read the list, except for the wrapped lines that each entry
 * caches. Visibility and fading are worked out from the clock, so an ended message is no longer
 * drawn even before ExpireNotifications removes it. Each draw that gets as far as layout also
 * rebuilds the rectangles of the messages that carry an action.
 */
#include "render/Notifications.h"

#include <algorithm>
#include <cmath>

#include <SDL2/SDL_opengl.h>

#include "app/Core.h"
#include "app/util/Text.h"
#include "app/util/Utf8.h"
#include "render/OverlayGlState.h"
#include "render/Rend.h"
#include "render/TTF.h"
#include "render/Velloc.h"
#include "render/WindowEnv.h"

// Every kind without a case of its own takes the default colours. The alpha of 1 is a placeholder
// for DrawNotifications, which replaces it with the faded value.
NotificationColours NotificationKindColours(int kind) {
    switch (kind) {
    case 1:
        return {GLColor(0.22f, 0.8f, 0.46f, 1), GLColor(0.08f, 0.14f, 0.11f, 1)};
    case 2:
        return {GLColor(0.95f, 0.7f, 0.18f, 1), GLColor(0.17f, 0.12f, 0.05f, 1)};
    case 3:
        return {GLColor(0.92f, 0.3f, 0.3f, 1), GLColor(0.18f, 0.08f, 0.08f, 1)};
    default:
        return {GLColor(0.28f, 0.62f, 0.96f, 1), GLColor(0.08f, 0.11f, 0.16f, 1)};
    }
}

// With maxChars 10, a text of 12 one-cell characters becomes its first 7 and "...". At 3 or less
// there is no room for the dots beside text, so it is cut without a mark. A negative limit counts
// as 0.
std::string TruncateWithEllipsis(const std::string& text, int maxChars) {
    // Counted in cells of the text grid, cut at whole characters.
    const std::size_t max = static_cast<std::size_t>(std::max(maxChars, 0));
    if (TextCells(text) <= max) return text;
    if (max <= 3) return text.substr(0, PrefixWithinCells(text, max));
    return text.substr(0, PrefixWithinCells(text, max - 3)) + "...";
}

namespace {

// The text's first bytes, whole characters, and "..." when it goes on.
void BoundNotificationText(std::string& text, std::size_t maxBytes) {
    // maxBytes must be at least 3, or the unsigned subtraction below wraps. For a 600-byte title
    // and a bound of 512, at most 509 bytes are kept, fewer if a character would be split, and the
    // dots bring it to 512 or less.
    if (text.size() <= maxBytes) return;
    text.resize(Utf8PrefixWithin(text, maxBytes - 3));
    text += "...";
    // Resizing keeps the old capacity, so this asks for a very long message's memory to be given
    // back while the entry waits in the list.
    text.shrink_to_fit();
}

}  // namespace

void QueueNotification(std::vector<Notification>& list, Notification n) {
    n.Duration = std::max(n.Duration, kMinNotificationMs);
    BoundNotificationText(n.Title, kMaxNotificationTitleBytes);
    BoundNotificationText(n.Text, kMaxNotificationTextBytes);
    // The cache is keyed by line capacities alone, not by the text. Lines that came along with n
    // could otherwise be taken for those of the text just cut.
    n.Wrapped = {};
    list.push_back(std::move(n));
    // Entries are in queueing order, so the oldest stand at the front. A fifth message makes the
    // size 5 and erases one from the start.
    if (list.size() > kMaxNotifications)
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - kMaxNotifications));
}

// The first test keeps the unsigned subtraction from wrapping, so an entry whose start lies ahead
// of now stays. At exactly its duration an entry is already invisible but is still kept; it goes
// one tick later.
void ExpireNotificationList(std::vector<Notification>& list, std::uint64_t now) {
    std::erase_if(list, [now](const Notification& n) { return now >= n.Start && now - n.Start > n.Duration; });
}

// A message is not yet drawn on the tick it was queued. The order of the tests matters: the
// subtraction is reached only once now is past Start.
bool NotificationVisibleAt(const Notification& n, std::uint64_t now) {
    return n.Start < now && now - n.Start < n.Duration;
}

// The lower of the two ramps wins. With a duration of 5000, opacity is 0.5 after 70 ms and again
// with 130 ms left. At the shortest duration of 250 the ramps overlap, so the message peaks near
// 0.63 and never becomes fully opaque.
double NotificationOpacity(const Notification& n, std::uint64_t now) {
    if (!NotificationVisibleAt(n, now)) return 0;
    const double elapsed = static_cast<double>(now - n.Start);
    const double left = static_cast<double>(n.Start + n.Duration - now);
    return std::clamp(std::min(std::min(1.0, elapsed / 140.0), std::min(1.0, left / 260.0)), 0.0, 1.0);
}

namespace {

// The lines of a notice for line capacities, at most to its line bounds.
void WrapNotification(const Notification& n, std::size_t titleChars, std::size_t bodyChars) {
    NotificationWrap& w = n.Wrapped;
    // Capacities from the layout are at least 1, so a fresh cache with its zeros never matches. A
    // change of window width or font size changes the capacities and brings a new wrapping.
    if (w.titleChars == titleChars && w.bodyChars == bodyChars) return;
    w.titleChars = titleChars;
    w.bodyChars = bodyChars;
    bool cut = false;
    w.titleLines.resize(WrapWordsInto(n.Title, titleChars, titleChars, static_cast<int>(kMaxNotificationTitleLines),
                                      w.titleLines, nullptr, &cut));
    if (cut) MarkLineCut(w.titleLines.back(), titleChars);
    // Layout reads the first title line without checking, so even an empty title must leave one
    // line.
    if (w.titleLines.empty()) w.titleLines.emplace_back();
    w.lines.clear();
    std::vector<std::string> wrapped;
    const std::vector<std::string> paragraphs = SplitNotificationLines(n.Text);
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        // This cannot drop below zero, since each paragraph is wrapped to at most the room that is
        // left.
        const std::size_t room = kMaxNotificationLines - w.lines.size();
        if (room == 0) {
            cut = true;
            break;
        }
        wrapped.resize(
            WrapWordsInto(paragraphs[i], bodyChars, bodyChars, static_cast<int>(room), wrapped, nullptr, &cut));
        // An empty paragraph still takes a line, so "a\n\nb" keeps its gap and gives three lines.
        if (wrapped.empty())
            w.lines.emplace_back();
        else
            w.lines.insert(w.lines.end(), wrapped.begin(), wrapped.end());
        if (cut) break;
    }
    if (cut) MarkNotificationCut(w.titleLines, w.lines, titleChars, bodyChars);
}

}  // namespace

// Used both when wrapping hits the line bounds and when layout shortens a box. It may remove body
// lines, so callers must measure the height afterwards.
void MarkNotificationCut(std::vector<std::string>& titleLines, std::vector<std::string>& lines,
                         std::size_t titleChars, std::size_t bodyChars) {
    // Lines left empty at the end (gaps between paragraphs) go: the mark
    // ends the last line of text, never a line of its own.
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (!lines.empty())
        MarkLineCut(lines.back(), bodyChars);
    else if (!titleLines.empty())
        MarkLineCut(titleLines.back(), titleChars);
}

// There is always at least one part: empty text gives one empty line, and "a\n" gives "a" and an
// empty line.
std::vector<std::string> SplitNotificationLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (;;) {
        const std::size_t nl = text.find('\n', from);
        if (nl == std::string::npos) break;
        lines.push_back(text.substr(from, nl - from));
        from = nl + 1;
    }
    lines.push_back(text.substr(from));
    return lines;
}

std::vector<NotificationBox> LayoutNotifications(const std::vector<Notification>& list, int W, int H,
                                                 std::uint64_t now, const NotificationMetrics& metrics,
                                                 const NotificationArea& area) {
    std::vector<NotificationBox> boxes;
    W = std::max(W, 1);
    H = std::max(H, 1);
    // A base size of 20 gives a title of 22 and a body of 18. DrawNotifications measures its cells
    // with these same two formulas, so they must change together.
    const int titleSize = std::max(metrics.baseTextSize + 2, 16);
    const int bodySize = std::max(metrics.baseTextSize - 2, 14);
    double ratio = 0.56;
    // Used only where the caller gave no measured cell. The default 32 by 64 reference gives 0.5,
    // so a 22 px title is estimated at 11 px per cell.
    if (metrics.referenceSize >= 1) ratio = std::clamp(metrics.referenceWidth / metrics.referenceSize, 0.35, 1.0);
    const double titleCell = metrics.titleCell > 0 ? metrics.titleCell : titleSize * ratio;
    const double bodyCell = metrics.bodyCell > 0 ? metrics.bodyCell : bodySize * ratio;

    constexpr double kMargin = 18, kTextInset = 30, kRightPad = 18, kGap = 12;
    // A word up to this long is never broken where a smaller size holds it.
    constexpr std::size_t kUnbrokenWordCells = 24;
    constexpr int kLeastTitleSize = 16, kLeastBodySize = 12;
    double left = kMargin, right = W - kMargin, top = H - kMargin, bottom = kMargin;
    // Each far edge is clamped against its near one, so an area partly or wholly outside the
    // window shrinks to nothing instead of turning inside out.
    if (!area.Empty()) {
        left = std::clamp(area.left, 0.0, static_cast<double>(W));
        right = std::clamp(area.right, left, static_cast<double>(W));
        top = std::clamp(area.top, 0.0, static_cast<double>(H));
        bottom = std::clamp(area.bottom, 0.0, top);
    }
    // A 1920 px window has 1884 px of room, so boxes are 560 to 1100 px wide. At 500 px there are
    // 464 left, both limits become 464 and every box has that width.
    const double room = std::max(right - left, 1.0);
    const double maxW = std::min(room, 1100.0);
    const double minW = std::min(room, 560.0);

    for (std::size_t k = list.size(); k-- > 0;) {
        const Notification& n = list[k];
        if (!NotificationVisibleAt(n, now)) continue;
        NotificationBox box;
        box.index = k;
        box.kind = n.Kind;
        // A word of a name's length (a sender, a host) is never broken where
        // a size or two smaller holds it on a line of the area's width.
        const double textRoom = maxW - kTextInset - kRightPad;
        // Steps down by 2 px until the longest word fits or the least size is reached. A 24-cell
        // word at 11 px needs 264 px; with 250 px of room a 22 px title drops to 20, where a 10 px
        // cell needs only 240.
        const auto fitSize = [&](const std::string& text, int size, int least, double cell, int& shown,
                                 double& shownCell) {
            const double word = static_cast<double>(LongestWordCells(text, kUnbrokenWordCells));
            shown = size;
            shownCell = cell;
            while (shown - 2 >= least && word * shownCell > textRoom) {
                shown -= 2;
                const double at = metrics.cellAt ? metrics.cellAt(shown) : 0;
                shownCell = at > 0 ? at : cell * shown / size;
            }
        };
        fitSize(n.Title, titleSize, kLeastTitleSize, titleCell, box.titleSize, box.titleCell);
        fitSize(n.Text, bodySize, kLeastBodySize, bodyCell, box.bodySize, box.bodyCell);
        const double titleStep = box.titleSize + 8, bodyStep = box.bodySize + 8;
        // Lines hold as many cells as the widest box leaves for text.
        const auto capacity = [&](double cell) {
            // The tiny addition keeps a quotient that should be whole from being floored to one
            // less through rounding. The minimum of 1 holds even when the padding exceeds the
            // width. For 1052 px and 11 px cells the result is 95.
            return static_cast<std::size_t>(std::max(1.0, std::floor(textRoom / cell + 1e-9)));
        };
        const std::size_t titleChars = capacity(box.titleCell), bodyChars = capacity(box.bodyCell);
        WrapNotification(n, titleChars, bodyChars);
        // Copies, because the shortening below must touch this box only: the cached lines stay
        // complete for a later frame with more room.
        box.titleLines = n.Wrapped.titleLines;
        box.lines = n.Wrapped.lines;
        // Captures the box by reference, so the call after shortening sees the reduced line
        // counts. The 20 px are 10 above the first line and 10 below the last.
        const auto height = [&] {
            return static_cast<double>(box.titleLines.size()) * titleStep +
                   static_cast<double>(box.lines.size()) * bodyStep + 20;
        };
        // Stopping, rather than skipping to a shorter message, keeps the stack in order without
        // gaps.
        if (top - height() < bottom) {
            // Only the newest is shortened to the room there is; older ones
            // wait below it until they fit whole.
            if (!boxes.empty()) break;
            const double free = top - bottom - 20;
            // One title line stays even where the area is too low for it. With 100 px free and a
            // 30 px step, three title lines fit.
            const auto titleFit = static_cast<std::size_t>(std::max(1.0, std::floor(free / titleStep)));
            if (box.titleLines.size() > titleFit) {
                box.titleLines.resize(titleFit);
                // The body goes first so that the mark falls on the last title line kept.
                box.lines.clear();
                MarkNotificationCut(box.titleLines, box.lines, titleChars, bodyChars);
            }
            // With 100 px free, one title line of 30 and a body step of 26, the remaining 70 px
            // hold two body lines.
            const double bodyFree = free - static_cast<double>(box.titleLines.size()) * titleStep;
            const auto bodyFit = static_cast<std::size_t>(std::max(0.0, std::floor(bodyFree / bodyStep)));
            if (box.lines.size() > bodyFit) {
                box.lines.resize(bodyFit);
                MarkNotificationCut(box.titleLines, box.lines, titleChars, bodyChars);
            }
        }
        box.title = box.titleLines.front();
        // Measured in pixels, not cells, since title and body cells differ in width. A longest
        // line of 700 px gives a box of 748; one of 300 gives the 560 px minimum where the room
        // allows it.
        double longest = 0;
        for (const std::string& line : box.titleLines)
            longest = std::max(longest, static_cast<double>(TextCells(line)) * box.titleCell);
        for (const std::string& line : box.lines)
            longest = std::max(longest, static_cast<double>(TextCells(line)) * box.bodyCell);
        box.alpha = NotificationOpacity(n, now);
        const double w = std::min(maxW, std::max(minW, longest + kTextInset + kRightPad));
        const double h = height();
        box.right = right;
        box.top = top;
        box.x = right - w;
        box.y = top - h;
        box.textX = box.x + kTextInset;
        // One running position serves both loops, so the body starts right under the last title
        // line. y grows upwards, hence the subtraction.
        double lineTop = top - 10;
        for (std::size_t i = 0; i < box.titleLines.size(); ++i) {
            box.titleTops.push_back(lineTop);
            lineTop -= titleStep;
        }
        box.titleTop = box.titleTops.front();
        for (std::size_t i = 0; i < box.lines.size(); ++i) {
            box.lineTops.push_back(lineTop);
            lineTop -= bodyStep;
        }
        boxes.push_back(std::move(box));
        // Read from the stored element, because box has just been moved from.
        top = boxes.back().y - kGap;
        if (top < bottom) break;
    }
    return boxes;
}

// ---- the window manager's notification list ----


void Velloc::ShowNotification(int kind, const std::string& title, const std::string& text,
                              std::uint64_t durationMs, const std::string& action) {
    Notification n;
    // The click rectangles refer to a message by this number, as its place in the list shifts when
    // older entries are dropped.
    n.Id = NextNotificationId++;
    n.Kind = kind;
    n.Title = title;
    n.Text = text;
    n.Start = TicksMs();
    n.Duration = durationMs;
    n.Action = action;
    QueueNotification(Notifications, std::move(n));
}

// Swapping with an empty list hands over the clicks and clears them in one step, so each is
// reported once.
std::vector<std::string> Velloc::TakeNotificationClicks() {
    std::vector<std::string> clicks;
    clicks.swap(NotificationClicks);
    return clicks;
}

void Velloc::ExpireNotifications() { ExpireNotificationList(Notifications, TicksMs()); }

void Velloc::DrawNotifications() {
    if (Notifications.empty() || !g_Core || !g_Core->rend || !g_Core->rend->ttf || !g_Core->coreSDL) return;
    Rend& rend = *g_Core->rend;
    TTF& ttf = *rend.ttf;
    int W = 1, H = 1;
    WindowPixelSize(&W, &H);
    NotificationMetrics metrics;
    metrics.baseTextSize = rend.textSizes[0];
    metrics.referenceWidth = ttf.referenceCellWidth;
    metrics.referenceSize = ttf.referenceSize;
    metrics.titleCell = ttf.GetCellWidth(std::max(metrics.baseTextSize + 2, 16));
    metrics.bodyCell = ttf.GetCellWidth(std::max(metrics.baseTextSize - 2, 14));
    metrics.cellAt = [&ttf](int size) { return static_cast<double>(ttf.GetCellWidth(size)); };
    const std::vector<NotificationBox> boxes =
        LayoutNotifications(Notifications, W, H, TicksMs(), metrics, NotificationBounds);
    // Done before the return for an empty layout, so the rectangles of messages that have faded
    // out do not linger.
    ClickableNotifications.clear();
    for (const NotificationBox& b : boxes)
        if (!Notifications[b.index].Action.empty())
            ClickableNotifications.push_back({Notifications[b.index].Id, b.x, b.y, b.right, b.top});
    if (boxes.empty()) return;

    // Lives until the function ends and then restores the saved state. Texturing is included
    // because the plain quads need it off and the text needs it on.
    SavedOverlayGlState saved(true);
    // Maps pixels to the -1..1 range: 0 becomes -1 and W becomes 1. The boxes already count y
    // upwards, so neither axis is flipped.
    auto nx = [W](double x) { return static_cast<float>(2 * x / W - 1); };
    auto ny = [H](double y) { return static_cast<float>(2 * y / H - 1); };
    auto quad = [&](const GLColor& c, double x1, double y1, double x2, double y2) {
        if (!rend.Begin()) return;
        rend.DrawQuad(&c, nx(x1), ny(y1), nx(x2), ny(y2));
        rend.End();
    };
    for (const NotificationBox& b : boxes) {
        const float a = static_cast<float>(b.alpha);
        const NotificationColours colours = NotificationKindColours(b.kind);
        // The shadow is the box moved 3 px right and down. It must be drawn first so that the
        // background covers all but its edge.
        quad(GLColor(0, 0, 0, 0.22f * a), b.x + 3, b.y - 3, b.right + 3, b.top - 3);
        GLColor background = colours.background;
        background.a = 0.98f * a;
        quad(background, b.x, b.y, b.right, b.top);
        GLColor accent = colours.accent;
        accent.a = a;
        quad(accent, b.x, b.y, b.x + 6, b.top);
        if (rend.Begin()) {
            const GLColor border(0.85f, 0.9f, 0.98f, 0.88f * a);
            // Half a pixel inwards puts the 1 px lines on pixel centres, inside the box's own
            // edge.
            const double xs[4] = {b.x + 0.5, b.right - 0.5, b.right - 0.5, b.x + 0.5};
            const double ys[4] = {b.y + 0.5, b.y + 0.5, b.top - 0.5, b.top - 0.5};
            for (int i = 0; i < 4; ++i) {
                // Wraps from the last corner to the first, which closes the outline.
                const int j = (i + 1) % 4;
                rend.DrawLine(&border, nx(xs[i]), ny(ys[i]), nx(xs[j]), ny(ys[j]), 1);
            }
            rend.End();
        }
        // Switched on for this box's glyphs only; the next box begins with untextured quads again.
        glEnable(GL_TEXTURE_2D);
        const GLColor titleColour(0.98f, 0.98f, 1, a);
        for (std::size_t i = 0; i < b.titleLines.size(); ++i) {
            if (b.titleLines[i].empty()) continue;
            ttf.DrawTextPx(b.titleLines[i].c_str(), b.titleSize, &titleColour, static_cast<float>(b.textX),
                           static_cast<float>(b.titleTops[i]));
        }
        const GLColor lineColour(0.86f, 0.89f, 0.96f, a);
        for (std::size_t i = 0; i < b.lines.size(); ++i) {
            // A gap between paragraphs draws nothing, but its entry in lineTops has already moved
            // the following lines down.
            if (b.lines[i].empty()) continue;
            ttf.DrawTextPx(b.lines[i].c_str(), b.bodySize, &lineColour, static_cast<float>(b.textX),
                           static_cast<float>(b.lineTops[i]));
        }
        glDisable(GL_TEXTURE_2D);
    }
}
