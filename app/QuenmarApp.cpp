/*
 * Runs the lobby as an application with a single window: it reads size and rate from an ini file,
 * applies them to the core, builds the window and answers a few keys. Init calls LoadConfig first
 * because the values travel through windowWidth_, windowHeight_ and rate_. SaveConfig prefers the
 * core's live values to those fields. The window belongs to Velloc's Windows map; lobbyWindow_ is
 * a borrowed pointer, so Release clears it without deleting.
 */
#include "app/QuenmarApp.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "app/Core.h"
#include "app/CoreSDL.h"
#include "app/util/Folders.h"
#include "app/util/RuntimeConfig.h"
#include "app/util/SafeFile.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "render/Velloc.h"

namespace {

// Plain comparisons do not depend on the locale, and bytes of UTF-8 letters, negative where char
// is signed, simply count as not blank.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads the leading number and ignores what follows, so "1280px" gives 1280. Without digits or
// beyond int's range it returns false and leaves out alone. errno is cleared first because strtol
// does not reset it on success.
bool ParseInt(const std::string& text, int& out) {
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

// Only finite numbers count: "nan" and "inf" would stall or spin the frame loop.
bool ParseRate(const std::string& text, float& out) {
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (end == text.c_str() || errno == ERANGE || !std::isfinite(v)) return false;
    out = v;
    return true;
}

}  // namespace

std::string& TrimWhitespace(std::string& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    text = text.substr(b, e - b);
    return text;
}

void CreateApplication(AppBase*& out, const AppContext& context) { out = new QuenmarApp(context, false); }

QuenmarApp::QuenmarApp(const AppContext& context, bool windowsEngineMode)
    : context_(context), windowsEngineMode_(windowsEngineMode) {
    // The stored copy names this object whatever app the caller passed in; SetContext keeps the
    // same rule.
    context_.app = this;
}

void QuenmarApp::SetContext(const AppContext& context) {
    context_ = context;
    context_.app = this;
}

bool QuenmarApp::Init() {
    Core* core = g_Core;
    if (core) {
        core->SetTitle("Quenmar");
        core->SetLoadingStatus("Loading Quenmar config", 0.2);
    }
    SetWindowsEngineMode(windowsEngineMode_);
    LoadConfig();
    if (core) {
        core->Rate = rate_;
        core->ClampRates();
    }
    if (core && core->coreSDL && core->coreSDL->window && windowWidth_ > 0 && windowHeight_ > 0) {
        SDL_Window* window = core->coreSDL->window;
        SDL_Rect usable{};
        const int display = SDL_GetWindowDisplayIndex(window);
        // When SDL cannot name the display or its bounds, null is passed and just the built-in
        // limits apply.
        const bool known = display >= 0 && SDL_GetDisplayUsableBounds(display, &usable) == 0;
        LimitWindowSize(known ? &usable : nullptr);
        core->coreSDL->ResizeWindowOnDisplay(windowWidth_, windowHeight_);
    }
    Velloc* velloc = core ? core->velloc : nullptr;
    if (velloc) {
        velloc->TopPanelOn = false;
        velloc->StatusBandMouse = false;
        velloc->TopPanelMouse = false;
        velloc->StatusBandShown = false;
        velloc->PanelTexts.clear();
        // The map holds the owning pointers, so the windows are deleted before it is cleared.
        // DrawOrder holds ids and is emptied as well, or it would name windows that are gone.
        for (auto& [id, w] : velloc->Windows) delete w;
        velloc->Windows.clear();
        velloc->DrawOrder.clear();
        lobbyWindow_ = CreateLobbyWindow(1, 1);
        lobbyWindow_->SetStandaloneMode(true);
        lobbyWindow_->Focused = true;
        velloc->DrawOrder.push_front(1);
    }
    if (core) core->ResetTitle();
    // Without a core or a Velloc no window is made and Init fails; a missing SDL window merely
    // skips the resizing.
    return lobbyWindow_ != nullptr;
}

// A usable area of 1280 by 700 turns 1600 by 900 into 1280 by 700. The minimum wins over a smaller
// display: 300 pixels still give 320. The inner std::max keeps the upper bound from falling below
// the lower, which std::clamp does not allow.
void QuenmarApp::LimitWindowSize(const SDL_Rect* usable) {
    const int maxW = usable && usable->w > 0 ? std::min(usable->w, kMaxSize) : kMaxSize;
    const int maxH = usable && usable->h > 0 ? std::min(usable->h, kMaxSize) : kMaxSize;
    windowWidth_ = std::clamp(windowWidth_, kMinWidth, std::max(maxW, kMinWidth));
    windowHeight_ = std::clamp(windowHeight_, kMinHeight, std::max(maxH, kMinHeight));
}

// Replaces whatever window holds this id, so older pointers to that window become invalid. Returns
// null without a Velloc.
SpringLobbyWindow* QuenmarApp::CreateLobbyWindow(std::uint64_t id, std::uint64_t argument) {
    Velloc* velloc = g_Core ? g_Core->velloc : nullptr;
    if (!velloc) return nullptr;
    auto* w = new SpringLobbyWindow(argument);
    w->WindowID = id;
    auto it = velloc->Windows.find(id);
    if (it != velloc->Windows.end() && it->second) it->second->Destroy();
    // For a new id this creates a null slot, and deleting null does nothing. The slot is filled
    // before Init runs, so code called from there can already find the window by its id.
    GLWindow*& slot = velloc->Windows[id];
    delete slot;
    slot = w;
    w->Init();
    return w;
}

// Returns true even when nothing could be read; the fields then keep their defaults of 1600 by 900
// and 120.
bool QuenmarApp::LoadConfig() {
    // Only a regular file is read, and only its first kMaxIniBytes: a pipe
    // or a device in its place is ignored like a missing file.
    std::string text;
    bool cut = false;
    if (!ReadRegularFile(ConfigIniPath().string(), kMaxIniBytes, text, &cut)) return true;
    // The line that the cap cuts through is not read.
    if (cut) text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        TrimWhitespace(line);
        // Section headers are skipped, not tracked, so a key counts under any section. When a key
        // is repeated, its last readable value wins.
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        TrimWhitespace(key);
        TrimWhitespace(value);
        int n = 0;
        float f = 0;
        if (key == "window_width") {
            // A number out of bounds is pulled in rather than refused: 100 becomes 320 and 99999
            // becomes 16384. Text that is no number leaves the earlier width.
            if (ParseInt(value, n)) windowWidth_ = std::clamp(n, kMinWidth, kMaxSize);
        } else if (key == "window_height") {
            if (ParseInt(value, n)) windowHeight_ = std::clamp(n, kMinHeight, kMaxSize);
        } else if (key == "rate") {
            if (ParseRate(value, f)) rate_ = std::clamp(f, 1.0f, 1000.0f);
        }
    }
    return true;
}

