/*
 * Backs the lobby window tests with a settings file, replaceable time and jitter sources, and
 * searches of the window's console lines. The clock and jitter objects install their source when
 * built and pass null when destroyed, so an inner object's end also removes an outer one's source.
 */
#include "tests/lobby/window/LobbyTestSupport.h"

#include <atomic>
#include <cmath>
#include <fstream>
#include <thread>

#include "lobby/core/UserFolders.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "tests/support/TestSupport.h"

namespace lobbytest {

namespace {

// Shared by every FakeClock, as the installed source captures nothing and reads this value.
std::atomic<std::uint64_t> g_fakeMs{0};

}  // namespace

void WriteSettings(const nlohmann::json& keys) {
    nlohmann::json document = keys;
    if (!document.contains("map_mirror_url")) document["map_mirror_url"] = "";
    testsupport::WriteFile(springlobby::SettingsFilePath(), document.dump(2));
}

FakeClock::FakeClock(std::uint64_t startMs) {
    // Set before the source is installed, so no reading through it gets an earlier clock's time.
    g_fakeMs = startMs;
    SetLobbyClockSource([] { return g_fakeMs.load(); });
}

FakeClock::~FakeClock() { SetLobbyClockSource(nullptr); }

// Rounds to whole milliseconds: 0.0016 s adds 2, where truncation would add 1.
void FakeClock::Advance(double seconds) { g_fakeMs += static_cast<std::uint64_t>(std::llround(seconds * 1000)); }

void FakeClock::Set(double seconds) { g_fakeMs = static_cast<std::uint64_t>(std::llround(seconds * 1000)); }

double FakeClock::Now() const { return static_cast<double>(g_fakeMs.load()) * 0.001; }

FixedReconnectJitter::FixedReconnectJitter(double unit) {
    SetReconnectJitterSource([unit] { return unit; });
}

FixedReconnectJitter::~FixedReconnectJitter() { SetReconnectJitterSource(nullptr); }

std::string Console(const SpringLobbyWindow& window) {
    std::string out;
    for (const springlobby::ChatMessage& m : window.state.console) out += m.text + "\n";
    return out;
}

bool HasLine(const SpringLobbyWindow& window, const std::string& line) {
    for (const springlobby::ChatMessage& m : window.state.console)
        if (m.text == line) return true;
    return false;
}

bool HasLineContaining(const SpringLobbyWindow& window, const std::string& text) {
    // Searches the joined lines, so text containing a line feed can match across two messages.
    return Console(window).find(text) != std::string::npos;
}

}  // namespace lobbytest
