// Helpers for tests that run the lobby window without a display: the
// settings file, a lobby clock the test moves, and frames pumped until
// something happens.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/PumpUntil.h"

class SpringLobbyWindow;

namespace lobbytest {

// Writes the lobby settings file (quenmar.json in the sandbox's settings
// folder) with the given keys; the rest keep their defaults. The map mirror
// is switched off unless the keys name one.
void WriteSettings(const nlohmann::json& keys);

// The lobby clock, set by the test while the object lives.
class FakeClock {
public:
    explicit FakeClock(std::uint64_t startMs = 100000);
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;
    void Advance(double seconds);
    void Set(double seconds);
    double Now() const;
};

// The reconnect pauses without their random part (unit as given) while the
// object lives.
class FixedReconnectJitter {
public:
    explicit FixedReconnectJitter(double unit = 0);
    ~FixedReconnectJitter();
    FixedReconnectJitter(const FixedReconnectJitter&) = delete;
    FixedReconnectJitter& operator=(const FixedReconnectJitter&) = delete;
};

// Running the window until something happens: tests/support/PumpUntil.h.
using testsupport::Pump;
using testsupport::PumpUntil;

// The Log page's lines joined with line feeds, and whether one line equals
// the text / holds it.
std::string Console(const SpringLobbyWindow& window);
bool HasLine(const SpringLobbyWindow& window, const std::string& line);
bool HasLineContaining(const SpringLobbyWindow& window, const std::string& text);

}  // namespace lobbytest
