#include "app/util/Text.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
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

// Where a long word may break: after one of these (a path at a folder, an
// address at a dot or a parameter, a name after its clan tag).
bool IsBreakSeparator(char c) { return std::string_view("/.-_?=&\\]:,").find(c) != std::string_view::npos; }

// The end of the word that starts at start (not white space), read at most
// reach bytes far: the word's end, or start + reach (or more) when the word
// goes on past that.
std::size_t WordEndWithin(std::string_view text, std::size_t start, std::size_t reach) {
    const std::size_t stop = reach >= text.size() - start ? text.size() : start + reach + 1;
    std::size_t pos = start;
    while (pos < stop && !IsStreamSpace(text[pos])) ++pos;
    return pos;
}

// The bytes a word of cells cells may take at most: a character takes one
// cell or two, in at most four bytes.
std::size_t BytesOfCells(std::size_t cells) { return cells > (std::size_t(-1) - 8) / 4 ? std::size_t(-1) / 2 : 4 * cells + 4; }

// The first line's piece of a word longer than room cells: at least one
// character (even one wider than the room); where it can, it ends after a
// separator in its second half, and it leaves no mark alone for the line
// after it. Reads no further into the word than the piece.
std::size_t WordPiece(std::string_view word, std::size_t room) {
    const std::size_t full = std::max(PrefixWithinCells(word, room), Utf8NextBoundary(word, 0));
    for (std::size_t end = full; end > full / 2 && end > 1; --end)
        if (IsBreakSeparator(word[end - 1])) return end;
    const std::string_view rest = word.substr(full);
    if (full > 1 && !rest.empty() && rest.size() <= 3 && IsMarkWord(rest)) return Utf8PreviousBoundary(word, full);
    return full;
}

}  // namespace

bool IsMarkWord(std::string_view word) {
    if (word.empty()) return false;
    for (std::size_t pos = 0; pos < word.size();) {
        const Utf8Character ch = DecodeUtf8(word, pos);
        const char32_t u = ch.codePoint;
        const bool mark = ch.valid && ((u > 0x20 && u < 0x7f && !std::isalnum(static_cast<int>(u))) ||
                                       u == 0x2026 || u == 0x2013 || u == 0x2014 || u == 0xbb || u == 0xab);
        if (!mark) return false;
        pos += std::max<std::size_t>(ch.length, 1);
    }
    return true;
}

std::size_t LongestWordCells(std::string_view text, std::size_t limit) {
    std::size_t longest = 0;
    for (std::size_t pos = 0; pos < text.size() && longest < limit;) {
        while (pos < text.size() && IsStreamSpace(text[pos])) ++pos;
        if (pos >= text.size()) break;
        const std::size_t end = WordEndWithin(text, pos, BytesOfCells(limit));
        longest = std::max(longest, std::min(limit, CellsUpTo(text.substr(pos, end - pos), limit)));
        pos = WordEndWithin(text, pos, text.size());
    }
    return longest;
}

bool IsLinkWord(std::string_view word) {
    return (word.size() >= 7 && word.substr(0, 7) == "http://") || (word.size() >= 8 && word.substr(0, 8) == "https://");
}

