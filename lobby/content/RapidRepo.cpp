/*
 * Turns the gzip-compressed version list of a rapid repository into game records and finds the
 * side names a game offers. The list is unpacked into memory whole, up to a byte cap, then split
 * into lines; a line becomes a game only if it parses and its package exists on disk. Each game
 * then gets its sides from side definition files when its location is a folder, otherwise from a
 * fixed list chosen by its name. Side names pass through one cleaning step and are compared
 * lower-cased, so the first spelling met is the one kept.
 */
#include "lobby/content/RapidRepo.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <system_error>
#include <unordered_set>

#include "app/util/SafeFile.h"
#include "app/util/Text.h"
#include "lobby/content/ContentFiles.h"

namespace fs = std::filesystem;

namespace springlobby {
namespace {

// The decompressed file, at most kMaxVersionListBytes of it; what was read
// before an error stays.
bool Stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(std::memory_order_relaxed); }

// True means only that the file could be opened: a read error, the size cap or a stop also ends in
// true, with whatever text was gathered.
bool ReadGzipText(const fs::path& file, std::string& text, const std::atomic<bool>* stop) {
    const int fd = OpenRegularFile(file.string());
    if (fd < 0) return false;
    gzFile gz = gzdopen(fd, "rb");
    if (!gz) {
        // gzdopen takes over the descriptor only when it succeeds, so it is closed by hand here
        // and by gzclose below.
        close(fd);
        return false;
    }
    char block[16384];
    while (text.size() < kMaxVersionListBytes && !Stopped(stop)) {
        // Asking for no more than the room left makes the text end exactly at the cap: with 100
        // bytes left, 100 are requested, not a whole block.
        const unsigned want = static_cast<unsigned>(std::min(sizeof block, kMaxVersionListBytes - text.size()));
        const int got = gzread(gz, block, want);
        if (got <= 0) break;
        text.append(block, static_cast<std::size_t>(got));
    }
    gzclose(gz);
    return true;
}

// The name is all that follows the third comma, so it may hold commas itself: "a:b,12ef,,Game 1,
// beta" gives tag "a:b", hash "12ef" and name "Game 1, beta". The dependency field may be empty;
// the other three may not. The outputs can be filled even when the result is false.
bool ParseVersionLine(const std::string& line, std::string& tag, std::string& hash, std::string& name) {
    const std::size_t c1 = line.find(',');
    if (c1 == std::string::npos || c1 + 1 == line.size()) return false;
    const std::size_t c2 = line.find(',', c1 + 1);
    if (c2 == std::string::npos) return false;
    const std::size_t c3 = c2 + 1 < line.size() ? line.find(',', c2 + 1) : std::string::npos;
    tag = line.substr(0, c1);
    hash = line.substr(c1 + 1, c2 - c1 - 1);
    name = c3 == std::string::npos ? std::string() : line.substr(c3 + 1);
    return !tag.empty() && !hash.empty() && !name.empty();
}

// One raw side value as it is listed: without the white space around it, a
// final statement end and the quotes around it.
std::string CleanSideName(const std::string& value) {
    std::string v = Trim(value);
    // One statement end: ";" in TDF files, "," after a field of a Lua table
    // (name = "Arm",), so Lua side files give the bare name too.
    if (!v.empty() && (v.back() == ';' || v.back() == ',')) v.pop_back();
    v = Trim(std::move(v));
    // The length check keeps a lone quote from counting as both ends of a pair. By here ' "Arm", '
    // has become '"Arm"', and this step leaves 'Arm'.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return Trim(std::move(v));
}

// A side list that knows the lower-cased names it holds, so that a side
// file of a great many names is read in time proportional to its size.
class SideList {
public:
    explicit SideList(std::vector<std::string>& names) : names_(names) {
        for (const std::string& name : names_) lower_.insert(ToLower(name));
    }
    // As AddSideName.
    void Add(const std::string& value) {
        std::string v = CleanSideName(value);
        if (v.empty() || !lower_.insert(ToLower(v)).second) return;
        names_.push_back(std::move(v));
    }

private:
    // Held by reference: the vector must outlive this object, and names added to it by other means
    // would be missing from lower_.
    std::vector<std::string>& names_;
    std::unordered_set<std::string> lower_;
};

void ReadSideFile(const fs::path& file, SideList& result) {
    std::string text;
    if (!ReadRegularFile(file.string(), kMaxSideFileBytes, text)) return;
    std::vector<std::string> ownNames;
    SideList own(ownNames);
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        std::string lower = ToLower(line);
        if (lower.size() >= 2) {
            const std::size_t comment = lower.find("//");
            if (comment != std::string::npos) {
                // Both strings are cut at the same place because positions found in the
                // lower-cased copy are used on the original, which relies on ToLower keeping the
                // length.
                lower.resize(comment);
                line.resize(comment);
            }
        }
        if (lower.empty()) continue;
        const std::size_t key = lower.find("name");
        if (key == std::string::npos) continue;
        const std::size_t equals = line.find('=', key);
        if (equals == std::string::npos) continue;
        own.Add(line.substr(equals + 1));
    }
    for (const std::string& side : ownNames) result.Add(side);
}

}  // namespace

