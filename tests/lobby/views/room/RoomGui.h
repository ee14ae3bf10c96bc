// What the Room page's program tests share: the battle status words the
// lobby server stand-in receives, and the side column's buttons in a
// 1600 x 900 window.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "lobby/core/Protocol.h"
#include "tests/lobby/views/ProgramGui.h"
#include "tests/support/LobbyServerStandIn.h"

namespace roomgui {

// The next MYBATTLESTATUS the server receives (within a minute), read back.
inline std::optional<springlobby::BattleStatus> NextStatus(testsupport::LobbyServerStandIn& server) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::optional<std::string> line = server.NextLine(1s);
        if (!line || line->rfind("MYBATTLESTATUS ", 0) != 0) continue;
        return springlobby::BattleStatus::FromWord(
            static_cast<std::uint32_t>(std::stoul(line->substr(15, line->find(' ', 15) - 15))));
    }
    return std::nullopt;
}

// The side column takes the right 0.62 of the Room page (which ends at
// 0.956); the vote buttons lie 0.17 above the page's bottom, "Vote Yes" in
// the column's left half, "Vote No" in its right.
constexpr double kSideX2 = 0.956, kSideWidth = 0.62, kSideX1 = kSideX2 - kSideWidth;
constexpr double kVoteY = programgui::kPageBottom + 0.17;
constexpr double kVoteYesX = kSideX1 + 0.24 * kSideWidth, kVoteNoX = kSideX1 + 0.76 * kSideWidth;

// A button's own fill (not hovered) around a point.
inline bool ButtonAt(const programgui::Screenshot& s, double x, double y) {
    return programgui::ShowsIn(s, x - 0.01, y + 0.006, x + 0.01, y - 0.006, programgui::Rgb{14, 23, 33}, 4);
}
inline bool VoteButtonsShown(const programgui::Screenshot& s) {
    return ButtonAt(s, kVoteYesX, kVoteY) && ButtonAt(s, kVoteNoX, kVoteY);
}

}  // namespace roomgui
