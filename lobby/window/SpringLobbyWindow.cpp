/*
 * Wraps the base window's life cycle so that its teardown runs once per Init, whether Destroy,
 * Shutdown or the destructor comes first.
 */
#include "lobby/window/SpringLobbyWindow.h"

#include <algorithm>
#include <cmath>

#include "app/Core.h"

SpringLobbyWindow::SpringLobbyWindow(std::uint64_t id) : GLWindow(id) {}

SpringLobbyWindow::~SpringLobbyWindow() {
    if (!shutDown_) Shutdown();
}

bool SpringLobbyWindow::Init() {
    // Cleared before the base Init, so a window whose Init failed is still torn down.
    shutDown_ = false;
    if (!GLWindow::Init()) return false;
    TitleText = "Quenmar";
    FooterShown = true;
    MinWidth = 860;
    MinHeight = 560;
    SetTitle("Quenmar: connect, login, scan local content, inspect battles, join/launch when synced.");
    return true;
}

void SpringLobbyWindow::Shutdown() {
    shutDown_ = true;
    // The qualified call goes past this class's Destroy, which does nothing once the flag is set.
    GLWindow::Destroy();
}

void SpringLobbyWindow::Destroy() {
    if (!shutDown_) Shutdown();
}

void SpringLobbyWindow::Draw(double offsetX, double offsetY) { GLWindow::Draw(offsetX, offsetY); }

bool SpringLobbyWindow::EventKey(unsigned key, bool shift, bool ctrl, bool alt) {
    return GLWindow::EventKey(key, shift, ctrl, alt);
}

void SpringLobbyWindow::SetStandaloneMode(bool on) {
    standalone_ = on;
    Opaque = true;
    HasTitleBar = !on;
    Movable = !on;
    Resizable = !on;
    FooterShown = !on;
    BorderShown = !on;
    // Turning the mode off leaves these bounds and Opaque as they are.
    if (on) {
        x1 = -1;
        y1 = 1;
        x2 = 1;
        y2 = -1;
    }
}

void SpringLobbyWindow::AdjustRate(float step) {
    Core* core = g_Core;
    if (!core) return;
    double rate = static_cast<double>(core->Rate) + static_cast<double>(step);
    // std::clamp would let NaN through. A finite sum is just limited: 60 with step -100 gives 1.
    if (!std::isfinite(rate)) rate = 75.0;
    core->Rate = static_cast<float>(std::clamp(rate, 1.0, 1000.0));
    core->ClampRates();
    LogLine("rate set to " + std::to_string(std::lround(core->Rate)), false);
}

void SpringLobbyWindow::LogLine(const std::string& text, bool) {
    // Passed as an argument, so percent signs in the text are not read as formats.
    if (g_Core) g_Core->Log("[Quenmar] %s\n", text.c_str());
}
