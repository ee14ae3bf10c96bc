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

#include <SDL2/SDL_ttf.h>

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

namespace {

// A number of a name: its digits, with the dots that join digits ("1.2",
// "105.1.1"). A name's letters and digits make its words.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool InNumber(std::string_view t, std::size_t i) {
    if (i >= t.size()) return false;
    if (IsDigit(t[i])) return true;
    return t[i] == '.' && i > 0 && i + 1 < t.size() && IsDigit(t[i - 1]) && IsDigit(t[i + 1]);
}
bool InWord(std::string_view t, std::size_t i) {
    if (i >= t.size()) return false;
    const auto c = static_cast<unsigned char>(t[i]);
    return IsDigit(t[i]) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}
// Whether a cut at byte i falls inside a number or a word (between two of
// its characters).
bool InsideNumber(std::string_view t, std::size_t i) { return i > 0 && InNumber(t, i - 1) && InNumber(t, i); }
bool InsideWord(std::string_view t, std::size_t i) { return i > 0 && InWord(t, i - 1) && InWord(t, i); }
std::size_t NumberStartAt(std::string_view t, std::size_t i) {
    while (i > 0 && InNumber(t, i - 1)) --i;
    return i;
}
std::size_t NumberEndAt(std::string_view t, std::size_t i) {
    while (i < t.size() && InNumber(t, i)) ++i;
    return i;
}
std::size_t Cells(std::string_view t, std::size_t from, std::size_t to) {
    return to > from ? TextCells(t.substr(from, to - from)) : 0;
}

// The characters a name cut in its shared start keeps of it (at least, and
// where there is room), and how far
// back from what differs the kept part after the cut reaches for the start
// of its word ("Host0002Lo", "Archipelago").
constexpr std::size_t kLeastHeadCells = 2, kHeadCells = 4, kWordReach = 10;

// Where a text is cut apart from the others of its list (see CutApartInto).
struct ApartPlan {
    std::size_t need = 0;  // its start tells it apart up to here (a number whole)
    std::size_t head = 0;  // the shared start's first characters kept where it is shortened; 0: it is not
    std::size_t from = 0;  // what follows the shortened shared start: from here (the number that differs)
    std::size_t word = 0;  // or from the start of its word, where that is near
};

ApartPlan PlanApart(std::string_view t, std::size_t shared) {
    ApartPlan plan;
    const std::size_t n = t.size();
    const std::size_t s = shared >= n ? n : Utf8CharacterStart(t, shared);
    // The first character that differs, and the number it falls in or ends.
    std::size_t differs = s;
    if (s >= n) {
        plan.need = n;
    } else if (InNumber(t, s) && s > 0) {
        differs = NumberStartAt(t, s);
        plan.need = NumberEndAt(t, s);
    } else {
        if (s > 0 && InNumber(t, s - 1)) differs = NumberStartAt(t, s - 1);
        plan.need = Utf8NextBoundary(t, s);
    }
    // From the start of the word it falls in, where that is near.
    std::size_t word = differs;
    while (word > 0 && InWord(t, word - 1) && Cells(t, word - 1, differs) <= kWordReach)
        word = Utf8PreviousBoundary(t, word);
    plan.from = differs;
    plan.word = InsideWord(t, word) ? differs : word;
    // The shared start shortened in its middle: its first characters (their
    // digits whole or none of them), where that leaves out more
    // than the "..." put in its place.
    std::size_t head = PrefixWithinCells(t, kLeastHeadCells);
    if (head > 0 && IsDigit(t[head - 1]) && head < t.size() && IsDigit(t[head])) {
        // Its digits whole ("105" of "105.1.1"), or none of them.
        std::size_t digits = head;
        while (digits < t.size() && IsDigit(t[digits])) ++digits;
        while (head > 0 && IsDigit(t[head - 1])) --head;
        if (Cells(t, 0, digits) <= kHeadCells) head = digits;
    }
    if (head < differs && Cells(t, 0, head) >= 2 && Cells(t, head, differs) > 3) plan.head = head;
    return plan;
}

// The least cells of the two forms of the cut apart.
std::size_t StartCells(std::string_view t, const ApartPlan& p) { return Cells(t, 0, p.need) + 3; }
std::size_t MiddleCells(std::string_view t, const ApartPlan& p) {
    if (p.head == 0) return static_cast<std::size_t>(-1);
    return Cells(t, 0, p.head) + 3 + std::min(Cells(t, p.from, t.size()), Cells(t, p.from, p.need) + 3);
}

// The text's start within cells, not ending inside a number (unless the
// number is where it starts).
std::size_t StartWithin(std::string_view t, std::size_t cells) {
    std::size_t end = PrefixWithinCells(t, cells);
    if (InsideNumber(t, end) && NumberStartAt(t, end) > 0) end = NumberStartAt(t, end);
    while (end > 1 && (t[end - 1] == '.' || t[end - 1] == ' ')) --end;  // no "...." or "a ..."
    return end;
}

