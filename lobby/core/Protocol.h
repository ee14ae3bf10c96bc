// Outgoing lobby protocol lines, the two status words and the password digest.
// Every builder returns one whole line without its "\n"; none escapes, trims
// or checks its arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lobby/core/Md5.h"
#include "lobby/core/ServerLine.h"

namespace springlobby {

// A player's status word in a battle room ("MYBATTLESTATUS",
// "CLIENTBATTLESTATUS"). Team and ally numbers are 0-based.
//   bit 1 ready, bits 2-5 team, bits 6-9 ally team, bit 10 player (0: spectator),
//   bits 11-17 handicap, bits 22-23 sync state, bits 24-27 side.
struct BattleStatus {
    bool ready = false;
    int team = 0;       // 0-15
    int allyTeam = 0;   // 0-15
    bool spectator = true;
    int handicap = 0;   // 0-127
    int syncState = 0;  // 0-3
    int side = 0;       // 0-15

    // Reads every field of a word; unused bits are ignored.
    static BattleStatus FromWord(std::uint32_t word);
    // The word of these fields, each cut to its bit width.
    std::uint32_t ToWord() const;

    bool operator==(const BattleStatus&) const = default;
};

// The sync states of a battle status word.
inline constexpr int kSyncUnknown = 0;
inline constexpr int kSynced = 1;    // all of the battle's content is local
inline constexpr int kUnsynced = 2;  // some of it is missing

// The word this client sends: handicap 0, the given sync state.
std::uint32_t MyBattleStatusWord(bool ready, bool spectator, int team, int allyTeam, int side, int sync);

// An online user's status word ("CLIENTSTATUS"): bit 0 in game, bit 1 away,
// bits 2-4 rank.
struct ClientStatus {
    bool inGame = false;
    bool away = false;
    int rank = 0;  // 0-7

    static ClientStatus FromWord(std::uint32_t word);
    std::uint32_t ToWord() const;

    bool operator==(const ClientStatus&) const = default;
};

// Base64 (standard alphabet, "=" padding) of size bytes at data.
std::string Base64Encode(const std::uint8_t* data, std::size_t size);
inline std::string Base64Encode(const Md5Bytes& digest) {
    return Base64Encode(digest.data(), digest.size());
}
// The password as the protocol carries it: base64 of its MD5 digest, 24 characters.
std::string PasswordDigest(std::string_view password);

// "LOGIN user digest 0 * Quenmar 0.1\t0\tu sp"
std::string BuildLoginCommand(std::string_view username, std::string_view password);
// "REGISTER user digest email"
std::string BuildRegisterCommand(std::string_view username, std::string_view password,
                                 std::string_view email);
// From the lobby settings record (fields username, password, registration_email).
template <typename SettingsRecord>
    requires requires(const SettingsRecord& s) { s.username; s.password; }
std::string BuildLoginCommand(const SettingsRecord& settings) {
    return BuildLoginCommand(settings.username, settings.password);
}
template <typename SettingsRecord>
    requires requires(const SettingsRecord& s) { s.username; s.password; s.registration_email; }
std::string BuildRegisterCommand(const SettingsRecord& settings) {
    return BuildRegisterCommand(settings.username, settings.password, settings.registration_email);
}

std::string BuildConfirmAgreementCommand(std::string_view code);
std::string BuildJoinCommand(std::string_view channel);
std::string BuildLeaveCommand(std::string_view channel);
std::string BuildSayCommand(std::string_view channel, std::string_view text);
std::string BuildSayPrivateCommand(std::string_view user, std::string_view text);
std::string BuildSayBattleCommand(std::string_view text);
// "JOINBATTLE id [password|*] [scriptPassword]"
std::string BuildJoinBattleCommand(std::int32_t battleId, std::string_view battlePassword,
                                   std::string_view scriptPassword);
std::string BuildLeaveBattleCommand();
// "OPENBATTLE 0 0 * 8452 max pw 0 0 engine\tversion\tmap\ttitle\tgame"
std::string BuildOpenBattleCommand(const BattleInfo& battle);
// "MYBATTLESTATUS word 0"
std::string BuildMyBattleStatusCommand(bool ready, bool spectator, int team, int allyTeam,
                                       int side, int sync);
// "MYSTATUS word": bit 0 in game, bit 1 away (the server sets the others).
std::string BuildMyStatusCommand(bool inGame, bool away);
std::string BuildSetScriptTagsCommand(std::string_view key, std::string_view value);
std::string BuildRequestBattleStatusCommand();

}  // namespace springlobby
