// Text layout by the font's fixed cell: the chat wrap, wrapped drawing with
// a line limit, the cut of one line to a width, and the measures by which the
// pages fit their texts into the window.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "app/Core.h"
#include "app/CoreSDL.h"
#include "app/util/Utf8.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/views/TextFit.h"
#include "render/Rend.h"
#include "render/TTF.h"

namespace {

std::vector<DrawnItem>* g_pageRecorder = nullptr;
SpringLobbyView* g_cutTooltipView = nullptr;

// The font's pixel size in normalised units of the window's height; 900
// pixels high without a window.
double EmHeight(int size) {
    const int h = g_Core && g_Core->coreSDL ? g_Core->coreSDL->height : 0;
    return UiTextPixelSize(size) * 2.0 / (h > 0 ? h : 900);
}

}  // namespace

std::vector<WrappedLine> WrapChatText(const std::string& prefix, const std::string& text, int size, int maxLines,
                                      double maxWidth) {
    std::vector<WrappedLine> lines;
    if (maxWidth <= 0) {
        AppendWrappedLine(lines, prefix, text, std::string());
        return lines;
    }
    // The cells a line holds: as many as fit its width. The prefix opens the
    // message's first line; the lines after it have the whole width.
    const double cell = std::max(MeasureUiText("M", size).cell, 1e-9);
    std::size_t capacity = static_cast<std::size_t>(std::max(0.0, std::floor(maxWidth / cell)));
    while (static_cast<double>(capacity + 1) * cell <= maxWidth) ++capacity;
    while (capacity > 0 && static_cast<double>(capacity) * cell > maxWidth) --capacity;
    const std::size_t prefixCells = TextCells(prefix);
    const std::size_t firstCapacity = capacity > prefixCells ? capacity - prefixCells : 0;
    static thread_local std::vector<std::string> parts;
    static thread_local std::vector<std::string_view> links;
    const std::size_t count = WrapWordsInto(text, firstCapacity, std::max<std::size_t>(capacity, 1),
                                            maxLines > 0 ? maxLines : std::numeric_limits<int>::max(), parts, &links,
                                            nullptr);
    lines.reserve(count);
    static const std::string none;
    for (std::size_t i = 0; i < count; ++i)
        AppendWrappedLine(lines, i == 0 ? prefix : none, parts[i], std::string(links[i]));
    if (lines.empty()) AppendWrappedLine(lines, prefix, std::string(), std::string());
    return lines;
}

void AppendWrappedLine(std::vector<WrappedLine>& lines, const std::string& prefix, const std::string& part,
                       const std::string& link) {
    lines.push_back(WrappedLine{prefix + part, link});
}

double DrawWrappedText(std::string_view text, int size, const GLColor& color, int maxLines, double x, double y,
                       double width) {
    if (text.empty() || width <= 0 || maxLines < 1) return y;
    const double cell = std::max(MeasureUiText("M", size).cell, 0.001);
    const std::size_t capacity = std::max<std::size_t>(static_cast<std::size_t>(std::floor(width / cell)), 6);
    // The lines keep their storage from call to call.
    static thread_local std::vector<std::string> lines;
    const std::size_t count = WrapLabelLinesInto(text, capacity, maxLines, lines);

    const double step = WrappedLineStep(size);
    double lineY = y;
    for (std::size_t i = 0; i < count; ++i) {
        DrawPageText(lines[i], size, color, x, lineY);
        lineY -= step;
    }
    return y - static_cast<double>(count) * step;
}

void EllipsizeTextInto(const std::string& text, double maxWidth, int size, std::string& out) {
    CutTextInto(text, maxWidth, size, TextCut::End, out);
}

std::string EllipsizeText(const std::string& text, double maxWidth, int size) {
    std::string out;
    EllipsizeTextInto(text, maxWidth, size, out);
    return out;
}

void CutTextInto(std::string_view text, double maxWidth, int size, TextCut cut, std::string& out) {
    out.clear();
    if (text.empty() || maxWidth <= 0) return;
    // The font is monospaced: a text of n cells is n cells wide, and a cut
    // text of n cells with "..." is n + 3.
    const double cell = MeasureUiText("M", size).cell;
    const std::size_t cells = TextCells(text);
    if (cell <= 0) {
        out.assign(text);
        return;
    }
    const double room = std::floor(maxWidth / cell + 1e-9);
    if (room >= static_cast<double>(cells)) {
        out.assign(text);
        return;
    }
    if (room < 3) return;
    const std::size_t keep = static_cast<std::size_t>(room) - 3;
    if (cut == TextCut::Middle) {
        // The end, which tells texts apart, gets the odd cell.
        const std::size_t head = PrefixWithinCells(text, keep / 2);
        const std::size_t tail = SuffixWithinCells(text.substr(head), keep - keep / 2);
        out.assign(text.substr(0, head));
        out += "...";
        out.append(text.substr(head + tail));
        return;
    }
    out.assign(text.substr(0, PrefixWithinCells(text, keep)));
    out += "...";
}

