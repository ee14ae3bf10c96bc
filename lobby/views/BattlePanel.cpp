// The battle side panel beside every page but Room: the battle selected in
// the Battles list with its map preview, content, actions and room users.
// Text keeps its pixel size whatever the window's size: rows are at least a
// line of text apart, buttons as wide and as high as their labels, texts cut
// at the panel's edge, and things move only as far as that needs.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string_view>

#include "app/util/Text.h"
#include "app/util/Utf8.h"
#include "lobby/content/ContentResolver.h"
#include "lobby/content/MapNames.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/views/TextFit.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

// How many cells a line between x and right holds (at least 6).
std::size_t PanelCapacity(double x, double right) {
    const double cell = MeasureUiText("M", 20).cell;
    return static_cast<std::size_t>(std::max(6.0, std::floor((right - x) / cell + 1e-9)));
}

// The lines a text takes wrapped between x and right, at most maxLines, into
// store, whose strings are kept from frame to frame.
std::span<const std::string> PanelLines(std::string_view text, int maxLines, double x, double right,
                                        std::vector<std::string>& store) {
    const std::size_t count = WrapLabelLinesInto(text, PanelCapacity(x, right), maxLines, store);
    return {store.data(), count};
}

// Draws lines a line of text apart from y down, cut at right, while a line
// stays at or above floor; returns the y a line below the last one. Lines
// that end the text early with "..." offer the whole text as a tooltip.
double DrawPanelLines(std::span<const std::string> lines, int size, const GLColor& color, double x, double y,
                      double right, double floor = -1e9, SpringLobbyView* view = nullptr,
                      const std::string& whole = std::string(), TextCut cut = TextCut::End) {
    const double first = y;
    // What was drawn, joined again, to tell a cut text; kept from call to call.
    static thread_local std::string drawn;
    drawn.clear();
    for (const std::string& line : lines) {
        if (y < floor) break;
        DrawFittedText(line, size, color, x, y, right, cut);
        if (view) {
            if (!drawn.empty()) drawn += ' ';
            drawn += line;
        }
        y -= UiTextLineHeight(20);
    }
    if (view && !drawn.empty() && drawn != whole && drawn.size() >= 3 && drawn.compare(drawn.size() - 3, 3, "...") == 0)
        view->OfferCutTooltip(whole, x, UiTextTop(first, size), right, UiTextBottom(y + UiTextLineHeight(20), size));
    return y;
}

// A label and its value ("Game: " and the game) on one line where they fit,
// else the label on a line and the value on the next (drawn cut in its
// middle where even that line is too short: names and versions differ at
// their ends), into store.
std::span<const std::string> LabelledValueLines(const char* label, const std::string& value, double x, double right,
                                                std::vector<std::string>& store) {
    store.resize(std::max<std::size_t>(store.size(), 2));
    store[0].assign(label);
    store[0] += ' ';
    store[0] += value;
    if (TextCells(store[0]) <= PanelCapacity(x, right)) return {store.data(), 1};
    store[0].assign(label);
    store[1].assign(value);
    return {store.data(), 2};
}

struct PanelButton {
    const char* label;
    int action;
    double x0, x1;  // the usual place
    double top = 0, left = 0, right = 0;
};

// Places a row of buttons from top down: each at its usual place or as far
// right as the one before it needs, as wide as its label, and at the start
// of a row of its own below where it would pass the right edge. Returns the
// bottom of the last row.
double PlaceButtonRow(std::span<PanelButton> row, double top, double height, double pitch, double start,
                      double edge) {
    double x = -1e9;
    for (PanelButton& b : row) {
        const double width =
            std::min(std::max(b.x1 - b.x0, MeasureUiText(b.label, 20).width + 0.012), edge - start);
        double left = std::max(b.x0, x + 0.01);
        if (left + width > edge + 1e-9 && left > start + 1e-9) {
            top -= pitch;
            left = start;
        }
        b.top = top;
        b.left = left;
        b.right = left + width;
        x = b.right;
    }
    return top - height;
}

}  // namespace

