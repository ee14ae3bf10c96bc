// The battle side panel beside every page but Room: the battle selected in
// the Battles list with its map preview, content, actions and room users.
#include <algorithm>

#include "lobby/content/ContentResolver.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

void SpringLobbyView::DrawBattlePanel(double x0, double top, double x1, double bottom) {
    static const GLColor viewportFill(0.018f, 0.03f, 0.038f, 1.0f), placeholderFill(0.045f, 0.032f, 0.026f, 0.92f),
        barBack(0.012f, 0.02f, 0.028f, 1.0f), barFill(1.0f, 0.02f, 0.02f, 1.0f);
    DrawPanel("Map / Battle Options", x0, top, x1, bottom);
    const double tx = x0 + 0.012;
    double y = top - 0.055;
    const springlobby::BattleInfo* battle = window->SelectedBattle();
    if (!battle) {
        pointerOverViewport = false;
        viewport = UiRect{};
        DrawUiText("No battle selected.", 14, ThemeGreen, tx, y);
        DrawUiText("Select a row in Battles.", 13, ThemeGreen, tx, y - 0.032);
        DrawButton("Host", 23, 0, tx, y - 0.09, x0 + 0.105, y - 0.132);
        return;
    }
    const double w = std::max(x1 - tx - 0.012, 0.05);
    y = DrawWrappedText(battle->title.empty() ? std::string("(untitled battle)") : battle->title, 14, ThemeYellow, 2,
                        tx, y, w);
    y -= 0.01;
    y = DrawWrappedText("Host: " + battle->founder, 13, ThemeBrightGreen, 2, tx, y, w);
    y -= 0.006;
    if (battle->id == window->roomBattleId) {
        y = DrawWrappedText("Allies: " + TeamSizeLabel(window->state.roomMembers), 13, ThemeYellow, 1, tx, y, w);
        y -= 0.006;
    }
    DrawUiText("Map", 13, ThemeGreen, tx, y);

    // The 3D viewport.
    const double vtop = y - 0.022;
    const double vbottom = vtop - 0.75 * (vtop - (bottom + 0.3));
    viewport = UiRect{tx, vtop, x1 - 0.012, vbottom};
    pointerOverViewport = PointerOver(viewport.x0, viewport.top, viewport.x1, viewport.bottom);
    FillUiRect(viewportFill, viewport.x0, viewport.top, viewport.x1, viewport.bottom);
    if (EnsureMapViewer(*battle)) {
        DrawMapPreview3D(*battle, viewport.x0, viewport.top, viewport.x1, viewport.bottom);
        if (pointerOverViewport)
            DrawUiText("Drag to orbit. Middle-drag to pan. Wheel to zoom.", 12, ThemeBrightGreen, viewport.x0 + 0.01,
                       viewport.bottom + 0.02);
    } else {
        FillUiRect(placeholderFill, viewport.x0 + 0.02, viewport.top - 0.03, viewport.x1 - 0.02, viewport.bottom + 0.03);
        const bool present = battle->mapLocal;
        std::string status = mapViewerStatus;
        if (status.empty()) status = present ? "map viewer unavailable" : "missing local map";
        DrawWrappedText(status, 12, present ? ThemeYellow : ThemeRed, 2, x0 + 0.025, viewport.top - 0.06,
                        std::max(x1 - x0 - 0.05, 0.05));
        DrawWrappedText(battle->map, 14, present ? ThemeBrightGreen : ThemeRed, 2, x0 + 0.025, viewport.top - 0.112,
                        std::max(x1 - x0 - 0.05, 0.05));
        DrawUiText(present ? "local map detected" : "missing local map", 12, present ? ThemeGreen : ThemeRed,
                   x0 + 0.025, viewport.bottom + 0.04);
    }
    const GLColor& edge = pointerOverViewport ? ThemeYellow : ThemeAccent;
    DrawUiLine(edge, viewport.x0, viewport.top, viewport.x1, viewport.top, 1.1);
    DrawUiLine(edge, viewport.x0, viewport.bottom, viewport.x1, viewport.bottom, 1.1);
    DrawUiLine(edge, viewport.x0, viewport.top, viewport.x0, viewport.bottom, 1.1);
    DrawUiLine(edge, viewport.x1, viewport.top, viewport.x1, viewport.bottom, 1.1);

    // Content.
    y = viewport.bottom - 0.034;
    y = DrawWrappedText("Game: " + battle->game, 13, battle->gameLocal ? ThemeBrightGreen : ThemeRed, 2, tx, y, w);
    y -= 0.004;
    y = DrawWrappedText("Engine: " + battle->engineVersion, 13, battle->engineLocal ? ThemeBrightGreen : ThemeRed, 2,
                        tx, y, w);
    y -= 0.004;
    const bool ready = battle->syncState == springlobby::BattleSyncState::Ready;
    y = DrawWrappedText(std::string("Sync: ") + springlobby::BattleSyncStateName(static_cast<unsigned>(battle->syncState)),
                        13, ready ? ThemeBrightGreen : ThemeYellow, 2, tx, y, w);
    y -= 0.004;
    y -= 0.018;

    // A running map download.
    const int percent = window->mapProgress;
    if (percent >= 0) {
        DrawUiText("Map download", 12, ThemeGreen, tx + 0.006, y + 0.01);
        DrawUiText(std::to_string(percent) + "%", 12, ThemeYellow, x1 - 0.072, y + 0.01);
        const double bx1 = x1 - 0.012;
        FillUiRect(barBack, tx, y - 0.016, bx1, y - 0.042);
        FillUiRect(barFill, tx, y - 0.016, tx + (bx1 - tx) * std::min(percent, 100) / 100.0, y - 0.042);
        DrawUiLine(ThemeAccent, tx, y - 0.016, bx1, y - 0.016, 1.0);
        DrawUiLine(ThemeAccent, tx, y - 0.042, bx1, y - 0.042, 1.0);
        y -= 0.086;
    }

    // Actions.
    DrawButton("Join", 9, 0, tx, y, x0 + 0.09, y - 0.04);
    DrawButton("Leave", 10, 0, x0 + 0.1, y, x0 + 0.185, y - 0.04);
    DrawButton("Launch", 14, 0, x0 + 0.195, y, x0 + 0.3, y - 0.04);
    const double row2 = y - 0.052;
    DrawButton("Ready", 11, 0, tx, row2, x0 + 0.1, row2 - 0.04);
    DrawButton("Spectate", 12, 0, x0 + 0.11, row2, x0 + 0.22, row2 - 0.04);
    DrawButton("Sync", 13, 0, x0 + 0.23, row2, x0 + 0.3, row2 - 0.04);

    // Room users.
    double ly = row2 - 0.064;
    DrawUiText("Room users", 13, ThemeGreen, tx, ly);
    ly -= 0.03;
    for (const springlobby::RoomMember& m : window->state.roomMembers) {
        if (ly < bottom + 0.02) break;
        std::string line = m.name.substr(0, 18);
        line += m.spectator ? " spec" : " team " + std::to_string(m.team + 1);
        if (m.ready) line += " ready";
        DrawUiText(line, 20, m.ready ? ThemeBrightGreen : ThemeYellow, x0 + 0.018, ly);
        ly -= 0.026;
    }
}