std::string CutText(std::string_view text, double maxWidth, int size, TextCut cut) {
    std::string out;
    CutTextInto(text, maxWidth, size, cut, out);
    return out;
}

namespace {

// For each text, the longest start (or, reversed, end) it shares with a
// different one: in sorted order that is one of its nearest different
// neighbours.
template <class Key, class Common>
void LongestShared(std::span<const std::string> texts, std::vector<std::size_t>& order, Key key, Common common,
                   std::vector<SharedEnds>& out, std::size_t SharedEnds::*field) {
    order.resize(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(texts[a]) < key(texts[b]); });
    for (std::size_t i = 0; i < order.size();) {
        std::size_t group = i;  // texts equal to this one: no others
        while (group < order.size() && texts[order[group]] == texts[order[i]]) ++group;
        std::size_t longest = 0;
        if (i > 0) longest = common(texts[order[i]], texts[order[i - 1]]);
        if (group < order.size()) longest = std::max(longest, common(texts[order[i]], texts[order[group]]));
        for (std::size_t k = i; k < group; ++k) out[order[k]].*field = longest;
        i = group;
    }
}

struct Reversed {
    std::string_view text;
    bool operator<(const Reversed& other) const {
        return std::lexicographical_compare(text.rbegin(), text.rend(), other.text.rbegin(), other.text.rend());
    }
};

// Where the text's own end begins: the character holding the byte before
// its shared end (0: all of it is the end of another).
std::size_t OwnEndFrom(std::string_view text, SharedEnds shared) {
    const std::size_t at = text.size() - std::min(shared.end, text.size());
    return at == 0 ? 0 : Utf8CharacterStart(text, at - 1);
}

}  // namespace

void SharedEndsOf(std::span<const std::string> texts, std::vector<SharedEnds>& out) {
    out.assign(texts.size(), SharedEnds{});
    static thread_local std::vector<std::size_t> order;
    const auto start = [](std::string_view a, std::string_view b) {
        std::size_t n = 0;
        while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
        return n;
    };
    const auto end = [](std::string_view a, std::string_view b) {
        std::size_t n = 0;
        while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
        return n;
    };
    LongestShared(texts, order, [](const std::string& t) -> std::string_view { return t; }, start, out,
                  &SharedEnds::start);
    LongestShared(texts, order, [](const std::string& t) { return Reversed{t}; }, end, out, &SharedEnds::end);
}

// Where the part of the text that tells it apart begins: at its shared
// start, or earlier where its end is shared further than that.
std::size_t ApartFrom(std::string_view text, SharedEnds shared) {
    return std::min(Utf8CharacterStart(text, std::min(shared.start, text.size())), OwnEndFrom(text, shared));
}

void CutApartInto(std::string_view text, SharedEnds shared, double maxWidth, int size, std::string& out) {
    out.clear();
    if (text.empty() || maxWidth <= 0) return;
    const double cell = MeasureUiText("M", size).cell;
    const double room = cell > 0 ? std::floor(maxWidth / cell + 1e-9) : 1e9;
    if (room >= static_cast<double>(TextCells(text))) {
        out.assign(text);
        return;
    }
    if (room < 3) return;
    const auto keep = static_cast<std::size_t>(room) - 3;
    // The end, where it holds all that tells the text apart.
    const std::size_t end = SuffixWithinCells(text, keep);
    if (end <= ApartFrom(text, shared) && end > 0) {
        out.assign("...");
        out.append(text.substr(end));
        return;
    }
    // Else what follows the shared start, from its beginning; a number the
    // shared start falls in or ends is kept whole ("v10.0" and "v0.0" of one
    // map read "10.0" and "0.0", not both "0.0").
    std::size_t from = shared.start < text.size() ? Utf8CharacterStart(text, shared.start) : 0;
    while (from > 0 && text[from - 1] >= '0' && text[from - 1] <= '9') --from;
    if (from == 0) {
        CutTextInto(text, maxWidth, size, TextCut::End, out);
        return;
    }
    if (keep < 4) {
        out.assign("...");
        out.append(text.substr(end));
        return;
    }
    const std::string_view rest = text.substr(from);
    out.assign("...");
    out.append(rest.substr(0, PrefixWithinCells(rest, keep - 3)));
    out += "...";
}

