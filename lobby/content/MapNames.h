// Map names, compared the one way the lobby compares them everywhere: in
// normalised form (NormalizeContentName), a battle's map name also without
// one final ".0", a file also by its stem. The content resolver, the map
// preview, the mirror index search, the Downloads page and the mirror
// download all ask here.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "app/util/SubstringIndex.h"
#include "lobby/content/LocalContent.h"

namespace springlobby {

// A file name's stem: its last "/" part without its last extension. A part
// without a ".", one whose only "." is its first character, and "." and
// "..", are their own stems.
std::string_view MapFileStem(std::string_view fileName);
// NormalizeContentName of the stem.
std::string NormalizedMapFileStem(std::string_view fileName);

// A wanted map name in the forms that are compared.
struct MapNameKey {
    std::string normal;    // NormalizeContentName of the name
    std::string stripped;  // the same of StripTrailingDotZero(name)
    bool dotZero = false;  // whether StripTrailingDotZero removed something
};
MapNameKey MakeMapNameKey(const std::string& mapName);

// How a local map answers a wanted name, the weakest first: the normalised
// name or file stem equals the key (NameOrStem), else the whole normalised
// file name does (File), else the same with the key without ".0".
enum class MapNameMatch { None, StrippedFile, StrippedNameOrStem, File, NameOrStem };
// The best way the local map answers the key. An empty key still equals a
// name without letters or digits.
MapNameMatch MatchLocalMap(const LocalMap& map, const MapNameKey& key);

// The broken map archive (LocalContentDatabase::brokenMaps) that answers a
// battle's map name, the best match first found; null when none does or the
// name is empty. The battle's map counts as missing all the same; this says
// why.
const BrokenMap* BrokenMapFor(const LocalContentDatabase& db, const std::string& mapName);

// Whether a mirror file is the wanted map: its whole normalised name equals
// the key, or its normalised stem equals the key with or without ".0".
bool MirrorFileMatches(const MapNameKey& key, std::string_view fileName);
// The same with the file's normalised name and normalised stem made already.
bool MirrorFormsMatch(const MapNameKey& key, std::string_view normalFile, std::string_view normalStem);

// The local maps' normalised names and file names, for asking whether a
// mirror file is installed: some local name or file name equals the file's
// normalised name, or contains its normalised stem. Empty forms find
// nothing.
class InstalledMapNames {
public:
    explicit InstalledMapNames(const LocalContentDatabase& db);
    bool Installed(std::string_view fileName) const;
    // With the file's normalised name and stem made already.
    bool InstalledForms(const std::string& normalFile, std::string_view normalStem) const;

private:
    std::unordered_set<std::string> whole_;
    SubstringIndex parts_;
};

}  // namespace springlobby
