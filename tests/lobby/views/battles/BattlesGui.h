// The Battles page of the program in a 1600 x 900 window, for the tests
// that look at it: its rows found by their sync markers, a row's locks and
// selection, and a row selected by a click.
#pragma once

#include <string>
#include <vector>

#include "tests/lobby/views/ProgramGui.h"

namespace battlesgui {

using programgui::Near;
using programgui::Px;
using programgui::Py;
using programgui::Rgb;
using programgui::Screenshot;

constexpr double kBattlesX0 = -0.956;
const Rgb kMarkerYellow{255, 242, 13}, kMarkerGreen{26, 255, 61}, kLockRed{255, 51, 31};

// The y of each sync marker's middle (and so each row's), top to bottom,
// found on the screenshot.
inline std::vector<int> MarkerRows(const Screenshot& s) {
    std::vector<int> rows;
    const int x = Px(kBattlesX0 + 0.017);
    int start = -1;
    for (int y = Py(0.85); y < Py(-0.8); ++y) {
        const bool marker = Near(s.At(x, y), kMarkerYellow, 6) || Near(s.At(x, y), kMarkerGreen, 6);
        if (marker && start < 0) start = y;
        if (!marker && start >= 0) {
            if (y - start >= 4) rows.push_back((start + y - 1) / 2);
            start = -1;
        }
    }
    return rows;
}
// Whether a row shows a lock of the colour beside its marker: yellow for a
// battle that needs a password, red for one its host has locked.
inline bool LockAt(const Screenshot& s, int rowY, Rgb colour = kMarkerYellow) {
    return programgui::Shows(s, Px(kBattlesX0 + 0.031), rowY - 4, Px(kBattlesX0 + 0.041), rowY + 4, colour, 6);
}
// Whether the row is the selected one (its fill, right of the lock).
inline bool SelectedAt(const Screenshot& s, int rowY) {
    return Near(s.At(Px(kBattlesX0 + 0.052), rowY), Rgb{19, 40, 27}, 4);
}
// Selects the row by a click held over a few frames, again where a frame
// held up by a loaded machine missed it.
inline bool SelectRow(int rowY) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        testsupport::GuiTest("xdo mousemove " + std::to_string(Px(0.0)) + " " + std::to_string(rowY) +
                             " mousedown 1 sleep 0.2 mouseup 1 mousemove 1500 880");
        Screenshot shot;
        if (testsupport::ShotWithin(shot, [&](const Screenshot& s) { return SelectedAt(s, rowY); }, 20)) return true;
    }
    return false;
}

}  // namespace battlesgui
