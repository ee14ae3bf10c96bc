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

// The configured pr_downloader_executable when it is an executable file;
// else the first folder / name that is one, searching the engine
// executable's folder, its "bin" folder and its parent, then every folder
// at any depth below the engine install roots, then PATH. Empty when none
// is found. Nothing is logged or cached.
std::string FindPrDownloader(const Settings& settings, const std::vector<std::string>& names);

}  // namespace springlobby
