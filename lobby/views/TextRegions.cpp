// Selectable text regions, the selection over them, and small text
// functions the lobby shares.
#include <algorithm>
#include <cmath>
#include <map>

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
        const double cell = std::max(MeasureUiText("M", 13).width, 0.0001);
        const double index = std::round((x - region.textX) / cell);  // halves away from zero
        return static_cast<int>(std::clamp(index, 0.0, static_cast<double>(region.text.size())));
    }
    return 0;
}

void SpringLobbyView::DrawSelection(const TextRegion&) {}

std::string SpringLobbyView::SelectedText() const { return std::string(); }

bool SpringLobbyView::CopySelection() { return false; }

void AppendWithinLimit(std::string& text, const std::string& addition, std::size_t limit) {
    if (text.size() >= limit) return;
    text.append(addition, 0, limit - text.size());
}

std::string JoinComma(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& item : list) {
        if (!out.empty() || &item != &list.front()) out += ", ";
        out += item;
    }
    return out;
}

std::string TeamSizeLabel(const springlobby::RoomMemberList& members) {
    std::map<int, int> perAlly;
    for (const springlobby::RoomMember& m : members)
        if (!m.spectator && m.ally >= 0) ++perAlly[m.ally];
    if (perAlly.empty()) return "0";
    std::string out;
    for (const auto& [ally, count] : perAlly) {
        if (!out.empty()) out += "v";
        out += std::to_string(count);
    }
    return out;
}

std::string FirstNonEmpty(const std::string* texts, int count) {
    for (int i = 0; i < count; ++i)
        if (!texts[i].empty()) return texts[i];
    return std::string();
}
