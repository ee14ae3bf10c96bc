// Where a command-line tool is, and which Spring data folder downloads go into.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "lobby/core/Settings.h"

// The program finder that every tool (curl, wget, 7-Zip, tar,
// pr-downloader, the engine) is looked for with: the configured path when it
// is an executable file; else the first folder/name of ToolSearchFolders
// (folder order before name order) that is one. In Windows-engine mode each
// name's ".exe" form is tried right after it, and the usual Windows tool
// folders of the Wine prefix after PATH. Empty when nothing was found.
std::string FindTool(const std::string& configured, const std::vector<std::string>& names);

// The folders a program is looked for in, in order: those of PATH (an empty
// element is the current folder), then the folders where the engine's
// system package puts its programs (SystemEngineFolders: /usr/games and the
// like) that PATH does not name, so that a pr-downloader beside the
// packaged engine is found without /usr/games on PATH. The package folders
// are left out in Windows-engine mode and while the system engine is off.
std::vector<std::filesystem::path> ToolSearchFolders();

// The folders of a PATH value, split at ":"; an empty element stands for
// the current folder (an empty path, so folder / name is the bare name); a
// ":" at the very end adds nothing.
std::vector<std::filesystem::path> SplitSearchPath(const std::string& value);

// The first folder / name, folder by folder and name by name, that passes
// test; with exeForms each name's ".exe" form is tried right after it.
// Empty when none passes.
std::string FindInFolders(const std::vector<std::filesystem::path>& folders, const std::vector<std::string>& names,
                          bool exeForms, bool (*test)(const std::filesystem::path&));

// The first content path, else the profile folder's .config/spring
// (AppData/Local/Spring in Windows-engine mode). Not created here.
std::filesystem::path SpringDataDirectory(const springlobby::Settings& settings);
