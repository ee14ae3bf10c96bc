// Where a command-line tool is, and which Spring data folder downloads go into.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "lobby/core/Settings.h"

// The configured path when it is an executable file; else the first
// folder/name of PATH (folder order before name order) that is one. In
// Windows-engine mode each name's ".exe" form is tried right after it, and
// the usual Windows tool folders of the Wine prefix after PATH. Empty when
// nothing was found.
std::string FindTool(const std::string& configured, const std::vector<std::string>& names);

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
