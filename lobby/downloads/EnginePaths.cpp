/*
 * Finds the engine's folder with links and dots resolved where the file system allows it.
 */
#include "lobby/downloads/EnginePaths.h"

#include <system_error>

namespace fs = std::filesystem;

fs::path EngineDirectory(const fs::path& engine) {
    fs::path parent = engine.parent_path();
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(parent, ec);
    return ec ? parent : canonical;
}
