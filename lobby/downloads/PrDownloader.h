// Finding the pr-downloader tool that fetches games (and engines and maps
// when the direct routes fail).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "lobby/core/Settings.h"

namespace springlobby {

// The folders below which engines (and the pr-downloader that comes with
// them) are installed, in search order; existing or not.
std::vector<std::filesystem::path> EngineInstallRoots();

// The names pr-downloader goes by, in trial order.
const std::vector<std::string>& PrDownloaderNames();

// The configured pr_downloader_executable when it is an executable file;
// else the first folder / name that is one, searching the engine
// executable's folder, its "bin" folder and its parent, then every folder
// at any depth below the engine install roots and below the "engine" folder
// of each content path (where the scan finds engines), then the folders of
// ToolSearchFolders (PATH and the engine package's folders). Empty when none
// is found. Nothing is logged or cached. The Settings page names the one
// that this finds for the settings the jobs get.
std::string FindPrDownloader(const Settings& settings, const std::vector<std::string>& names);

// Whether the program reads PRD_RAPID_REPO_MASTER at all, that is whether
// its file names the variable: Debian's pr-downloader 106 does not (it takes
// its repository list from a fixed address), so the rapid source switch has
// no effect with it. False for a file that cannot be read. Each file (by
// path, size and time) is read once per process.
bool ReadsRapidMasterVariable(const std::filesystem::path& program);

}  // namespace springlobby
