// The lobby's top-level window: fills the viewport in stand-alone mode and
// runs the lobby's per-frame work from its drawing.
#pragma once

#include <cstdint>
#include <string>

#include "widgets/GLWindow.h"

class SpringLobbyWindow : public GLWindow {
public:
    SpringLobbyWindow() : SpringLobbyWindow(0) {}
    explicit SpringLobbyWindow(std::uint64_t id);
    ~SpringLobbyWindow() override;

    bool Init() override;
    void Destroy() override;
    void Draw(double offsetX, double offsetY) override;
    bool EventKey(unsigned key, bool shift, bool ctrl, bool alt) override;

    // On: opaque, frameless, fixed and covering the whole viewport.
    void SetStandaloneMode(bool on);
    // Steps the core's frame rate, limited to 1..1000, and logs it.
    void AdjustRate(float step);
    // The lobby's log line.
    void LogLine(const std::string& text, bool fromServer);
    void Shutdown();

    bool IsStandalone() const { return standalone_; }

private:
    bool standalone_ = false;
    bool shutDown_ = false;
};