std::vector<LocalGame> ReadRapidIndex(const fs::path& repoDir, const fs::path& packagesDir,
                                      const std::atomic<bool>* stop) {
    std::vector<LocalGame> games;
    std::string text;
    if (!ReadGzipText(repoDir / "versions.gz", text, stop)) return games;

    // A small file can unpack to millions of lines, each a file system
    // query: the caps keep one list's cost bounded.
    std::size_t start = 0;
    std::size_t lines = 0;
    while (start < text.size() && lines < kMaxRapidIndexLines && games.size() < kMaxRapidIndexGames) {
        // Rejected lines count towards the line cap too, and the stop flag is looked at once per
        // 1024 lines.
        if (++lines % 1024 == 0 && Stopped(stop)) break;
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        std::string tag, hash, name;
        if (!ParseVersionLine(line, tag, hash, name)) continue;
        fs::path package = packagesDir / (hash + ".sdp");
        std::error_code existsError;
        // The error_code overload does not throw on a file system error, so a package that can't
        // be queried is skipped like an absent one and the reading goes on.
        if (!fs::exists(package, existsError) || existsError) continue;
        LocalGame game;
        // The sides are loaded and the name copied before name and package are moved from below; a
        // later use would find them emptied.
        game.sides = LoadGameSides(package, name);
        game.name = name;
        game.archiveName = std::move(tag);
        game.displayName = std::move(name);
        game.hash = std::move(hash);
        game.location = std::move(package);
        games.push_back(std::move(game));
    }
    return games;
}

std::vector<std::string> LoadGameSides(const fs::path& location, const std::string& gameName) {
    std::vector<std::string> sides;
    std::error_code ec;
    if (fs::is_directory(fs::status(location, ec)) && !ec) {
        // One list serves all four files, so a side repeated in a later file is dropped and the
        // order of the files sets the order of the sides.
        SideList list(sides);
        const fs::path gamedata = location / "gamedata";
        for (const fs::path& file : {gamedata / "sidedata.tdf", gamedata / "sidedata.lua",
                                     gamedata / "sidedata.json", location / "sidedata.tdf"})
            ReadSideFile(file, list);
    }
    if (sides.empty()) sides = DefaultSidesForGame(gameName);
    return sides;
}

void AddSideName(std::vector<std::string>& sides, const std::string& value) {
    std::string v = CleanSideName(value);
    if (v.empty()) return;
    const std::string lower = ToLower(v);
    // Lower-cases every held name again on each call, unlike SideList, so the cost of a call grows
    // with the list.
    for (const std::string& side : sides)
        if (ToLower(side) == lower) return;
    sides.push_back(std::move(v));
}

std::vector<std::string> DefaultSidesForGame(const std::string& gameName) {
    // The first match wins, so the order of the tests matters. "Balanced Annihilation V9" does not
    // contain "total annihilation" and reaches the last test, giving ARM and CORE. A name that
    // matches nothing gives an empty list, which LoadGameSides passes on.
    const std::string lower = ToLower(gameName);
    auto has = [&](const char* word) { return lower.find(word) != std::string::npos; };
    if (has("metal factions") || has("metalfactions")) return {"AVEN", "GEAR", "CLAW", "SPHERE"};
    if (has("zero-k") || has("zerok")) return {"Robots"};
    if (has("drennic") || has("vrenk") || has("total annihilation"))
        return {"ARM", "CORE", "DRENNIC", "VRENK", "SALVAGE", "NOMAD"};
    if (has("balanced annihilation") || has("beyond all reason")) return {"ARM", "CORE"};
    return {};
}

}  // namespace springlobby
