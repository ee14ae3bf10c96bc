// Links in drawn text: web addresses in the link colour, underlined and
// clickable, and the mentions of a word in the highlight colour.
#include <algorithm>
#include <string_view>

#include "app/util/Text.h"
#include "app/util/Utf8.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/views/TextFit.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

// Where the next address begins at or after pos, or npos.
std::size_t FindAddress(const std::string& text, std::size_t pos) {
    return std::min(text.find("http://", pos), text.find("https://", pos));
}

bool EndsAddress(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '<' || c == '>'; }

bool IsTrailingPunctuation(char c) { return std::string_view("!),.:;?]}").find(c) != std::string_view::npos; }

// Appends a piece to the first count segments, reusing the storage of those
// after them.
void AddSegment(std::vector<LinkSegment>& segments, std::size_t& count, std::string_view text, bool link) {
    if (text.empty()) return;
    if (!link && count > 0 && !segments[count - 1].link) {
        segments[count - 1].text += text;
        return;
    }
    if (count == segments.size()) segments.emplace_back();
    segments[count].text.assign(text);
    segments[count].link = link;
    ++count;
}

}  // namespace

bool IsOpenableLink(std::string_view link) {
    const bool scheme = link.compare(0, 7, "http://") == 0 || link.compare(0, 8, "https://") == 0;
    if (!scheme) return false;
    for (const char c : link)
        if (c <= 0x20 || c >= 0x7f) return false;
    return true;
}

std::size_t SplitLinksInto(const std::string& text, std::vector<LinkSegment>& segments) {
    std::size_t count = 0;
    std::size_t p = 0;
    while (p < text.size()) {
        const std::size_t start = FindAddress(text, p);
        if (start == std::string::npos) break;
        AddSegment(segments, count, std::string_view(text).substr(p, start - p), false);
        std::size_t end = start;
        while (end < text.size() && !EndsAddress(text[end])) ++end;
        while (end > start && IsTrailingPunctuation(text[end - 1])) --end;
        const std::string_view address = std::string_view(text).substr(start, end - start);
        AddSegment(segments, count, address, IsOpenableLink(address));
        p = end;
    }
    AddSegment(segments, count, std::string_view(text).substr(std::min(p, text.size())), false);
    return count;
}

std::vector<LinkSegment> SplitLinks(const std::string& text) {
    std::vector<LinkSegment> segments;
    segments.resize(SplitLinksInto(text, segments));
    return segments;
}

double DrawLink(SpringLobbyView& view, const std::string& text, const std::string& link, int size, double x, double y) {
    // Underlined a little under the letters' base line (on it, a line reads
    // as struck through); the click region reaches over the capitals and
    // the underline.
    const double w = MeasureUiText(text, size).width;
    const double under = UiTextBottom(y, size) - 0.15 * UiTextCapHeight(size);
    DrawPageText(text, size, ThemePurple, x, y);
    DrawUiLine(ThemePurple, x, under, x + w, under, 1);
    RecordPageBox("link underline", x, under, x + w, under);
    view.AddClickRegion(x, std::max(y + 0.014, UiTextTop(y, size) + 0.002), x + w, std::min(y - 0.016, under - 0.002),
                        29, 0, link);
    return w;
}

void DrawLinkedText(SpringLobbyView& view, const std::string& text, int size, const GLColor& color,
                    const std::string& highlight, double x, double y) {
    // The pieces and texts keep their storage from call to call.
    static thread_local std::string word, lower, piece;
    static thread_local std::vector<LinkSegment> segments;
    ToLowerInto(highlight, word);
    const std::size_t count = SplitLinksInto(text, segments);
    for (std::size_t s = 0; s < count; ++s) {
        const LinkSegment& segment = segments[s];
        if (segment.link) {
            x += DrawLink(view, segment.text, segment.text, size, x, y);
            continue;
        }
        std::size_t from = 0;
        if (!word.empty()) {
            ToLowerInto(segment.text, lower);
            const double cell = MeasureUiText(std::string(), size).cell;
            for (std::size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, from)) {
                piece.assign(segment.text, from, at - from);
                DrawPageText(piece, size, color, x, y);
                x += static_cast<double>(TextCells(piece)) * cell;
                piece.assign(segment.text, at, word.size());
                DrawPageText(piece, size, ThemeRed, x, y);
                x += static_cast<double>(TextCells(piece)) * cell;
                from = at + word.size();
            }
        }
        piece.assign(segment.text, from);
        DrawPageText(piece, size, color, x, y);
        x += MeasureUiText(piece, size).width;
    }
}
