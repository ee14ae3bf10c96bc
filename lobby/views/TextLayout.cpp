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

    std::istringstream words(text);
    std::string word, current;
    std::vector<std::size_t> characterEnds;
    bool stopped = false;
    while (!stopped && words >> word) {
        const std::string link = IsUrlWord(word) ? word : std::string();
        bool broken = false;  // pieces of this word are on lines above
        while (!word.empty()) {
            if (broken && !link.empty() && fits(word)) {
                // The end of a broken address is a line of its own, so that
                // it too is drawn and opened as the whole address.
                AppendWrappedLine(lines, lead(), word, link);
                if (full()) stopped = true;
                break;
            }
            const std::string candidate = current.empty() ? word : current + " " + word;
            if (fits(candidate)) {
                current = candidate;
                break;
            }
            if (!current.empty()) {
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
            for (std::size_t p = 0; p < word.size();) ends.push_back(p = Utf8NextBoundary(word, p));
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

namespace {

bool IsStreamSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The next word of text from pos on, words parted by white space; empty at
// the text's end.
std::string_view NextWord(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && IsStreamSpace(text[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && !IsStreamSpace(text[pos])) ++pos;
    return text.substr(start, pos - start);
}

}  // namespace

std::size_t WrapLabelLinesInto(std::string_view text, std::size_t capacity, int maxLines,
                               std::vector<std::string>& lines) {
    if (maxLines < 1) return 0;
    capacity = std::max<std::size_t>(capacity, 1);
    const std::size_t limit = static_cast<std::size_t>(maxLines);
    // Lines 0 .. n-1 are done; line n is being filled while open. The strings
    // past them keep their storage for the next call.
    std::size_t n = 0;
    bool open = false;
    const auto slot = [&]() -> std::string& {
        if (n == lines.size()) lines.emplace_back();
        return lines[n];
    };
    bool cut = false;  // the limit stopped the layout before the text's end
    std::size_t pos = 0;
    for (std::string_view word = NextWord(text, pos); !word.empty(); word = NextWord(text, pos)) {
        if (n >= limit) {
            cut = true;
            break;
        }
        if (TextCells(word) > capacity) {
            if (open) {
                ++n;
                open = false;
            }
            while (TextCells(word) > capacity && n < limit) {
                // At least one character, even one wider than the capacity.
                const std::size_t piece = std::max(PrefixWithinCells(word, capacity), Utf8NextBoundary(word, 0));
                slot().assign(word.substr(0, piece));
                ++n;
                word.remove_prefix(piece);
            }
            if (n >= limit) {
                std::size_t rest = pos;
                cut = !word.empty() || !NextWord(text, rest).empty();
                break;
            }
            slot().assign(word);
            open = !word.empty();
        } else if (!open) {
            slot().assign(word);
            open = true;
        } else if (TextCells(lines[n]) + 1 + TextCells(word) <= capacity) {
            lines[n] += ' ';
            lines[n] += word;
        } else {
            ++n;
            slot().assign(word);
        }
    }
    if (open) {
        if (n < limit)
            ++n;
        else
            cut = true;
    }
    if (cut && n == limit) {
        // The last three cells give way to "...".
        std::string& last = lines[n - 1];
        const std::size_t cells = TextCells(last);
        if (cells > 3) {
            last.resize(PrefixWithinCells(last, cells - 3));
            last += "...";
        }
    }
    return n;
}

std::vector<std::string> WrapLabelLines(std::string_view text, std::size_t capacity, int maxLines) {
    std::vector<std::string> lines;
    lines.resize(WrapLabelLinesInto(text, capacity, maxLines, lines));
    return lines;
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
    out.clear();
    if (text.empty() || maxWidth <= 0) return;
    const TextMeasure whole = MeasureUiText(text, size);
    if (whole.width <= maxWidth) {
        out.assign(text);
        return;
    }
    // The font is monospaced: a prefix of n cells and "..." are n + 3 cells.
    const auto fits = [&](std::size_t n) { return static_cast<double>(n + 3) * whole.cell <= maxWidth; };
    if (!fits(0)) return;
    const std::size_t cells = LongestFitting(0, TextCells(text), fits);
    out.assign(text, 0, PrefixWithinCells(text, cells));
    out += "...";
}

std::string EllipsizeText(const std::string& text, double maxWidth, int size) {
    std::string out;
    EllipsizeTextInto(text, maxWidth, size, out);
    return out;
}

void SetPageDrawRecorder(std::vector<DrawnItem>* recorder) { g_pageRecorder = recorder; }

void RecordPageBox(const std::string& name, double x0, double top, double x1, double bottom) {
    if (g_pageRecorder) g_pageRecorder->push_back({name, x0, top, x1, bottom});
}

void DrawPageText(const std::string& text, int size, const GLColor& color, double x, double y) {
    DrawUiText(text, size, color, x, y);
    if (g_pageRecorder && !text.empty())
        g_pageRecorder->push_back(
            {text, x, UiTextTop(y, size), x + MeasureUiText(text, size).width, UiTextBottom(y, size)});
}

void DrawFittedText(const std::string& text, int size, const GLColor& color, double x, double y, double limit) {
    // As FitText cuts it, into a string kept from call to call where it is cut.
    static thread_local std::string cut;
    const std::string* shown = &text;
    const double cell = MeasureUiText("M", size).cell;
    if (cell > 0) {
        const double room = std::floor((limit - x) / cell + 1e-9);
        if (room <= 0) {
            cut.clear();
            shown = &cut;
        } else if (room < static_cast<double>(TextCells(text))) {
            cut.assign(text, 0, PrefixWithinCells(text, static_cast<std::size_t>(room)));
            shown = &cut;
        }
    }
    DrawPageText(*shown, size, color, x, y);
}

double UiTextCapHeight(int size) { return 0.75 * EmHeight(size); }
double UiTextTop(double y, int size) { return y + 0.4 * UiTextCapHeight(size); }
double UiTextBottom(double y, int size) { return y - 0.6 * UiTextCapHeight(size); }
double UiTextLineHeight(int size) { return EmHeight(size); }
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
