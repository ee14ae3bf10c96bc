/*
 * Converts between typed address text and a host and port. Parsing peels the text from the outside
 * in: white space, scheme, path, then brackets or colons decide where the host ends. The caller's
 * port acts as the default, so it must hold a meaningful value before the call.
 */
#include "lobby/core/ServerAddress.h"

#include <algorithm>

#include "lobby/core/ServerLine.h"

namespace springlobby {
namespace {

std::string TrimSpace(const std::string& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && IsLineSpace(text[b])) ++b;
    while (e > b && IsLineSpace(text[e - 1])) --e;
    return text.substr(b, e - b);
}

// The port of a text after a colon: false unless it is all digits; a value
// beyond 32 bits is read but not used.
bool ReadPortDigits(const std::string& digits, std::int32_t& port) {
    if (digits.empty()) return false;
    std::int64_t value = 0;
    bool fits = true;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        // Once the value is too large it stops growing, which keeps the 64-bit sum from
        // overflowing, but the remaining characters are still checked: "99999999999x" is refused.
        if (fits) {
            value = value * 10 + (c - '0');
            if (value > INT32_MAX) fits = false;
        }
    }
    if (fits) port = static_cast<std::int32_t>(std::min<std::int64_t>(value, 65535));
    return true;
}

}  // namespace

void ParseServerAddress(const std::string& text, std::string& host, std::int32_t& port) {
    std::string t = TrimSpace(text);
    if (t.empty()) {
        host.clear();
        port = 0;
        return;
    }
    if (const std::size_t scheme = t.find("://"); scheme != std::string::npos) t.erase(0, scheme + 3);
    // A scheme with nothing after it keeps the port, unlike blank text, which sets it to 0.
    if (t.empty()) {
        host.clear();
        return;
    }
    if (const std::size_t slash = t.find('/'); slash != std::string::npos) t.erase(slash);

    // "[host]" and "[host]:port": the brackets hold an IPv6 address.
    if (!t.empty() && t.front() == '[') {
        const std::size_t close = t.find(']');
        if (close != std::string::npos) {
            const std::string rest = t.substr(close + 1);
            if (rest.empty() || rest == ":") {
                host = t.substr(1, close - 1);
                return;
            }
            // Starts from the current port because ReadPortDigits can succeed without storing a
            // number.
            std::int32_t read = port;
            if (rest.front() == ':' && ReadPortDigits(rest.substr(1), read)) {
                host = t.substr(1, close - 1);
                port = read;
                return;
            }
        }
        host = t;
        return;
    }

    // Two colons or more without brackets: a bare IPv6 address, no port.
    if (std::count(t.begin(), t.end(), ':') >= 2) {
        host = t;
        return;
    }
    const std::size_t colon = t.rfind(':');
    if (colon == std::string::npos || colon + 1 == t.size()) {
        host = t;
        return;
    }
    std::int32_t read = port;
    if (ReadPortDigits(t.substr(colon + 1), read)) {
        host = t.substr(0, colon);
        port = read;
    } else {
        host = t;
    }
}

std::string FormatServerAddress(const std::string& host, std::int32_t port) {
    // Brackets keep the host's own colons apart from the port's. Without them "::1" and 8200 would
    // join to "::1:8200", which parses as a host alone.
    const std::string shown = host.find(':') == std::string::npos ? host : "[" + host + "]";
    return shown + ":" + std::to_string(port);
}

}  // namespace springlobby
