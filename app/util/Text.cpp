#include "app/util/Text.h"

#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "app/util/RuntimeConfig.h"
#include "app/util/Utf8.h"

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

std::string SizeText(std::uint64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
    // Tenths of the unit, rounded; a unit that would show 1000 or more
    // gives way to the next.
    std::uint64_t scale = 1000;
    std::size_t unit = 0;
    std::uint64_t tenths = (bytes + scale / 20) / (scale / 10);
    while (tenths >= 10000 && unit + 1 < std::size(kUnits)) {
        scale *= 1000;
        ++unit;
        tenths = (bytes + scale / 20) / (scale / 10);
    }
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
    return text + " " + kUnits[unit];
}

std::string ExactSizeText(std::uint64_t bytes) {
    constexpr std::uint64_t kKiB = 1024, kMiB = kKiB << 10, kGiB = kMiB << 10;
    if (bytes >= kGiB && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
    return std::to_string(bytes) + " bytes";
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

namespace {

// The one way a text from outside is written where it is shown or logged:
// character by character, each kept as it is or written "\xNN" per byte.
// Escaped in every form: control bytes (TAB aside), DEL, UTF-8 encoded C1
// controls, the invisible format characters and every byte of no
// well-formed UTF-8 character. A name (asName) also has TAB and the
// backslash escaped, so that no name can spell out another's escape; a
// running text keeps them. Appends to out while it stays within maxOut
// bytes; returns the bytes of text taken.
std::size_t AppendShownText(std::string_view text, std::string& out, std::size_t maxOut, bool asName) {
    static const char kHex[] = "0123456789abcdef";
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        bool escaped = false;
        if (c < 0x80) {
            escaped = (c < 0x20 && (asName || c != '\t')) || c == 0x7f || (asName && c == '\\');
        } else {
            const Utf8Character ch = DecodeUtf8(text, i);
            const char32_t u = ch.codePoint;
            length = std::max<std::size_t>(ch.length, 1);
            const bool invisible = (u >= 0x80 && u <= 0x9f) || (u >= 0x200b && u <= 0x200f) ||
                                   (u >= 0x202a && u <= 0x202e) || (u >= 0x2060 && u <= 0x2069) || u == 0xfeff ||
                                   u == 0xad;
            escaped = !ch.valid || invisible;
        }
        const std::size_t grows = escaped ? 4 * length : length;
        if (maxOut != std::string::npos && out.size() + grows > maxOut) break;
        if (escaped) {
            for (std::size_t k = 0; k < length; ++k) {
                const auto b = static_cast<unsigned char>(text[i + k]);
                out += "\\x";
                out += kHex[b >> 4];
                out += kHex[b & 15];
            }
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return i;
}

}  // namespace

std::string EscapeControlBytes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    AppendShownText(text, out, std::string::npos, false);
    return out;
}

std::size_t EscapeControlBytesInto(std::string_view text, std::string& out, std::size_t maxOut) {
    return AppendShownText(text, out, maxOut, false);
}

std::string ShownName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    AppendShownText(name, out, std::string::npos, true);
    return out;
}

std::string OneLineText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) {
            if (!out.empty()) out += ' ';
            EscapeControlBytesInto(line, out, std::string::npos);
        }
        if (end == text.size()) break;
        start = end + 1;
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

namespace {

bool IsStreamSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The next word of text from pos on, words parted by white space; empty at
// the text's end.
std::string_view NextWord(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && IsStreamSpace(text[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && !IsStreamSpace(text[pos])) ++pos;
    return text.substr(start, pos - start);
}

}  // namespace

namespace {

// The first line's piece of a word longer than the capacity: at least one
// character (even one wider than the capacity); where it can, it ends after
// a separator in its second half (a path at a folder, a name after its clan
// tag), and it leaves no closing mark alone for the line after it.
std::size_t LongWordPiece(std::string_view word, std::size_t capacity) {
    const std::size_t full = std::max(PrefixWithinCells(word, capacity), Utf8NextBoundary(word, 0));
    for (std::size_t end = full; end > full / 2 && end > 1; --end)
        if (std::string_view("/\\]_-:,").find(word[end - 1]) != std::string_view::npos) return end;
    const std::string_view rest = word.substr(full);
    if (full > 1 && !rest.empty() && rest.size() <= 2 && rest.find_first_not_of(".,;:!?)]}") == std::string_view::npos)
        return Utf8PreviousBoundary(word, full);
    return full;
}

}  // namespace

std::size_t WrapLabelLinesInto(std::string_view text, std::size_t capacity, int maxLines,
                               std::vector<std::string>& lines) {
    if (maxLines < 1) return 0;
    capacity = std::max<std::size_t>(capacity, 1);
    const std::size_t limit = static_cast<std::size_t>(maxLines);
    // Lines 0 .. n-1 are done; line n is being filled while open. The strings
    // past them keep their storage for the next call.
    std::size_t n = 0;
    bool open = false;
    const auto slot = [&]() -> std::string& {
        if (n == lines.size()) lines.emplace_back();
        return lines[n];
    };
    bool cut = false;  // the limit stopped the layout before the text's end
    std::size_t pos = 0;
    for (std::string_view word = NextWord(text, pos); !word.empty(); word = NextWord(text, pos)) {
        if (n >= limit) {
            cut = true;
            break;
        }
        if (TextCells(word) > capacity) {
            if (open) {
                ++n;
                open = false;
            }
            while (TextCells(word) > capacity && n < limit) {
                const std::size_t piece = LongWordPiece(word, capacity);
                slot().assign(word.substr(0, piece));
                ++n;
                word.remove_prefix(piece);
            }
            if (n >= limit) {
                std::size_t rest = pos;
                cut = !word.empty() || !NextWord(text, rest).empty();
                break;
            }
            slot().assign(word);
            open = !word.empty();
        } else if (!open) {
            slot().assign(word);
            open = true;
        } else if (TextCells(lines[n]) + 1 + TextCells(word) <= capacity) {
            lines[n] += ' ';
            lines[n] += word;
        } else {
            ++n;
            slot().assign(word);
        }
    }
    if (open) {
        if (n < limit)
            ++n;
        else
            cut = true;
    }
    if (cut && n == limit) {
        // The last three cells give way to "...".
        std::string& last = lines[n - 1];
        const std::size_t cells = TextCells(last);
        if (cells > 3) {
            last.resize(PrefixWithinCells(last, cells - 3));
            last += "...";
        }
    }
    return n;
}

std::vector<std::string> WrapLabelLines(std::string_view text, std::size_t capacity, int maxLines) {
    std::vector<std::string> lines;
    lines.resize(WrapLabelLinesInto(text, capacity, maxLines, lines));
    return lines;
}
