// How the Room page fits its texts into the window. Lobby text is drawn at one
// pixel size whatever the window's size, while the page's places are shares
// of the window: in a window narrower or lower than the page was laid out for,
// texts would run into their neighbours. The page keeps its usual places
// where the texts fit, moves things right where they do not, cuts a text at
// its neighbour, and stretches its rows in a window less than 900 pixels high.
#pragma once

#include <string>
#include <vector>

// A text or box the Room page drew in its last frame (normalised units).
struct RoomDrawnItem {
    std::string text;
    double x0 = 0, top = 0, x1 = 0, bottom = 0;
};

// While set, the Room page lists there what it draws in each frame: its texts
// (as wide as their characters and as high as their capitals) and its content
// badges. The page's tests look at them; nothing else sets it.
void SetRoomDrawRecorder(std::vector<RoomDrawnItem>* recorder);

// The height of lobby text's capitals at a nominal size, in normalised units
// of the window's height (an estimate without a window).
double UiTextCapHeight(int size);

// The left edges of the member table's columns (Status, In, Sync, Color,
// Faction, Rank, Skill, Bonus, Nickname, Team, Ally) in a table from x1 that
// is W wide, at a cell width: each at its usual share of W, or right of the
// one before where that one's heading or cells would not fit; the Nickname
// column gives up the room.
std::vector<double> RoomTableColumns(double x1, double W, double cell);

// The controls row from x1 to R at a cell width, for a side name of the
// local player: the left and right edges of each control.
struct RoomControlsPlaces {
    bool labels = true;  // "Team", "Ally" and "Side" drawn before their buttons
    double teamLabel = 0, allyLabel = 0, sideLabel = 0;
    double team[2]{}, ally[2]{}, side[2]{}, selector[2]{}, ready[2]{}, autoLaunch[2]{}, start[2]{};
};
RoomControlsPlaces PlaceRoomControls(double x1, double R, double cell, const std::string& sideName);

// The first characters of a text that fit between x and limit at a cell
// width, never splitting a UTF-8 character.
std::string FitRoomText(const std::string& text, double x, double limit, double cell);