// The head of a shortened shared start grown to at most cells, leaving
// out at least four characters before from: up to kHeadCells as it falls,
// beyond that to the end of a word before a blank where that is at most
// three characters back; never inside a number.
std::size_t GrowHead(std::string_view t, std::size_t head, std::size_t cells, std::size_t from) {
    const std::size_t most = Cells(t, 0, from) > 4 ? Cells(t, 0, from) - 4 : 0;
    std::size_t end = PrefixWithinCells(t, std::min(cells, most));
    if (end <= head) return head;
    const std::size_t base = std::min(end, std::max(head, PrefixWithinCells(t, kHeadCells)));
    std::size_t word = end;
    while (word > base && InsideWord(t, word)) word = Utf8PreviousBoundary(t, word);
    if (word > base && t[word - 1] == ' ' && Cells(t, word, end) <= 3) end = word;
    if (InsideNumber(t, end)) end = std::max(NumberStartAt(t, end), head);
    while (end > base && t[end - 1] == ' ') --end;
    return end;
}

void CutNameApart(std::string_view t, std::size_t shared, std::size_t room, std::string& out) {
    const ApartPlan plan = PlanApart(t, shared);
    // The start up to what tells it apart fits: the end goes.
    if (StartCells(t, plan) <= room || MiddleCells(t, plan) > room) {
        out.assign(t.substr(0, StartWithin(t, room - 3)));
        out += "...";
        return;
    }
    // The shared start shortened in its middle: its first characters, "...",
    // the word that differs and what follows.
    const std::size_t least = Cells(t, 0, plan.head);
    std::size_t head = plan.head, from = plan.from;
    if (least + 3 + Cells(t, from, t.size()) <= room) {
        // The end kept whole, from the start of the word that differs where
        // that fits: the head up to kHeadCells, then as much before what
        // differs as fits (from a word's start), then more of the head.
        const std::size_t tail = least + 3 + Cells(t, plan.word, t.size()) <= room ? plan.word : plan.from;
        head = GrowHead(t, plan.head, std::min(room - 3 - Cells(t, tail, t.size()), kHeadCells), tail);
        const std::size_t left = room - 3 - Cells(t, 0, head);
        from = head + SuffixWithinCells(t.substr(head), left);
        while (from < tail && (InsideWord(t, from) || std::string_view(" -_./").find(t[from]) != std::string_view::npos))
            from = Utf8NextBoundary(t, from);
        head = GrowHead(t, head, room - 3 - Cells(t, from, t.size()), from);
        out.assign(t.substr(0, head));
        out += "...";
        out.append(t.substr(from));
        return;
    }
    // Else what follows from the start of its word where there is room;
    // half of the room left over to the head, half to what follows.
    std::size_t spare = room - (least + 3 + Cells(t, from, plan.need) + 3);
    if (Cells(t, plan.word, from) <= spare) {
        spare -= Cells(t, plan.word, from);
        from = plan.word;
    }
    head = GrowHead(t, plan.head, least + spare - spare / 2, from);
    std::size_t end = from + PrefixWithinCells(t.substr(from), room - Cells(t, 0, head) - 6);
    if (InsideNumber(t, end) && NumberStartAt(t, end) >= plan.need) end = NumberStartAt(t, end);
    while (end > plan.need && !InWord(t, end - 1)) --end;
    out.assign(t.substr(0, head));
    out += "...";
    out.append(t.substr(from, end - from));
    out += "...";
}

// A path's folder that tells it apart (the one its first difference falls
// in; without one, the file's own): where it starts (0: none) and ends.
struct PathParts {
    std::size_t folder = 0, end = 0;
};
PathParts PathPartsOf(std::string_view t, std::size_t shared) {
    const std::size_t last = t.rfind('/');
    if (last == std::string_view::npos || last == 0) return {};
    std::size_t s = std::min(shared, t.size());
    if (s == 0 || s > last) s = last;
    const std::size_t folder = t.rfind('/', s - 1) + 1;
    if (folder == 0) return {};
    return {folder, t.find('/', folder) == std::string_view::npos ? t.size() : t.find('/', folder)};
}

