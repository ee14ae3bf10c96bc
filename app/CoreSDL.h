// The platform window: SDL set-up, the one resizable window with its
// OpenGL context, the system cursors and the event pump.
#pragma once

#include <SDL.h>

// True when the variable is set to exactly "1", "true", "TRUE" or "yes".
bool IsEnvFlagSet(const char* name);

// Where a window of w x h goes on a display whose usable area (the screen
// less the desktop's panels) is usable: no larger than that area, and
// centred on it. An area without a size leaves the size as it is.
SDL_Rect WindowPlacement(const SDL_Rect& usable, int w, int h);

class CoreSDL {
public:
    CoreSDL();
    ~CoreSDL() = default;
    CoreSDL(const CoreSDL&) = delete;
    CoreSDL& operator=(const CoreSDL&) = delete;

    bool Init(bool startFullScreen = false);
    void Destroy();
    void PollEvents();
    void SwapWindow();
    // Shows the system cursor of kind 0..10; other kinds show the arrow.
    void SetCursor(int kind);
    void SetVSync(bool on);
    void ToggleFullScreen();
    void PrintModes();
    void SetGLAttributes(int major, int minor, int profileMask);
    // Gives the window a new size, no larger than the usable area of the
    // display it is on, and keeps it wholly on that area: where it is when it
    // fits there, else moved in as far as it must.
    void ResizeWindowOnDisplay(int w, int h);

    // Handles one event as the pump does.
    void HandleEvent(const SDL_Event& event);

    static constexpr int kCursorKinds = 11;

    bool doubleBuffered = true;
    int width = 0, height = 0;
    bool fullScreen = false;
    bool vsyncActive = false;
    int windowedWidth = 2560, windowedHeight = 1440;
    SDL_Window* window = nullptr;
    SDL_GLContext glContext = nullptr;
    SDL_Cursor* currentCursor = nullptr;
    SDL_Cursor* cursors[kCursorKinds] = {};
    int currentCursorKind = -1;

private:
    bool sdlStarted_ = false;
    void ResizeRenderer();
};
