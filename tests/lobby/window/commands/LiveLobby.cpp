/*
 * Each direction of the talk between window and server is turned into something a test can wait
 * for and compare. Feed sends lines as the server and SentFor collects the lines the window sends;
 * both close a batch with a numbered marker line and pump events until it turns up at the far end,
 * so no test sleeps for a guessed time. SentFor uses Feed between its rounds, and LogIn uses
 * SentFor to let the login traffic settle. Positions in the window's console and in the server's
 * line list are noted beforehand, which keeps older lines out. StatePicture then flattens the
 * window's state into text, and FirstDifference finds where two such texts part.
 */
#include "tests/lobby/window/commands/LiveLobby.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "lobby/core/Protocol.h"

namespace lobbytest {

namespace {

// The three local flags are printed side by side in the order engine, map, game, so local=101
// means that only the map is absent.
void Battle(std::ostringstream& out, const springlobby::BattleInfo& b) {
    out << "battle " << b.id << " founder=" << b.founder << " title=" << b.title << " engine=" << b.engineName
        << " map=" << b.map << " game=" << b.game << " version=" << b.engineVersion << " ip=" << b.ip
        << " port=" << b.port << " hash=" << b.mapHash << " script=" << b.scriptPassword << " code=" << b.hashCode
        << " players=" << b.players << " specs=" << b.spectators << " max=" << b.maxPlayers << " rank=" << b.rank
        << " nat=" << b.natType << " locked=" << b.locked << " pw=" << b.passworded
        << " sync=" << static_cast<int>(b.syncState) << " local=" << b.engineLocal << b.mapLocal << b.gameLocal
        << " missing=";
    // Written in the order held, so the same names in another order count as a difference between
    // two pictures.
    for (const std::string& m : b.missing) out << m << ";";
    out << " tags=";
    for (const auto& [key, value] : b.scriptTags) out << key << "=" << value << ";";
    out << "\n";
}

// The leading word keeps apart room members and stored battle statuses, which StatePicture prints
// with this one format.
void Member(std::ostringstream& out, const char* what, const springlobby::RoomMember& m) {
    out << what << " " << m.name << " spec=" << m.spectator << " team=" << m.team << " ally=" << m.ally
        << " side=" << m.side << " rank=" << m.rank << " skill=" << m.skill << " handicap=" << m.handicap
        << " sync=" << m.sync << " colour=" << m.colour << " ready=" << m.ready << "\n";
}

}  // namespace

// The account is stored with the digest of the password, while the window's settings hold the
// password itself. The port can be read here because server is declared before window and is
// already constructed.
LiveLobby::LiveLobby(const std::string& user, const std::string& password) {
    server.AddAccount(user, springlobby::PasswordDigest(password));
    window.settings.server_host = "127.0.0.1";
    window.settings.server_port = server.Port();
    window.settings.username = user;
    window.settings.password = password;
    window.settings.map_mirror_url.clear();
}

// Shutdown runs while both members still exist. The window is then destroyed before the server, in
// reverse order of declaration.
LiveLobby::~LiveLobby() { window.Shutdown(); }

bool LiveLobby::LogIn() {
    // Noted before connecting, so that the end of an earlier login on the same object cannot
    // satisfy the wait below.
    const std::size_t from = window.state.console.size();
    window.Connect();
    if (!PumpUntil(window, Pump::Events,
                   [&] { return LogSince(window, from).find("< LOGININFOEND\n") != std::string::npos; }))
        return false;
    // What the window sends at the burst's end (its status, its channels)
    // has reached the stand-in before a test looks at what it sends next.
    SentFor([] {});
    return true;
}

// The lines and the marker leave in one write and are handled in order, so the marker in the log
// proves that the lines before it were handled. If two calls went before, Feed({"ADDUSER bob"})
// sends "ADDUSER bob" and then "TESTMARK step 3". An empty list sends the marker alone, which
// still waits for whatever the server sent earlier.
bool LiveLobby::Feed(const std::vector<std::string>& lines) {
    // A command word no handler takes: it changes nothing but the log.
    const std::string marker = "TESTMARK step " + std::to_string(++marker_);
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\n";
    // The window may see its connection made before the stand-in took it.
    if (!PumpUntil(
            window, Pump::Events, [this] { return server.HasClient(); }, std::chrono::seconds(10)))
        return false;
    if (!server.SendRaw(bytes + marker + "\n")) return false;
    // Noting the position after the send is early enough, as nothing pumps the window between the
    // two statements.
    const std::size_t from = window.state.console.size();
    return PumpUntil(window, Pump::Events, [&] {
        const auto& console = window.state.console;
        for (std::size_t i = from; i < console.size(); ++i)
            if (console[i].text == "< " + marker) return true;
        return false;
    });
}

std::vector<std::string> LiveLobby::SentFor(const std::function<void()>& action, bool frames) {
    std::size_t from = server.Lines().size();
    action();
    std::vector<std::string> sent;
    // Silence in the first round proves little, because the server's answers are handled only at
    // its end, so at least two rounds run. A typical action gives its own lines in round 0, the
    // reactions to the answers in round 1, and nothing in round 2, which ends the loop. Five
    // rounds are the limit for a window that keeps sending.
    for (int round = 0; round < 5; ++round) {
        const std::string mark = "PING mark" + std::to_string(++sentMarker_);
        window.client.Send(mark);
        std::size_t added = 0;
        const bool marked = PumpUntil(window, frames ? Pump::Frames : Pump::Events, [&] {
            const std::vector<std::string> all = server.Lines();
            for (std::size_t i = from; i < all.size(); ++i) {
                if (all[i] != mark) continue;
                // Lines are collected only once the mark is found; polls before that add nothing,
                // so no line is taken twice. Only a bare "PING" is dropped.
                for (std::size_t k = from; k < i; ++k)
                    if (all[k] != "PING") {
                        sent.push_back(all[k]);
                        ++added;
                    }
                // The next round starts behind this mark, which therefore never appears in the
                // result.
                from = i + 1;
                return true;
            }
            return false;
        });
        EXPECT_TRUE(marked) << "marker " << mark << " not received";
        // The server's answers so far are handled before the next round.
        EXPECT_TRUE(Feed({}));
        // Drawn after the collection, so what the timers send is picked up by the next round.
        if (frames) window.Draw(0, 0);
        if (added == 0 && round > 0) break;
    }
    return sent;
}

// Lines without the prefix are taken and dropped, so calls must follow the order in which the
// window sends: asking for LOGIN first would lose a REGISTER sent before it. The zero wait in
// NextLine keeps the window pumped between polls.
std::string LiveLobby::NextSent(const std::string& prefix, std::chrono::milliseconds timeout) {
    std::string found;
    PumpUntil(
        window, Pump::Events,
        [&] {
            while (const std::optional<std::string> line = server.NextLine(std::chrono::milliseconds(0)))
                if (line->rfind(prefix, 0) == 0) {
                    found = *line;
                    return true;
                }
            return false;
        },
        timeout);
    return found;
}

// Searches the log from its beginning, so a line from an earlier step matches too; LogSince
// narrows the search.
bool Logged(const SpringLobbyWindow& window, const std::string& line) {
    return std::any_of(window.state.console.begin(), window.state.console.end(),
                       [&](const springlobby::ChatMessage& m) { return m.text == line; });
}

bool LoggedContaining(const SpringLobbyWindow& window, const std::string& text) {
    return std::any_of(window.state.console.begin(), window.state.console.end(),
                       [&](const springlobby::ChatMessage& m) { return m.text.find(text) != std::string::npos; });
}

// The last line also ends with a line feed, which LogIn relies on to match a complete line end. An
// index at or past the end gives an empty text.
std::string LogSince(const SpringLobbyWindow& window, std::size_t index) {
    std::string out;
    for (std::size_t i = index; i < window.state.console.size(); ++i) out += window.state.console[i].text + "\n";
    return out;
}

std::vector<std::string> RoomMemberNames(const SpringLobbyWindow& window) {
    std::vector<std::string> names;
    for (const springlobby::RoomMember& m : window.state.roomMembers) names.push_back(m.name);
    return names;
}

std::vector<std::string> ChannelMembers(const SpringLobbyWindow& window, const std::string& channel) {
    const springlobby::ChatChannel* c = window.state.channels.Find(channel);
    // An unknown channel and a channel without members both give an empty list.
    return c ? std::vector<std::string>(c->members.begin(), c->members.end()) : std::vector<std::string>{};
}

// The console is part of the picture, Feed's numbered markers included, so two lobbies compare
// equal only if they also made the same number of Feed calls.
std::string StatePicture(const SpringLobbyWindow& w) {
    std::ostringstream out;
    const springlobby::LobbyState& s = w.state;
    out << "connected=" << s.connected << " loggedIn=" << s.loggedIn << " user=" << s.userName
        << " channel=" << s.currentChannel << "\n";
    for (const springlobby::LobbyUser& u : s.users)
        out << "user " << u.name << " info=" << u.info << " game=" << u.inGame << " away=" << u.away
            << " rank=" << u.rank << "\n";
    for (const springlobby::ChatChannel& c : s.channels) {
        out << "channel " << c.name << " revision=" << c.revision << " members=";
        for (const std::string& m : c.members) out << m << ",";
        out << "\n";
        for (const springlobby::ChatMessage& m : c.messages)
            out << "  message " << m.channel << " " << m.sender << " " << m.fromServer << " " << m.text << "\n";
    }
    for (const springlobby::BattleInfo& b : s.battles) Battle(out, b);
    out << "list selected=" << w.battleList.selected << "\n";
    for (const springlobby::BattleInfo& b : w.battleList.battles) Battle(out, b);
    for (const springlobby::RoomMember& m : s.roomMembers) Member(out, "member", m);
    // Sorted copies keep the container's iteration order out of the picture; the statuses below
    // are sorted for the same reason.
    std::vector<std::pair<std::string, int>> userBattles(w.userBattles.begin(), w.userBattles.end());
    std::sort(userBattles.begin(), userBattles.end());
    for (const auto& [user, id] : userBattles) out << "in " << user << " " << id << "\n";
    std::vector<std::string> statuses;
    for (const auto& [user, status] : w.userBattleStatuses) {
        std::ostringstream one;
        Member(one, "status", status);
        // Member has already ended the text with a line feed, so none is added when it is written
        // out.
        statuses.push_back(user + ": " + one.str());
    }
    std::sort(statuses.begin(), statuses.end());
    for (const std::string& line : statuses) out << line;
    for (const springlobby::StartRect& r : w.startRects)
        out << "rect " << r.ally << " " << r.left << " " << r.top << " " << r.right << " " << r.bottom << "\n";
    out << "room=" << w.roomBattleId << " rejoin=" << w.rejoinBattleId << " rejoinPending=" << w.roomRejoinPending
        << " restore=" << w.restoreSavedStatus << " ready=" << w.ready << " spectator=" << w.spectator
        << " team=" << w.team << " ally=" << w.ally << " side=" << w.sideIndex << " autobalance=" << w.autobalanceOn
        << " teamPending=" << w.teamAllyChangePending << " tab=" << w.activeTab << " field=" << w.focusedField
        << " settingsUser=" << w.settings.username << " lastBattle=" << w.settings.last_battle_id
        << " lastScript=" << w.settings.last_script_password << "\n";
    for (const springlobby::ChatMessage& m : w.chatLog)
        out << "chat " << m.channel << " " << m.sender << " " << m.fromServer << " " << m.text << "\n";
    for (const springlobby::ChatMessage& m : s.console) out << "log " << m.fromServer << " " << m.text << "\n";
    return out.str();
}

std::string FirstDifference(const std::string& a, const std::string& b) {
    std::istringstream x(a), y(b);
    std::string lx, ly;
    for (int n = 1;; ++n) {
        const bool hx = static_cast<bool>(std::getline(x, lx));
        const bool hy = static_cast<bool>(std::getline(y, ly));
        if (!hx && !hy) return {};
        // The end of either text is tested before the contents, so an ended text is not mistaken
        // for one with an empty line.
        if (!hx || !hy || lx != ly)
            return "line " + std::to_string(n) + ":\n  " + (hx ? lx : "(end)") + "\n  " + (hy ? ly : "(end)");
    }
}

}  // namespace lobbytest
