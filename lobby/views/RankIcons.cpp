// Rank icons from the assets folder, and the rank tooltip.
#include "app/util/RuntimeConfig.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

std::filesystem::path RankIconPath(int rank) {
    const std::string name =
        static_cast<unsigned>(rank) <= 7 ? "rank" + std::to_string(rank) + ".png" : std::string("rank_unknown.png");
    return std::filesystem::path(RuntimeConfig::AssetsDir()) / "quenmar" / "ranks" / "24" / name;
}

IconTexture& SpringLobbyView::RankIcon(int rank) { return rankIcons[rank >= 0 && rank <= 7 ? rank : -1]; }

void SpringLobbyView::DrawRankIcon(int, double, double, double, double) {}

void DrawRankTooltip(int, double, double) {}

unsigned CreateTexture(const std::vector<std::uint8_t>&, int, int) { return 0; }

void RemoveIconBackground(std::vector<std::uint8_t>&, int, int) {}
