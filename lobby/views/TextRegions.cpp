// Selectable text regions, the selection over them, and small text
// functions the lobby shares.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include <SDL2/SDL.h>

#include "app/Core.h"
#include "app/util/Bidi.h"
#include "app/util/Utf8.h"

#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

int SpringLobbyView::TextRegionAt(double x, double y) const {
    for (auto it = textRegions.rbegin(); it != textRegions.rend(); ++it)
        if (it->x0 <= x && x <= it->x1 && it->bottom <= y && y <= it->top) return it->id;
    return -1;
}

int SpringLobbyView::CharIndexAt(int id, double x) const {
    for (const TextRegion& region : textRegions) {
        if (region.id != id) continue;
        // The character boundary nearest to x: a click on a character's right
        // half (a wide character's second cell) puts the index after it, on
        // its left half for one read from right to left.
        const double cell = std::max(MeasureUiText("M", 13).width, 0.0001);
        return static_cast<int>(IndexAtShownCell(region.text, (x - region.textX) / cell));
    }
    return 0;
}

namespace {

// The selected byte range [start, end) of one region's text, in whole
// characters; empty when the region lies outside the selection or there is
// none.
struct SelectedRange {
    std::size_t start = 0, end = 0;
    bool Empty() const { return start >= end; }
};

SelectedRange SelectedPart(const SpringLobbyView& view, const TextRegion& region) {
    if (view.anchorRegion < 0 || view.focusRegion < 0) return {};
    const bool anchorFirst = view.anchorRegion < view.focusRegion ||
                             (view.anchorRegion == view.focusRegion && view.anchorIndex <= view.focusIndex);
    const int firstId = anchorFirst ? view.anchorRegion : view.focusRegion;
    const int lastId = anchorFirst ? view.focusRegion : view.anchorRegion;
    const int firstIndex = anchorFirst ? view.anchorIndex : view.focusIndex;
    const int lastIndex = anchorFirst ? view.focusIndex : view.anchorIndex;
    if (region.id < firstId || region.id > lastId) return {};
    const long long n = static_cast<long long>(region.text.size());
    // An index kept from an earlier frame may fall inside a character of the
    // line drawn now: it goes back to that character's start.
    const auto within = [n, &region](long long i) {
        return Utf8PrefixWithin(region.text, static_cast<std::size_t>(std::clamp(i, 0LL, n)));
    };
    SelectedRange range;
    if (firstId == lastId) {
        range = {within(firstIndex), within(lastIndex)};
    } else if (region.id == firstId) {
        range = {within(firstIndex), static_cast<std::size_t>(n)};
    } else if (region.id == lastId) {
        range = {0, within(lastIndex)};
    } else {
        range = {0, static_cast<std::size_t>(n)};
    }
    if (range.start > range.end) std::swap(range.start, range.end);
    return range;
}

}  // namespace

void SpringLobbyView::DrawSelection(const TextRegion& region) {
    const SelectedRange range = SelectedPart(*this, region);
    if (range.Empty()) return;
    static const GLColor kSelection(0.15f, 0.26f, 0.34f, 0.62f);
    const double cell = MeasureUiText("M", 13).cell;
    // The selected characters' cells as the line shows them: one span, or
    // more where the selection ends inside right-to-left text.
    for (const CellSpan& span : ShownCellSpans(region.text, range.start, range.end)) {
        const double left = std::max(region.textX + static_cast<double>(span.from) * cell, region.x0);
        const double right = std::min(region.textX + static_cast<double>(span.to) * cell, region.x1);
        if (right > left) FillUiRect(kSelection, left, region.top, right, region.bottom);
    }
}

std::string SpringLobbyView::SelectedText() const {
    std::string out;
    if (anchorRegion < 0 || focusRegion < 0) return out;
    const int firstId = std::min(anchorRegion, focusRegion), lastId = std::max(anchorRegion, focusRegion);
    for (const TextRegion& region : textRegions) {
        if (region.id < firstId || region.id > lastId) continue;
        if (!out.empty()) out += '\n';
        const SelectedRange range = SelectedPart(*this, region);
        if (!range.Empty()) out.append(region.text, range.start, range.end - range.start);
    }
    return out;
}

bool SpringLobbyView::CopySelection() {
    const std::string text = SelectedText();
    if (text.empty()) return false;
    if (SDL_SetClipboardText(text.c_str()) != 0)
        if (g_Core) g_Core->Log("lobby: copy to the clipboard failed: %s", SDL_GetError());
    return true;
}

void AppendWithinLimit(std::string& text, const std::string& addition, std::size_t limit) {
    if (text.size() >= limit) return;
    text.append(addition, 0, Utf8PrefixWithin(addition, limit - text.size()));
}

std::string JoinComma(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& item : list) {
        if (!out.empty() || &item != &list.front()) out += ", ";
        out += item;
    }
    return out;
}

void TeamSizeLabelInto(const springlobby::RoomMemberList& members, std::string& out) {
    // The players' allies in order; each run of one ally is its count.
    static thread_local std::vector<int> allies;
    allies.clear();
    for (const springlobby::RoomMember& m : members)
        if (!m.spectator && m.ally >= 0) allies.push_back(m.ally);
    out.clear();
    if (allies.empty()) {
        out = "0";
        return;
    }
    std::sort(allies.begin(), allies.end());
    char digits[16];
    for (std::size_t a = 0; a < allies.size();) {
        std::size_t b = a + 1;
        while (b < allies.size() && allies[b] == allies[a]) ++b;
        if (!out.empty()) out += 'v';
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, b - a);
        out.append(digits, end);
        a = b;
    }
}

std::string TeamSizeLabel(const springlobby::RoomMemberList& members) {
    std::string out;
    TeamSizeLabelInto(members, out);
    return out;
}

std::string FirstNonEmpty(const std::string* texts, int count) {
    for (int i = 0; i < count; ++i)
        if (!texts[i].empty()) return texts[i];
    return std::string();
}
