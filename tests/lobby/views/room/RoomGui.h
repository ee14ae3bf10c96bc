// What the Room page's program tests share: the battle status words the
// lobby server stand-in receives.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "lobby/core/Protocol.h"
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

}  // namespace roomgui
