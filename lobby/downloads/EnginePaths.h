// Folder and path rules of the engine launch, including the Windows forms
// used when the engine is a Windows build run through Wine.
#pragma once

#include <filesystem>
#include <string>

#include "lobby/core/SpringDataFolders.h"

// The folder that holds the engine executable, weakly canonical when that
// works, else the plain parent folder.
std::filesystem::path EngineDirectory(const std::filesystem::path& engine);
