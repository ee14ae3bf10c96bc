// The missing-content sync: fetches the engine, game and map that a battle
// lacks, in that order, with curl or wget, tar or 7-Zip, and pr-downloader.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "lobby/core/ServerLine.h"
#include "lobby/core/Settings.h"

namespace springlobby {

class DownloadManager;

// The engine project's release metadata by tag (the tag follows).
inline constexpr const char* kEngineReleaseMetadataPrefix =
    "https://api.github.com/repos/beyond-all-reason/RecoilEngine/releases/tags/";

// Where engine releases are looked up: the release metadata is asked for
// only when the engine mirror begins with defaultMirror.
struct EngineSources {
    std::string defaultMirror;
    std::string metadataPrefix;
};
EngineSources DefaultEngineSources();

// One asset of an engine release.
struct ReleaseAsset {
    std::string name;    // the archive file name
    std::string url;     // its download address
    std::string sha256;  // lower-case hexadecimal, when the release gives a digest
};

// The archive names under which the battle's engine version is released,
// in trial order; empty for an empty version.
std::vector<std::string> EngineArchiveNames(const BattleInfo& battle);

// The assets of the release at url (JSON with "assets", each with "name" and
// "browser_download_url"), in the release's order; empty on any failure.
// Assets with unsafe names or addresses other than http(s) are skipped.
std::vector<ReleaseAsset> QueryEngineReleaseAssets(const std::string& url, const std::string& curl,
                                                   const std::string& wget, std::vector<std::string>& log);

// Unpacks a .tar.gz, .tgz, .tar.xz or .tar archive with tar, any other with
// 7-Zip, into engineFolder. A missing or empty engine folder is filled only
// when the whole archive unpacked (the archive is unpacked into a hidden
// folder of the data folder first, then renamed into place).
bool ExtractEngineArchive(const std::filesystem::path& archive, const std::filesystem::path& engineFolder,
                          const std::string& sevenZip, std::vector<std::string>& log);

// The sync body with the given engine sources (the manager's entry point
// uses DefaultEngineSources).
void RunMissingContentSync(DownloadManager* manager, BattleInfo battle, Settings settings,
                           const EngineSources& sources);

}  // namespace springlobby
