// The Login page: where the lobby connects to and with which account, the
// buttons that connect, log in, register, confirm the e-mailed code, log out
// and rescan local content, and the connection status.
//
// Its controls keep their usual places where their texts fit and move down
// or right where they do not: fields a line of text apart, boxes right of
// the widest label, buttons as wide as their captions (a row goes on below
// where it would pass the page), the hints wrapped at the page's edge.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "lobby/views/SpringLobbyView.h"
#include "lobby/views/TextFit.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

constexpr double kButtonGap = 0.012;

}  // namespace

void SpringLobbyView::DrawLoginTab(double x0, double top, double x1) {
    if (!window) return;
    const SpringLobbyWindow& w = *window;
    const springlobby::Settings& s = w.settings;
    const double right = std::max(x1, x0 + 0.2);
    // Positions are offsets from the page's top-left corner, y downwards.
    const auto y = [top](double offset) { return top - offset; };

    // The field rows: 0.052 apart, or the box's height and a gap.
    const double fieldStep = std::max(0.052, TextFieldHeight() + 0.01);
    double labelColumn = 0.1;
    for (const char* label : {"Lobby", "Host", "Port", "User", "Password", "Email", "Code"})
        labelColumn = std::max(labelColumn, MeasureUiText(label, 15).width + 0.012);
    // The boxes end at one edge, the Lobby field's usual one, or wide enough
    // for "(click to edit)", and never past the page.
    const double placeholder = MeasureUiText("(click to edit)", 15).width + 0.024;
    const double fieldsRight = std::min(right, std::max(x0 + 0.52, x0 + labelColumn + placeholder));

    // The presets right of the Lobby field, one under the other where both
    // do not fit in a row; under the Lobby field where they do not fit there
    // at all.
    const double buttonHeight = ControlHeightFor(20, 0.04);
    const double lobbyRight = fieldsRight;
    // The layout's lists keep their storage from frame to frame.
    static thread_local std::vector<double> presetWidths, widths;
    static thread_local std::vector<PlacedControl> presets, placed;
    // The presets' addresses never change; the Lobby field's text is made
    // again only when what it shows from changes.
    static const std::string presetAddress[2] = {LobbySourceAddress(0), LobbySourceAddress(1)};
    static thread_local std::string typedKey, hostKey, lobbyText;
    static thread_local std::int32_t portKey = 0;
    static thread_local bool lobbyTextMade = false;
    if (!lobbyTextMade || typedKey != w.typedServerAddress || hostKey != s.server_host || portKey != s.server_port) {
        typedKey = w.typedServerAddress;
        hostKey = s.server_host;
        portKey = s.server_port;
        lobbyText = w.ServerAddressFieldText();
        lobbyTextMade = true;
    }
    presetWidths.assign({ControlWidthFor(presetAddress[0], 20, 0.215), ControlWidthFor(presetAddress[1], 20, 0.258)});
    const double widest = std::max(presetWidths[0], presetWidths[1]);
    const bool beside = lobbyRight + 0.025 + widest <= right;
    const double presetsX = beside ? lobbyRight + 0.025 : x0 + labelColumn;
    PlaceControlRow(presetWidths, presetsX, presetsX, right, kButtonGap, presets);
    const double presetStep = std::max(fieldStep, buttonHeight + 0.012);
    const double presetsTop = beside ? 0.008 : fieldStep;
    // The fields below the Lobby field move down by the presets' rows when
    // those stand under it.
    const double shift = beside ? 0.0 : (presets.back().row + 1) * presetStep;

    DrawTextField("Lobby", lobbyText, false, 1, x0, y(0), lobbyRight, labelColumn);
    for (int i = 0; i < 2; ++i) {
        const PlacedControl& p = presets[static_cast<std::size_t>(i)];
        const double t = presetsTop + p.row * presetStep;
        DrawButton(presetAddress[i], 7, i, p.x0, y(t), std::min(p.x1, right), y(t + buttonHeight));
    }

    const double f = shift;
    DrawTextField("Host", s.server_host, false, 2, x0, y(f + fieldStep), fieldsRight, labelColumn);
    DrawTextField("Port", std::to_string(s.server_port), false, 3, x0, y(f + 2 * fieldStep), fieldsRight,
                  labelColumn);
    DrawTextField("User", s.username, false, 4, x0, y(f + 3 * fieldStep), fieldsRight, labelColumn);
    DrawTextField("Password", s.password, true, 5, x0, y(f + 4 * fieldStep), fieldsRight, labelColumn);
    DrawTextField("Email", s.registration_email, false, 6, x0, y(f + 5 * fieldStep), fieldsRight, labelColumn);
    const double codeTop = f + 6 * fieldStep;
    DrawTextField("Code", w.verificationCode, false, 7, x0, y(codeTop), fieldsRight, labelColumn);

    // The status 0.07 below the Code field's top, or clear of its box.
    const double statusCap = UiTextCapHeight(16);
    const double status = codeTop + std::max(0.07, TextFieldHeight() + 0.4 * statusCap + 0.008);
    DrawPageText("Status", 16, ThemeGreen, x0, y(status));
    const double statusX = x0 + std::max(labelColumn, MeasureUiText("Status", 16).width + 0.02);
    DrawFittedText(w.ConnectionSummary(), 16, w.state.connected ? ThemeBrightGreen : ThemeRed, statusX, y(status),
                   right);

    // The two button rows, 0.066 apart or a button and a gap.
    const double rowHeight = ControlHeightFor(20, 0.045);
    const double rowStep = std::max(0.066, rowHeight + 0.016);
    double row = status + std::max(0.056, 0.6 * statusCap + 0.012);
    const auto buttonRow = [&](std::initializer_list<std::pair<const char*, int>> list,
                               std::initializer_list<double> usualList) {
        const std::pair<const char*, int>* buttons = list.begin();
        const double* usual = usualList.begin();
        widths.clear();
        for (std::size_t i = 0; i < list.size(); ++i)
            widths.push_back(ControlWidthFor(buttons[i].first, 20, usual[i]));
        PlaceControlRow(widths, x0, x0, right, kButtonGap, placed);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const double t = row + placed[i].row * rowStep;
            DrawButton(buttons[i].first, buttons[i].second, 0, placed[i].x0, y(t), placed[i].x1, y(t + rowHeight));
        }
        row += (placed.back().row + 1) * rowStep;
    };
    buttonRow({{"Connect (C)", 2}, {"Login (L)", 3}, {"Logout", 6}, {"Scan Local (S)", 8}},
              {0.14, 0.128, 0.118, 0.168});
    buttonRow({{"Register", 4}, {"Confirm Code", 5}}, {0.14, 0.163});

    // Why the server refused the last login or registration, under the
    // buttons (which stay where they are), wrapped at the page's edge; the
    // hints go on below it.
    double hintY = y(row - rowStep + rowHeight + std::max(0.048, 0.4 * UiTextCapHeight(13) + 0.02));
    if (!w.loginNotice.empty()) {
        const double noticeY = y(row - rowStep + rowHeight + std::max(0.048, 0.4 * UiTextCapHeight(16) + 0.02));
        hintY = DrawWrappedText(w.loginNotice, 16, ThemeRed, 3, x0, noticeY, right - x0) -
                std::max(0.012, 0.4 * UiTextCapHeight(13));
    }
    // The hints, each wrapped at the page's edge, a line of text apart.
    for (const char* hint : {"Register sends an email verification code. Enter the code, then press Confirm Code.",
                             "Click a field to edit. Tab changes field, Enter logs in or confirms code, Escape "
                             "clears focus.",
                             "SPRING_ENGINE and SPRING_CONTENT_PATH are still read from the environment for now."})
        hintY = DrawWrappedText(hint, 13, ThemeGreen, 4, x0, hintY, right - x0);
}
