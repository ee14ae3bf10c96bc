// How the Room page places its member table's columns and its controls row
// by the width of the font's cells and what the texts take (see TextFit.h).
#pragma once

#include <algorithm>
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
// The columns' headings, each with the short form shown where the column
// is narrower than the heading (the whole heading then in a tooltip).
struct RoomHeading {
    const char* whole;
    const char* brief;
};
inline constexpr std::array<RoomHeading, 11> kRoomHeadings = {{{"Status", "St"},
                                                               {"In", "In"},
                                                               {"Sync", "Sy"},
                                                               {"Color", "C"},
                                                               {"Faction", "F"},
                                                               {"Rank", "Rk"},
                                                               {"Skill", "Sk"},
                                                               {"Bonus", "%"},
                                                               {"Nickname", "Name"},
                                                               {"Team", "Tm"},
                                                               {"Ally", "Al"}}};
// The columns of a table from x1 that is W wide, at a cell width, sized
// from their contents: each at least as wide as its short heading and what
// tells its cells apart; then the Nickname column as wide as the widest
// name; then the others' cells whole and their headings whole, those that
// need least first; what is left goes to the Nickname column.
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

// The battle chat's pane under its label at the split Ys, and where its
// first line is drawn: the line's letters, brackets and accents included
// (a quarter of the font's size above its capitals), a little inside the
// pane, whose clip would cut them. v is the page's vertical stretch, em the
// font's pixel size in the window's units (UiTextLineHeight).
inline double RoomChatPaneTop(double Ys, double v) { return Ys - 0.026 * v; }
inline double RoomChatFirstLineY(double Ys, double v, double em) {
    return std::min(Ys - 0.035 * v, RoomChatPaneTop(Ys, v) - 0.004 - TextTopForEm(0, em) - 0.25 * em);
}

// How much lower than its usual bottom (0.098 v under the page's top) the
// header ends, so that its second line's descenders and its content badges
// stay gap inside it (the font's: em its pixel size, UiTextLineHeight); the
// member table under it moves down as far.
inline double RoomHeaderGrowth(double v, double em, double gap) {
    const double line2Lowest = TextLowestForEm(-0.071 * v, em);
    const double badgeBottom = -0.075 * v - std::max(0.011, -TextBottomForEm(0, em) + 0.002);
    return std::max(0.0, -0.098 * v - (std::min(line2Lowest, badgeBottom) - gap));
}