std::size_t WrapWordsInto(std::string_view text, std::size_t firstCapacity, std::size_t capacity, int maxLines,
                          std::vector<std::string>& lines, std::vector<std::string_view>* links, bool* cut) {
    if (cut) *cut = false;
    if (links) links->clear();
    if (maxLines < 1) return 0;
    capacity = std::max<std::size_t>(capacity, 1);
    firstCapacity = std::min(firstCapacity, capacity);
    const std::size_t limit = static_cast<std::size_t>(maxLines);
    // Lines 0 .. n-1 are done; line n is being filled while open. The strings
    // past them keep their storage for the next call.
    std::size_t n = 0;
    bool open = false;
    std::size_t lineCells = 0, lineWords = 0, lastWordAt = 0, lastWordCells = 0;
    const auto room = [&](std::size_t line) { return line == 0 ? firstCapacity : capacity; };
    const auto start = [&](std::string_view part, std::string_view link) -> std::string& {
        if (n == lines.size()) lines.emplace_back();
        lines[n].assign(part);
        if (links) {
            links->resize(n + 1);
            (*links)[n] = link;
        }
        return lines[n];
    };
    bool stopped = false;  // the limit stopped the layout
    std::size_t pos = 0;
    for (;;) {
        while (pos < text.size() && IsStreamSpace(text[pos])) ++pos;
        if (pos >= text.size()) break;
        if (!open && n >= limit) {
            stopped = true;
            break;
        }
        const std::size_t wordStart = pos;
        // The word as far as the widest line could hold it.
        std::size_t end = WordEndWithin(text, wordStart, BytesOfCells(capacity));
        std::string_view word = text.substr(wordStart, end - wordStart);
        std::size_t cells = end < text.size() && !IsStreamSpace(text[end]) ? capacity + 1 : CellsUpTo(word, capacity);
        if (open) {
            if (lineCells + 1 + cells <= room(n)) {
                lines[n] += ' ';
                lastWordAt = lines[n].size();
                lines[n] += word;
                lineCells += 1 + cells;
                lastWordCells = cells;
                ++lineWords;
                pos = end;
                continue;
            }
            // A mark never starts a line alone: the word before goes down
            // with it.
            if (lineWords >= 2 && n + 1 < limit && cells <= capacity && IsMarkWord(word) &&
                lastWordCells + 1 + cells <= capacity) {
                std::string moved = lines[n].substr(lastWordAt);
                lines[n].resize(lastWordAt - 1);
                ++n;
                std::string& line = start(moved, {});
                line += ' ';
                lastWordAt = line.size();
                line += word;
                lineCells = lastWordCells + 1 + cells;
                lastWordCells = cells;
                lineWords = 2;
                pos = end;
                continue;
            }
            ++n;
            open = false;
            if (n >= limit) {
                stopped = true;
                break;
            }
        }
        if (cells <= room(n)) {
            start(word, {});
            open = true;
            lineCells = lastWordCells = cells;
            lineWords = 1;
            lastWordAt = 0;
            pos = end;
            continue;
        }
        if (n == 0 && cells <= capacity) {
            // It fits a line of its own but not beside what opens the first
            // line: that ends the first line alone.
            start({}, {});
            ++n;
            if (n >= limit) {
                stopped = true;
                break;
            }
            start(word, {});
            open = true;
            lineCells = lastWordCells = cells;
            lineWords = 1;
            lastWordAt = 0;
            pos = end;
            continue;
        }
        // Longer than a line: pieces, each a line of its own, read no
        // further than the lines they fill; a link's every piece, its last
        // too, is a line of its own that knows the whole link.
        const bool isLink = IsLinkWord(word);
        std::string_view link;
        if (isLink && links) link = text.substr(wordStart, WordEndWithin(text, wordStart, text.size()) - wordStart);
        std::size_t at = wordStart;
        while (at < text.size() && !IsStreamSpace(text[at])) {
            if (n >= limit) {
                stopped = true;
                break;
            }
            const std::size_t r = room(n);
            const std::size_t restEnd = WordEndWithin(text, at, BytesOfCells(r));
            const std::string_view rest = text.substr(at, restEnd - at);
            const bool goesOn = restEnd < text.size() && !IsStreamSpace(text[restEnd]);
            const std::size_t restCells = goesOn ? r + 1 : CellsUpTo(rest, r);
            if (restCells <= r) {
                start(rest, link);
                at = restEnd;
                if (isLink) {
                    ++n;
                } else {
                    open = true;
                    lineCells = lastWordCells = restCells;
                    lineWords = 1;
                    lastWordAt = 0;
                }
                break;
            }
            const std::size_t piece = WordPiece(rest, r);
            start(rest.substr(0, piece), link);
            ++n;
            at += piece;
        }
        pos = at;
        if (stopped) break;
    }
    if (open) ++n;
    // The limit stops the layout only where a word waits.
    if (cut) *cut = stopped;
    return n;
}

void MarkLineCut(std::string& line, std::size_t capacity) {
    // A line too narrow for a character and the mark keeps its text.
    if (capacity <= 3) return;
    if (CellsUpTo(line, capacity) + 3 > capacity) line.resize(PrefixWithinCells(line, capacity - 3));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    line += "...";
}

std::size_t WrapLabelLinesInto(std::string_view text, std::size_t capacity, int maxLines,
                               std::vector<std::string>& lines) {
    capacity = std::max<std::size_t>(capacity, 1);
    bool cut = false;
    const std::size_t n = WrapWordsInto(text, capacity, capacity, maxLines, lines, nullptr, &cut);
    if (cut && n > 0) MarkLineCut(lines[n - 1], capacity);
    return n;
}

std::vector<std::string> WrapLabelLines(std::string_view text, std::size_t capacity, int maxLines) {
    std::vector<std::string> lines;
    lines.resize(WrapLabelLinesInto(text, capacity, maxLines, lines));
    return lines;
}