// A path: the folder that tells it apart and its file name kept, after its
// first folder where there is room.
bool CutPathApart(std::string_view t, std::size_t shared, std::size_t room, std::string& out) {
    const std::size_t last = t.rfind('/');
    const std::size_t folder = PathPartsOf(t, shared).folder;
    if (folder == 0) return false;
    const std::string_view kept = t.substr(folder);
    std::size_t first = t.find('/', 1);
    if (first == std::string_view::npos || first >= folder || Cells(t, 0, first) > 8)
        first = PrefixWithinCells(t, kHeadCells);
    // "/home.../105.1.1-2590 BAR105/spring", ".../105.1.1-2590 BAR105/spring"
    if (Cells(t, 0, first) + 3 + 1 + TextCells(kept) <= room && first < folder - 1) {
        out.assign(t.substr(0, first));
        out += ".../";
        out.append(kept);
        return true;
    }
    if (3 + 1 + TextCells(kept) <= room) {
        out.assign(".../");
        out.append(kept);
        return true;
    }
    // The folder itself cut apart before the file name (the folders
    // between them left out); else the file name's end.
    const std::size_t end = t.find('/', folder);
    const std::string_view file = t.substr(last);
    const std::size_t between = end == last ? 0 : 4;
    if (4 + 4 + between + TextCells(file) <= room) {
        static thread_local std::string inner;
        const std::string_view name = t.substr(folder, end - folder);
        CutNameApart(name, shared > folder ? shared - folder : 0, room - 4 - between - TextCells(file), inner);
        if (TextCells(name) <= room - 4 - between - TextCells(file)) inner.assign(name);
        out.assign(".../");
        out += inner;
        if (between > 0) out += "/...";
        out.append(file);
        return true;
    }
    out.assign("...");
    out.append(t.substr(last + 1 + SuffixWithinCells(t.substr(last + 1), room - 3)));
    return true;
}

}  // namespace

void CutApartInto(std::string_view text, SharedEnds shared, double maxWidth, int size, std::string& out,
                  ApartKind kind) {
    out.clear();
    if (text.empty() || maxWidth <= 0) return;
    const double cell = MeasureUiText("M", size).cell;
    const double room = cell > 0 ? std::floor(maxWidth / cell + 1e-9) : 1e9;
    if (room >= static_cast<double>(TextCells(text))) {
        out.assign(text);
        return;
    }
    if (room < 3) return;
    const auto cells = static_cast<std::size_t>(room);
    if (kind == ApartKind::Path && CutPathApart(text, shared.start, cells, out)) return;
    CutNameApart(text, shared.start, cells, out);
}

std::size_t ApartCells(std::string_view text, SharedEnds shared, ApartKind kind) {
    const ApartPlan plan = PlanApart(text, shared.start);
    const std::size_t name = std::min({TextCells(text), StartCells(text, plan), MiddleCells(text, plan)});
    const PathParts path = kind == ApartKind::Path ? PathPartsOf(text, shared.start) : PathParts{};
    if (path.folder == 0) return name;
    // ".../", the folder cut apart, and the file name.
    const std::string_view folder = text.substr(path.folder, path.end - path.folder);
    const std::size_t inFolder = shared.start > path.folder ? shared.start - path.folder : 0;
    const std::size_t last = text.rfind('/');
    return std::min(TextCells(text), 4 + ApartCells(folder, {inFolder, 0}) + (path.end == last ? 0 : 4) +
                                         TextCells(text.substr(last)));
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
                   double limit, ApartKind kind) {
    static thread_local std::string shown;
    CutApartInto(text, shared, limit - x, size, shown, kind);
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
TextInk UiTextInk(int size) {
    const double em = EmHeight(size);
    // Without a font: a line of 1.35 of its pixel size, a little more of it
    // under y than over it.
    TextInk ink{0.65 * em, 0.7 * em};
    CoreSDL* sdl = g_Core ? g_Core->coreSDL : nullptr;
    Rend* rend = g_Core ? g_Core->rend : nullptr;
    if (!sdl || sdl->height <= 0 || !rend || !rend->ttf) return ink;
    try {
        // A text's glyph cells are centred on its y; the baseline lies the
        // atlas's baseline under the cells' top.
        const int px = UiTextPixelSize(size);
        const GlyphAtlas& a = rend->ttf->GetAtlas(px);
        TTF_Font* font = rend->ttf->GetFont(a.size);
        if (!font) return ink;
        const double unit = 2.0 / sdl->height, half = a.cellHeight / 2.0;
        const double baseline = half - a.baseline;  // above y
        ink.above = (baseline + TTF_FontAscent(font)) * unit;
        ink.below = (-TTF_FontDescent(font) - baseline) * unit;
    } catch (const std::exception&) {
    }
    return ink;
}
double UiTextRowHeight(int size) {
    const TextInk ink = UiTextInk(size);
    const int h = g_Core && g_Core->coreSDL && g_Core->coreSDL->height > 0 ? g_Core->coreSDL->height : 900;
    return ink.above + ink.below + 2 * (2.0 / h);
}
double TextYInRow(double usual, double top, double bottom, int size) {
    const TextInk ink = UiTextInk(size);
    const int h = g_Core && g_Core->coreSDL && g_Core->coreSDL->height > 0 ? g_Core->coreSDL->height : 900;
    const double spare = 2.0 / h;
    if (usual + ink.above <= top - spare + 1e-9 && usual - ink.below >= bottom + spare - 1e-9) return usual;
    return (top + bottom) / 2 - (ink.above - ink.below) / 2;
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
