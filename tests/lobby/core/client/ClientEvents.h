// A lobby client's events as the tests take them: collected as they arrive,
// each with the time it was taken, and waited for with generous limits.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lobby/core/LobbyClient.h"

namespace springlobby::clienttest {

using Clock = std::chrono::steady_clock;
using Kind = LobbyEventKind;

struct Stamped {
    LobbyEvent event;
    Clock::time_point at;
};

class Events {
public:
    explicit Events(LobbyClient& client) : client_(client) {}

    // Takes the client's events until pred holds on the events so far, or the
    // time-out; the default leaves room for a busy machine.
    bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            Poll();
            if (pred()) return true;
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    bool WaitForKind(Kind kind, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return WaitFor([&] { return Count(kind) > 0; }, timeout);
    }
    bool WaitForText(Kind kind, const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return WaitFor([&] { return !Find(kind, text).empty(); }, timeout);
    }
    // Takes what the client has so far.
    void Poll() {
        const auto now = Clock::now();
        for (LobbyEvent& e : client_.TakeEvents()) all_.push_back({std::move(e), now});
    }
    int Count(Kind kind) const {
        int n = 0;
        for (const Stamped& s : all_) n += s.event.kind == kind;
        return n;
    }
    std::vector<std::string> Texts(Kind kind) const {
        std::vector<std::string> out;
        for (const Stamped& s : all_)
            if (s.event.kind == kind) out.push_back(s.event.text);
        return out;
    }
    std::vector<Stamped> Find(Kind kind, const std::string& text) const {
        std::vector<Stamped> out;
        for (const Stamped& s : all_)
            if (s.event.kind == kind && s.event.text == text) out.push_back(s);
        return out;
    }
    // The kinds in order, with the texts of lines, of the end and of a
    // refused upgrade.
    std::vector<std::string> Story() const {
        static const char* const names[] = {"connected", "disconnected",        "received", "sent", "error",
                                            "secured",   "certificate changed", "no TLS"};
        std::vector<std::string> out;
        for (const Stamped& s : all_) {
            const LobbyEvent& e = s.event;
            std::string step = names[static_cast<int>(e.kind)];
            if (e.kind == Kind::LineReceived || e.kind == Kind::LineSent || e.kind == Kind::Disconnected ||
                e.kind == Kind::NoTls)
                step += " " + e.text;
            out.push_back(step);
        }
        return out;
    }
    const std::vector<Stamped>& All() const { return all_; }
    void Clear() { all_.clear(); }

private:
    LobbyClient& client_;
    std::vector<Stamped> all_;
};

}  // namespace springlobby::clienttest
