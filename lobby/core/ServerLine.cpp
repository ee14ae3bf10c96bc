/*
 * Splits server lines into a command with arguments and reads typed values out of the text.
 * ParseServerLine copies its input and passes it to ParseOwnedServerLine, which keeps the whole
 * line beside the split words. The words no longer show which white space separated them, so
 * ParseBattleOpened goes back to the kept line: FieldReader takes the leading fields, and tabs
 * divide the rest. The number and tag helpers report failure through their return value, while the
 * parsers return whatever they managed to fill in.
 */
#include "lobby/core/ServerLine.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace springlobby {

std::vector<std::string> SplitWords(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        while (i < n && IsLineSpace(text[i])) ++i;
        // Reached after trailing white space; leaving here keeps an empty word from being added.
        if (i == n) break;
        std::size_t start = i;
        while (i < n && !IsLineSpace(text[i])) ++i;
        words.emplace_back(text.substr(start, i - start));
    }
    return words;
}

ServerCommand ParseServerLine(std::string_view line) { return ParseOwnedServerLine(std::string(line)); }

ServerCommand ParseOwnedServerLine(std::string line) {
    ServerCommand cmd;
    cmd.line = std::move(line);
    // Splits cmd.line, since the parameter has already been moved from. The words are strings of
    // their own, so they can be moved out without touching the line.
    std::vector<std::string> words = SplitWords(cmd.line);
    // A blank line leaves the command and arguments empty. The check also makes words.begin() + 1
    // valid; with a single word that range is simply empty.
    if (!words.empty()) {
        cmd.command = std::move(words.front());
        cmd.args.assign(std::make_move_iterator(words.begin() + 1),
                        std::make_move_iterator(words.end()));
    }
    return cmd;
}

// Skips white space and "+" by hand because std::from_chars accepts neither. Text after the digits
// is ignored, so "12abc" gives 12. On overflow or missing digits the result is false and out is
// unchanged.
bool ReadInt32(std::string_view text, std::int32_t& out) {
    std::size_t i = 0;
    while (i < text.size() && IsLineSpace(text[i])) ++i;
    if (i < text.size() && text[i] == '+') {
        ++i;
        // Without this, from_chars would accept the minus and read "+-5" as -5.
        if (i < text.size() && text[i] == '-') return false;  // one sign only
    }
    const char* begin = text.data() + i;
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    if (error != std::errc() || end == begin) return false;
    out = value;
    return true;
}

// Joins with single spaces and stops at maxBytes, counting the spaces. With "ab", "cd", "ef" and a
// limit of 4 the result is "ab c". A first index past the end gives an empty text.
std::string JoinWords(const std::vector<std::string>& words, std::size_t first, std::size_t maxBytes) {
    std::string out;
    for (std::size_t i = first; i < words.size() && out.size() < maxBytes; ++i) {
        if (i > first) out += ' ';
        out.append(words[i], 0, maxBytes - std::min(maxBytes, out.size()));
    }
    if (out.size() > maxBytes) out.resize(maxBytes);
    return out;
}

// The length JoinWords would reach without a limit, so comparing it with the limit tells whether
// text was cut. "ab", "cd", "ef" give 2 + 3 + 3 = 8.
std::size_t JoinedLength(const std::vector<std::string>& words, std::size_t first) {
    std::size_t length = 0;
    for (std::size_t i = first; i < words.size(); ++i) length += words[i].size() + (i > first ? 1 : 0);
    return length;
}

std::string_view LineFrom(std::string_view line, std::size_t index) {
    // substr throws when the index lies beyond the end, so that case returns an empty view. The
    // result points into the caller's text and must not outlive it.
    return index < line.size() ? line.substr(index) : std::string_view();
}

FailedReply ParseFailedReply(std::string_view text) {
    FailedReply reply;
    const std::size_t firstEquals = text.find('=');
    const std::size_t firstSpace = text.find_first_of(" \t");
    // An "=" before the first blank selects the tagged form, as in "cmd=LOGIN\tmsg=bad name";
    // "LOGIN bad=x" is plain. With no blank at all, npos is the largest value, so "cmd=LOGIN"
    // still counts as tagged.
    if (firstEquals != std::string_view::npos && firstEquals < firstSpace) {
        // Tagged fields; other keys are passed over.
        std::size_t start = 0;
        while (start <= text.size()) {
            const std::size_t end = std::min(text.find('\t', start), text.size());
            const std::string_view field = text.substr(start, end - start);
            const std::size_t equals = field.find('=');
            // A field without "=" gets an empty key and matches neither name, so equals + 1 is
            // only used with a real position. The value may itself contain "=", and a repeated key
            // overwrites the earlier one.
            const std::string_view key = equals == std::string_view::npos ? std::string_view() : field.substr(0, equals);
            if (key == "cmd")
                reply.command = std::string(field.substr(equals + 1));
            else if (key == "msg")
                reply.message = std::string(field.substr(equals + 1));
            // The last field ends at text.size(), so start moves one past it and the loop stops.
            start = end + 1;
        }
        return reply;
    }
    const std::size_t end = firstSpace == std::string_view::npos ? text.size() : firstSpace;
    reply.command = std::string(text.substr(0, end));
    // Only the one separating blank is dropped; the message keeps any further white space.
    if (end < text.size()) reply.message = std::string(text.substr(end + 1));
    return reply;
}

namespace {

// Formatted reads from a text with the rules of a C++ input stream in the
// "C" locale: white space is skipped before each field, a failed read marks
// the reader failed and every later read then fails and leaves its target
// untouched.
class FieldReader {
public:
    explicit FieldReader(std::string_view text) : text_(text) {}

    bool Ok() const { return ok_; }

