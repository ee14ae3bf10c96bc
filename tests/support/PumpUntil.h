// Running a lobby window without a display until something happens: either
// whole frames (events, timers and drawing, as the program's loop runs them)
// or its events alone (what came from the server and its workers, no
// timers), said at each call.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

enum class Pump {
    Frames,  // window.Draw: a whole frame, its timers included
    Events,  // window.PumpEvents: the events that came in, nothing else
};

// Runs the window the chosen way until the condition holds; false when it
// did not within the time (generous by default, for a busy machine).
template <class Window>
bool PumpUntil(Window& window, Pump pump, const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (pump == Pump::Frames)
            window.Draw(0, 0);
        else
            window.PumpEvents();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(pump == Pump::Frames ? 5 : 2));
    }
}

}  // namespace testsupport
