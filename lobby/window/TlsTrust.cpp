// TLS to the lobby server and what is trusted of each server: the
// certificate a server showed the first time it was reached is pinned in the
// settings; a server that later shows another one, or that offers no TLS,
// is stopped before the login and the user decides in the trust dialog.
#include "app/util/Text.h"
#include "lobby/core/ServerAddress.h"
#include "lobby/core/Utf8.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

// The part of a server's answer the dialog shows.
constexpr std::size_t kShownAnswerBytes = 160;

}  // namespace

springlobby::ServerTrust SpringLobbyWindow::TrustFor(const std::string& host, std::int32_t port) {
    const std::string server = springlobby::FormatServerAddress(host, port);
    springlobby::ServerTrust trust;
    if (const auto it = settings.server_fingerprints.find(server); it != settings.server_fingerprints.end())
        trust.fingerprint = it->second;
    if (trust.fingerprint.empty()) {
        // A server never reached over TLS: as the user answered.
        const auto it = settings.plain_login_servers.find(server);
        trust.plainAllowed = it != settings.plain_login_servers.end() && it->second;
    }
    if (plainOnceServer == server) {
        trust.plainAllowed = true;
        plainOnceServer.clear();
    }
    connectionServer = server;
    connectionTrust = trust;
    return trust;
}

void SpringLobbyWindow::HandleTrustEvent(const springlobby::LobbyEvent& event) {
    const std::string& server = connectionServer;
    switch (event.kind) {
        case springlobby::LobbyEventKind::Secured:
            if (settings.server_fingerprints.count(server) == 0) {
                // Pinned for this run in any case; for the runs after only
                // when the settings file took it.
                settings.server_fingerprints[server] = event.text;
                if (SaveSettingsNow())
                    LogLine("TLS with " + server +
                                ", first connection: its certificate is trusted from now on, SHA-256 " + event.text,
                            true);
                else
                    LogLine("TLS with " + server + ", first connection: certificate SHA-256 " + event.text +
                                ", trusted for this run only: saving it failed",
                            true);
            } else {
                LogLine("TLS with " + server + ", certificate SHA-256 " + event.text, true);
            }
            break;
        case springlobby::LobbyEventKind::CertificateChanged:
            LogLine("TLS with " + server + " stopped before the login: the server's certificate changed (SHA-256 " +
                        event.text + ", trusted " + connectionTrust.fingerprint + ")",
                    true);
            trustPrompt = TrustPrompt{TrustPrompt::CertificateChanged, server, connectionTrust.fingerprint, event.text,
                                      std::string()};
            break;
        case springlobby::LobbyEventKind::NoTls: {
            const std::string answer = EscapeControlBytes(
                event.text.substr(0, springlobby::Utf8PrefixWithin(event.text, kShownAnswerBytes)));
            const std::string said = answer.empty() ? "no answer to STLS" : "answer to STLS: " + answer;
            if (connectionTrust.plainAllowed) {
                LogLine("no TLS with " + server + " (" + said + "): logging in without it, as allowed", true);
                break;
            }
            const auto declined = settings.plain_login_servers.find(server);
            if (connectionTrust.fingerprint.empty() && declined != settings.plain_login_servers.end() &&
                !declined->second) {
                LogLine("login to " + server + " stopped: the server offers no TLS (" + said +
                            "), and logging in there without it was declined",
                        true);
                break;
            }
            LogLine("login to " + server + " stopped: the server offers no TLS (" + said + ")", true);
            trustPrompt =
                TrustPrompt{TrustPrompt::NoTls, server, connectionTrust.fingerprint, std::string(), answer};
            break;
        }
        default: break;
    }
}

void SpringLobbyWindow::AnswerTrustPrompt(bool yes) {
    const TrustPrompt prompt = trustPrompt;
    trustPrompt = TrustPrompt{};
    if (!prompt.Open()) return;
    if (!yes) {
        if (prompt.kind == TrustPrompt::NoTls && prompt.trusted.empty()) {
            settings.plain_login_servers[prompt.server] = false;
            SaveSettings();
        }
        // No reconnecting and no restoring of the session or its room: the
        // user connects again when they choose.
        StopReconnecting();
        if (roomRejoinPending) EndRoom();
        rejoinBattleId = -1;
        LogLine("staying disconnected from " + prompt.server, false);
        return;
    }
    // What is kept for later is said only once the settings file took it.
    if (prompt.kind == TrustPrompt::CertificateChanged) {
        settings.server_fingerprints[prompt.server] = prompt.shown;
        if (SaveSettingsNow())
            LogLine("the new certificate of " + prompt.server + " is trusted from now on, SHA-256 " + prompt.shown,
                    false);
        else
            LogLine("the new certificate of " + prompt.server + " is trusted for this run only: saving it failed, "
                    "SHA-256 " + prompt.shown,
                    false);
    } else if (prompt.trusted.empty()) {
        settings.plain_login_servers[prompt.server] = true;
        if (SaveSettingsNow())
            LogLine("logging in to " + prompt.server + " without TLS, now and later", false);
        else
            LogLine("logging in to " + prompt.server + " without TLS for this run only: saving the answer failed",
                    false);
    } else {
        // A server that had TLS: never remembered, asked again next time.
        plainOnceServer = prompt.server;
        LogLine("logging in to " + prompt.server + " without TLS, this time only", false);
        SaveSettings();
    }
    // Connect again when the server is still the one to use.
    if (ServerAddress() == prompt.server) ConnectClient();
}
