/*
 * Filters names byte by byte: two checks refuse a name outright, while the display function
 * shortens it and leaves out control bytes.
 */
#include "lobby/downloads/ContentNames.h"

namespace springlobby {

bool IsSafeContentName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        // As unsigned, the bytes of non-ASCII characters are 128 or more and pass; as a signed
        // char they would count as below 32.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127 || c == '/' || c == '\\') return false;
    }
    return true;
}

bool IsSafeEngineVersion(const std::string& version) {
    if (version.size() > 128 || !IsSafeContentName(version)) return false;
    for (char c : version) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '+' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string ShownName(const std::string& name) {
    constexpr size_t kMax = 160;
    std::string out;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127) continue;
        // Tested before appending, so 160 kept bytes stay unmarked and a 161st gives 160 bytes
        // plus "...".
        if (out.size() == kMax) return out + "...";
        out += c;
    }
    return out;
}

}  // namespace springlobby
