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

// The first content path, else the profile folder's .config/spring
// (AppData/Local/Spring in Windows-engine mode). Not created here.
std::filesystem::path SpringDataDirectory(const springlobby::Settings& settings);
