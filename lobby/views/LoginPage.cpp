// The Login page: where the lobby connects to and with which account, the
// buttons that connect, log in, register, confirm the e-mailed code, log out
// and rescan local content, and the connection status.
#include <string>

#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

void SpringLobbyView::DrawLoginTab(double x0, double top) {
    if (!window) return;
    const SpringLobbyWindow& w = *window;
    const springlobby::Settings& s = w.settings;
    // Positions are offsets from the page's top-left corner, y downwards.
    const auto y = [top](double offset) { return top - offset; };

    DrawTextField("Lobby", w.ServerAddressFieldText(), false, 1, x0, y(0), x0 + 0.52);
    DrawButton(LobbySourceAddress(0), 7, 0, x0 + 0.545, y(0.008), x0 + 0.76, y(0.048));
    DrawButton(LobbySourceAddress(1), 7, 1, x0 + 0.772, y(0.008), x0 + 1.03, y(0.048));

    DrawTextField("Host", s.server_host, false, 2, x0, y(0.052), x0 + 0.52);
    DrawTextField("Port", std::to_string(s.server_port), false, 3, x0, y(0.104), x0 + 0.26);
    DrawTextField("User", s.username, false, 4, x0, y(0.156), x0 + 0.36);
    DrawTextField("Password", s.password, true, 5, x0, y(0.208), x0 + 0.36);
    DrawTextField("Email", s.registration_email, false, 6, x0, y(0.26), x0 + 0.48);
    DrawTextField("Code", w.verificationCode, false, 7, x0, y(0.312), x0 + 0.26);

    DrawUiText("Status", 16, ThemeGreen, x0, y(0.382));
    DrawUiText(w.ConnectionSummary(), 16, w.state.connected ? ThemeBrightGreen : ThemeRed, x0 + 0.1, y(0.382));

    DrawButton("Connect (C)", 2, 0, x0, y(0.438), x0 + 0.14, y(0.483));
    DrawButton("Login (L)", 3, 0, x0 + 0.152, y(0.438), x0 + 0.28, y(0.483));
    DrawButton("Logout", 6, 0, x0 + 0.292, y(0.438), x0 + 0.41, y(0.483));
    DrawButton("Scan Local (S)", 8, 0, x0 + 0.422, y(0.438), x0 + 0.59, y(0.483));
    DrawButton("Register", 4, 0, x0, y(0.504), x0 + 0.14, y(0.549));
    DrawButton("Confirm Code", 5, 0, x0 + 0.152, y(0.504), x0 + 0.315, y(0.549));

    DrawUiText("Register sends an email verification code. Enter the code, then press Confirm Code.", 13,
               ThemeGreen, x0, y(0.597));
    DrawUiText("Click a field to edit. Tab changes field, Enter logs in or confirms code, Escape clears focus.", 13,
               ThemeGreen, x0, y(0.627));
    DrawUiText("SPRING_ENGINE and SPRING_CONTENT_PATH are still read from the environment for now.", 13, ThemeGreen,
               x0, y(0.657));
}