bool QuenmarApp::SaveConfig() {
    std::filesystem::path path = ConfigIniPath();
    // A link to a regular file (an ini file kept elsewhere) stays a link:
    // the file it names is replaced. Any other link is replaced itself.
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec) && std::filesystem::is_regular_file(path, ec)) {
        const std::filesystem::path target = std::filesystem::canonical(path, ec);
        if (!ec) path = target;
    }
    int w = windowWidth_, h = windowHeight_;
    if (g_Core && g_Core->coreSDL) {
        w = std::max(g_Core->coreSDL->windowedWidth, kMinWidth);
        h = std::max(g_Core->coreSDL->windowedHeight, kMinHeight);
    }
    float rate = rate_;
    // A live rate that is not finite would be refused by ParseRate on the next start, so the
    // loaded one is written instead.
    if (g_Core && std::isfinite(g_Core->Rate)) rate = g_Core->Rate;
    char text[128];
    std::snprintf(text, sizeof text, "[Quenmar]\nwindow_width=%d\nwindow_height=%d\nrate=%g\n", w, h,
                  static_cast<double>(rate));
    return WriteFileAtomic(path.string(), text);
}

bool QuenmarApp::SaveProject(const std::string&, std::string* error) {
    if (error) *error = "Quenmar standalone does not use project files";
    return false;
}

// Saves nothing: it borrows SaveProject's refusal, so both fail with the same message.
bool QuenmarApp::LoadProject(const std::string& project, std::string* error) { return SaveProject(project, error); }

// Reports success with nothing written, and clears any older error text the caller still holds.
bool QuenmarApp::Autosave(std::string* error) {
    if (error) error->clear();
    return true;
}

// Sets the window to the full normalised range, top-left (-1, 1) to bottom-right (1, -1), on each
// call, so any other bounds last only until the next one.
void QuenmarApp::Update(double) {
    if (!lobbyWindow_) return;
    lobbyWindow_->x1 = -1;
    lobbyWindow_->y1 = 1;
    lobbyWindow_->x2 = 1;
    lobbyWindow_->y2 = -1;
}

// True means the key was taken. Held-down repeats are refused, so one press gives one rate step.
// Shift is ignored.
bool QuenmarApp::KeyPressed(int key, bool, bool ctrl, bool alt, bool repeat) {
    if (repeat) return false;
    if (!ctrl && !alt) {
        if (key != SDLK_F10) return false;
        if (g_Core) g_Core->running = false;
        return true;
    }
    // Ctrl or Alt is down by now, so this turns away Alt alone; Ctrl with Alt still steps the
    // rate.
    if (!ctrl) return false;
    // Both key codes count because plus is often the shifted equals key, which SDL reports as
    // equals. The key is taken even when there is no lobby window.
    if (key == SDLK_EQUALS || key == SDLK_PLUS) {
        if (lobbyWindow_) lobbyWindow_->AdjustRate(+1);
        return true;
    }
    if (key == SDLK_MINUS) {
        if (lobbyWindow_) lobbyWindow_->AdjustRate(-1);
        return true;
    }
    return false;
}
