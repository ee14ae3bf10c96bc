#include "tests/support/SpadsAutohost.h"

namespace testsupport {

SpadsAutohost::SpadsAutohost(LobbyServerStandIn& server, int battleId, std::string founder)
    : channel_(server.BattleChannel(battleId)), founder_(std::move(founder)) {
    // The callback holds this, so the object must outlive every call the server can make to it.
    server.SetFounderAnswer(battleId, [this](const std::string& user, const std::string& text) {
        return Answer(user, text);
    });
}

void SpadsAutohost::SetStartVote(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    startVote_ = on;
}

void SpadsAutohost::SetTooFewPlayers(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    tooFewPlayers_ = on;
}

void SpadsAutohost::SetRunningGame(int inGameIds) {
    std::lock_guard<std::mutex> lock(mutex_);
    inGameIds_ = inGameIds;
}

std::vector<std::string> SpadsAutohost::Said() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return said_;
}

// Called with mutex_ held by Answer; locking it again here would deadlock.
void SpadsAutohost::Say(std::vector<std::string>& out, const std::string& text) {
    said_.push_back(text);
    out.push_back("SAID " + channel_ + " " + founder_ + " " + text);
}

// The game starts: the autohost says so and goes in game.
void SpadsAutohost::Start(std::vector<std::string>& out) {
    Say(out, "Starting game...");
    // inGameIds_ stays as SetRunningGame left it, so another "!start" is not refused as already
    // running.
    out.push_back("CLIENTSTATUS " + founder_ + " 1");
}

std::vector<std::string> SpadsAutohost::Answer(const std::string& user, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    if (text.rfind("MYBATTLESTATUS", 0) == 0) return out;
    if (text == "!start") {
        // The order decides: a running game outranks too few players, and both outrank a vote.
        if (inGameIds_ > 0) {
            Say(out, "Unable to start game: a game is already running");
        } else if (tooFewPlayers_) {
            Say(out, "Unable to start game: not enough players (minimum 2)");
        } else if (startVote_) {
            voteOpen_ = true;
            Say(out, user + " called a vote for command \"start\" [!vote y, !vote n, !vote b]");
        } else {
            Start(out);
        }
    } else if (text == "!vote y" || text == "!vote n") {
        if (!voteOpen_) return out;
        // One vote settles it; later ones get no reply until "!start" opens a new vote.
        voteOpen_ = false;
        if (text == "!vote y") {
            Say(out, "Vote for command \"start\" passed.");
            Start(out);
        } else {
            Say(out, "Vote for command \"start\" failed.");
        }
    } else if (text.rfind("!joinAs ", 0) == 0) {
        const std::string target = text.substr(8);
        if (inGameIds_ <= 0) {
            Say(out, "Unable to add in game: no game is running");
        } else if (target == "spec") {
            Say(out, "Adding user " + user + " in game as spectator");
        } else {
            int id = -1;
            // "#12" gives 12. The size limit leaves at most four digits, so stoi cannot overflow;
            // anything else keeps -1 and is refused below.
            if (target.size() > 1 && target[0] == '#' &&
                target.find_first_not_of("0123456789", 1) == std::string::npos && target.size() < 6)
                id = std::stoi(target.substr(1));
            if (id >= 0 && id < inGameIds_)
                Say(out, "Adding player " + user + " in game (in-game id #" + std::to_string(id) + ")");
            else
                Say(out, "Invalid in-game ID \"" + target + "\" (see !status)");
        }
    }
    return out;
}

}  // namespace testsupport
