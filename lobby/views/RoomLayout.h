// How the Room page places its member table's columns and its controls row
// by the width of the font's cells (see TextFit.h).
#pragma once

#include <array>
#include <string>

#include "lobby/views/TextFit.h"

// The left edges of the member table's columns (Status, In, Sync, Color,
// Faction, Rank, Skill, Bonus, Nickname, Team, Ally) in a table from x1 that
// is W wide, at a cell width: each at its usual share of W, or right of the
// one before where that one's heading or cells would not fit; the Nickname
// column gives up the room.
using RoomColumns = std::array<double, 11>;
RoomColumns RoomTableColumns(double x1, double W, double cell);

// The controls row from x1 to R at a cell width, for a side name of the
// local player: the left and right edges of each control.
struct RoomControlsPlaces {
    bool labels = true;  // "Team", "Ally" and "Side" drawn before their buttons
    double teamLabel = 0, allyLabel = 0, sideLabel = 0;
    double team[2]{}, ally[2]{}, side[2]{}, selector[2]{}, ready[2]{}, autoLaunch[2]{}, start[2]{};
};
RoomControlsPlaces PlaceRoomControls(double x1, double R, double cell, const std::string& sideName);
