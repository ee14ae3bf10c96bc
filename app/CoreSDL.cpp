#include "app/CoreSDL.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/Core.h"
#include "app/Keyboard.h"
#include "app/Mouse.h"
#include "app/util/RuntimeConfig.h"
#include "render/Rend.h"

#define CORE_LOG(...)                             \
    do {                                     \
        if (g_Core) g_Core->Log(__VA_ARGS__); \
    } while (0)

#ifndef GL_CONTEXT_PROFILE_MASK
#define GL_CONTEXT_PROFILE_MASK 0x9126
#endif
#ifndef GL_CONTEXT_CORE_PROFILE_BIT
#define GL_CONTEXT_CORE_PROFILE_BIT 0x00000001
#endif
#ifndef GL_CONTEXT_COMPATIBILITY_PROFILE_BIT
#define GL_CONTEXT_COMPATIBILITY_PROFILE_BIT 0x00000002
#endif

namespace {

SDL_SystemCursor SystemCursorFor(int kind) {
    switch (kind) {
        case 1:
        case 4: return SDL_SYSTEM_CURSOR_SIZENWSE;
        case 2:
        case 3: return SDL_SYSTEM_CURSOR_SIZENESW;
        case 5:
        case 6: return SDL_SYSTEM_CURSOR_SIZEWE;
        case 7:
        case 8: return SDL_SYSTEM_CURSOR_SIZENS;
        case 9: return SDL_SYSTEM_CURSOR_SIZEALL;
        case 10: return SDL_SYSTEM_CURSOR_HAND;
        default: return SDL_SYSTEM_CURSOR_ARROW;
    }
}

}  // namespace

bool IsEnvFlagSet(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return false;
    return !std::strcmp(v, "1") || !std::strcmp(v, "true") || !std::strcmp(v, "TRUE") || !std::strcmp(v, "yes");
}

SDL_Rect WindowPlacement(const SDL_Rect& usable, int w, int h) {
    SDL_Rect r{0, 0, w, h};
    if (usable.w > 0) r.w = std::min(w, usable.w);
    if (usable.h > 0) r.h = std::min(h, usable.h);
    r.x = usable.x + std::max(usable.w - r.w, 0) / 2;
    r.y = usable.y + std::max(usable.h - r.h, 0) / 2;
    return r;
}

namespace {

// The usable area of a display; false when SDL cannot tell it.
bool UsableArea(int display, SDL_Rect& usable) {
    return display >= 0 && SDL_GetDisplayUsableBounds(display, &usable) == 0 && usable.w > 0 && usable.h > 0;
}

}  // namespace

CoreSDL::CoreSDL() {
    int w = 0, h = 0;
    if (RuntimeConfig::GetWindowSize(w, h)) {
        windowedWidth = w;
        windowedHeight = h;
    }
    width = windowedWidth;
    height = windowedHeight;
}

void CoreSDL::SetGLAttributes(int major, int minor, int profileMask) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, profileMask);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, doubleBuffered ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
}