std::size_t ApartCells(std::string_view text, SharedEnds shared) {
    // Without a shared start its first character tells it apart.
    const std::size_t from = ApartFrom(text, shared);
    return std::min(TextCells(text), 3 + (shared.start == 0 ? 1 : TextCells(text.substr(from))));
}

CutTooltipScope::CutTooltipScope(SpringLobbyView* view) : previous_(g_cutTooltipView) { g_cutTooltipView = view; }
CutTooltipScope::~CutTooltipScope() { g_cutTooltipView = previous_; }

double PageMetrics::Width(std::string_view text) const { return static_cast<double>(TextCells(text)) * cell; }

PageMetrics CurrentPageMetrics() { return PageMetricsForCell(MeasureUiText("M", 20).cell); }

PageMetrics PageMetricsForCell(double cell) {
    PageMetrics m;
    m.cell = cell;
    m.line = UiTextLineHeight(20);
    m.cap = UiTextCapHeight(20);
    // A quarter of a character inside a cell or control (half a character
    // between two columns' texts), at least 0.004; a character between
    // controls, at least 0.01.
    m.pad = std::max(0.004, m.cell / 4);
    m.gap = std::max(0.01, m.cell);
    m.stretch = VerticalStretch();
    return m;
}

namespace {

// Raises the widths of the chosen columns towards their want, the narrowest
// first (to one level, each within its least and want), with at most room;
// returns what is left of it.
template <class Chosen>
double ServeColumns(std::span<const ColumnSpec> columns, std::vector<double>& widths, double room, Chosen chosen) {
    double lack = 0, top = 0;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (chosen(i)) {
            lack += columns[i].want - widths[i];
            top = std::max(top, columns[i].want);
        }
    if (lack <= room) {
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (chosen(i)) widths[i] = columns[i].want;
        return room - lack;
    }
    // The level at which they take all of room, found by halving.
    const auto taken = [&](double level) {
        double sum = 0;
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (chosen(i)) sum += std::clamp(level, widths[i], columns[i].want) - widths[i];
        return sum;
    };
    double lo = 0, hi = top;
    for (int step = 0; step < 60; ++step) {
        const double mid = (lo + hi) / 2;
        (taken(mid) < room ? lo : hi) = mid;
    }
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (chosen(i)) widths[i] = std::clamp(lo, widths[i], columns[i].want);
    return 0;
}

}  // namespace

void SizeColumns(std::span<const ColumnSpec> columns, double total, std::vector<double>& widths) {
    const std::size_t n = columns.size();
    widths.assign(n, 0.0);
    double least = 0;
    for (std::size_t i = 0; i < n; ++i) {
        widths[i] = std::min(columns[i].least, columns[i].want);
        least += widths[i];
    }
    if (least >= total) {
        for (double& w : widths) w *= least > 0 ? total / least : 0.0;
        return;
    }
    double room = total - least;
    room = ServeColumns(columns, widths, room, [&](std::size_t i) { return columns[i].first; });
    room = ServeColumns(columns, widths, room, [&](std::size_t i) { return !columns[i].first; });
    // Towards their shares of the table, in proportion to what they lack.
    double lack = 0;
    for (std::size_t i = 0; i < n; ++i) lack += std::max(0.0, columns[i].share * total - widths[i]);
    const double f = lack > 0 ? std::min(1.0, room / lack) : 0.0;
    for (std::size_t i = 0; i < n; ++i) widths[i] += std::max(0.0, columns[i].share * total - widths[i]) * f;
}

std::string HiddenCountText(std::size_t count, std::string_view what) {
    std::string text = "+" + std::to_string(count);
    text += ' ';
    text.append(what);
    return text;
}

void SetPageDrawRecorder(std::vector<DrawnItem>* recorder) { g_pageRecorder = recorder; }

void RecordPageBox(const std::string& name, double x0, double top, double x1, double bottom) {
    if (g_pageRecorder) g_pageRecorder->push_back({name, x0, top, x1, bottom, std::string()});
}

namespace {

void DrawRecorded(const std::string& shown, const std::string* whole, int size, const GLColor& color, double x,
                  double y) {
    DrawUiText(shown, size, color, x, y);
    if (g_pageRecorder && !shown.empty())
        g_pageRecorder->push_back({shown, x, UiTextTop(y, size), x + MeasureUiText(shown, size).width,
                                   UiTextBottom(y, size), whole ? *whole : std::string()});
}

}  // namespace