void SpringLobbyView::DrawBattlePanel(double x0, double top, double x1, double bottom) {
    static const GLColor viewportFill(0.018f, 0.03f, 0.038f, 1.0f), placeholderFill(0.045f, 0.032f, 0.026f, 0.92f),
        barBack(0.012f, 0.02f, 0.028f, 1.0f), barFill(1.0f, 0.02f, 0.02f, 1.0f);
    static const std::string kTitle = "Map / Battle Options";
    DrawPanel("", x0, top, x1, bottom);
    const double tx = x0 + 0.012, right = x1 - 0.012;
    const double cap = UiTextCapHeight(20), line = UiTextLineHeight(20);
    const auto step = [](double usual) { return TextRowStep(usual, 20); };
    const double buttonHeight = std::max(0.04, cap + 0.006), buttonPitch = buttonHeight + 0.012;
    // The title at its place, on two lines where the panel is narrow for it;
    // the first row a line below it.
    static thread_local std::vector<std::string> titleLines;
    const std::span<const std::string> heading = PanelLines(kTitle, 2, x0 + 0.01, right, titleLines);
    const double headingY = top - 0.02;
    DrawPanelLines(heading, 20, ThemeYellow, x0 + 0.01, headingY, right);
    double y = std::min(top - 0.055, headingY - line * static_cast<double>(heading.size()));
    const springlobby::BattleInfo* battle = window->SelectedBattle();
    if (!battle) {
        pointerOverViewport = false;
        viewport = UiRect{};
        // Each hint on a line, or on two where the panel is narrow for it.
        static thread_local std::vector<std::string> noneStore, selectStore;
        const std::span<const std::string> none = PanelLines("No battle selected.", 2, tx, right, noneStore);
        DrawPanelLines(none, 14, ThemeGreen, tx, y, right);
        const double hint = y - step(0.032) - line * static_cast<double>(none.size() - 1);
        const std::span<const std::string> select = PanelLines("Select a row in Battles.", 2, tx, right, selectStore);
        DrawPanelLines(select, 13, ThemeGreen, tx, hint, right);
        const double last = hint - line * static_cast<double>(select.size() - 1);
        const double hostTop = std::min(y - 0.09 - (hint - last), UiTextBottom(last, 20) - 0.012);
        DrawButton("Host", 23, 0, tx, hostTop, std::max(x0 + 0.105, tx + MeasureUiText("Host", 20).width + 0.012),
                   hostTop - std::max(0.042, cap + 0.006));
        return;
    }
    // The texts and their lines keep their storage from frame to frame.
    static thread_local std::string title, allies, game, engine, sync, mapText;
    static thread_local std::vector<std::string> titleStore, hostStore, alliesStore, gameStore, engineStore, syncStore,
        hintStore, statusStore, mapStore;
    if (battle->title.empty())
        title.assign("(untitled battle)");
    else
        title.assign(ShownName(battle->title));
    y = DrawPanelLines(PanelLines(title, 2, tx, right, titleStore), 14, ThemeYellow, tx, y, right, -1e9, this, title);
    y -= 0.01;
    y = DrawPanelLines(LabelledValueLines("Host:", ShownName(battle->founder), tx, right, hostStore), 13, ThemeBrightGreen, tx, y,
                       right, -1e9, nullptr, std::string(), TextCut::Middle);
    y -= 0.006;
    // A battle that needs a password: the lock of the Battles list, and why
    // joining it is refused.
    if (battle->passworded) {
        static thread_local std::vector<std::string> lockStore;
        const double textX = DrawLockMark(ThemeYellow, tx, y) + 0.01;
        y = DrawPanelLines(PanelLines("needs a password", 2, textX, right, lockStore), 13, ThemeYellow, textX, y,
                           right) -
            0.006;
    }
    if (battle->id == window->roomBattleId) {
        allies.assign("Allies: ");
        allies += TeamSizeLabel(window->state.roomMembers);
        y = DrawPanelLines(PanelLines(allies, 1, tx, right, alliesStore), 13, ThemeYellow, tx, y, right);
        y -= 0.006;
    }
    DrawFittedText("Map", 13, ThemeGreen, tx, y, right);

    // What goes under the viewport, laid out before it to know its height.
    const bool ready = battle->syncState == springlobby::BattleSyncState::Ready;
    // Until the scan has looked nothing is known missing.
    const bool looking = window->LookingFor(*battle);
    sync.assign("Sync: ");
    sync += window->SyncStateText(*battle);
    const auto contentColor = [&](bool local) -> const GLColor& {
        return local ? ThemeBrightGreen : looking ? ThemeYellow : ThemeRed;
    };
    game.assign("Game: ");
    game += ShownName(battle->game);
    engine.assign("Engine: ");
    engine += ShownName(battle->engineVersion);
    const struct {
        std::span<const std::string> lines;
        const GLColor& color;
        const std::string& whole;
    } content[] = {
        {LabelledValueLines("Game:", battle->game, tx, right, gameStore), contentColor(battle->gameLocal), game},
        {LabelledValueLines("Engine:", battle->engineVersion, tx, right, engineStore),
         contentColor(battle->engineLocal), engine},
        {PanelLines(sync, 2, tx, right, syncStore), ready ? ThemeBrightGreen : ThemeYellow, sync}};
    const double contentTop = std::max(0.034, 0.4 * cap + 0.006);
    double under = contentTop + 0.018;
    for (const auto& row : content) under += static_cast<double>(row.lines.size()) * line + 0.004;
    // This battle's map download: its bar while it runs (the label 0.01
    // above the row's y, the bar under the label, the buttons 0.044 under
    // the bar), its result in words once it ended.
    const std::optional<ContentFetch> mapFetch = window->FetchFor(*battle, ContentFetch::Map);
    const int percent = mapFetch ? mapFetch->percent : -1;
    const bool mapResult = mapFetch && !mapFetch->Running();
    const double barGap = std::max(0.016, 0.6 * cap - 0.01 + 0.004), barHeight = 0.026;
    if (percent >= 0) under += barGap + barHeight + 0.044;
    if (mapResult) under += line + 0.044;
    std::array<PanelButton, 3> actions = {PanelButton{"Join", 9, tx, x0 + 0.09},
                                          PanelButton{"Leave", 10, x0 + 0.1, x0 + 0.185},
                                          PanelButton{"Launch", 14, x0 + 0.195, x0 + 0.3}};
    std::array<PanelButton, 3> status = {PanelButton{"Ready", 11, tx, x0 + 0.1},
                                         PanelButton{"Spectate", 12, x0 + 0.11, x0 + 0.22},
                                         PanelButton{"Sync", 13, x0 + 0.23, x0 + 0.3}};
    const double actionsBottom = PlaceButtonRow(actions, 0, buttonHeight, buttonPitch, tx, right);
    const double statusBottom =
        PlaceButtonRow(status, actionsBottom + buttonHeight - buttonPitch, buttonHeight, buttonPitch, tx, right);
    const springlobby::RoomMemberList& roomMembers = window->state.roomMembers;
    const PageMetrics m = CurrentPageMetrics();
    // Each member's name and state ("team 2 ready") on one line where both
    // fit whole, else the state on a line of its own under the name; the
    // name cut only where the panel is too narrow for it.
    static thread_local std::vector<std::string> states;
    states.resize(roomMembers.size());
    std::size_t nameCells = 0, stateCells = 0;
    for (std::size_t i = 0; i < roomMembers.size(); ++i) {
        const springlobby::RoomMember& member = roomMembers[i];
        states[i].assign(member.spectator ? "spec" : "team " + std::to_string(member.team + 1));
        if (member.ready) states[i] += " ready";
        nameCells = std::max(nameCells, TextCells(member.name));
        stateCells = std::max(stateCells, TextCells(states[i]));
    }
    const double nameX = x0 + 0.018;
    const double stateWidth = static_cast<double>(stateCells) * m.cell;
    const bool oneLine = nameX + static_cast<double>(nameCells) * m.cell + m.gap + stateWidth <= right + 1e-9;
    const double stateX = oneLine ? right - stateWidth : nameX + m.cell;
    // Room users' heading and their first three (with their states' lines).
    const double members = static_cast<double>(std::min<std::size_t>(roomMembers.size(), 3) * (oneLine ? 1 : 2) +
                                                (roomMembers.size() > 3 ? 1 : 0));
    under += -statusBottom + std::max(0.024, 0.006 + cap) + step(0.03) * members + std::max(0.02, 0.6 * cap);

    // The 3D viewport: lower where the texts above need it, and higher where
    // those under it would not fit above the panel's bottom.
    // Under the label's descenders.
    const double vtop = y - std::max(0.022, 0.5 * line + m.pad / 2);
    const double vbottom =
        std::min(vtop - 0.1, std::max(vtop - 0.75 * (vtop - (bottom + 0.3)), bottom + under));
    viewport = UiRect{tx, vtop, right, vbottom};
    pointerOverViewport = PointerOver(viewport.x0, viewport.top, viewport.x1, viewport.bottom);
    FillUiRect(viewportFill, viewport.x0, viewport.top, viewport.x1, viewport.bottom);
    if (EnsureMapViewer(*battle)) {
        DrawMapPreview3D(*battle, viewport.x0, viewport.top, viewport.x1, viewport.bottom);
        if (pointerOverViewport) {
            // As many lines as the viewport's width needs, the last 0.02
            // above its bottom.
            const std::span<const std::string> hint = PanelLines(
                "Drag to orbit. Middle-drag to pan. Wheel to zoom.", 3, viewport.x0 + 0.01, right - 0.01, hintStore);
            DrawPanelLines(hint, 12, ThemeBrightGreen, viewport.x0 + 0.01,
                           vbottom + std::max(0.02, 0.6 * cap) + line * static_cast<double>(hint.size() - 1),
                           right - 0.01);
        }
    } else {
        FillUiRect(placeholderFill, viewport.x0 + 0.02, viewport.top - 0.03, viewport.x1 - 0.02, viewport.bottom + 0.03);
        const bool present = battle->mapLocal;
        std::string& text = mapText;
        text.assign(mapViewerStatus);
        if (text.empty()) text.assign(present ? "map viewer unavailable" : looking ? kScanningText : "missing local map");
        const double left = x0 + 0.025, end = x1 - 0.025;
        const double detected = vbottom + std::max(0.04, 0.6 * cap + 0.004);
        const double floor = detected + line;
        double ty = DrawPanelLines(PanelLines(text, 6, left, end, statusStore), 12,
                                   present || looking ? ThemeYellow : ThemeRed, left, vtop - 0.06, end, floor, this, text);
        DrawPanelLines(PanelLines(battle->map, 2, left, end, mapStore), 14, contentColor(present), left,
                       std::min(vtop - 0.112, ty), end, floor, this, battle->map);
        static const std::string kDetected = "local map detected", kMissing = "missing local map",
                                 kBroken = "local map broken", kScanning = kScanningShort;
        const bool broken =
            !present && window && springlobby::BrokenMapFor(window->localContent, battle->map) != nullptr;
        DrawFittedText(present ? kDetected : looking ? kScanning : broken ? kBroken : kMissing, 12,
                       present ? ThemeGreen : looking ? ThemeYellow : ThemeRed, left, detected, end);
    }
    const GLColor& edge = pointerOverViewport ? ThemeYellow : ThemeAccent;
    DrawUiLine(edge, viewport.x0, viewport.top, viewport.x1, viewport.top, 1.1);
    DrawUiLine(edge, viewport.x0, viewport.bottom, viewport.x1, viewport.bottom, 1.1);
    DrawUiLine(edge, viewport.x0, viewport.top, viewport.x0, viewport.bottom, 1.1);
    DrawUiLine(edge, viewport.x1, viewport.top, viewport.x1, viewport.bottom, 1.1);

    // Content.
    y = vbottom - contentTop;
    for (const auto& row : content)
        y = DrawPanelLines(row.lines, 13, row.color, tx, y, right, -1e9, this, row.whole, TextCut::Middle) - 0.004;
    y -= 0.018;

    // A running map download.
    if (percent >= 0) {
        const std::string shown = std::to_string(percent) + "%";
        const double px = std::min(x1 - 0.072, right - MeasureUiText(shown, 12).width);
        DrawFittedText("Map download", 12, ThemeGreen, tx + 0.006, y + 0.01, px - MeasureUiText("M", 12).cell);
        DrawPageText(shown, 12, ThemeYellow, px, y + 0.01);
        const double barTop = y - barGap, barBottom = barTop - barHeight;
        FillUiRect(barBack, tx, barTop, right, barBottom);
        FillUiRect(barFill, tx, barTop, tx + (right - tx) * std::min(percent, 100) / 100.0, barBottom);
        DrawUiLine(ThemeAccent, tx, barTop, right, barTop, 1.0);
        DrawUiLine(ThemeAccent, tx, barBottom, right, barBottom, 1.0);
        RecordPageBox("map download bar", tx, barTop, right, barBottom);
        y = barBottom - 0.044;
    } else if (mapResult) {
        DrawFittedText(mapFetch->result, 12, mapFetch->failed ? ThemeRed : ThemeGreen, tx + 0.006, y + 0.01,
                       right);
        y -= line + 0.044 - 0.01;
    }

    // Actions, in rows of their own where they do not fit beside each other.
    for (const std::array<PanelButton, 3>* row : {&actions, &status})
        for (const PanelButton& b : *row)
            DrawButton(b.label, b.action, 0, b.left, y + b.top, b.right, y + b.top - buttonHeight);

    // Room users, while they fit above the panel's bottom.
    const double lastTop = y + statusBottom + buttonHeight;
    double ly = std::min(lastTop - 0.064, y + statusBottom - 0.006 - 0.4 * cap);
    const double lowest = bottom + std::max(0.02, 0.6 * cap);
    if (ly < lowest) return;
    DrawFittedText("Room users", 13, ThemeGreen, tx, ly, right);
    if (ly - step(0.03) < lowest) {
        // No line under the heading: beside it, how many there are.
        if (!roomMembers.empty())
            DrawFittedText(HiddenCountText(roomMembers.size(), "more"), 12, ThemeGreen,
                           tx + MeasureUiText("Room users", 13).width + m.gap, ly, right);
        return;
    }
    ly -= step(0.03);
    const double memberStep = step(0.026);
    // How many fit; where not all do, the last line says how many are not shown.
    const std::size_t lines = static_cast<std::size_t>(std::max(0.0, std::floor((ly - lowest) / memberStep + 1e-9)) + 1);
    const std::size_t per = oneLine ? 1 : 2;
    const std::size_t shown = roomMembers.size() * per <= lines ? roomMembers.size() : (lines - 1) / per;
    for (std::size_t i = 0; i < shown; ++i) {
        const springlobby::RoomMember& member = roomMembers[i];
        const GLColor& colour = member.ready ? ThemeBrightGreen : ThemeYellow;
        DrawFittedText(ShownName(member.name), 20, colour, nameX, ly, oneLine ? stateX - m.gap : right, TextCut::Middle);
        if (!oneLine) ly -= memberStep;
        DrawFittedText(states[i], 20, colour, stateX, ly, right);
        ly -= memberStep;
    }
    if (shown < roomMembers.size())
        DrawFittedText(HiddenCountText(roomMembers.size() - shown, "more"), 12, ThemeGreen, nameX, ly, right);
}