bool CoreSDL::Init(bool startFullScreen) {
    CORE_LOG("CoreSDL.Init()\n");
    fullScreen = false;
    // Video and events are required; sound, joysticks and game controllers
    // are optional, so a machine without a sound device still starts.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        CORE_LOG("<Error> SDL_Init failed: %s\n", SDL_GetError());
        return false;
    }
    sdlStarted_ = true;
    // The X server's own times of button events: SDL stamps an event when it
    // is pumped, so a slow frame between two clicks would split a double
    // click.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    const struct {
        Uint32 flag;
        const char* name;
    } optional[] = {{SDL_INIT_AUDIO, "audio"}, {SDL_INIT_JOYSTICK, "joystick"},
                    {SDL_INIT_GAMECONTROLLER, "game controller"}};
    for (const auto& o : optional)
        if (SDL_InitSubSystem(o.flag) != 0) CORE_LOG("(WW) SDL_InitSubSystem(%s) failed: %s\n", o.name, SDL_GetError());

    const bool core = IsEnvFlagSet("VELLOC_GL_CORE46");
    SetGLAttributes(4, 6, core ? SDL_GL_CONTEXT_PROFILE_CORE : SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);

    const std::string title = g_Core ? g_Core->title : std::string("Velloc");
    // On the first display, no larger than its usable area (a smaller screen
    // than the saved size) and wholly on it: nothing moves it there when no
    // window manager runs.
    SDL_Rect place{static_cast<int>(SDL_WINDOWPOS_CENTERED), static_cast<int>(SDL_WINDOWPOS_CENTERED), windowedWidth,
                   windowedHeight};
    SDL_Rect usable{};
    if (UsableArea(0, usable)) place = WindowPlacement(usable, windowedWidth, windowedHeight);
    window = SDL_CreateWindow(title.c_str(), place.x, place.y, place.w, place.h,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
    if (!window) {
        CORE_LOG("<Error> SDL_CreateWindow failed: %s\n", SDL_GetError());
        return false;
    }
    glContext = SDL_GL_CreateContext(window);
    if (!glContext) {
        CORE_LOG("(WW) SDL_GL_CreateContext failed for OpenGL 4.6 %s profile: %s\n", core ? "core" : "compatibility",
            SDL_GetError());
        CORE_LOG("(WW) Falling back to OpenGL 3.0 compatibility profile for legacy renderer support.\n");
        SetGLAttributes(3, 0, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        glContext = SDL_GL_CreateContext(window);
        if (!glContext) {
            CORE_LOG("<Error> SDL_GL_CreateContext failed: %s\n", SDL_GetError());
            return false;
        }
    }
    SDL_GL_MakeCurrent(window, glContext);
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    GLint mask = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
    glGetError();  // contexts before 3.2 know no profile mask
    const char* profile = (mask & GL_CONTEXT_CORE_PROFILE_BIT)            ? "core"
                          : (mask & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) ? "compatibility"
                                                                          : "unknown";
    CORE_LOG("OpenGL context: version=%s renderer=%s profile=%s%s\n", version ? version : "?", renderer ? renderer : "?",
        profile, core ? " (VELLOC_GL_CORE46 requested)" : "");

    SetVSync(IsEnvFlagSet("VELLOC_VSYNC"));
    SDL_StartTextInput();
    SetCursor(0);
    SDL_GetWindowSize(window, &width, &height);
    windowedWidth = width;
    windowedHeight = height;

    if (!startFullScreen) return true;
    if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        CORE_LOG("(WW) Initial fullscreen request failed: %s\n", SDL_GetError());
        return true;
    }
    fullScreen = true;
    SDL_GetWindowSize(window, &width, &height);
    ResizeRenderer();
    return true;
}

void CoreSDL::ResizeWindowOnDisplay(int w, int h) {
    if (!window || w <= 0 || h <= 0) return;
    SDL_Rect usable{};
    if (!UsableArea(SDL_GetWindowDisplayIndex(window), usable)) {
        SDL_SetWindowSize(window, w, h);
        return;
    }
    // The size as placed; the window stays where it is while it lies wholly
    // on the area there, else it moves in just as far as it must.
    const SDL_Rect place = WindowPlacement(usable, w, h);
    int x = 0, y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    x = std::clamp(x, usable.x, usable.x + usable.w - place.w);
    y = std::clamp(y, usable.y, usable.y + usable.h - place.h);
    SDL_SetWindowSize(window, place.w, place.h);
    SDL_SetWindowPosition(window, x, y);
}

void CoreSDL::ResizeRenderer() {
    if (g_Core && g_Core->rend) g_Core->rend->Resize(width, height);
}

void CoreSDL::SetVSync(bool on) {
    CORE_LOG("CoreSDL.SetVSync(%d)\n", on ? 1 : 0);
    if (SDL_GL_SetSwapInterval(on ? 1 : 0) != 0) CORE_LOG("(WW) SDL_GL_SetSwapInterval failed: %s\n", SDL_GetError());
    const int interval = SDL_GL_GetSwapInterval();
    vsyncActive = interval > 0;
    if (on && interval <= 0)
        CORE_LOG("(WW) VSync requested but swap interval is %d; using software frame pacing only.\n", interval);
    else
        CORE_LOG("CoreSDL swap interval = %d\n", interval);
}

