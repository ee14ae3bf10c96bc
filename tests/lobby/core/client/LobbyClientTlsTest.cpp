// The lobby client's upgrade to TLS ("STLS") against the lobby server
// stand-in with certificates made by the openssl command, and against a
// scripted peer for what a server must not do.
#include "lobby/core/LobbyClient.h"
#include "lobby/core/Protocol.h"
#include "tests/lobby/core/client/ClientEvents.h"
#include "tests/support/LobbyServerStandIn.h"
#include "tests/support/SelfSignedCertificate.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace springlobby {
namespace {

using namespace std::chrono_literals;
using clienttest::Events;
using clienttest::Kind;
using testsupport::LobbyServerStandIn;

LobbyClient::TrustSource Trust(const std::string& fingerprint, bool plainAllowed) {
    return [=](const std::string&, std::int32_t) { return ServerTrust{fingerprint, plainAllowed}; };
}

const std::string kGreeting = LobbyServerStandIn::kGreeting;

// Logging in: the only line before TLS is "STLS"; the login goes inside TLS,
// so the password's digest is never on the wire. Without TLS (where the user
// allowed it) the same login puts the digest on the wire.
TEST(LobbyClientTls, LoginGoesInsideTlsAndTheDigestNeverCrossesTheWire) {
    const std::string digest = PasswordDigest("correct horse");
    const std::string login = BuildLoginCommand("alice", "correct horse");
    const struct {
        const char* name;
        bool tls;
        std::string upgrade;  // what follows "STLS"
        bool digestOnWire;
    } cases[] = {
        {"TLS", true, "secured", false},
        {"no TLS, allowed", false, "no TLS FAILED cmd=STLS msg=TLS is not offered here", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LobbyServerStandIn server;
        server.SetTlsOffered(c.tls);
        server.AddAccount("alice", digest);
        LobbyClient client;
        client.SetTrustSource(Trust("", true));
        Events events(client);
        client.Connect("127.0.0.1", server.Port());
        client.Send(login);  // queued before anything is known of the server
        ASSERT_TRUE(events.WaitFor([&] { return events.Story().size() >= 6; }));
        std::vector<std::string> story = events.Story();
        // The queued login and the greeting may come in either order.
        std::sort(story.begin() + 3, story.begin() + 5);
        story.resize(6);
        EXPECT_EQ(story, (std::vector<std::string>{"connected", "sent STLS", c.upgrade, "received " + kGreeting,
                                                   "sent " + login, "received ACCEPTED alice"}));
        EXPECT_EQ(server.ClientSecure(), c.tls);
        ASSERT_TRUE(server.ExpectLine(login, 60s));  // what the server read, decrypted
        EXPECT_EQ(server.Lines().front(), "STLS");
        const std::string raw = server.RawReceived();
        EXPECT_EQ(raw.rfind("STLS\n", 0), 0u);  // the request itself goes in the clear
        EXPECT_EQ(raw.find(digest) != std::string::npos, c.digestOnWire);
        EXPECT_EQ(raw.find("alice") != std::string::npos, c.digestOnWire);
    }
}

// A greeting reply goes out from the network thread as soon as the greeting
// is read, inside TLS (or in the clear where allowed), with no event taken by
// anyone until the server has it; cancelled before the greeting, it never
// goes out.
TEST(LobbyClientTls, TheGreetingReplyGoesOutWithoutTheMainThread) {
    const std::string login = BuildLoginCommand("alice", "pw");
    const struct {
        const char* name;
        bool tls, cancel;
    } cases[] = {{"TLS", true, false}, {"no TLS, allowed", false, false}, {"cancelled", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LobbyServerStandIn server;
        server.SetTlsOffered(c.tls);
        server.AddAccount("alice", PasswordDigest("pw"));
        if (c.cancel) server.SetGreeting("");  // the greeting comes when the test says
        LobbyClient client;
        client.SetTrustSource(Trust("", true));
        client.Connect("127.0.0.1", server.Port(), login);
        if (c.cancel) {
            ASSERT_TRUE(server.WaitForConnections(1, 10s));
            client.CancelGreetingReply();
            ASSERT_TRUE(server.Send(kGreeting));
            Events events(client);
            ASSERT_TRUE(events.WaitFor([&] { return !events.Texts(Kind::LineReceived).empty(); }));
            EXPECT_FALSE(client.GreetingReplied());
            client.Send("PING");
            ASSERT_TRUE(server.ExpectLine("PING", 10s));
            for (const std::string& line : server.Lines()) EXPECT_NE(line.rfind("LOGIN", 0), 0u) << line;
            continue;
        }
        // Nobody takes the client's events while the login goes out.
        ASSERT_TRUE(server.ExpectLine(login, 10s));
        EXPECT_TRUE(client.GreetingReplied());
        Events events(client);
        ASSERT_TRUE(events.WaitFor([&] { return !events.Texts(Kind::LineSent).empty() && events.Story().size() >= 6; }));
        const std::vector<std::string> story = events.Story();
        const auto greeting = std::find(story.begin(), story.end(), "received " + kGreeting);
        ASSERT_NE(greeting, story.end());
        ASSERT_NE(greeting + 1, story.end());
        EXPECT_EQ(*(greeting + 1), "sent " + login);  // right after the greeting
        EXPECT_EQ(std::count(story.begin(), story.end(), "sent " + login), 1);
        EXPECT_EQ(server.ClientSecure(), c.tls);
    }
}

// The certificate's fingerprint is the one openssl gives for it; a trusted
// fingerprint lets only that certificate through, before any line of ours.
TEST(LobbyClientTls, TheTrustedFingerprintDecides) {
    testsupport::TempDir dir;
    const testsupport::SelfSignedCertificate other = testsupport::MakeSelfSignedCertificate(dir.Path(), "other");
    const std::string shown = testsupport::StandInCertificate().fingerprint;
    ASSERT_EQ(shown.size(), 95u);
    ASSERT_NE(other.fingerprint, shown);
    const struct {
        const char* name;
        std::string trusted;
        bool accepted;
    } cases[] = {
        {"nothing trusted yet", "", true},
        {"the same certificate", shown, true},
        {"another certificate", other.fingerprint, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LobbyServerStandIn server;
        LobbyClient client;
        client.SetTrustSource(Trust(c.trusted, true));
        Events events(client);
        client.Connect("127.0.0.1", server.Port());
        client.Send("SAY main queued early");
        if (c.accepted) {
            ASSERT_TRUE(events.WaitFor([&] { return !events.Texts(Kind::LineReceived).empty(); }));
            EXPECT_EQ(events.Texts(Kind::Secured), std::vector<std::string>{shown});
            EXPECT_TRUE(events.Texts(Kind::CertificateChanged).empty());
            EXPECT_TRUE(server.ExpectLine("SAY main queued early", 60s));
        } else {
            ASSERT_TRUE(events.WaitForKind(Kind::Disconnected));
            EXPECT_EQ(events.Story(), (std::vector<std::string>{"connected", "sent STLS", "certificate changed",
                                                                "disconnected server certificate changed"}));
            EXPECT_EQ(events.Texts(Kind::CertificateChanged), std::vector<std::string>{shown});
            EXPECT_TRUE(server.WaitForClientGone(60s));
            EXPECT_EQ(server.Lines(), std::vector<std::string>{"STLS"});
            EXPECT_FALSE(client.IsConnected());
        }
    }
}

// A server that offers no TLS: refused, not understood, or not answered in
// time. Unless allowed, nothing of ours but "STLS" is written.
TEST(LobbyClientTls, AServerWithoutTlsIsLeftUnlessAllowed) {
    const struct {
        const char* name;
        std::string refusal;  // the server's answer to STLS; empty: none
        bool allowed;
    } cases[] = {
        {"refused", "FAILED cmd=STLS msg=TLS is not offered here", false},
        {"unknown command", "SERVERMSG Unknown command: STLS", false},
        {"no answer", "", false},
        {"refused, allowed", "FAILED cmd=STLS msg=no", true},
        {"no answer, allowed", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LobbyServerStandIn server;
        server.SetTlsOffered(false, c.refusal);
        server.AddAccount("alice", PasswordDigest("pw"));
        LobbyClient client(20s, 75s, 5s, 100ms, 400ms);
        client.SetTrustSource(Trust("", c.allowed));
        Events events(client);
        client.Connect("127.0.0.1", server.Port());
        client.Send(BuildLoginCommand("alice", "pw"));
        if (c.allowed) {
            ASSERT_TRUE(events.WaitFor([&] { return events.Texts(Kind::LineReceived).size() >= 2; }));
            EXPECT_EQ(events.Texts(Kind::NoTls), std::vector<std::string>{c.refusal});
            // The login's burst may follow at once: its first two lines.
            const std::vector<std::string> received = events.Texts(Kind::LineReceived);
            EXPECT_EQ(std::vector<std::string>(received.begin(), received.begin() + 2),
                      (std::vector<std::string>{kGreeting, "ACCEPTED alice"}));
        } else {
            ASSERT_TRUE(events.WaitForKind(Kind::Disconnected));
            EXPECT_EQ(events.Story(), (std::vector<std::string>{"connected", "sent STLS", "no TLS " + c.refusal,
                                                                "disconnected server offers no TLS"}));
            EXPECT_TRUE(server.WaitForClientGone(60s));
            EXPECT_EQ(server.Lines(), std::vector<std::string>{"STLS"});
        }
    }
}

// A peer on 127.0.0.1 that greets, reads "STLS" and then does what the
// script says with the connected socket.
class ScriptedPeer {
public:
    explicit ScriptedPeer(std::function<void(int fd)> afterStls) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listen_, 1);
        socklen_t len = sizeof addr;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this, script = std::move(afterStls)] {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 10000) != 1) return;
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            const std::string hello = kGreeting + "\n";
            ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
            std::string got;
            char c;
            while (got.find('\n') == std::string::npos && ::recv(fd, &c, 1, 0) == 1) got.push_back(c);
            if (got == "STLS\n") script(fd);
            ::close(fd);
        });
    }
    ~ScriptedPeer() {
        thread_.join();
        ::close(listen_);
    }
    int Port() const { return port_; }

