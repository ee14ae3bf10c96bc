#include "render/Velloc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/Core.h"
#include "app/CoreSDL.h"
#include "app/Mouse.h"
#include "app/util/RuntimeConfig.h"
#include "app/util/Timer.h"
#include "app/util/GLColor.h"
#include "widgets/GLWindow.h"

Velloc::~Velloc() {
    for (auto& [id, w] : Windows) delete w;
    Windows.clear();
    delete ClickTimer;
}

bool Velloc::Init() {
    delete ClickTimer;
    ClickTimer = new Timer();
    return true;
}

void Velloc::Destroy() {
    for (auto& [id, w] : Windows)
        if (w) w->Destroy();
    for (auto& [id, w] : Windows) delete w;
    Windows.clear();
    delete ClickTimer;
    ClickTimer = nullptr;
}

GLWindow* Velloc::CreateWindow(std::uint64_t id) {
    auto* w = new GLWindow(id);
    w->WindowID = id;
    auto it = Windows.find(id);
    if (it != Windows.end() && it->second) it->second->Destroy();
    GLWindow*& slot = Windows[id];
    delete slot;
    slot = w;
    w->Init();
    return w;
}

GLWindow* Velloc::FindWindow(std::uint64_t id) const {
    auto it = Windows.find(id);
    return it == Windows.end() ? nullptr : it->second;
}

namespace {
bool WindowHasFocus(const GLWindow* w) {
    if (!w || !w->Visible || !w->Active || w->Iconified) return false;
    if (w->Focused) return true;
    for (const auto& [id, child] : w->Children)
        if (child && child->Focused) return true;
    return false;
}

void ClearWindowFocusRecursive(GLChildWindow* child) {
    if (!child) return;
    child->Focused = false;
    child->ForEachChild([](GLChildWindow* c) { ClearWindowFocusRecursive(c); });
}
}  // namespace

GLWindow* Velloc::FindFocusedWindow() const {
    for (std::uint64_t id : DrawOrder) {
        GLWindow* w = FindWindow(id);
        if (WindowHasFocus(w)) return w;
    }
    return nullptr;
}

void Velloc::ClearAllFocus() {
    for (auto& [id, w] : Windows) {
        if (!w) continue;
        w->Focused = false;
        for (auto& [cid, child] : w->Children) ClearWindowFocusRecursive(child);
    }
}

void Velloc::SetCursor(int kind, bool markFrame) {
    if (kind < 0 || kind > 10) kind = 0;
    if (kind != CursorKind) {
        if (g_Core && g_Core->coreSDL) g_Core->coreSDL->SetCursor(kind);
        CursorKind = kind;
    }
    if (kind != 0 && markFrame) CursorSetThisFrame = true;
}

bool Velloc::StepUiZoom(int direction) {
    if (direction != 3 && direction != 4) return false;
    const double z = GetUiScale();
    double n = direction == 3 ? z + 0.1 : z - 0.1;
    n = std::clamp(n, 0.2, 3.0);
    if (std::fabs(n - z) < 1e-9) return false;
    const double f = n / std::max(z, 1e-4);
    if (f > 0 && std::fabs(f - 1) >= 1e-9) RescaleWindows(f);
    SetUiScale(n);
    if (g_Core) g_Core->Log("Velloc UI zoom: %.2f\n", n);
    return true;
}

void Velloc::RescaleWindows(double f) {
    for (auto& [id, w] : Windows) {
        if (!w) continue;
        const double cx = (w->x1 + w->x2) / 2 * f;
        const double cy = (w->y1 + w->y2) / 2 * f;
        const double hw = std::fabs(w->x2 - w->x1) / 2 * f;
        const double hh = std::fabs(w->y1 - w->y2) / 2 * f;
        w->x1 = cx - hw;
        w->x2 = cx + hw;
        w->y1 = cy + hh;
        w->y2 = cy - hh;
    }
    Pan.x *= f;
    Pan.y *= f;
}

bool Velloc::IsPointInWindow(const GLWindow* w, double x, double y) const {
    if (!w || !w->Visible || !w->Active || w->Iconified) return false;
    return w->x1 <= x && x <= w->x2 && w->y2 <= y && y <= w->y1;
}

bool Velloc::IsPointerOverWindow() const {
    if (!g_Core || !g_Core->coreSDL || !g_Core->mouse) return false;
    const Mouse& m = *g_Core->mouse;
    const int W = g_Core->coreSDL->width;
    const int H = g_Core->coreSDL->height;
    const double yb = std::max(0, H - m.y);
    const double panel = 0.0;  // the status panel is off in this program
    const double band = std::clamp(std::max(StatusBandHeightPx, 44.0), 44.0, 256.0);
    if (m.x > W || yb > H || yb >= H - panel || yb <= band) return false;
    for (std::uint64_t id : DrawOrder)
        if (IsPointInWindow(FindWindow(id), m.normX, m.normY)) return true;
    return false;
}

void Velloc::MouseProcessing() {
    for (auto& [id, w] : Windows)
        if (w && w->Visible && w->Active && !w->Iconified) w->MouseProcessing();
    MouseCaptured = false;
    if (g_Core && g_Core->mouse) g_Core->mouse->StorePrevious();
}

bool Velloc::SaveWindowState(const std::string& path) {
    if (path.empty()) return false;
    nlohmann::json doc;
    doc["schema"] = 4;
    doc["layout_revision"] = 24;
    doc["gfx_preset"] = RuntimeConfig::GfxPreset();
    doc["ui_scale"] = GetUiScale();
    doc["draw_order"] = nlohmann::json::array();
    for (std::uint64_t id : DrawOrder) doc["draw_order"].push_back(id);
    doc["windows"] = nlohmann::json::array();
    for (const auto& [id, w] : Windows) {
        if (!w) continue;
        doc["windows"].push_back({{"id", id}, {"x1", w->x1}, {"y1", w->y1}, {"x2", w->x2}, {"y2", w->y2},
                                  {"visible", w->Visible}, {"iconified", w->Iconified}});
    }
    std::error_code ec;
    const std::filesystem::path target(path);
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << doc.dump(2) << "\n";
        if (!out) {
            std::filesystem::remove(temp, ec);
            if (g_Core) g_Core->Log("(WW) Velloc could not write window state '%s'\n", path.c_str());
            return false;
        }
    }
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        if (g_Core) g_Core->Log("(WW) Velloc could not write window state '%s'\n", path.c_str());
        return false;
    }
    return true;
}

void Velloc::LogUnhandledTextInput(char) {
    // The character itself stays out of the log: it may be part of a password.
    if (g_Core) g_Core->Log("Key Input: character not taken\n");
}

void Velloc::LogUnhandledKey(int) {
    if (g_Core) g_Core->Log("Key Input: KeySym not taken\n");
}
