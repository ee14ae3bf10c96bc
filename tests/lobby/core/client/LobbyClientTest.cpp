// The lobby client's network thread against the lobby server stand-in, over
// real loopback sockets, with shortened timing parameters.
#include "lobby/core/LobbyClient.h"
#include "lobby/core/Protocol.h"
#include "tests/lobby/core/client/ClientEvents.h"
#include "tests/support/LobbyServerStandIn.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace springlobby {
namespace {

using namespace std::chrono_literals;
using clienttest::Clock;
using clienttest::Events;
using clienttest::Kind;
using testsupport::LobbyServerStandIn;

// A port on 127.0.0.1 that nothing listens on.
int ClosedPort() {
    // Binding without a chosen port lets the kernel pick a free one; the number is read back and
    // the socket closed. The socket never listens, so a connection to that port gets "Connection
    // refused", the text FailedAttemptsGiveOneErrorAndNoDisconnect looks for.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed structure leaves sin_port at 0, which asks the kernel for a free port at bind.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // getsockname takes the length as input and output, so it must hold the buffer's size before
    // the call.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    // The kernel stores the port in network byte order; without ntohs a little-endian machine
    // would return its two bytes swapped.
    return ntohs(addr.sin_port);
}

// A listener on 127.0.0.1 whose accept queue is full: a further connection
// attempt stays in progress until the client gives up.
class FullBacklog {
public:
    // Nothing ever calls accept here. With a backlog of 0, Linux still completes one handshake,
    // and the filler takes that place. Later connection requests are dropped without a refusal, so
    // the client under test waits instead of failing at once.
    FullBacklog() {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listen_, 0);
        // addr is overwritten with the port the kernel chose. The filler's connect below uses the
        // same structure, so this must come before it.
        socklen_t len = sizeof addr;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // The filler must stay open for the object's whole life, which is why it is a member and
        // not a local.
        filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(filler_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    // Closing the listener ends the hanging state, so the object has to outlive the clients that
    // connect to it.
    ~FullBacklog() {
        ::close(filler_);
        ::close(listen_);
    }
    int Port() const { return port_; }

private:
    int listen_ = -1, filler_ = -1, port_ = 0;
};

// Walks one whole session: state before Connect, the TLS upgrade, the greeting, then a login
// checked on both sides, as the server's received line and as the client's events.
TEST(LobbyClient, ConnectGreetAndLogin) {
    LobbyServerStandIn server;
    // The second argument is the password's digest, as it travels in the LOGIN line expected
    // below. Both must match what BuildLoginCommand makes of the password, or the server would
    // refuse the login.
    server.AddAccount("alice", "X03MO1qnZdYdgyfeuILPmQ==");
    LobbyClient client;
    // Events keeps a reference to the client, so it is declared after it and destroyed before it.
    Events events(client);
    // 0 stands for "no Connect yet"; the first Connect makes it 1, the number the events below
    // carry.
    EXPECT_EQ(client.ConnectionNumber(), 0u);
    // Infinity means that nothing has been received on a current connection. Disconnect brings the
    // value back to it.
    EXPECT_TRUE(std::isinf(client.SecondsSinceLastReceive()));

    client.Connect("127.0.0.1", server.Port());
    // Waiting for the greeting means that the Connected event and the TLS upgrade are already in
    // the list when the checks below read it.
    ASSERT_TRUE(events.WaitForText(Kind::LineReceived, LobbyServerStandIn::kGreeting));
    EXPECT_TRUE(client.IsConnected());
    ASSERT_FALSE(events.All().empty());
    EXPECT_EQ(events.All()[0].event.kind, Kind::Connected);
    EXPECT_EQ(events.All()[0].event.text, "127.0.0.1:" + std::to_string(server.Port()));
    for (const auto& s : events.All()) EXPECT_EQ(s.event.connection, 1u);
    EXPECT_LT(client.SecondsSinceLastReceive(), 5.0);

    EXPECT_EQ(events.Count(Kind::Secured), 1);  // the greeting reported is the one inside TLS

    client.Send(BuildLoginCommand("alice", "password"));
    // "STLS" reached the server before this line, so ExpectLine looks past earlier lines, whereas
    // NextLine hands them out one at a time. The fields after the client name are separated by
    // tabs.
    ASSERT_TRUE(server.ExpectLine("LOGIN alice X03MO1qnZdYdgyfeuILPmQ== 0 * Quenmar 0.1\t0\tu sp", 60s));
    // LOGININFOEND closes the server's answer to a login, so once it is here the ACCEPTED line has
    // arrived too and can be looked up without another wait.
    ASSERT_TRUE(events.WaitForText(Kind::LineReceived, "LOGININFOEND"));
    // The client's own "STLS" is reported as a sent line like any other, so exact lists of sent
    // lines have to begin with it.
    EXPECT_EQ(events.Texts(Kind::LineSent),
              (std::vector<std::string>{"STLS", "LOGIN alice X03MO1qnZdYdgyfeuILPmQ== 0 * Quenmar 0.1\t0\tu sp"}));
    EXPECT_FALSE(events.Find(Kind::LineReceived, "ACCEPTED alice").empty());
    EXPECT_LT(client.SecondsSinceLastSend(), 5.0);
    EXPECT_EQ(events.Count(Kind::Error), 0);
    EXPECT_EQ(events.Count(Kind::Disconnected), 0);
}

// Each chunk is written on its own and the lines reported so far are compared after it, which
// shows that an unfinished line is held back until its LF arrives.
TEST(LobbyClient, SplitsLinesAcrossReads) {
    const struct {
        const char* name;
        // The lists are cumulative. In the first case "x\r\ny\n\r\nz" gives x and y, the empty
        // line between is skipped and z is held; the lone "\n" of the next step then completes z,
        // so the second list is x, y, z.
        std::vector<std::pair<std::string, std::vector<std::string>>> steps;  // chunk, lines after it
    } cases[] = {
        {"crlf table", {{"x\r\ny\n\r\nz", {"x", "y"}}, {"\n", {"x", "y", "z"}}}},
        {"two CRs keep one", {{"a\r\r\n", {"a\r"}}}},
        {"lone CR inside", {{"a\rb\n", {"a\rb"}}}},
        {"LF in a later read", {{"hel", {}}, {"lo", {}}, {"\nw", {"hello"}}, {"orld\n", {"hello", "world"}}}},
        {"empty lines skipped", {{"\n\n\r\n\n", {}}, {"q\n\n", {"q"}}}},
        {"CR then LF apart", {{"m\r", {}}, {"\n", {"m"}}}},
        {"blanks are a line", {{"  \n", {"  "}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LobbyServerStandIn server;
        // A silent server sends no greeting, so the received lines come from the chunks alone.
        server.SetSilent(true);
        LobbyClient client;
        Events events(client);
        client.Connect("127.0.0.1", server.Port());
        // Both ends must be up before the first chunk: SendRaw needs a connection the server has
        // already taken.
        ASSERT_TRUE(server.WaitForConnections(1, 60s));
        ASSERT_TRUE(events.WaitForKind(Kind::Connected));
        for (const auto& [chunk, lines] : c.steps) {
            ASSERT_TRUE(server.SendRaw(chunk));
            // The result is not asserted, because after a time-out the comparison below shows
            // which lines are wrong. For an empty list the condition holds at the first look, and
            // the pause that follows does the checking.
            events.WaitFor([&] {
                return events.Count(Kind::LineReceived) >= static_cast<int>(lines.size());
            });
            std::this_thread::sleep_for(40ms);  // nothing more may follow
            events.Poll();
            EXPECT_EQ(events.Texts(Kind::LineReceived), lines);
        }
    }
}

// Sends near misses of PING together with the real one, and shows that all of them are reported as
// lines while a single PONG goes out.
TEST(LobbyClient, AnswersExactlyPingWithPong) {
    LobbyServerStandIn server;
    server.SetSilent(true);
    LobbyClient client;
    Events events(client);
    client.Connect("127.0.0.1", server.Port());
    ASSERT_TRUE(server.WaitForConnections(1, 60s));
    // Trailing text, lower case and a leading blank each keep a line from counting as PING. END
    // comes last, so once it is reported the four lines before it have been handled.
    ASSERT_TRUE(server.SendRaw("PING extra\nping\n PING\nPING\nEND\n"));
    ASSERT_TRUE(events.WaitForText(Kind::LineReceived, "END"));
    EXPECT_EQ(events.Texts(Kind::LineReceived),
              (std::vector<std::string>{"PING extra", "ping", " PING", "PING", "END"}));
    // The PONG has its own event, which may be reported after END, so it needs its own wait.
    ASSERT_TRUE(events.WaitForText(Kind::LineSent, "PONG"));
    EXPECT_EQ(server.NextLine(60s), "STLS");
    EXPECT_EQ(server.NextLine(60s), "PONG");
    // NextLine gives nullopt when no line comes in time. A second PONG, for one of the near
    // misses, would show up here.
    EXPECT_EQ(server.NextLine(100ms), std::nullopt);
    EXPECT_EQ(events.Texts(Kind::LineSent), (std::vector<std::string>{"STLS", "PONG"}));
}

TEST(LobbyClient, KeepalivePingsAtTheirPeriodWhateverTheTraffic) {
    LobbyServerStandIn server;
    server.SetSilent(true);
    // The first argument is the keep-alive period, the second the idle limit. 10 s is far above
    // the 5 ms between the server's lines, so the idle limit stays out of the way.
    LobbyClient client(300ms, 10s);
    Events events(client);
    // Taken before the connection: the bound on PINGs below stays loose
    // however late this thread sees the session start.
    const auto start = Clock::now();
    client.Connect("127.0.0.1", server.Port());
    ASSERT_TRUE(server.WaitForConnections(1, 60s));
    // The keep-alive starts with the session, once TLS is up.
    ASSERT_TRUE(events.WaitForKind(Kind::Secured, 60s));
    // The server talks constantly, every 5 ms, until three PINGs have gone
    // out (a minute at the most, for a busy machine).
    std::size_t pings = 0;
    const auto until = start + 60s;
    // The loop ends as soon as the third PING is seen; the 60 s matter only when PINGs stay away,
    // and then the check after the loop fails.
    while (Clock::now() < until && pings < 3) {
        server.Send("SAID main bob chatter");
        std::this_thread::sleep_for(5ms);
        events.Poll();
        pings = events.Find(Kind::LineSent, "PING").size();
    }
    ASSERT_GE(pings, 3u) << "traffic held the keep-alive back";
    // Never more often than the period allows (one may be due at the start).
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    // The division rounds down and 1 is added for a PING at the start: 950 ms elapsed gives 950 /
    // 300 + 1 = 4. Find reads the events already polled, so no PING sent after elapsed was taken
    // can count against the bound.
    EXPECT_LE(events.Find(Kind::LineSent, "PING").size(), static_cast<std::size_t>(elapsed.count() / 300 + 1))
        << "PINGs more often than every 300 ms";
    // With no Send in this test, the server must see "STLS" and then a PING with nothing between
    // them.
    EXPECT_EQ(server.NextLine(60s), "STLS");
    EXPECT_EQ(server.NextLine(60s), "PING");
    EXPECT_EQ(events.Count(Kind::Disconnected), 0);
}

TEST(LobbyClient, IdleServerEndsTheConnection) {
    LobbyServerStandIn server;
    server.SetSilent(true);  // after the TLS handshake no greeting, no PONG: nothing
    // The keep-alive period is shorter than the idle limit, so PINGs go out before the end. They
    // do not put the end off: what counts is what the server sends, and it sends nothing.
    LobbyClient client(100ms, 600ms);
    Events events(client);
    const auto start = Clock::now();
    client.Connect("127.0.0.1", server.Port());
    ASSERT_TRUE(events.WaitForKind(Kind::Disconnected, 60s));
    const auto elapsed = Clock::now() - start;
    // The clock was started before Connect, so the time measured includes connecting and the
    // handshake. A slow machine can only make it longer, and the lower bound still holds.
    EXPECT_GE(elapsed, 600ms);
    EXPECT_EQ(events.Texts(Kind::Disconnected), std::vector<std::string>{"connection idle timeout"});
    EXPECT_FALSE(events.Find(Kind::LineSent, "PING").empty()) << "PINGs go out while idle";
    EXPECT_FALSE(client.IsConnected());
    EXPECT_TRUE(server.WaitForClientGone(60s));
    // The connection has already ended by itself; Disconnect must not report that end a second
    // time.
    client.Disconnect();
    events.Poll();
    EXPECT_EQ(events.Count(Kind::Disconnected), 1);
}

// An attempt that never becomes a connection must leave a single Error event, with neither
// Connected nor Disconnected, whether it fails at the name lookup or at the connect.
TEST(LobbyClient, FailedAttemptsGiveOneErrorAndNoDisconnect) {
    const struct {
        std::string host;
        int port;
        // Only the start of the text is fixed, since the words after "getaddrinfo failed: " come
        // from the system and differ between machines. The name under .invalid is reserved and
        // never resolves.
        std::string prefix;
    } cases[] = {
        {"127.0.0.1", ClosedPort(), "connect failed: Connection refused"},
        {"no-such-host.invalid", 8200, "getaddrinfo failed: "},
        {"", 8200, "getaddrinfo failed: "},
        {"127.0.0.1", -1, "getaddrinfo failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host + ":" + std::to_string(c.port));
        LobbyClient client;
        Events events(client);
        client.Connect(c.host, c.port);
        ASSERT_TRUE(events.WaitForKind(Kind::Error, 10s));
        // Disconnect comes before the last Poll so that an event reported on stopping would be
        // collected as well and break the count of one.
        client.Disconnect();
        events.Poll();
        ASSERT_EQ(events.All().size(), 1u);
        // rfind with position 0 can match only at the start of the text, so a result of 0 means
        // that the text begins with the prefix.
        EXPECT_EQ(events.All()[0].event.text.rfind(c.prefix, 0), 0u) << events.All()[0].event.text;
        // A failed attempt uses up a connection number just as a successful one does.
        EXPECT_EQ(events.All()[0].event.connection, 1u);
        EXPECT_FALSE(client.IsConnected());
    }
}

// Three ways for a hanging attempt to end: its own time limit, a Disconnect, and another Connect.
// Each must leave one Error event for the attempt.
TEST(LobbyClient, ConnectLimitAndStopWhileConnecting) {
    // Declared before the three blocks, so the listener outlives every client that hangs on it.
    FullBacklog hanging;
    {
        // The third argument limits the connect, here to 300 ms. The keep-alive period and the
        // idle limit before it are far longer and play no part.
        LobbyClient client(20s, 75s, 300ms);
        Events events(client);
        const auto start = Clock::now();
        client.Connect("127.0.0.1", hanging.Port());
        ASSERT_TRUE(events.WaitForKind(Kind::Error, 60s));
        EXPECT_GE(Clock::now() - start, 300ms);
        client.Disconnect();
        events.Poll();
        ASSERT_EQ(events.All().size(), 1u);
        // strerror gives the platform's own wording for ETIMEDOUT, so the test does not depend on
        // it.
        EXPECT_EQ(events.All()[0].event.text, "connect failed: " + std::string(std::strerror(ETIMEDOUT)));
    }
    {
        LobbyClient client;  // 5 seconds to connect
        Events events(client);
        client.Connect("127.0.0.1", hanging.Port());
        // Gives the network thread time to be inside the attempt, so that Disconnect has something
        // to interrupt.
        std::this_thread::sleep_for(100ms);
        const auto start = Clock::now();
        client.Disconnect();
        // Far below the 5 seconds the attempt could still take, so Disconnect must cut it short
        // and not wait for its limit.
        EXPECT_LT(Clock::now() - start, 300ms);
        events.Poll();
        ASSERT_EQ(events.All().size(), 1u);
        EXPECT_EQ(events.All()[0].event.kind, Kind::Error);
        // The attempt was stopped and did not time out, so only the common prefix is checked.
        EXPECT_EQ(events.All()[0].event.text.rfind("connect failed: ", 0), 0u);
    }
    {
        // A new Connect while the old one still connects: the old attempt's
        // error comes first, then the new connection.
        LobbyServerStandIn server;
        LobbyClient client;
        Events events(client);
        client.Connect("127.0.0.1", hanging.Port());
        std::this_thread::sleep_for(50ms);
        client.Connect("127.0.0.1", server.Port());
        ASSERT_TRUE(events.WaitForKind(Kind::Connected));
        // At least two, not exactly two: the new connection goes on by itself, and its next events
        // may already be in the list.
        ASSERT_GE(events.All().size(), 2u);
        EXPECT_EQ(events.All()[0].event.kind, Kind::Error);
        EXPECT_EQ(events.All()[0].event.connection, 1u);
        EXPECT_EQ(events.All()[1].event.connection, 2u);
        EXPECT_EQ(events.All()[1].event.kind, Kind::Connected);
    }
}

// Stops a live session and checks three things: how long the caller is held, that the state is
// reset, and that the end is reported once.
TEST(LobbyClient, DisconnectIsPromptAndReportsOnce) {
    LobbyServerStandIn server;
    LobbyClient client;
    Events events(client);
    client.Connect("127.0.0.1", server.Port());
    // The session must be settled first. Stopping in the middle of the handshake would leave other
    // events than the five counted at the end.
    ASSERT_TRUE(events.WaitForText(Kind::LineReceived, LobbyServerStandIn::kGreeting));
    const auto start = Clock::now();
    client.Disconnect();
    const auto took = Clock::now() - start;
    EXPECT_LT(took, 300ms);  // one wait slice of 100 ms, with room for sanitizers
    EXPECT_FALSE(client.IsConnected());
    // Disconnect forgets both times. An end that comes from the server keeps them, as the last
    // part of OneDisconnectPerConnection shows.
    EXPECT_TRUE(std::isinf(client.SecondsSinceLastReceive()));
    EXPECT_TRUE(std::isinf(client.SecondsSinceLastSend()));
    events.Poll();
    EXPECT_EQ(events.Texts(Kind::Disconnected), std::vector<std::string>{"network thread stopped"});
    EXPECT_TRUE(server.WaitForClientGone(60s));
    // A second Disconnect, and one on a client that never connected, report nothing.
    client.Disconnect();
    // A client without any connection has nothing to end, so its event list must stay empty.
    LobbyClient idle;
    idle.Disconnect();
    events.Poll();
    EXPECT_EQ(events.All().size(), 5u);  // Connected, "STLS" sent, Secured, greeting, Disconnected
    EXPECT_TRUE(idle.TakeEvents().empty());
}

// Lines handed over right after Connect are kept until the session can carry them, then written in
// the order of the Send calls.
TEST(LobbyClient, QueuedLinesGoOutInOrder) {
    LobbyServerStandIn server;
    server.SetSilent(true);
    LobbyClient client;
    Events events(client);
    client.Send("DROPPED BEFORE CONNECT");
    client.Connect("127.0.0.1", server.Port());
    std::vector<std::string> sent;
    for (int i = 0; i < 200; ++i) {
        sent.push_back("SAY main line " + std::to_string(i));
        // Send is called without waiting for Connected, so the lines are accepted while the
        // connection is still being made.
        client.Send(sent.back());
        if (i == 3) client.Send("");  // ignored
    }
    // They wait for the TLS handshake, which "STLS" asks for.
    sent.insert(sent.begin(), "STLS");
    for (const std::string& line : sent) ASSERT_EQ(server.NextLine(60s), line);
    // 201 is the 200 lines plus "STLS". The server can have read a line before the client's event
    // for it is taken, hence the wait.
    ASSERT_TRUE(events.WaitFor([&] { return events.Count(Kind::LineSent) == 201; }));
    EXPECT_EQ(events.Texts(Kind::LineSent), sent);
    EXPECT_EQ(server.NextLine(100ms), std::nullopt);
}

// A line break inside a line would reach the server as two commands. Each such Send must give an
// Error and write nothing, and the connection must go on.
TEST(LobbyClient, SendRefusesLineBreaks) {
    LobbyServerStandIn server;
    server.SetSilent(true);
    LobbyClient client;
    Events events(client);
    client.Send("SAY main early\nLEAVE main");
    events.Poll();
    ASSERT_EQ(events.All().size(), 1u);
    // The refusal comes before any Connect, so the event carries number 0. The check for line
    // breaks applies without a connection too.
    EXPECT_EQ(events.All()[0].event.connection, 0u);
    client.Connect("127.0.0.1", server.Port());
    ASSERT_TRUE(events.WaitForKind(Kind::Connected));
    // A break in the middle as LF or as CR, a break alone, and a CRLF at the end: Send does not
    // strip a closing line end, it refuses the line. With the early one above this makes the five
    // errors counted below.
    for (const char* bad : {"SAY main a\nJOIN evil", "SAY main a\rJOIN evil", "\n", "SAY x\r\n"}) {
        client.Send(bad);
    }
    // Goes out after the refused lines. As it is the first line the server gets after "STLS", no
    // part of them was written.
    client.Send("SAY main fine");
    ASSERT_EQ(server.NextLine(60s), "STLS");
    ASSERT_EQ(server.NextLine(60s), "SAY main fine");
    EXPECT_EQ(server.NextLine(100ms), std::nullopt);
    events.Poll();
    const auto errors = events.Texts(Kind::Error);
    ASSERT_EQ(errors.size(), 5u);
    for (const auto& e : errors) EXPECT_EQ(e, "send refused: line holds a line break");
    EXPECT_EQ(events.All().back().event.connection, 1u);
    EXPECT_EQ(events.Count(Kind::Disconnected), 0);
}

// Checks the limit from both sides: a line of exactly the largest size is delivered, and a longer
// run without a line end closes the connection.
TEST(LobbyClient, EndlessLineIsCapped) {
    LobbyServerStandIn server;
    server.SetSilent(true);
    LobbyClient client;
    Events events(client);
    client.Connect("127.0.0.1", server.Port());
    ASSERT_TRUE(events.WaitForKind(Kind::Connected));
    // The client's connect can end before the server has taken the
    // connection on a busy machine: it writes once it has.
    ASSERT_TRUE(server.WaitForConnections(1, 60s));
    // The limit counts the line's own bytes, without the "\n" that ends it.
    const std::string longest(LobbyClient::kMaxLineBytes, 'a');
    ASSERT_TRUE(server.SendRaw(longest + "\n"));
    ASSERT_TRUE(events.WaitForKind(Kind::LineReceived, 10s));
    EXPECT_EQ(events.Texts(Kind::LineReceived)[0].size(), LobbyClient::kMaxLineBytes);
    // Bytes that never end a line: an error, then the end of the connection.
    const std::string chunk(64 * 1024, 'b');
    // 16 chunks of 65,536 bytes make 1,048,576, the number looked for in the error text, and the
    // 17th goes past it. The client may hang up during the loop, so the loop stops when it is gone
    // and SendRaw's result is left unchecked.
    for (int i = 0; i < 17 && server.HasClient(); ++i) server.SendRaw(chunk);
    ASSERT_TRUE(events.WaitForKind(Kind::Disconnected, 10s));
    // Still the one line from before: the bytes of the unfinished line are not handed out as a
    // line.
    EXPECT_EQ(events.Count(Kind::LineReceived), 1);
    ASSERT_EQ(events.Count(Kind::Error), 1);
    const std::string reason = events.Texts(Kind::Error)[0];
    // The Disconnected event repeats the text of the error, so the two must stay the same.
    EXPECT_EQ(events.Texts(Kind::Disconnected), std::vector<std::string>{reason});
    EXPECT_NE(reason.find("1048576"), std::string::npos) << reason;
    EXPECT_FALSE(client.IsConnected());
}

TEST(LobbyClient, BlockedWriteEndsTheConnection) {
    LobbyServerStandIn server;
    server.SetSilent(true);
    // The last argument is the one shortened here. The idle limit of 75 s lies beyond the 20 s
    // wait below, so it cannot be what ends the connection.
    LobbyClient client(20s, 75s, 5s, 100ms);
    Events events(client);
    client.Connect("127.0.0.1", server.Port());
    ASSERT_TRUE(events.WaitForKind(Kind::Secured));
    // Set only after Secured, because the TLS handshake needs a server that reads.
    server.SetStopReading(true);
    const std::string big = "SAY main " + std::string(64 * 1024, 'x');
    // 400 lines of about 64 KiB are some 25 MiB, meant to be more than the socket buffers on both
    // sides take, so that a write gets stuck.
    for (int i = 0; i < 400; ++i) client.Send(big);
    ASSERT_TRUE(events.WaitForKind(Kind::Disconnected, 20s));
    // An end through a blocked write carries the same text as a Disconnect and gives no Error
    // event, so the text alone does not tell the two apart.
    EXPECT_EQ(events.Texts(Kind::Disconnected), std::vector<std::string>{"network thread stopped"});
    EXPECT_EQ(events.Count(Kind::Error), 0);
    // The lines still queued at the end are not reported as sent.
    EXPECT_LT(events.Count(Kind::LineSent), 400);
}

// Ends the first connection in three ways and checks that each gives one Disconnected event with
// its own text. When a second connection follows, the old end must come before the new start.
TEST(LobbyClient, OneDisconnectPerConnection) {
    const struct {
        const char* name;
        // Called once the greeting is there; it ends connection 1, and in the last case starts
        // connection 2 by the same call.
        std::function<void(LobbyServerStandIn&, LobbyClient&)> end;
        std::string reason;
    } cases[] = {
        {"server closes", [](LobbyServerStandIn& s, LobbyClient&) { s.CloseClient(); },
         "server closed connection"},
        {"client disconnects", [](LobbyServerStandIn&, LobbyClient& c) { c.Disconnect(); },
         "network thread stopped"},
        {"client connects again",
         [](LobbyServerStandIn& s, LobbyClient& c) { c.Connect("127.0.0.1", s.Port()); },
         "network thread stopped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LobbyServerStandIn server;
        LobbyClient client;
        Events events(client);
        client.Connect("127.0.0.1", server.Port());
        ASSERT_TRUE(events.WaitForText(Kind::LineReceived, LobbyServerStandIn::kGreeting));
        c.end(server, client);
        ASSERT_TRUE(events.WaitForKind(Kind::Disconnected));
        // Time for a second Disconnected to turn up, which the counts below would then show.
        std::this_thread::sleep_for(150ms);
        events.Poll();
        // Counts per connection number. The comparisons add 0 or 1, and a number not seen before
        // starts at 0.
        std::map<std::uint64_t, int> connected, disconnected;
        std::vector<std::string> firstConnection;
        for (const auto& s : events.All()) {
            connected[s.event.connection] += s.event.kind == Kind::Connected;
            disconnected[s.event.connection] += s.event.kind == Kind::Disconnected;
            if (s.event.kind == Kind::Disconnected) {
                EXPECT_EQ(s.event.connection, 1u);
            }
        }
        EXPECT_EQ(disconnected[1], 1);
        EXPECT_EQ(connected[1], 1);
        EXPECT_EQ(events.Texts(Kind::Disconnected), std::vector<std::string>{c.reason});
        // Only the case that connects again reaches number 2; in the others the client must be
        // left without a connection.
        if (client.ConnectionNumber() == 2) {
            // The old connection's end comes before the new one's start.
            ASSERT_TRUE(events.WaitFor([&] { return events.Count(Kind::Connected) == 2; }));
            // Positions in the event list, which keeps the order in which the client reported
            // them.
            std::size_t endOfFirst = 0, startOfSecond = 0;
            for (std::size_t i = 0; i < events.All().size(); ++i) {
                const auto& e = events.All()[i].event;
                if (e.kind == Kind::Disconnected) endOfFirst = i;
                if (e.kind == Kind::Connected && e.connection == 2) startOfSecond = i;
            }
            EXPECT_LT(endOfFirst, startOfSecond);
            EXPECT_TRUE(client.IsConnected());
        } else {
            EXPECT_FALSE(client.IsConnected());
        }
    }
    // After the server closed, the last receive time stays until the next Disconnect.
    LobbyServerStandIn server;
    LobbyClient client;
    Events events(client);
    client.Connect("127.0.0.1", server.Port());
    ASSERT_TRUE(events.WaitForText(Kind::LineReceived, LobbyServerStandIn::kGreeting));
    server.CloseClient();
    ASSERT_TRUE(events.WaitForKind(Kind::Disconnected));
    EXPECT_FALSE(std::isinf(client.SecondsSinceLastReceive()));
    client.Disconnect();
    EXPECT_TRUE(std::isinf(client.SecondsSinceLastReceive()));
}

// The stand-in answers the way lobby servers do; later tests build on it.
// A server that floods while the lobby takes no events: the queue stops
// growing at its bound (the rest waits in the socket), the connection is not
// taken for idle although nothing is read for a while, and once events are
// taken again every line arrives, in order, none lost.
TEST(LobbyClient, FloodPushesBackInsteadOfGrowingTheQueue) {
    // There is no Events collector here: its Poll would empty the client's queue, and the test
    // needs the queue to fill up.
    LobbyServerStandIn server;
    server.SetGreeting("");
    // The idle limit leaves a busy machine room for the TLS handshake before
    // the first flood line; the pause is still twice as long.
    LobbyClient client(20s, 3s);
    client.Connect("127.0.0.1", server.Port());
    ASSERT_TRUE(server.WaitForConnections(1, 60s));
    // Each line carries its number, so a lost, doubled or swapped line shows as a mismatch in
    // check.
    server.StartFlood([](std::uint64_t n) { return "SAID main bob " + std::to_string(n); }, 60s);

    // Nothing taken for well past the idle limit.
    const auto pauseEnd = Clock::now() + 6s;
    while (Clock::now() < pauseEnd) std::this_thread::sleep_for(50ms);
    std::vector<LobbyEvent> held = client.TakeEvents();
    // One receive of 4096 bytes may add its lines past the bound.
    EXPECT_LE(held.size(), LobbyClient::kMaxQueuedEvents + 4096);
    // Shows that the flood really filled the queue; with only a few events held, the upper bound
    // would prove nothing.
    EXPECT_GT(held.size(), LobbyClient::kMaxQueuedEvents / 2);
    EXPECT_TRUE(client.IsConnected());

    // The next number expected, kept across all calls of check. It starts at 0, so any line
    // received before the flood would already count as out of order.
    std::uint64_t expected = 0;
    bool inOrder = true;
    auto check = [&](const std::vector<LobbyEvent>& events) {
        for (const LobbyEvent& e : events) {
            // An error or an end of the connection counts as a failure too; other kinds, such as
            // Connected and Secured, are passed over.
            if (e.kind == Kind::Disconnected || e.kind == Kind::Error) inOrder = false;
            if (e.kind != Kind::LineReceived) continue;
            if (e.text != "SAID main bob " + std::to_string(expected)) inOrder = false;
            ++expected;
        }
    };
    // The events held back are the oldest, so they must be checked before anything taken later.
    check(held);
    const auto drainEnd = Clock::now() + 1s;
    // Each take makes room in the queue, so the client reads on from the socket and the lines
    // waiting there follow.
    while (Clock::now() < drainEnd) {
        check(client.TakeEvents());
        std::this_thread::sleep_for(1ms);
    }
    server.StopFlood();
    // The number printed is how many lines were received by the end, not the place of the first
    // mismatch.
    EXPECT_TRUE(inOrder) << "line " << expected;
    // More lines than events held at the pause means that the flow started again once the queue
    // was emptied.
    EXPECT_GT(expected, static_cast<std::uint64_t>(held.size()));
    EXPECT_TRUE(client.IsConnected());
}

// TakeEvents with a count takes the oldest that many and leaves the rest.
TEST(LobbyClient, TakesEventsAFewAtATime) {
    LobbyServerStandIn server;
    server.SetGreeting("");
    LobbyClient client;
    client.Connect("127.0.0.1", server.Port());
    ASSERT_TRUE(server.WaitForConnections(1, 60s));
    for (int i = 0; i < 5; ++i) server.Send("LINE " + std::to_string(i));
    std::vector<std::string> lines;
    const auto deadline = Clock::now() + 60s;
    while (lines.size() < 5 && Clock::now() < deadline) {
        // Connected, the sent "STLS" and Secured come through the same queue, so a batch of two
        // may hold no received line at all.
        const std::vector<LobbyEvent> some = client.TakeEvents(2);
        EXPECT_LE(some.size(), 2u);
        for (const LobbyEvent& e : some)
            if (e.kind == Kind::LineReceived) lines.push_back(e.text);
        // Sleeps only when the queue was empty; otherwise the next batch is taken at once.
        if (some.empty()) std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"LINE 0", "LINE 1", "LINE 2", "LINE 3", "LINE 4"}));
}

// Plays one conversation per case through the real client and compares every line received with
// the full expected list, so an extra, missing or misplaced answer fails.
TEST(LobbyServerStandIn, AnswersLikeALobbyServer) {
    const struct {
        const char* name;
        std::vector<std::string> send;       // client lines
        std::vector<std::string> expected;   // server lines after the greeting
        // 0 ms accepts the agreement at once. The case that sets 60 s sends its confirmation
        // straight after the login, and so is always too early.
        std::chrono::milliseconds agreementReadTime = 0ms;
    } cases[] = {
        {"login", {BuildLoginCommand("alice", "password")},
         {"ACCEPTED alice", "MOTD Welcome to the test lobby server.", "ADDUSER ChanServ ?? None ChanServ",
          "ADDUSER alice ?? 2 Quenmar 0.1",
          "BATTLEOPENED 3 0 0 bob 127.0.0.1 8452 8 1 0 0 spring\t105\tMap\tTitle\tGame\t__battle__4",
          "CLIENTSTATUS ChanServ 64", "LOGININFOEND"}},
        {"wrong password", {BuildLoginCommand("alice", "nope")},
         {"DENIED Invalid username or password"}},
        {"agreement first", {BuildLoginCommand("carol", "pw"), BuildConfirmAgreementCommand("77")},
         {std::string("AGREEMENT ") + LobbyServerStandIn::kCodeSentLine,
          "AGREEMENT By using this server you accept its terms.", "AGREEMENTEND", "ACCEPTED carol",
          "MOTD Welcome to the test lobby server.", "ADDUSER ChanServ ?? None ChanServ",
          "ADDUSER carol ?? 2 Quenmar 0.1",
          "BATTLEOPENED 3 0 0 bob 127.0.0.1 8452 8 1 0 0 spring\t105\tMap\tTitle\tGame\t__battle__4",
          "CLIENTSTATUS ChanServ 64", "LOGININFOEND"}},
        {"wrong code", {BuildLoginCommand("carol", "pw"), BuildConfirmAgreementCommand("1")},
         {std::string("AGREEMENT ") + LobbyServerStandIn::kCodeSentLine,
          "AGREEMENT By using this server you accept its terms.", "AGREEMENTEND",
          "DENIED Invalid verification code"}},
        {"agreement read too fast", {BuildLoginCommand("carol", "pw"), BuildConfirmAgreementCommand("77")},
         {std::string("AGREEMENT ") + LobbyServerStandIn::kCodeSentLine,
          "AGREEMENT By using this server you accept its terms.", "AGREEMENTEND",
          "DENIED Please take at least a few seconds to read our terms of service!"},
         60s},
        {"agreement without a code", {BuildLoginCommand("erin", "pw"), BuildConfirmAgreementCommand("")},
         {"AGREEMENT Please read our terms of service.", "AGREEMENT By using this server you accept its terms.",
          "AGREEMENTEND", "ACCEPTED erin", "MOTD Welcome to the test lobby server.",
          "ADDUSER ChanServ ?? None ChanServ", "ADDUSER erin ?? 2 Quenmar 0.1",
          "BATTLEOPENED 3 0 0 bob 127.0.0.1 8452 8 1 0 0 spring\t105\tMap\tTitle\tGame\t__battle__4",
          "CLIENTSTATUS ChanServ 64", "LOGININFOEND"}},
        {"confirm needs a login", {BuildConfirmAgreementCommand("77")},
         {"DENIED CONFIRMAGREEMENT needs a LOGIN on this connection first"}},
        {"register", {BuildRegisterCommand("dave", "pw", "dave@example.org"),
                      BuildRegisterCommand("alice", "pw", "a@example.org")},
         {"REGISTRATIONACCEPTED", "REGISTRATIONDENIED Username already exists"}},
        // bob's battle talks in the channel of his account (4: alice has 2,
        // and 3 is a battle's id); a join while in a battle is refused.
        {"join", {BuildLoginCommand("alice", "password"), BuildJoinBattleCommand(3, "", "sp"),
                  BuildJoinBattleCommand(9, "", ""), BuildJoinBattleCommand(3, "secret", "sp"),
                  BuildJoinBattleCommand(3, "secret", "sp"), BuildSetScriptTagsCommand("game/players/alice/side", "Arm")},
         {"ACCEPTED alice", "MOTD Welcome to the test lobby server.", "ADDUSER ChanServ ?? None ChanServ",
          "ADDUSER alice ?? 2 Quenmar 0.1",
          "BATTLEOPENED 3 0 0 bob 127.0.0.1 8452 8 1 0 0 spring\t105\tMap\tTitle\tGame\t__battle__4",
          "CLIENTSTATUS ChanServ 64", "LOGININFOEND", "JOINBATTLEFAILED Incorrect password",
          "JOINBATTLEFAILED Battle does not exist", "JOINBATTLE 3 1234 __battle__4", "JOIN __battle__4",
          "JOINED __battle__4 alice", "CHANNELTOPIC __battle__4 ChanServ ", "CLIENTS __battle__4 alice bob",
          "JOINEDBATTLE 3 alice sp", "SETSCRIPTTAGS ", "CLIENTBATTLESTATUS alice 0 0",
          "CLIENTBATTLESTATUS bob 4195330 255", "REQUESTBATTLESTATUS", "JOINBATTLEFAILED You are already in a battle",
          LobbyServerStandIn::kNotHostRefusal}},
        {"ping", {"PING"}, {"PONG"}},
        // A client without the "u" flag is not told the battle's channel,
        // and gets battle chat as SAIDBATTLE.
        {"client without the u flag", {"LOGIN alice " + PasswordDigest("password") + " 0 * Old 1.0\t0\tsp",
                                        BuildJoinBattleCommand(3, "secret", "sp"), "SAYBATTLE hi"},
         {"ACCEPTED alice", "MOTD Welcome to the test lobby server.", "ADDUSER ChanServ ?? None ChanServ",
          "ADDUSER alice ?? 2 Old 1.0",
          "BATTLEOPENED 3 0 0 bob 127.0.0.1 8452 8 1 0 0 spring\t105\tMap\tTitle\tGame",
          "CLIENTSTATUS ChanServ 64", "LOGININFOEND", "JOINBATTLE 3 1234", "JOINEDBATTLE 3 alice sp", "SETSCRIPTTAGS ",
          "CLIENTBATTLESTATUS alice 0 0", "CLIENTBATTLESTATUS bob 4195330 255", "REQUESTBATTLESTATUS",
          "SAIDBATTLE alice hi"}},
        // A private message is echoed only when its receiver is online.
        {"private messages", {BuildLoginCommand("alice", "password"), BuildSayPrivateCommand("bob", "hi"),
                              BuildSayPrivateCommand("alice", "note to self"), "PING"},
         {"ACCEPTED alice", "MOTD Welcome to the test lobby server.", "ADDUSER ChanServ ?? None ChanServ",
          "ADDUSER alice ?? 2 Quenmar 0.1",
          "BATTLEOPENED 3 0 0 bob 127.0.0.1 8452 8 1 0 0 spring\t105\tMap\tTitle\tGame\t__battle__4",
          "CLIENTSTATUS ChanServ 64", "LOGININFOEND", "SAYPRIVATE alice note to self", "PONG"}},
        // Channels the real server does not let a player into.
        {"refused channels", {BuildLoginCommand("alice", "password"), BuildJoinCommand("moderator"),
                              BuildJoinCommand("__battle__9"), BuildJoinCommand("__battle__4")},
         {"ACCEPTED alice", "MOTD Welcome to the test lobby server.", "ADDUSER ChanServ ?? None ChanServ",
          "ADDUSER alice ?? 2 Quenmar 0.1",
          "BATTLEOPENED 3 0 0 bob 127.0.0.1 8452 8 1 0 0 spring\t105\tMap\tTitle\tGame\t__battle__4",
          "CLIENTSTATUS ChanServ 64", "LOGININFOEND",
          "FAILED msg=Only moderators allowed in this channel! access=user\tcmd=JOIN",
          "FAILED msg=cannot create channel __battle__9 with prefix __battle__, these names are reserved for "
          "battles\tcmd=JOIN",
          "JOINFAILED Channel '__battle__4' is associated to a battle, please use JOINBATTLE to access it"}},
        {"after login", {BuildLoginCommand("alice", "password"), "MYSTATUS 0", "JOIN main", "CHANNELS",
                         "SAY main hi  there", "OPENBATTLE 0 0 * 8452 8 0 0 1 spring\t105\tMap\tT\tGame",
                         "OPENBATTLE 0 0 * 8452 8 765 0 1 spring\t105\tMap\tT\tGame", "SAYBATTLE yo",
                         "SETSCRIPTTAGS game/modoptions/x=1\tgame/players/alice/side=Arm", "LEAVEBATTLE"},
         {"ACCEPTED alice", "MOTD Welcome to the test lobby server.", "ADDUSER ChanServ ?? None ChanServ",
          "ADDUSER alice ?? 2 Quenmar 0.1",
          "BATTLEOPENED 3 0 0 bob 127.0.0.1 8452 8 1 0 0 spring\t105\tMap\tTitle\tGame\t__battle__4",
          "CLIENTSTATUS ChanServ 64", "LOGININFOEND", "CLIENTSTATUS alice 0", "JOIN main", "JOINED main alice",
          "CHANNELTOPIC main ChanServ ", "CLIENTS main alice", "CHANNEL main 1 ", "ENDOFCHANNELS",
          "SAID main alice hi  there", "OPENBATTLEFAILED Invalid game hash 0",
          // alice's battle 4 talks in the channel of her account, 2.
          "BATTLEOPENED 4 0 0 alice 127.0.0.1 8452 8 0 0 1 spring\t105\tMap\tT\tGame\t__battle__2", "OPENBATTLE 4",
          "JOINBATTLE 4 765 __battle__2", "JOIN __battle__2", "JOINED __battle__2 alice",
          "CHANNELTOPIC __battle__2 ChanServ ", "CLIENTS __battle__2 alice", "SETSCRIPTTAGS ",
          "CLIENTBATTLESTATUS alice 0 0", "REQUESTBATTLESTATUS", "SAID __battle__2 alice yo",
          "SETSCRIPTTAGS game/modoptions/x=1\tgame/players/alice/side=Arm", "LEFT __battle__2 alice",
          "LEFTBATTLE 4 alice"}},
    };
    // A new server for each case, since the conversations change it: they register accounts, join
    // battles and open new ones.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LobbyServerStandIn server;
        server.AddAccount("alice", PasswordDigest("password"));
        // The third argument is the code that CONFIRMAGREEMENT must bring. Until then a LOGIN is
        // answered with the agreement, as the cases for carol show.
        server.AddAccount("carol", PasswordDigest("pw"), "77");
        server.AddAccount("erin", PasswordDigest("pw"), "", true);
        // Given without a channel. For a client with the "u" flag the server adds a tab and
        // __battle__4, as the expected lists show; the client without the flag gets the line as it
        // stands here.
        server.AddLoginInfoLine("BATTLEOPENED 3 0 0 bob 127.0.0.1 8452 8 1 0 0 spring\t105\tMap\tTitle\tGame");
        // Describes the same battle 3 as the line above, so the id and the name bob must agree in
        // both. The third argument comes back as the last number of "JOINBATTLE 3 1234".
        server.AddBattle(3, "secret", "1234", "bob");
        server.SetAgreementReadTime(c.agreementReadTime);
        LobbyClient client;
        Events events(client);
        client.Connect("127.0.0.1", server.Port());
        // All lines are handed over at once, before the connection is up. The client queues them,
        // and the server answers them in order.
        for (const auto& line : c.send) client.Send(line);
        // One more than the case lists, for the greeting, which is put in front of the expected
        // lines below.
        ASSERT_TRUE(events.WaitFor([&] {
            return events.Count(Kind::LineReceived) >= static_cast<int>(c.expected.size()) + 1;
        }));
        // Leaves time for an answer too many to arrive and fail the comparison.
        std::this_thread::sleep_for(50ms);
        events.Poll();
        std::vector<std::string> expected{LobbyServerStandIn::kGreeting};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(events.Texts(Kind::LineReceived), expected);
    }
}

// One line with a valid two-byte character and one with bytes that cannot be UTF-8: the first must
// be taken as it is, the second must make the server hang up.
TEST(LobbyServerStandIn, ClosesOnInvalidUtf8) {
    LobbyServerStandIn server;
    LobbyClient client;
    Events events(client);
    client.Connect("127.0.0.1", server.Port());
    ASSERT_TRUE(events.WaitForKind(Kind::Connected));
    client.Send("SAY main caf\xc3\xa9");
    // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8. The client passes them on unchecked,
    // so it is the server that ends the connection.
    client.Send("SAY main \xff\xfe");
    ASSERT_TRUE(events.WaitForText(Kind::Disconnected, "server closed connection"));
    // Checked after the end: the server still has the lines it took before closing, so the first
    // one can be looked up now.
    EXPECT_TRUE(server.ExpectLine("SAY main caf\xc3\xa9", 60s));
}

}  // namespace
}  // namespace springlobby
