// Text layout by the font's fixed cell: the chat wrap, wrapped drawing with
// a line limit, the cut of one line to a width, and the measures by which the
// pages fit their texts into the window.
#include <algorithm>
#include <cmath>
#include <sstream>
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

bool IsUrlWord(const std::string& word) {
    return (word.size() >= 7 && word.compare(0, 7, "http://") == 0) ||
           (word.size() >= 8 && word.compare(0, 8, "https://") == 0);
}

// The largest n in lo .. hi for which fits(n) holds, found by bisection; lo
// when none above it does. fits must hold up to some n and fail after it.
template <typename Fits>
std::size_t LongestFitting(std::size_t lo, std::size_t hi, Fits fits) {
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

}  // namespace

std::vector<WrappedLine> WrapChatText(const std::string& prefix, const std::string& text, int size, int maxLines,
                                      double maxWidth) {
    std::vector<WrappedLine> lines;
    if (maxWidth <= 0) {
        AppendWrappedLine(lines, prefix, text, std::string());
        return lines;
    }
    // The prefix opens the message's first line; the lines after it have the
    // pane's whole width for the text.
    const auto lead = [&]() -> const std::string& {
        static const std::string none;
        return lines.empty() ? prefix : none;
    };
    const auto fits = [&](const std::string& part) { return MeasureUiText(lead() + part, size).width <= maxWidth; };
    const auto full = [&] { return maxLines != 0 && lines.size() >= static_cast<std::size_t>(maxLines); };
    // No line holds more characters than cells fit its width (each takes
    // one cell or more): a long word is only measured as far as that, so
    // that wrapping a long message costs in proportion to its length.
    const double cell = MeasureUiText("M", size).cell;
    const std::size_t reach = cell > 0 ? static_cast<std::size_t>(maxWidth / cell) + 2 : text.size();
    // A word of more than four bytes a cell over the reach cannot fit.
    const auto tooLong = [&](const std::string& part) { return part.size() / 4 > reach; };

    std::istringstream words(text);
    std::string word, current;
    std::vector<std::size_t> characterEnds;
    bool stopped = false;
    while (!stopped && words >> word) {
        const std::string link = IsUrlWord(word) ? word : std::string();
        bool broken = false;  // pieces of this word are on lines above
        while (!word.empty()) {
            if (broken && !link.empty() && !tooLong(word) && fits(word)) {
                // The end of a broken address is a line of its own, so that
                // it too is drawn and opened as the whole address.
                AppendWrappedLine(lines, lead(), word, link);
                if (full()) stopped = true;
                break;
            }
            const std::string candidate = tooLong(word)     ? std::string()
                                          : current.empty() ? word
                                                            : current + " " + word;
            if (!candidate.empty() && fits(candidate)) {
                current = candidate;
                break;
            }
            // A word that fits a line of its own but not beside the prefix:
            // the prefix ends the first line alone, the word starts the next
            // (a word is broken only where it is longer than a line).
            const bool besidePrefix = lines.empty() && !prefix.empty();
            if (!current.empty() ||
                (besidePrefix && !tooLong(word) && MeasureUiText(word, size).width <= maxWidth)) {
                AppendWrappedLine(lines, lead(), current, std::string());
                current.clear();
                if (full()) {
                    stopped = true;
                    break;
                }
                continue;
            }
            // The word alone is wider than a line: break off the longest piece
            // of whole characters that fits, at least one character so that
            // the wrap always advances.
            std::vector<std::size_t>& ends = characterEnds;
            ends.clear();
            for (std::size_t p = 0; p < word.size() && ends.size() <= reach;)
                ends.push_back(p = Utf8NextBoundary(word, p));
            const std::size_t m = ends[LongestFitting(0, ends.size() - 1, [&](std::size_t k) {
                return fits(word.substr(0, ends[k]));
            })];
            AppendWrappedLine(lines, lead(), word.substr(0, m), link);
            word.erase(0, m);
            broken = true;
            if (full()) {
                stopped = true;
                break;
            }
        }
    }
    if (!stopped && !current.empty()) AppendWrappedLine(lines, lead(), current, std::string());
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

// Where the text's own end begins (after the bytes its shared end leaves,
// on a character's start; 0: all of it is the end of another) and where its
// own start ends (its size: all of it is the start of another).
std::size_t OwnEndFrom(std::string_view text, SharedEnds shared) {
    const std::size_t at = text.size() - std::min(shared.end, text.size());
    return at == 0 ? 0 : Utf8CharacterStart(text, at - 1);
}
std::size_t OwnStartTo(std::string_view text, SharedEnds shared) {
    return shared.start >= text.size() ? text.size() : Utf8NextBoundary(text, Utf8CharacterStart(text, shared.start));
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
    const std::size_t from = OwnEndFrom(text, shared), to = OwnStartTo(text, shared);
    const std::size_t end = SuffixWithinCells(text, keep), start = PrefixWithinCells(text, keep);
    // The end or the start, whichever keeps it apart in fewer characters.
    const bool endApart = from > 0 && end <= from, startApart = to < text.size() && start >= to;
    if (endApart && (!startApart || TextCells(text.substr(from)) < TextCells(text.substr(0, to)))) {
        out.assign("...");
        out.append(text.substr(end));
    } else if (startApart) {
        out.assign(text.substr(0, start));
        out += "...";
    } else if (keep >= 4 && shared.start < text.size()) {
        // What follows the shared start, between two marks.
        const std::string_view rest = text.substr(Utf8CharacterStart(text, shared.start));
        out.assign("...");
        out.append(rest.substr(0, PrefixWithinCells(rest, keep - 3)));
        out += "...";
    } else {
        CutTextInto(text, maxWidth, size, TextCut::Middle, out);
    }
}

std::size_t ApartCells(std::string_view text, SharedEnds shared) {
    const std::size_t from = OwnEndFrom(text, shared), to = OwnStartTo(text, shared);
    std::size_t need = TextCells(text);
    if (from > 0) need = std::min(need, 3 + TextCells(text.substr(from)));
    if (to < text.size()) need = std::min(need, 3 + TextCells(text.substr(0, to)));
    return need;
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

ColumnSpec FixedColumn(double width) { return ColumnSpec{width, width, 0}; }

ColumnSpec TextColumn(const PageMetrics& m, std::string_view heading, std::size_t widestCells, double grow,
                      std::size_t leastCells) {
    const std::size_t want = std::max(TextCells(heading), widestCells);
    const std::size_t least = std::min(want, std::max<std::size_t>(leastCells, 3));
    return ColumnSpec{static_cast<double>(least) * m.cell + 2 * m.pad, static_cast<double>(want) * m.cell + 2 * m.pad,
                      grow};
}

namespace {

// The even columns' widths, their sum kept: each the same level, within its
// lowest and highest width at this stage (the level found by halving).
template <class Low, class High>
void LevelEvenColumns(std::span<const ColumnSpec> columns, std::vector<double>& widths, Low low, High high) {
    double sum = 0, top = 0;
    int count = 0;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].even) {
            sum += widths[i];
            top = std::max(top, high(i));
            ++count;
        }
    if (count < 2) return;
    const auto filled = [&](double level) {
        double s = 0;
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i].even) s += std::clamp(level, std::min(low(i), high(i)), high(i));
        return s;
    };
    double a = 0, b = top;
    for (int step = 0; step < 60; ++step) {
        const double mid = (a + b) / 2;
        (filled(mid) < sum ? a : b) = mid;
    }
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].even) widths[i] = std::clamp(b, std::min(low(i), high(i)), high(i));
}

}  // namespace

