// The lobby server's address as one text: host, a colon and the port, with
// an IPv6 host in brackets ("[::1]:8200").
#pragma once

#include <cstdint>
#include <string>

namespace springlobby {

// Reads an address the user typed into host and port. White space around it,
// a scheme ("lobby://") and a path are dropped. "[host]:port" and
// "host:port" set both; a port of more than 65535 reads as 65535, one that
// does not fit 32 bits leaves the port as it was. A text without a port, a
// bare IPv6 address ("::1", "fe80::1") and a host whose port is not all
// digits set the host only. An empty text clears the host and sets port 0.
void ParseServerAddress(const std::string& text, std::string& host, std::int32_t& port);

// The address text of a host and port, the form ParseServerAddress reads back.
std::string FormatServerAddress(const std::string& host, std::int32_t port);

}  // namespace springlobby
