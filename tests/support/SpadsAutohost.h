// A battle's founder on the lobby server stand-in that answers battle chat
// as a SPADS autohost does: "!start" (at once, refused for too few players,
// or through a vote that "!vote y" passes and "!vote n" fails), and
// "!joinAs spec" / "!joinAs #<in-game id>" into a running game, whose ids
// count from 0. It says its lines as "SAID <channel> <founder> <text>" in
// the battle's channel as the server names it (after the founder's
// account, not after the battle), as the real server relays battle chat.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "tests/support/LobbyServerStandIn.h"

namespace testsupport {

class SpadsAutohost {
public:
    // Becomes the founder's answer of the battle on the server (the battle
    // and its founder's account known to the server by then).
    SpadsAutohost(LobbyServerStandIn& server, int battleId, std::string founder);

    // "!start" calls a vote instead of starting.
    void SetStartVote(bool on);
    // "!start" is refused: not enough players.
    void SetTooFewPlayers(bool on);
    // A game runs with this many in-game ids (0 .. count - 1); 0: none runs.
    void SetRunningGame(int inGameIds);

    // The battle chat lines it has said, in order.
    std::vector<std::string> Said() const;

private:
    std::vector<std::string> Answer(const std::string& user, const std::string& text);
    void Say(std::vector<std::string>& out, const std::string& text);
    void Start(std::vector<std::string>& out);

    std::string channel_;
    std::string founder_;
    mutable std::mutex mutex_;
    bool startVote_ = false;
    bool tooFewPlayers_ = false;
    bool voteOpen_ = false;
    int inGameIds_ = 0;
    std::vector<std::string> said_;
};

}  // namespace testsupport
