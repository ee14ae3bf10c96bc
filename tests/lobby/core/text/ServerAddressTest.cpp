// The server address the user types: host and port, schemes and paths,
// bracketed and bare IPv6 hosts, and the text written back.
#include <gtest/gtest.h>

#include "lobby/core/ServerAddress.h"

namespace {

using springlobby::FormatServerAddress;
using springlobby::ParseServerAddress;

// The expected host and port are what the two outputs must hold after one call that starts from
// "before" and 8200.
struct Case {
    const char* text;
    const char* host;
    int port;  // the port before is 8200
};

TEST(ServerAddress, ReadsHostAndPort) {
    const Case cases[] = {
        {"lobby.example.org:8300", "lobby.example.org", 8300},
        {" \t lobby://myhost:8300/some/path \r\n", "myhost", 8300},
        {"myhost", "myhost", 8200},
        {"myhost:", "myhost:", 8200},             // nothing after the colon
        {"myhost:83a0", "myhost:83a0", 8200},     // not a port
        {"myhost:99999", "myhost", 65535},
        {"myhost:99999999999", "myhost", 8200},   // beyond 32 bits: port kept
        {"myhost:0", "myhost", 0},
        {"", "", 0},
        {"   ", "", 0},
        {"lobby://", "", 8200},
        {"[::1]:8201", "::1", 8201},
        {"[::1]", "::1", 8200},
        {"[fe80::1%eth0]:9000", "fe80::1%eth0", 9000},
        {"lobby://[2001:db8::7]:8300/x", "2001:db8::7", 8300},
        {"::1", "::1", 8200},
        {"fe80::1", "fe80::1", 8200},
        {"[::1]x", "[::1]x", 8200},
        {"[::1]:port", "[::1]:port", 8200},
        {"127.0.0.1:1", "127.0.0.1", 1},
    };
    for (const Case& c : cases) {
        std::string host = "before";
        std::int32_t port = 8200;
        ParseServerAddress(c.text, host, port);
        EXPECT_EQ(host, c.host) << "'" << c.text << "'";
        EXPECT_EQ(port, c.port) << "'" << c.text << "'";
    }
}

TEST(ServerAddress, WritesWhatItReadsBack) {
    EXPECT_EQ(FormatServerAddress("lobby.example.org", 8200), "lobby.example.org:8200");
    EXPECT_EQ(FormatServerAddress("::1", 8200), "[::1]:8200");
    EXPECT_EQ(FormatServerAddress("", 0), ":0");
    // Formatting and then parsing must give back the same host, even where the host has colons of
    // its own, as "::1" and "myhost:" do. The port starts at 1, so 8453 can only have come from
    // the text.
    for (const char* host : {"lobby.example.org", "::1", "fe80::1", "myhost:", "10.0.0.1"}) {
        std::string read;
        std::int32_t port = 1;
        ParseServerAddress(FormatServerAddress(host, 8453), read, port);
        EXPECT_EQ(read, host);
        EXPECT_EQ(port, 8453) << host;
    }
}

}  // namespace
