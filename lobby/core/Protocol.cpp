/*
 * Translates between the two status words and their structs, and turns call arguments into
 * finished command lines. Most builders hand their pieces to Join, which copies them verbatim in
 * order, so spaces and tabs inside the literals are what separate the fields. A password passes
 * through MD5 and then base64 before it enters a login or registration line. Nothing here keeps
 * state between calls, so the builders may be called in any order.
 */
#include "lobby/core/Protocol.h"

namespace springlobby {

namespace {

// Sums the sizes first so the text is built with one reservation. The parts are only views;
// temporaries such as a std::to_string result stay alive because the caller's full expression ends
// after Join has returned.
std::string Join(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (std::string_view p : parts) size += p.size();
    std::string out;
    out.reserve(size);
    for (std::string_view p : parts) out.append(p);
    return out;
}

}  // namespace

// Shifts each field down to bit 0 and masks it to its width. For example, 4195406 (2 + 12 + 64 +
// 1024 + 4194304) reads as ready, team 3, ally team 1, a player, sync state 1.
BattleStatus BattleStatus::FromWord(std::uint32_t word) {
    BattleStatus s;
    s.ready = (word >> 1) & 1u;
    s.team = static_cast<int>((word >> 2) & 0xFu);
    s.allyTeam = static_cast<int>((word >> 6) & 0xFu);
    // The bit is set for players, so it is inverted here; a word of 0 therefore reads as a
    // spectator.
    s.spectator = ((word >> 10) & 1u) == 0;
    s.handicap = static_cast<int>((word >> 11) & 0x7Fu);
    s.syncState = static_cast<int>((word >> 22) & 0x3u);
    s.side = static_cast<int>((word >> 24) & 0xFu);
    return s;
}

// Bits without a field stay 0, so a word read by FromWord and written again can differ from the
// one received.
std::uint32_t BattleStatus::ToWord() const {
    std::uint32_t word = 0;
    if (ready) word |= 1u << 1;
    // Casting to unsigned before masking keeps an out-of-range number from spilling into
    // neighbouring fields: 16 becomes 0 and -1 becomes 15.
    word |= (static_cast<std::uint32_t>(team) & 0xFu) << 2;
    word |= (static_cast<std::uint32_t>(allyTeam) & 0xFu) << 6;
    if (!spectator) word |= 1u << 10;
    word |= (static_cast<std::uint32_t>(handicap) & 0x7Fu) << 11;
    word |= (static_cast<std::uint32_t>(syncState) & 0x3u) << 22;
    word |= (static_cast<std::uint32_t>(side) & 0xFu) << 24;
    return word;
}

std::uint32_t MyBattleStatusWord(bool ready, bool spectator, int team, int allyTeam, int side, int sync) {
    BattleStatus s;
    s.ready = ready;
    s.spectator = spectator;
    s.team = team;
    s.allyTeam = allyTeam;
    s.side = side;
    s.handicap = 0;
    s.syncState = sync;
    return s.ToWord();
}

ClientStatus ClientStatus::FromWord(std::uint32_t word) {
    ClientStatus s;
    s.inGame = word & 1u;
    s.away = (word >> 1) & 1u;
    s.rank = static_cast<int>((word >> 2) & 0x7u);
    return s;
}

std::uint32_t ClientStatus::ToWord() const {
    std::uint32_t word = 0;
    if (inGame) word |= 1u;
    if (away) word |= 2u;
    word |= (static_cast<std::uint32_t>(rank) & 0x7u) << 2;
    return word;
}

std::string Base64Encode(const std::uint8_t* data, std::size_t size) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Every started group of three bytes yields four characters, so a 16-byte digest gives 18 / 3
    // * 4 = 24.
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 3 <= size because size - 3 would wrap around for inputs shorter than three
    // bytes.
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) |
                                std::uint32_t{data[i + 2]};
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One byte left over gives 8 bits, spread over two characters with four zero bits at the end.
    // A 16-byte digest takes this branch, so it ends in "==".
    if (size - i == 1) {
        const std::uint32_t v = std::uint32_t{data[i]} << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (size - i == 2) {
        const std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string PasswordDigest(std::string_view password) {
    return Base64Encode(Md5Digest(password));
}

std::string BuildLoginCommand(std::string_view username, std::string_view password) {
    return Join({"LOGIN ", username, " ", PasswordDigest(password), " 0 * Quenmar 0.1\t0\tu sp"});
}

std::string BuildRegisterCommand(std::string_view username, std::string_view password,
                                 std::string_view email) {
    return Join({"REGISTER ", username, " ", PasswordDigest(password), " ", email});
}

std::string BuildConfirmAgreementCommand(std::string_view code) {
    // Without a code the bare command is sent, with no trailing space.
    if (code.empty()) return "CONFIRMAGREEMENT";
    return Join({"CONFIRMAGREEMENT ", code});
}

std::string BuildJoinCommand(std::string_view channel) { return Join({"JOIN ", channel}); }

std::string BuildLeaveCommand(std::string_view channel) { return Join({"LEAVE ", channel}); }

std::string BuildSayCommand(std::string_view channel, std::string_view text) {
    return Join({"SAY ", channel, " ", text});
}

std::string BuildSayPrivateCommand(std::string_view user, std::string_view text) {
    return Join({"SAYPRIVATE ", user, " ", text});
}

std::string BuildSayBattleCommand(std::string_view text) { return Join({"SAYBATTLE ", text}); }

std::string BuildJoinBattleCommand(std::int32_t battleId, std::string_view battlePassword,
                                   std::string_view scriptPassword) {
    std::string line = "JOINBATTLE " + std::to_string(battleId);
    if (!battlePassword.empty()) {
        line += ' ';
        line.append(battlePassword);
    } else if (!scriptPassword.empty()) {
        line += " *";
    }
    if (!scriptPassword.empty()) {
        line += ' ';
        line.append(scriptPassword);
    }
    return line;
}

std::string BuildLeaveBattleCommand() { return "LEAVEBATTLE"; }

std::string BuildOpenBattleCommand(const BattleInfo& battle) {
    const std::int32_t maxPlayers = battle.maxPlayers < 1 ? 8 : battle.maxPlayers;
    // Both arms are made string_views on purpose. Mixing the literal with the std::string would
    // create a temporary string, and the view would outlive it.
    const std::string_view engine =
        battle.engineName.empty() ? std::string_view("recoil") : std::string_view(battle.engineName);
    // The last five fields are separated by tabs because they may contain spaces;
    // ParseBattleOpened reads these fields in the same order.
    return Join({"OPENBATTLE 0 0 * 8452 ", std::to_string(maxPlayers), battle.passworded ? " 1" : " 0",
                 " 0 0 ", engine, "\t", battle.engineVersion, "\t", battle.map, "\t", battle.title,
                 "\t", battle.game});
}

std::string BuildMyBattleStatusCommand(bool ready, bool spectator, int team, int allyTeam,
                                       int side, int sync) {
    return "MYBATTLESTATUS " +
           std::to_string(MyBattleStatusWord(ready, spectator, team, allyTeam, side, sync)) + " 0";
}

std::string BuildMyStatusCommand(bool inGame, bool away) {
    // The rank stays 0, so the word is between 0 and 3; away alone gives "MYSTATUS 2".
    ClientStatus status;
    status.inGame = inGame;
    status.away = away;
    return "MYSTATUS " + std::to_string(status.ToWord());
}

std::string BuildSetScriptTagsCommand(std::string_view key, std::string_view value) {
    return Join({"SETSCRIPTTAGS ", key, "=", value});
}

std::string BuildRequestBattleStatusCommand() { return "REQUESTBATTLESTATUS"; }

}  // namespace springlobby