void CoreSDL::HandleEvent(const SDL_Event& event) {
    // A window-system event's time belongs to the mouse event right after it.
    if (event.type != SDL_SYSWMEVENT && g_Core && g_Core->mouse) {
        const bool mouseEvent = event.type == SDL_MOUSEMOTION || event.type == SDL_MOUSEBUTTONDOWN ||
                                event.type == SDL_MOUSEBUTTONUP || event.type == SDL_MOUSEWHEEL;
        if (!mouseEvent) g_Core->mouse->ForgetWindowSystemTime();
    }
    switch (event.type) {
        case SDL_QUIT:
            if (g_Core) g_Core->running = false;
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                const int w = event.window.data1, h = event.window.data2;
                if (w == width && h == height) break;
                width = w;
                height = h;
                if (!fullScreen) {
                    windowedWidth = w;
                    windowedHeight = h;
                }
                ResizeRenderer();
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (g_Core && g_Core->keyboard) g_Core->keyboard->ProcessKeyEvent(event.key);
            break;
        case SDL_TEXTINPUT:
            if (g_Core && g_Core->keyboard) g_Core->keyboard->ProcessTextInput(event.text.text);
            break;
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
            if (g_Core && g_Core->mouse) g_Core->mouse->ProcessEvent(event);
            break;
        case SDL_SYSWMEVENT:
            if (g_Core && g_Core->mouse) g_Core->mouse->NoteWindowSystemEvent(event.syswm.msg);
            return;
        default:
            break;
    }
}

void CoreSDL::PollEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) HandleEvent(event);
}

void CoreSDL::SwapWindow() {
    // The frame shown holds everything queued for it.
    if (g_Core && g_Core->rend && g_Core->coreSDL == this) g_Core->rend->EndFrame();
    if (window) SDL_GL_SwapWindow(window);
}

void CoreSDL::SetCursor(int kind) {
    if (kind < 0 || kind >= kCursorKinds) kind = 0;
    if (kind == currentCursorKind && currentCursor) return;
    if (cursors[kind]) {
        SDL_SetCursor(cursors[kind]);
        currentCursor = cursors[kind];
        currentCursorKind = kind;
        return;
    }
    SDL_Cursor* c = SDL_CreateSystemCursor(SystemCursorFor(kind));
    if (!c) {
        CORE_LOG("(WW) SDL_CreateSystemCursor(%d) failed: %s\n", kind, SDL_GetError());
        return;
    }
    cursors[kind] = c;
    SDL_SetCursor(c);
    currentCursor = c;
    currentCursorKind = kind;
}

void CoreSDL::ToggleFullScreen() {
    if (!window) return;
    if (fullScreen) {
        if (SDL_SetWindowFullscreen(window, 0) != 0) {
            CORE_LOG("(WW) ToggleFullScreen(disable) failed: %s\n", SDL_GetError());
            return;
        }
        fullScreen = false;
        if (windowedWidth > 0 && windowedHeight > 0)
            ResizeWindowOnDisplay(windowedWidth, windowedHeight);
        else
            SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        SDL_GetWindowSize(window, &width, &height);
        windowedWidth = width;
        windowedHeight = height;
        ResizeRenderer();
        CORE_LOG("CoreSDL fullscreen: OFF (%dx%d)\n", width, height);
        return;
    }
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    if (w > 0 && h > 0) {
        windowedWidth = w;
        windowedHeight = h;
    }
    if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        CORE_LOG("(WW) ToggleFullScreen(enable) failed: %s\n", SDL_GetError());
        return;
    }
    fullScreen = true;
    SDL_GetWindowSize(window, &width, &height);
    ResizeRenderer();
    CORE_LOG("CoreSDL fullscreen: ON (%dx%d)\n", width, height);
}

void CoreSDL::PrintModes() {
    CORE_LOG("CoreSDL.PrintModes()\n");
    const int displays = SDL_GetNumVideoDisplays();
    for (int d = 0; d < displays; ++d) {
        const int modes = SDL_GetNumDisplayModes(d);
        for (int m = 0; m < modes; ++m) {
            SDL_DisplayMode mode;
            if (SDL_GetDisplayMode(d, m, &mode) == 0)
                CORE_LOG("Display %d Mode %d: %dx%d @ %dhz\n", d, m, mode.w, mode.h, mode.refresh_rate);
        }
    }
}

void CoreSDL::Destroy() {
    CORE_LOG("CoreSDL.Destroy()\n");
    for (auto& c : cursors) {
        if (c) SDL_FreeCursor(c);
        c = nullptr;
    }
    currentCursor = nullptr;
    currentCursorKind = -1;
    if (glContext) SDL_GL_DeleteContext(glContext);
    glContext = nullptr;
    if (window) SDL_DestroyWindow(window);
    window = nullptr;
    SDL_StopTextInput();
    if (sdlStarted_) SDL_Quit();
    sdlStarted_ = false;
}