void SizeColumns(std::span<const ColumnSpec> columns, double total, std::vector<double>& widths) {
    const std::size_t n = columns.size();
    widths.assign(n, 0.0);
    if (n == 0) return;
    const auto least = [&](std::size_t i) { return std::min(columns[i].least, columns[i].want); };
    const auto need = [&](std::size_t i) {
        return columns[i].need > 0 ? std::clamp(columns[i].need, least(i), columns[i].want) : columns[i].want;
    };
    const auto fair = [&](std::size_t i) { return std::clamp(columns[i].fair, least(i), need(i)); };
    const auto brief = [&](std::size_t i) {
        return columns[i].brief > 0 ? std::min(columns[i].brief, need(i)) : need(i);
    };
    // Short headings only where they leave every cell whole.
    double briefSum = 0;
    for (std::size_t i = 0; i < n; ++i) briefSum += brief(i);
    const bool briefFits = briefSum <= total;
    // The widths at each stage: what they want, what their texts need, what
    // their cells need under short headings (where that fits, else what
    // their texts need again), the others at their fair width, the others at
    // their least, all at their least.
    constexpr int kStages = 6;
    const auto stage = [&](int k, std::size_t i) {
        if (k == 0) return columns[i].want;
        if (k == 1) return need(i);
        if (k == 2) return briefFits ? brief(i) : need(i);
        if (columns[i].keep && k < 5) return need(i);
        return k == 3 ? fair(i) : least(i);
    };
    double sums[kStages] = {0, 0, 0, 0, 0, 0};
    double grow = 0;
    for (std::size_t i = 0; i < n; ++i) {
        for (int k = 0; k < kStages; ++k) sums[k] += stage(k, i);
        grow += columns[i].grow;
    }
    if (sums[0] <= total) {
        // Every column as wide as its texts; the rest to those that grow.
        const double spare = total - sums[0];
        for (std::size_t i = 0; i < n; ++i)
            widths[i] = columns[i].want + (grow > 0 ? spare * columns[i].grow / grow : 0.0);
        return;
    }
    for (int k = 1; k < kStages; ++k) {
        if (sums[k] > total) continue;
        // Between the stage before and this one, every column alike.
        const double g = sums[k - 1] > sums[k] ? (sums[k - 1] - total) / (sums[k - 1] - sums[k]) : 1.0;
        for (std::size_t i = 0; i < n; ++i) widths[i] = stage(k - 1, i) + (stage(k, i) - stage(k - 1, i)) * g;
        LevelEvenColumns(columns, widths, [&](std::size_t i) { return stage(k, i); },
                         [&](std::size_t i) { return stage(k - 1, i); });
        return;
    }
    // Narrower than the least widths: the kept columns at their least where
    // that leaves room, the others shrunk alike into the rest.
    double keptLeast = 0;
    for (std::size_t i = 0; i < n; ++i) keptLeast += columns[i].keep ? least(i) : 0.0;
    const double leastAll = sums[kStages - 1];
    const bool kept = keptLeast < total && keptLeast < leastAll;
    const double f = kept ? (total - keptLeast) / (leastAll - keptLeast) : total / std::max(leastAll, 1e-9);
    for (std::size_t i = 0; i < n; ++i) widths[i] = kept && columns[i].keep ? least(i) : least(i) * f;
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
