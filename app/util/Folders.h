// The user's folders and the search for the program's own files.
#pragma once

#include <filesystem>

// The current folder, or "." when it cannot be determined.
std::filesystem::path CurrentDirOrDot();

// $XDG_DATA_HOME/Quenmar, else $HOME/.local/share/Quenmar, else the current
// folder / "Quenmar" (unset and empty variables count alike). Creates nothing.
std::filesystem::path UserDataDir();
// $XDG_CONFIG_HOME/Quenmar, else $HOME/.config/Quenmar, else UserDataDir().
std::filesystem::path UserConfigDir();
// UserConfigDir() / "quenmar.ini".
std::filesystem::path ConfigIniPath();
// The weakly canonical path, or the path unchanged when that fails.
std::filesystem::path CanonicalOrSelf(const std::filesystem::path& path);

// The project root of a process start: from the executable's folder (argument
// 0; the current folder without one) up to the first folder that holds an
// entry named "assets", canonicalised; else the current folder, canonicalised.
std::filesystem::path FindProjectRoot(int argc, const char* const* argv);
