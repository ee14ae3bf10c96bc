// A lobby window talking to the lobby server stand-in over a real socket on
// 127.0.0.1, driven by its event pump (no display), and a text picture of
// the lobby's state for comparing two states.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "lobby/window/SpringLobbyWindow.h"
#include "tests/support/LobbyServerStandIn.h"
#include "tests/support/PumpUntil.h"

namespace lobbytest {

// Running the window until something happens: tests/support/PumpUntil.h.
using testsupport::Pump;
using testsupport::PumpUntil;

class LiveLobby {
public:
    // An account user/password on the stand-in and a window whose settings
    // name it and the stand-in's address.
    explicit LiveLobby(const std::string& user = "alice", const std::string& password = "secret");
    ~LiveLobby();

    testsupport::LobbyServerStandIn server;
    SpringLobbyWindow window{1};

    // Connects and logs in, and waits until the login burst is handled and
    // what the window answered it with has reached the stand-in.
    bool LogIn();
    // Sends the lines as the server and pumps until the window has handled
    // all of them (a marker line that no command uses follows them).
    bool Feed(const std::vector<std::string>& lines);
    // The lines the window sent for the action: while it ran and while the
    // server's answers were handled, round after round (each ends with a
    // marker line the server gets) until a round sends nothing more; the
    // keep-alive PINGs left out. With frames, each round also draws a frame
    // of the window, so that its timers run and it sends what they send.
    std::vector<std::string> SentFor(const std::function<void()>& action, bool frames = false);
    // The next line the window sent that begins with prefix; empty when
    // none came in time.
    std::string NextSent(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    int marker_ = 0;
    int sentMarker_ = 0;
};

// The Log page holds exactly this line / a line that holds this text.
bool Logged(const SpringLobbyWindow& window, const std::string& line);
bool LoggedContaining(const SpringLobbyWindow& window, const std::string& text);

// The names of the room's members / of a channel's members, in order.
std::vector<std::string> RoomMemberNames(const SpringLobbyWindow& window);
std::vector<std::string> ChannelMembers(const SpringLobbyWindow& window, const std::string& channel);

// Everything the server commands change, one fact per line, in a fixed order.
std::string StatePicture(const SpringLobbyWindow& window);
// The first line where two pictures differ, or empty when they are equal.
std::string FirstDifference(const std::string& a, const std::string& b);

// The Log page's lines from index on, joined with line feeds.
std::string LogSince(const SpringLobbyWindow& window, std::size_t index);

}  // namespace lobbytest