void DrawPageText(const std::string& text, int size, const GLColor& color, double x, double y) {
    DrawRecorded(text, nullptr, size, color, x, y);
}

namespace {

// A text drawn as shown: recorded with the whole one where it was cut, which
// the pointer then gets in a tooltip.
void DrawShown(const std::string& shown, const std::string& text, int size, const GLColor& color, double x, double y,
               double limit) {
    if (shown == text) {
        DrawRecorded(text, nullptr, size, color, x, y);
        return;
    }
    DrawRecorded(shown, &text, size, color, x, y);
    if (g_cutTooltipView) g_cutTooltipView->OfferCutTooltip(text, x, UiTextTop(y, size), limit, UiTextBottom(y, size));
}

}  // namespace

void DrawFittedText(const std::string& text, int size, const GLColor& color, double x, double y, double limit,
                    TextCut cut) {
    // The cut text keeps its storage from call to call.
    static thread_local std::string shown;
    CutTextInto(text, limit - x, size, cut, shown);
    DrawShown(shown, text, size, color, x, y, limit);
}

void DrawApartText(const std::string& text, SharedEnds shared, int size, const GLColor& color, double x, double y,
                   double limit) {
    static thread_local std::string shown;
    CutApartInto(text, shared, limit - x, size, shown);
    DrawShown(shown, text, size, color, x, y, limit);
}

double UiTextCapHeight(int size) { return CapHeightForEm(EmHeight(size)); }
double UiTextTop(double y, int size) { return TextTopForEm(y, EmHeight(size)); }
double UiTextBottom(double y, int size) { return TextBottomForEm(y, EmHeight(size)); }
double UiTextLineHeight(int size) { return EmHeight(size); }
double UiTextLowest(double y, int size) { return TextLowestForEm(y, EmHeight(size)); }
double TextYWithin(double usual, double top, double bottom, int size) {
    if (UiTextTop(usual, size) <= top - 0.001 && UiTextBottom(usual, size) >= bottom + 0.001) return usual;
    return (top + bottom) / 2 + 0.1 * UiTextCapHeight(size);
}
double WrappedLineStep(int size) {
    // One line of the font apart: its pixel size, or the height of its glyph
    // cells where those are higher.
    double step = UiTextLineHeight(size);
    CoreSDL* sdl = g_Core ? g_Core->coreSDL : nullptr;
    Rend* rend = g_Core ? g_Core->rend : nullptr;
    if (sdl && sdl->height > 0 && rend && rend->ttf)
        step = std::max(step, std::max(rend->ttf->GetCellHeight(UiTextPixelSize(size)), 1) * 2.0 / sdl->height);
    return step;
}
double TextRowStep(double usual, int size) { return std::max(usual, UiTextLineHeight(size)); }
double VerticalStretch() { return std::max(1.0, EmHeight(12) / (20.0 * 2.0 / 900.0)); }

std::string FitText(const std::string& text, double x, double limit, double cell) {
    if (cell <= 0) return text;
    const double room = std::floor((limit - x) / cell + 1e-9);
    if (room <= 0) return std::string();
    if (room >= static_cast<double>(TextCells(text))) return text;
    return text.substr(0, PrefixWithinCells(text, static_cast<std::size_t>(room)));
}

double ControlWidthFor(const std::string& caption, int size, double usual) {
    return std::max(usual, MeasureUiText(caption, size).width + 0.016);
}

double ControlHeightFor(int size, double usual) { return std::max(usual, UiTextCapHeight(size) + 0.008); }

std::vector<PlacedControl> PlaceControlRow(const std::vector<double>& widths, double first, double rowStart,
                                           double limit, double gap) {
    std::vector<PlacedControl> placed;
    PlaceControlRow(widths, first, rowStart, limit, gap, placed);
    return placed;
}

void PlaceControlRow(const std::vector<double>& widths, double first, double rowStart, double limit, double gap,
                     std::vector<PlacedControl>& placed) {
    placed.clear();
    double x = first;
    int row = 0;
    for (const double w : widths) {
        const bool rowStarted = !placed.empty() && placed.back().row == row;
        if (rowStarted && x + w > limit + 1e-9) {
            ++row;
            x = rowStart;
        }
        placed.push_back({x, x + w, row});
        x += w + gap;
    }
}
