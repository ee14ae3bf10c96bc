// How the Room page places its member table's columns and its controls row
// by the width of the font's cells and what the texts take (see TextFit.h).
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "lobby/views/TextFit.h"

// The member table's columns (Status, In, Sync, Color, Faction, Rank, Skill,
// Bonus, Nickname, Team, Ally): where each one's texts and controls start
// and where they must end.
struct RoomColumns {
    std::array<double, 11> left{}, right{};
};
// The widest texts of the table's cells, in characters.
struct RoomTableWidest {
    std::size_t side = 6, skill = 1, bonus = 4, name = 8;
};
// The columns of a table from x1 that is W wide, at a cell width: each as
// wide as its heading and its widest cells where all fit (the Nickname column
// takes the rest); where they do not, the others give up room first, down
// to what shows a text cut with "...", so that names stay readable longest.
RoomColumns RoomTableColumns(double x1, double W, double cell, const RoomTableWidest& widest = {});

// The controls row from x1 to R at a cell width, for a side name of the
// local player: each control with its label (Team, Ally and Side before
// their buttons) at its usual place where the row has room, on as many rows
// as the width needs, and the allies' box after the last one where it fits.
struct RoomControlPlace {
    double x0 = 0, x1 = 0;
    int row = 0;
};
struct RoomControlsPlaces {
    int rows = 1;
    double teamLabel = 0, allyLabel = 0, sideLabel = 0;
    RoomControlPlace team, ally, side, selector, ready, autoLaunch, start;
    bool allies = false;  // the allies' box, from start.x1 + 0.01 to R, on start's row
};
RoomControlsPlaces PlaceRoomControls(double x1, double R, double cell, const std::string& sideName);