private:
    int listen_ = -1, port_ = 0;
    std::thread thread_;
};

void SendBytes(int fd, const std::string& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

// Waits until the client closes its end.
void WaitClosed(int fd) {
    char buffer[256];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 10000) == 1 && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
}

// A go-ahead followed by lines in the clear, a handshake that never comes,
// and bytes that are not TLS: each ends the connection before any line is
// reported or written.
TEST(LobbyClientTls, AFailedUpgradeEndsTheConnection) {
    const struct {
        const char* name;
        std::function<void(int)> script;
        std::string reason;
    } cases[] = {
        {"lines slipped in after the go-ahead",
         [](int fd) {
             SendBytes(fd, "OK cmd=STLS\nACCEPTED mallory\n");
             WaitClosed(fd);
         },
         "TLS handshake failed: the server sent data before the handshake"},
        {"no handshake",
         [](int fd) {
             SendBytes(fd, "OK cmd=STLS\n");
             WaitClosed(fd);
         },
         "TLS handshake timed out"},
        {"not TLS",
         [](int fd) {
             SendBytes(fd, "OK cmd=STLS\n");
             std::this_thread::sleep_for(100ms);
             SendBytes(fd, "TASSERVER unknown * 8201 0\nACCEPTED mallory\n");
             WaitClosed(fd);
         },
         "TLS handshake failed: "},
        {"closed during the handshake", [](int fd) { SendBytes(fd, "OK cmd=STLS\n"); }, "TLS handshake failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(c.script);
        LobbyClient client(20s, 75s, 5s, 100ms, 1500ms);
        client.SetTrustSource(Trust("", true));
        Events events(client);
        client.Connect("127.0.0.1", peer.Port());
        client.Send("SAY main must not leave");
        ASSERT_TRUE(events.WaitForKind(Kind::Disconnected));
        const std::vector<std::string> reasons = events.Texts(Kind::Disconnected);
        EXPECT_EQ(reasons[0].rfind(c.reason, 0), 0u) << reasons[0];
        // Said once, followed by the reason itself.
        EXPECT_EQ(reasons[0].find("TLS handshake", 1), std::string::npos) << reasons[0];
        if (c.reason.back() == ' ') {
            EXPECT_GT(reasons[0].size(), c.reason.size()) << reasons[0];
        }
        EXPECT_TRUE(events.Texts(Kind::LineReceived).empty());
        EXPECT_EQ(events.Texts(Kind::LineSent), std::vector<std::string>{"STLS"});
        EXPECT_TRUE(events.Texts(Kind::Secured).empty());
    }
}

}  // namespace
}  // namespace springlobby
