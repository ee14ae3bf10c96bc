// One start box of the battle room.
#pragma once

#include <cstdint>

namespace springlobby {

// The ally teams a battle can have: ids 0 to 15, as the battle status word
// holds them. A box of another ally is not kept.
inline constexpr std::int32_t kMaxAllyTeams = 16;

struct StartRect {
    std::int32_t ally = 0;  // the ally team the box belongs to
    // Edges on a scale of 0 to 200 across the map's width and height; top 0
    // is the map's top edge, left 0 its left edge.
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

}  // namespace springlobby
