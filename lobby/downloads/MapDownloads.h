// Map archives fetched from the map mirror into the data folder's "maps"
// folder: by exact mirror file names (the map batch) or by a battle's map
// name matched against the mirror's index (the missing-content sync).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lobby/content/MapNames.h"
#include "lobby/core/ServerLine.h"
#include "lobby/core/Settings.h"
#include "lobby/downloads/LoggedMapDownload.h"

namespace springlobby {

// A download's progress: the text for the log, and the percentage reached
// (-1 for a note).
using ProgressCallback = std::function<void(const std::string& text, int percent)>;

// Every space becomes "_".
std::string SpacesToUnderscores(std::string text);
// Every "v" or "V" directly followed by an ASCII digit becomes "V" (Upper)
// or "v" (Lower).
std::string VersionMarkerToUpper(std::string text);
std::string VersionMarkerToLower(std::string text);
// Appends the text unless an equal one is already in the list.
void AppendUnique(std::vector<std::string>& list, const std::string& text);

// The names under which a battle's map may lie on the mirror.
struct MapNameCandidates {
    std::string name;            // the battle's map name
    std::string withoutDotZero;  // the name without one final ".0"
    std::vector<std::string> stems;  // spellings of the name (at most 16)
    std::vector<std::string> files;  // stems with archive extensions (at most 48)
    // The name's key, and NormalizeContentName of each file and of each
    // file's stem, made once for matching a whole index.
    MapNameKey key;
    std::vector<std::string> normalizedFiles, normalizedFileStems;
};
MapNameCandidates MakeMapNameCandidates(const std::string& mapName);
// Whether an index file name is the map's archive: MirrorFormsMatch, or its
// normalised name or stem is that of a candidate file.
bool MirrorNameMatches(const std::string& indexName, const MapNameCandidates& candidates);

// One archive from url into mapsFolder / fileName, through a temporary file
// that is renamed into place only when the tool succeeded. Progress texts
// name mapName, the reasons of a failure the file.
bool FetchMapArchive(const std::string& curl, const std::string& wget, const std::filesystem::path& mapsFolder,
                     const std::string& fileName, const std::string& url, const std::string& mapName,
                     std::vector<std::string>& log, const ProgressCallback& progress);

// Fetches the battle's map: every matching file of the mirror's index in
// page order, then the candidate file names directly; true at the first
// success. Appends its lines to log and reports through progress (may be
// empty).
bool DownloadMapFromMirror(const BattleInfo& battle, const Settings& settings, const std::string& curl,
                           const std::string& wget, std::vector<std::string>& log, const ProgressCallback& progress);

}  // namespace springlobby
