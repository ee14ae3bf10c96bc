/*
 * Decides for each battle whether its engine, map and game are among the local content, then
 * writes the result into the battle as flags, a list of missing items and one sync state. Names
 * are compared in reduced text forms, so case and punctuation do not matter. There are two routes:
 * a single battle searches the database lists directly, while a batch turns its names into hash
 * keys, walks the database once to mark them and reads the marks back. Both end in ApplyPresence
 * and must give the same answers, so a change to the matching rules of one belongs in the other
 * too.
 */
#include "lobby/content/ContentResolver.h"

#include <cctype>
#include <string_view>
#include <unordered_map>

#include "app/util/RuntimeConfig.h"
#include "app/util/Text.h"
#include "lobby/content/MapNames.h"
#include "lobby/content/NameForms.h"

namespace fs = std::filesystem;

namespace springlobby {
namespace {

// The normalised name without each "v" that directly precedes a digit.
std::string NormalizeVersionName(std::string text) {
    const std::string normal = NormalizeContentName(text);
    std::string out;
    out.reserve(normal.size());
    for (std::size_t i = 0; i < normal.size(); ++i) {
        // Looks ahead in the unreduced text, so "gamev12" becomes "game12", while of "vv1" only
        // the second "v" goes and "v1" stays. The cast is needed because isdigit is undefined for
        // negative char values.
        if (normal[i] == 'v' && i + 1 < normal.size() && std::isdigit(static_cast<unsigned char>(normal[i + 1])))
            continue;
        out.push_back(normal[i]);
    }
    return out;
}

// An engine of unknown platform is accepted in either mode; a known one must be of the platform
// the mode asks for.
bool PlatformAccepted(int platform) {
    const int other = static_cast<int>(IsWindowsEngineMode() ? EnginePlatform::Windows : EnginePlatform::Linux);
    return platform == static_cast<int>(EnginePlatform::Unknown) || platform == other;
}

// The key must already be in lower case: only the text is folded, and only A to Z. Folding byte by
// byte avoids building a copy for each candidate.
bool LowerEquals(std::string_view text, const std::string& lowerKey) {
    if (text.size() != lowerKey.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lowerKey[i]) return false;
    }
    return true;
}

// The three keys of a game name and the test of one candidate text.
struct ContentNameMatches {
    // References, not copies: the three strings must outlive this object.
    const std::string& lower;
    const std::string& normal;
    const std::string& version;
    bool operator()(const std::string& candidate) const {
        return LowerEquals(candidate, lower) || FormEquals<NormalCursor>(candidate, normal) ||
               FormEquals<VersionCursor>(candidate, version);
    }
};

struct Presence {
    bool engine = false;
    bool map = false;
    bool game = false;
};

// An item the battle does not name was never searched for, so it counts as missing here. The
// presence flags alone decide the state: none missing is Ready, one names the item, two are
// Partial, three are MissingAll.
void ApplyPresence(BattleInfo& battle, const Presence& presence) {
    battle.engineLocal = presence.engine;
    battle.mapLocal = presence.map;
    battle.gameLocal = presence.game;
    // A battle may be resolved again after the content changed; without this the old entries would
    // stay and be counted.
    battle.missing.clear();
    if (!presence.engine) battle.missing.push_back("engine: " + battle.engineVersion);
    if (!presence.map) battle.missing.push_back("map: " + battle.map);
    if (!presence.game) battle.missing.push_back("game/mod: " + battle.game);
    BattleSyncState state = battle.missing.size() >= 3 ? BattleSyncState::MissingAll : BattleSyncState::Partial;
    if (battle.missing.empty()) {
        state = BattleSyncState::Ready;
    } else if (battle.missing.size() == 1) {
        // Exactly one flag is false here, so the first false one is the missing item and the game
        // is what remains.
        state = !presence.engine ? BattleSyncState::MissingEngine
                : !presence.map  ? BattleSyncState::MissingMap
                                 : BattleSyncState::MissingGame;
    }
    battle.syncState = state;
}

// The resolver's text forms written into a reused buffer, for the batch pass.
void LowerInto(std::string_view text, std::string& out) {
    out.assign(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// Keeps ASCII letters and digits only, so "My-Game 1.2" becomes "mygame12". Bytes of other scripts
// are dropped, and versions that differ only in where the dot stands, such as 1.12 and 11.2,
// become equal.
void NormalInto(std::string_view text, std::string& out) {
    out.clear();
    for (const char c : text) {
        if (c >= 'a' && c <= 'z') out.push_back(c);
        else if (c >= '0' && c <= '9') out.push_back(c);
        else if (c >= 'A' && c <= 'Z') out.push_back(static_cast<char>(c - 'A' + 'a'));
    }
}

void VersionInto(std::string_view text, std::string& out) {
    NormalInto(text, out);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Compacts in place: kept never passes i, so the character looked at ahead is still the
        // original one. For "gamev12" the "v" at 4 is skipped, "1" and "2" move to 4 and 5, and
        // the resize to 6 leaves "game12".
        if (out[i] == 'v' && i + 1 < out.size() && out[i + 1] >= '0' && out[i + 1] <= '9') continue;
        out[kept++] = out[i];
    }
    out.resize(kept);
}

// The keys of a set of battles, each with whether some local item matches
// it. One walk over the database marks the keys; since each search of the
// resolver only asks whether any local item matches, this gives the same
// answers as searching the lists once per battle.
class BattleKeys {
public:
    // All keys must be added before Mark runs, since Mark only sets entries that exist. Empty
    // names get no key.
    explicit BattleKeys(const std::vector<BattleInfo>& battles) {
        for (const BattleInfo& b : battles) {
            if (!b.engineVersion.empty()) {
                Add(engineLower_, b.engineVersion, LowerInto);
                Add(engineNormal_, b.engineVersion, NormalInto);
            }
            if (!b.map.empty()) {
                Add(mapNormal_, b.map, NormalInto);
                // Both spellings of the map name become keys because Of looks up both; they may
                // reduce to the same key, which is then stored once.
                Add(mapNormal_, StripTrailingDotZero(b.map), NormalInto);
            }
            if (!b.game.empty()) {
                Add(gameLower_, b.game, LowerInto);
                Add(gameNormal_, b.game, NormalInto);
                Add(gameVersion_, b.game, VersionInto);
            }
        }
    }

    void Mark(const LocalContentDatabase& db) {
        for (const LocalEngine& engine : db.engines) {
            if (!PlatformAccepted(engine.platform)) continue;
            Find(engineLower_, engine.version, LowerInto);
            Find(engineNormal_, engine.version, NormalInto);
            Find(engineNormal_, engine.executable.native(), NormalInto);
        }
        // A scanned map's name is its file's stem and a game's display name
        // is its name; a text equal to one already looked up adds nothing.
        for (const LocalMap& map : db.maps) {
            Find(mapNormal_, map.name, NormalInto);
            Find(mapNormal_, map.fileName, NormalInto);
            const std::string_view stem = MapFileStem(map.fileName);
            if (stem != map.name) Find(mapNormal_, stem, NormalInto);
        }
        for (const LocalGame& game : db.games) {
            for (const std::string* text : {&game.name, &game.archiveName, &game.displayName, &game.hash}) {
                // The address tells which field the loop is at, so only a display name that
                // repeats the name is skipped. The hash is a candidate like the names, so a battle
                // may give its game by hash.
                if (text == &game.displayName && game.displayName == game.name) continue;
                Find(gameLower_, *text, LowerInto);
                Find(gameNormal_, *text, NormalInto);
                Find(gameVersion_, *text, VersionInto);
            }
        }
    }

    // Valid only after Mark, and for battles given to the constructor: a name without a key reads
    // as not present.
    Presence Of(const BattleInfo& b) {
        Presence p;
        if (!b.engineVersion.empty())
            p.engine = Marked(engineLower_, b.engineVersion, LowerInto) ||
                       Marked(engineNormal_, b.engineVersion, NormalInto);
        if (!b.map.empty()) {
            p.map = Marked(mapNormal_, b.map, NormalInto);
            const std::string stripped = StripTrailingDotZero(b.map);
            if (!p.map && stripped != b.map) p.map = Marked(mapNormal_, stripped, NormalInto);
        }
        if (!b.game.empty())
            p.game = Marked(gameLower_, b.game, LowerInto) || Marked(gameNormal_, b.game, NormalInto) ||
                     Marked(gameVersion_, b.game, VersionInto);
        return p;
    }

private:
    using Keys = std::unordered_map<std::string, bool>;
    using Form = void (*)(std::string_view, std::string&);

    // An existing key is left as it is, so battles that name the same item share one entry.
    void Add(Keys& keys, std::string_view text, Form form) {
        form(text, buffer_);
        keys.emplace(buffer_, false);
    }
    // Marks are only ever set, so the order of the local items does not matter. With no keys to
    // match, the text form is not even built.
    void Find(Keys& keys, std::string_view text, Form form) {
        if (keys.empty()) return;
        form(text, buffer_);
        const auto it = keys.find(buffer_);
        if (it != keys.end()) it->second = true;
    }
    // The form must be the one the keys were added with, or the lookup misses.
    bool Marked(Keys& keys, std::string_view text, Form form) {
        form(text, buffer_);
        const auto it = keys.find(buffer_);
        return it != keys.end() && it->second;
    }

    // From the reduced text to whether a local item had it; one table per kind of item and form,
    // so that a map cannot match a game's key.
    Keys engineLower_, engineNormal_, mapNormal_, gameLower_, gameNormal_, gameVersion_;
    // Overwritten by each Add, Find and Marked, so no text passed to them may point into it and
    // one object serves one thread at a time.
    std::string buffer_;
};

}  // namespace

// Does not look at the platform; the resolver checks that first. An empty version matches no
// engine.
bool EngineMatchesVersion(const LocalEngine& engine, const std::string& version) {
    if (version.empty()) return false;
    const std::string normal = NormalizeContentName(version);
    return LowerEquals(engine.version, ToLower(version)) || FormEquals<NormalCursor>(engine.version, normal) ||
           FormEquals<NormalCursor>(engine.executable.native(), normal);
}

// The cases are plain numbers, so renumbering the states needs this table changed as well. 0 and
// anything above 6 give "unknown".
const char* BattleSyncStateName(unsigned int state) {
    switch (state) {
    case 1: return "ready";
    case 2: return "missing engine";
    case 3: return "missing map";
    case 4: return "missing game/mod";
    case 5: return "partial";
    case 6: return "missing all";
    default: return "unknown";
    }
}

// Works on its own copy of the battle and returns it. Each search stops at the first match, as one
// local item is enough.
BattleInfo ContentResolver::ResolveBattleContent(BattleInfo battle, const LocalContentDatabase& db) const {
    Presence presence;
    if (!battle.engineVersion.empty()) {
        for (const LocalEngine& engine : db.engines) {
            if (PlatformAccepted(engine.platform) && EngineMatchesVersion(engine, battle.engineVersion)) {
                presence.engine = true;
                break;
            }
        }
    }
    if (!battle.map.empty() && !db.maps.empty()) {
        // The key is made once per battle, not once per map.
        const MapNameKey key = MakeMapNameKey(battle.map);
        for (const LocalMap& map : db.maps) {
            if (MatchLocalMap(map, key) != MapNameMatch::None) {
                presence.map = true;
                break;
            }
        }
    }
    if (!battle.game.empty() && !db.games.empty()) {
        const std::string lower = ToLower(battle.game);
        const std::string normal = NormalizeContentName(battle.game);
        const std::string version = NormalizeVersionName(battle.game);
        const ContentNameMatches matches{lower, normal, version};
        for (const LocalGame& game : db.games) {
            if (matches(game.name) || matches(game.archiveName) || matches(game.displayName) ||
                matches(game.hash)) {
                presence.game = true;
                break;
            }
        }
    }
    ApplyPresence(battle, presence);
    return battle;
}

// The text forms of the local items are built once for the whole batch instead of once per battle,
// which pays off with long lists. ApplyPresence leaves the names alone, so the keys stay valid
// throughout the loop.
void ContentResolver::ResolveBattles(std::vector<BattleInfo>& battles, const LocalContentDatabase& db) const {
    BattleKeys keys(battles);
    keys.Mark(db);
    for (BattleInfo& battle : battles) ApplyPresence(battle, keys.Of(battle));
}

// Reads the local flags, so the battle must have been resolved first. An item without a name gets
// no line, as there is nothing to ask the downloader for.
std::vector<std::string> ContentResolver::MissingContentHints(const BattleInfo& battle) const {
    std::vector<std::string> lines;
    if (!battle.engineLocal && !battle.engineVersion.empty())
        lines.push_back("engine: pr-downloader --download-engine \"" + battle.engineVersion + "\"");
    if (!battle.mapLocal && !battle.map.empty())
        lines.push_back("map: pr-downloader --download-map \"" + battle.map + "\" or mirror " + battle.map +
                        ".sd7/.sdz");
    if (!battle.gameLocal && !battle.game.empty())
        lines.push_back("game/mod: pr-downloader --download-game \"" + battle.game + "\"");
    if (lines.empty()) lines.push_back("All required content appears local.");
    return lines;
}

}  // namespace springlobby

// Looser than the resolver's test: it is enough that one reduced name contains the other, so
// "mygame" finds "mygame12" and the reverse. The name needs no terminating zero, and null counts
// as empty.
bool GameMatchesName(const springlobby::LocalGame& game, const char* name, std::size_t length) {
    const std::string key = NormalizeContentName(std::string(name ? name : "", name ? length : 0));
    // An empty key would be found inside every name and match all games.
    if (key.empty()) return false;
    for (const std::string* text : {&game.name, &game.archiveName, &game.displayName}) {
        const std::string form = NormalizeContentName(*text);
        if (form.find(key) != std::string::npos || key.find(form) != std::string::npos) return true;
    }
    return false;
}
