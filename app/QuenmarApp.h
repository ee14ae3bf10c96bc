// The lobby application: reads and writes quenmar.ini, creates the one lobby
// window and turns Ctrl with plus or minus into rate steps and F10 into quit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/AppBase.h"

class SpringLobbyWindow;
struct SDL_Rect;

// Removes leading and trailing blanks, tabs, line feeds, vertical tabs,
// form feeds and carriage returns in place and returns the text.
std::string& TrimWhitespace(std::string& text);

class QuenmarApp : public AppBase {
public:
    QuenmarApp(const AppContext& context, bool windowsEngineMode);
    ~QuenmarApp() override = default;

    void SetContext(const AppContext& context) override;
    AppContext GetContext() const override { return context_; }
    bool Init() override;
    void Release() override { lobbyWindow_ = nullptr; }
    bool LoadConfig() override;
    bool SaveConfig() override;
    bool SaveProject(const std::string& project, std::string* error) override;
    bool Autosave(std::string* error) override;
    bool LoadProject(const std::string& project, std::string* error) override;
    void Update(double seconds) override;
    bool KeyPressed(int key, bool shift, bool ctrl, bool alt, bool repeat) override;
    std::string ProjectPath() const override { return projectPath_; }

    SpringLobbyWindow* CreateLobbyWindow(std::uint64_t id, std::uint64_t argument);
    SpringLobbyWindow* LobbyWindow() const { return lobbyWindow_; }

    int WindowWidth() const { return windowWidth_; }
    int WindowHeight() const { return windowHeight_; }
    float Rate() const { return rate_; }

    // Limits the window size to the display's usable area (its size, or
    // none when SDL gives none) and to kMinWidth..kMaxSize by
    // kMinHeight..kMaxSize.
    void LimitWindowSize(const SDL_Rect* usable);

    // Bounds of the window size read from the ini file.
    static constexpr int kMinWidth = 320, kMinHeight = 240, kMaxSize = 16384;
    // How much of the ini file is read at most.
    static constexpr std::size_t kMaxIniBytes = 1 << 20;

private:
    AppContext context_;
    std::string projectPath_;
    SpringLobbyWindow* lobbyWindow_ = nullptr;
    bool windowsEngineMode_ = false;
    int windowWidth_ = 1600;
    int windowHeight_ = 900;
    float rate_ = 120.0f;
};