    // A word. Nothing left: failure, the target untouched.
    bool Word(std::string& out) {
        if (!SkipSpace()) return false;
        std::size_t start = pos_;
        while (pos_ < text_.size() && !IsLineSpace(text_[pos_])) ++pos_;
        out.assign(text_.substr(start, pos_ - start));
        return true;
    }

    // A decimal integer with an optional sign. Nothing left: failure, the
    // target untouched. No digits: failure, the target 0. Out of range:
    // failure, the target the nearest limit.
    template <typename T>
    bool Integer(T& out) {
        if (!SkipSpace()) return false;
        bool negative = false;
        if (text_[pos_] == '+' || text_[pos_] == '-') {
            negative = text_[pos_] == '-';
            ++pos_;
        }
        const std::size_t digitsStart = pos_;
        // Accumulate the magnitude; saturate far beyond any target range.
        unsigned long long magnitude = 0;
        bool huge = false;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            // The bound leaves room for one more digit of up to 9 without wrapping. Digits beyond
            // it are still consumed, so the position ends after the whole number.
            if (magnitude > (std::numeric_limits<unsigned long long>::max() - 9) / 10) {
                huge = true;
            } else {
                magnitude = magnitude * 10 + static_cast<unsigned>(text_[pos_] - '0');
            }
            ++pos_;
        }
        if (pos_ == digitsStart) {
            out = 0;
            return Fail();
        }
        constexpr unsigned long long maxMag =
            static_cast<unsigned long long>(std::numeric_limits<T>::max());
        // The negative range reaches one further than the positive: for 32 bits, 2147483648
        // against 2147483647.
        constexpr unsigned long long minMag =
            static_cast<unsigned long long>(std::numeric_limits<T>::max()) + 1;
        if (!negative) {
            if (huge || magnitude > maxMag) {
                out = std::numeric_limits<T>::max();
                return Fail();
            }
            out = static_cast<T>(magnitude);
        } else {
            if (huge || magnitude > minMag) {
                out = std::numeric_limits<T>::min();
                return Fail();
            }
            // The minimum is assigned directly because, for long long, its magnitude has no
            // positive counterpart to negate.
            out = magnitude == minMag ? std::numeric_limits<T>::min()
                                      : static_cast<T>(-static_cast<long long>(magnitude));
        }
        return true;
    }

    // A flag written as a number: 0 false, 1 true; any other number makes it
    // true and fails; no number makes it false and fails.
    bool Flag(bool& out) {
        long long value = -1;
        bool read = Integer(value);
        // Integer leaves -1 in place only when it had nothing to read. A written "-1" leaves the
        // reader ok and goes on to the failure below with out set to true.
        if (!ok_ && value == -1) return false;  // nothing was left to read
        if (read && (value == 0 || value == 1)) {
            out = value == 1;
            return true;
        }
        out = value != 0;
        return Fail();
    }

    // Whatever follows the last field read.
    std::string_view Rest() const { return text_.substr(pos_); }

private:
    // Success guarantees a character at pos_, which Integer relies on when it looks for a sign.
    bool SkipSpace() {
        if (!ok_) return false;
        while (pos_ < text_.size() && IsLineSpace(text_[pos_])) ++pos_;
        if (pos_ == text_.size()) return Fail();
        return true;
    }
    bool Fail() {
        ok_ = false;
        return false;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace

// Stops at the first field that fails and returns the battle as filled so far; the caller gets no
// error. The failing field may have changed too: a passworded value of "2" sets the flag to true,
// yet nothing after it is read.
BattleInfo ParseBattleOpened(const ServerCommand& command) {
    BattleInfo battle;
    const std::string_view line = command.line;
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return battle;

    FieldReader in(line.substr(blank + 1));
    // Read only to step over its place in the line; the value is not kept.
    std::string battleType;
    if (!in.Integer(battle.id)) return battle;
    if (!in.Word(battleType)) return battle;
    if (!in.Integer(battle.natType)) return battle;
    if (!in.Word(battle.founder)) return battle;
    if (!in.Word(battle.ip)) return battle;
    if (!in.Integer(battle.port)) return battle;
    if (!in.Integer(battle.maxPlayers)) return battle;
    if (!in.Flag(battle.passworded)) return battle;
    if (!in.Integer(battle.rank)) return battle;
    if (!in.Word(battle.mapHash)) return battle;

    // Only spaces are stripped, since a leading tab means an empty engine name.
    std::string_view rest = in.Rest();
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);

    std::string* const sentences[] = {&battle.engineName, &battle.engineVersion, &battle.map,
                                      &battle.title, &battle.game, &battle.channel};
    std::size_t index = 0;
    while (index < std::size(sentences)) {
        const std::size_t tab = rest.find('\t');
        // Without a further tab the whole remainder is taken. "recoil\t1.0\tMy Map" fills the
        // first three texts and leaves the others as they were; anything after a sixth text is
        // ignored.
        sentences[index++]->assign(rest.substr(0, tab));
        if (tab == std::string_view::npos) break;
        rest.remove_prefix(tab + 1);
    }
    return battle;
}

bool SetScriptTag(BattleInfo& battle, const std::string& key, const std::string& value) {
    // Sizes are checked before the lookup, so an oversized value cannot replace an existing one
    // either. Whenever the result is false, the battle is unchanged.
    if (key.size() > kMaxScriptTagKeyBytes || value.size() > kMaxScriptTagValueBytes) return false;
    const auto found = battle.scriptTags.find(key);
    if (found != battle.scriptTags.end()) {
        found->second = value;
        return true;
    }
    // The count limit applies to new keys alone; existing tags can still be updated when the map
    // is full.
    if (battle.scriptTags.size() >= kMaxScriptTags) return false;
    battle.scriptTags.emplace(key, value);
    return true;
}

}  // namespace springlobby
