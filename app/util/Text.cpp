#include "app/util/Text.h"

#include <unistd.h>

#include "app/util/RuntimeConfig.h"

namespace fs = std::filesystem;

void ToLowerInto(std::string_view text, std::string& out) {
    out.assign(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
}

std::string ToLower(const std::string& text) {
    std::string out;
    ToLowerInto(text, out);
    return out;
}

std::string NormalizeContentName(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
    }
    return out;
}

bool SameContentName(std::string_view a, std::string_view b) {
    // The next kept character of a text from i on, lower-cased; 0 at its end.
    const auto next = [](std::string_view text, std::size_t& i) -> char {
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return c;
        }
        return 0;
    };
    std::size_t i = 0, j = 0;
    for (;; ++i, ++j) {
        const char x = next(a, i), y = next(b, j);
        if (x != y) return false;
        if (x == 0) return true;
    }
}

std::string StripTrailingDotZero(const std::string& text) {
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, ".0") == 0) {
        return text.substr(0, text.size() - 2);
    }
    return text;
}

bool IsExecutableFile(const fs::path& path) {
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec)) return false;
    return ::access(path.c_str(), X_OK) == 0;
}

bool IsEngineExecutable(const fs::path& path) {
    if (!IsWindowsEngineMode()) return IsExecutableFile(path);
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec)) return false;
    return ToLower(path.extension().string()) == ".exe";
}

std::string EscapeControlBytes(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    auto escape = [&](unsigned char c) {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7f) {
            escape(c);
        } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            escape(c);
            escape(static_cast<unsigned char>(text[++i]));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string JoinWithNewlines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}
