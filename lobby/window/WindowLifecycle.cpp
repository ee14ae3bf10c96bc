// The lobby window's life: construction, start-up, the per-frame update,
// shut-down, the lobby log and the frame-rate step.
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "app/Core.h"
#include "app/util/GLColor.h"
#include "app/util/RuntimeConfig.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

SpringLobbyWindow::SpringLobbyWindow(std::uint64_t id) : GLWindow(id) {
    client.SetTrustSource([this](const std::string& host, std::int32_t port) { return TrustFor(host, port); });
}

SpringLobbyWindow::~SpringLobbyWindow() {
    if (!shutDown) Shutdown();
}

bool SpringLobbyWindow::Init() {
    shutDown = false;
    scanStop = std::make_shared<std::atomic<bool>>(false);
    if (!GLWindow::Init()) return false;
    TitleText = "Quenmar";
    FooterShown = true;
    MinWidth = 860;
    MinHeight = 560;

    std::vector<std::string> warnings;
    settings = springlobby::LoadSettings(&warnings);
    for (const std::string& warning : warnings) LogLine(warning, false);
    if (IsWindowsEngineMode() && !settings.engine_executable.empty() &&
        !IsEngineExecutable(settings.engine_executable)) {
        LogLine("stored engine executable is not a Windows executable; clearing it", false);
        settings.engine_executable.clear();
        SaveSettings();
    }
    topButtonsText = JoinComma(settings.lobby_top_buttons);
    state.host = settings.server_host;
    state.port = settings.server_port;
    state.userName = settings.username;
    autoLaunchOnStart = settings.auto_launch_on_start;
    ready = settings.last_ready;
    spectator = settings.last_spectator;
    SetTitle("Quenmar: connect, login, scan local content, inspect battles, join/launch when synced.");

    // A view already under the id is destroyed before it is replaced.
    if (GLChildWindow* old = FindChild(kLobbyViewId)) old->Destroy();
    view = CreateChild<SpringLobbyView>(kLobbyViewId, this);
    view->sx1 = 0;
    view->sy1 = 0;
    view->sx2 = 1;
    view->sy2 = 1;
    view->Movable = false;
    view->Resizable = false;

    RemoveLeftoverDownloads();
    QueueLocalContentScan();
    // Nobody asked for this refresh: a failure is told, not put in a dialog.
    if (!settings.map_mirror_url.empty()) FetchMapIndex(false);
    if (!settings.username.empty() && !settings.password.empty()) {
        autoLoginPending = true;
        LogLine("auto connecting as " + settings.username, false);
        StartConnection();
    }
    return true;
}

void SpringLobbyWindow::Draw(double offsetX, double offsetY) {
    PollLocalContentScan();
    PollEngineProcess();
    PumpEvents();
    TakeNoticeClicks();
    const double now = LobbyClock();
    RunReconnectTimer(now);
    // The lost room's battle did not reopen in time.
    if (rejoinAwaitingBattle && rejoinWaitUntil > 0 && now >= rejoinWaitUntil && state.loggedIn) GiveUpRejoin();
    ResendChangedStatuses();
    WriteDueSettings();
    if (awaitingRejoinAuthorization && now >= authorizationDeadline) {
        awaitingRejoinAuthorization = false;
        rejoinAsSpectator = false;
        authorizedLaunchPending = false;
        LogLine("reconnect launch cancelled: no SPADS authorization response received", false);
    }
    if (votePromptShown && votePromptUntil > 0 && now >= votePromptUntil) {
        votePromptShown = false;
        votePromptUntil = 0;
    }
    if (votesSuppressedUntil > 0 && now >= votesSuppressedUntil) votesSuppressedUntil = 0;
    if (now - lastTitleRefresh > 0.5) {
        lastTitleRefresh = now;
        // Made in storage kept from refresh to refresh, and set only when it
        // changed.
        static thread_local std::string title, systemTitle;
        title = ConnectionSummary();
        title += " | battles ";
        title += std::to_string(state.battles.size());
        title += " | engines ";
        title += std::to_string(localContent.engines.size());
        title += " maps ";
        title += std::to_string(localContent.maps.size());
        title += " games ";
        title += std::to_string(localContent.games.size());
        if (TitleText != title) SetTitle(title);
        // A standalone window has no title bar of its own: the system window
        // shows the title.
        if (standalone && g_Core) {
            systemTitle.assign("Quenmar | ");
            systemTitle += title;
            if (g_Core->title != systemTitle) g_Core->SetTitle(systemTitle);
        }
    }
    // The chat field shows the input of the conversation on show.
    FollowChatConversation();
    GLWindow::Draw(offsetX, offsetY);
}

void SpringLobbyWindow::Shutdown() {
    shutDown = true;
    client.Disconnect();
    // The last state of the settings is on disk before the program ends.
    FlushSettings();
    settingsWriter.Finish();
    // A running scan is told to stop, so that quitting does not wait for it
    // to read all the content folders. No lock is held while it is waited for.
    scanStop->store(true);
    if (scanTask.valid()) {
        scanTask.wait();
        scanTask = {};
    }
    scanRunning = false;
    // Before SDL quits: no tone keeps a device or a thread.
    messageTone.Stop();
    view = nullptr;
    GLWindow::Destroy();
}

void SpringLobbyWindow::Destroy() {
    if (!shutDown) Shutdown();
}

void SpringLobbyWindow::SetStandaloneMode(bool on) {
    standalone = on;
    Opaque = true;
    Framed = !on;
    HasTitleBar = !on;
    Movable = !on;
    Resizable = !on;
    FooterShown = !on;
    BorderShown = !on;
    // The view paints every pixel of a standalone window.
    if (on && BackgroundColor) BackgroundColor->a = 0;
    if (on) {
        x1 = -1;
        y1 = 1;
        x2 = 1;
        y2 = -1;
    }
}

void SpringLobbyWindow::LogLine(const std::string& text, bool fromServer) {
    auto logOne = [&](std::string_view line) {
        // An over-long line (a server's flood) reaches the page and the info log cut.
        const std::string shown = springlobby::CutLongEscapedText(line);
        state.AppendConsoleMessage(shown, fromServer);
        if (g_Core) g_Core->Log("[Quenmar] %s\n", shown.c_str());
    };
    // A text of several lines (a failure with its reasons) is logged as its
    // lines, empty ones left out; past kMaxLogLinesPerText the rest is cut.
    const std::string_view all(text);
    if (all.find('\n') == std::string_view::npos) {
        logOne(all);
        return;
    }
    std::size_t start = 0;
    int lines = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        std::string_view line = all.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && lines++ < kMaxLogLinesPerText) logOne(line);
        start = end + 1;
    }
    if (lines > kMaxLogLinesPerText)
        logOne("[... " + std::to_string(lines - kMaxLogLinesPerText) + " more lines cut]");
}

void SpringLobbyWindow::AdjustRate(float step) {
    Core* core = g_Core;
    if (!core) return;
    double rate = static_cast<double>(core->Rate) + static_cast<double>(step);
    if (!std::isfinite(rate)) rate = 75.0;
    core->Rate = static_cast<float>(std::clamp(rate, 1.0, 1000.0));
    core->ClampRates();
    LogLine("rate set to " + std::to_string(std::lround(core->Rate)), false);
}
