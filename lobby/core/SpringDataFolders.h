// The engine's default data folder, and what a Windows build of the engine
// run through Wine needs: the Windows form of a path and the data-folder
// line of its springsettings.cfg.
#pragma once

#include <filesystem>
#include <string>

// The Wine prefix: $WINEPREFIX, else $HOME/.wine, else ".wine".
std::filesystem::path WinePrefix();

// The Wine user's profile folder: the prefix's drive_c/users/ and the user
// name ($USERNAME, else $USER, else "user").
std::filesystem::path WineUserFolder();

// The Windows form of a path: a drive path inside the Wine prefix
// ("C:\users\..."), else "Z:" followed by the host path with backslashes.
// A text that already starts with a drive letter and ":" only gets its "/"
// turned into "\".
std::string ToWindowsPath(const std::filesystem::path& path);

// Rewrites springsettings.cfg so that every "SpringData" line (any case,
// blanks around the key allowed) reads "SpringData=" + value, appending one
// when there is none. Other lines stay as they are. Best effort: reports
// nothing.
void RewriteSpringDataSetting(const std::filesystem::path& file, const std::string& value);

namespace springlobby {

// The engine's default data folder, never empty: $HOME/.spring (".spring"
// without HOME); in Windows-engine mode $LOCALAPPDATA/Spring, else
// $USERPROFILE/Documents/My Games/Spring, else the Wine user's
// AppData/Local/Spring, else the temporary folder's Spring.
std::filesystem::path DefaultSpringDataDir();

}  // namespace springlobby
