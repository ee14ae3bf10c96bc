// Server lines cut into words, and the lobby's record of one open battle.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace springlobby {

// One received server line: the raw text, its first word and the other words.
struct ServerCommand {
    std::string line;               // exactly as received (no "\n", no final "\r")
    std::string command;            // first word, empty when the line has none
    std::vector<std::string> args;  // the words after the first, in order
};

// Whether a battle's engine, map and game are on this machine.
enum class BattleSyncState : std::int32_t {
    Unknown = 0,        // not yet resolved
    Ready = 1,
    MissingEngine = 2,
    MissingMap = 3,
    MissingGame = 4,
    Partial = 5,        // two items missing, one present
    MissingAll = 6,     // engine, map and game all missing
};

// One open battle on the server. A plain value record, compared by id.
struct BattleInfo {
    std::int32_t id = -1;
    std::string founder;
    std::string title;
    std::string engineName;
    std::string map;
    std::string game;
    std::string engineVersion;
    std::string ip;
    std::int32_t port = 0;
    std::string mapHash;         // as the server sent it
    std::string scriptPassword;  // the local player's script password for this battle
    std::string hashCode;        // from the join confirmation
    // The battle's numbers as the lobby shows them: its users (the founder,
    // and those the server said joined and have not left) less its
    // spectators, and its spectators: the server's count, or, in the room
    // the player is in, its members' statuses once every one is known.
    std::int32_t players = 0;
    std::int32_t spectators = 0;
    // The spectators as the server counted them (UPDATEBATTLEINFO), the
    // founder included.
    std::int32_t listedSpectators = 0;
    std::int32_t maxPlayers = 0;
    std::int32_t rank = 0;
    std::int32_t natType = 0;
    bool locked = false;
    bool passworded = false;
    BattleSyncState syncState = BattleSyncState::Unknown;
    bool engineLocal = false;  // the battle's engine is installed
    bool mapLocal = false;     // the battle's map is installed
    bool gameLocal = false;    // the battle's game is installed
    std::vector<std::string> missing;
    std::map<std::string, std::string> scriptTags;  // at most kMaxScriptTags (SetScriptTag)
    // The battle's chat channel as the server names it (BATTLEOPENED's last
    // field, sent to clients that asked for it); empty when not named.
    std::string channel;
};

// What a battle keeps of the script tags a server sends: at most
// kMaxScriptTags keys, each of at most kMaxScriptTagKeyBytes bytes with a
// value of at most kMaxScriptTagValueBytes bytes.
inline constexpr std::size_t kMaxScriptTags = 2000;
inline constexpr std::size_t kMaxScriptTagKeyBytes = 256;
inline constexpr std::size_t kMaxScriptTagValueBytes = 1024;

// Sets one script tag of the battle; false (nothing changed) when the key or
// the value is longer than its cap, or when the key is new and the battle
// already holds kMaxScriptTags tags.
bool SetScriptTag(BattleInfo& battle, const std::string& key, const std::string& value);

// True for blank, TAB, line feed, vertical tab, form feed and carriage return.
constexpr bool IsLineSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The words of a text: maximal runs of non-white-space characters.
std::vector<std::string> SplitWords(std::string_view text);

// Cuts one received line into its command word and argument words.
ServerCommand ParseServerLine(std::string_view line);
// The same, taking the line over instead of copying it (a line of a
// megabyte is copied once less).
ServerCommand ParseOwnedServerLine(std::string line);

// A decimal 32-bit integer at the start of a word: leading white space and a
// sign allowed, reading stops at the first other character. False (out
// untouched) when there is no number or it does not fit 32 bits.
bool ReadInt32(std::string_view text, std::int32_t& out);
// The words from index first on, joined with single blanks; only their first
// maxBytes bytes when given.
std::string JoinWords(const std::vector<std::string>& words, std::size_t first,
                      std::size_t maxBytes = std::string::npos);
// The length JoinWords would give without a limit.
std::size_t JoinedLength(const std::vector<std::string>& words, std::size_t first);
// The line from byte index on; empty when the line is shorter.
std::string_view LineFrom(std::string_view line, std::size_t index);

// A server's "FAILED" reply: the command it refuses and why.
struct FailedReply {
    std::string command;
    std::string message;
};
// Reads what follows "FAILED ": TAB-separated key=value fields
// ("msg=Not present in channel x<TAB>cmd=SAY"), or, as older servers word
// it, the command and then the message.
FailedReply ParseFailedReply(std::string_view text);

// Reads a "BATTLEOPENED" or "ADDOPENBATTLE" line:
//   <cmd> id type nat founder ip port maxPlayers passworded rank mapHash
//         engineName\tengineVersion\tmap\ttitle\tgame[\tchannel]
// Reading stops at the first field that cannot be read; later fields keep
// their defaults.
BattleInfo ParseBattleOpened(const ServerCommand& command);

}  // namespace springlobby
