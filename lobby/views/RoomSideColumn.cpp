// The Room page's side column: content rows, options, votes and actions.
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

#include "app/util/Text.h"

void SpringLobbyView::DrawContentRow(const std::string&, const std::string&, bool, double, double, double, double) {}

void SpringLobbyView::DrawOptionRow(const std::string&, const std::string&, int, double, double, double) {}

void SpringLobbyView::DrawRoomSideColumn(const springlobby::BattleInfo&, double, double, double, double) {}

const char* const kWaterLevelTagKeys[5] = {"game/mapoptions/waterlevel", "game/mapoptions/water_level",
                                           "game/modoptions/waterlevel", "game/options/waterlevel",
                                           "game/waterlevel"};

std::vector<RoomOptionRow> RoomOptionRows(const springlobby::BattleInfo&, bool) { return {}; }

std::string FirstScriptTagValue(const springlobby::BattleInfo& battle, const char* const* keys, int count) {
    if (battle.scriptTags.empty() || keys == nullptr) return std::string();
    for (int i = 0; i < count; ++i) {
        if (keys[i] == nullptr) continue;
        const std::string wanted = NormalizeContentName(keys[i]);
        for (const auto& [key, value] : battle.scriptTags)
            if (NormalizeContentName(key) == wanted) return value;
    }
    return std::string();
}
