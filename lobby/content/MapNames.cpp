/*
 * Compares map names in normalised form for local maps, broken archives and mirror files. A wanted
 * name is first made into a MapNameKey, which the match functions then test against many files
 * without normalising it again. InstalledMapNames goes the other way, indexing the local names
 * once so that many mirror files can be looked up.
 */
#include "lobby/content/MapNames.h"

#include "app/util/Text.h"
#include "lobby/content/NameForms.h"

namespace springlobby {

// The result is a view into the caller's text and must not outlive it. "maps/delta_v1.0.sd7" gives
// "delta_v1.0", while ".sd7" stays as it is.
std::string_view MapFileStem(std::string_view fileName) {
    const std::size_t slash = fileName.rfind('/');
    std::string_view part = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    if (part == "." || part == "..") return part;
    const std::size_t dot = part.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? part : part.substr(0, dot);
}

std::string NormalizedMapFileStem(std::string_view fileName) {
    return NormalizeContentName(std::string(MapFileStem(fileName)));
}

// For "Delta 1.0" the second form is made from "Delta 1" and dotZero is true. For "Delta 1" both
// forms are the same, and dotZero tells the match functions to skip the second.
MapNameKey MakeMapNameKey(const std::string& mapName) {
    MapNameKey key;
    key.normal = NormalizeContentName(mapName);
    const std::string stripped = StripTrailingDotZero(mapName);
    key.dotZero = stripped != mapName;
    key.stripped = key.dotZero ? NormalizeContentName(stripped) : key.normal;
    return key;
}

// The tests run from the strongest match to the weakest, so the first hit is the best one. Their
// order must agree with the order of the MapNameMatch values.
MapNameMatch MatchLocalMap(const LocalMap& map, const MapNameKey& key) {
    const std::string_view stem = MapFileStem(map.fileName);
    if (NormalEquals(map.name, key.normal) || NormalEquals(stem, key.normal)) return MapNameMatch::NameOrStem;
    if (NormalEquals(map.fileName, key.normal)) return MapNameMatch::File;
    if (!key.dotZero) return MapNameMatch::None;
    if (NormalEquals(map.name, key.stripped) || NormalEquals(stem, key.stripped))
        return MapNameMatch::StrippedNameOrStem;
    if (NormalEquals(map.fileName, key.stripped)) return MapNameMatch::StrippedFile;
    return MapNameMatch::None;
}

const BrokenMap* BrokenMapFor(const LocalContentDatabase& db, const std::string& mapName) {
    // An empty name is turned away here because its empty key would equal names without letters or
    // digits.
    if (db.brokenMaps.empty() || mapName.empty()) return nullptr;
    const MapNameKey key = MakeMapNameKey(mapName);
    const BrokenMap* best = nullptr;
    MapNameMatch bestMatch = MapNameMatch::None;
    for (const BrokenMap& broken : db.brokenMaps) {
        const MapNameMatch match = MatchLocalMap(broken.map, key);
        // Relies on the enum running from weakest to strongest. The strict comparison keeps the
        // earlier archive when two match equally well. The pointer leads into db.brokenMaps and is
        // valid only while that list is unchanged.
        if (match > bestMatch) {
            best = &broken;
            bestMatch = match;
        }
    }
    return best;
}

// The form without ".0" is compared with the stem alone, unlike in MatchLocalMap. MirrorFormsMatch
// repeats this rule for forms made beforehand, so the two must change together.
bool MirrorFileMatches(const MapNameKey& key, std::string_view fileName) {
    const std::string_view stem = MapFileStem(fileName);
    return NormalEquals(fileName, key.normal) || NormalEquals(stem, key.normal) ||
           (key.dotZero && NormalEquals(stem, key.stripped));
}

bool MirrorFormsMatch(const MapNameKey& key, std::string_view normalFile, std::string_view normalStem) {
    return normalFile == key.normal || normalStem == key.normal || (key.dotZero && normalStem == key.stripped);
}

// Normalises first and adds up the lengths, so that the substring index can reserve its room
// before the first Add.
InstalledMapNames::InstalledMapNames(const LocalContentDatabase& db) {
    std::vector<std::string> names;
    names.reserve(2 * db.maps.size());
    std::size_t bytes = 0;
    for (const LocalMap& map : db.maps) {
        for (const std::string* name : {&map.fileName, &map.name}) {
            names.push_back(NormalizeContentName(*name));
            bytes += names.back().size();
        }
    }
    whole_.reserve(names.size());
    parts_.Reserve(bytes);
    for (std::string& name : names) {
        // Must come before the move below, which leaves name without its text.
        parts_.Add(name);
        whole_.insert(std::move(name));
    }
}

bool InstalledMapNames::Installed(std::string_view fileName) const {
    return InstalledForms(NormalizeContentName(std::string(fileName)), NormalizedMapFileStem(fileName));
}

// The full name must equal a local one, but the stem need only lie within one: the stem "delta" is
// found in a local "deltav2". The empty checks matter because an empty text is part of every name.
bool InstalledMapNames::InstalledForms(const std::string& normalFile, std::string_view normalStem) const {
    return (!normalFile.empty() && whole_.count(normalFile) != 0) || (!normalStem.empty() && parts_.Contains(normalStem));
}

}  // namespace springlobby
