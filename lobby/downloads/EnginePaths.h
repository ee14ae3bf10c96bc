// Folder and path rules of the engine launch, including the Windows forms
// used when the engine is a Windows build run through Wine.
#pragma once

#include <filesystem>
#include <string>

// The Wine prefix: $WINEPREFIX, else $HOME/.wine, else ".wine".
std::filesystem::path WinePrefix();

// The folder that holds the engine executable, weakly canonical when that
// works, else the plain parent folder.
std::filesystem::path EngineDirectory(const std::filesystem::path& engine);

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
