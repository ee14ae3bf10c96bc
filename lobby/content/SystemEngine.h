// The engine that a system package installs (Debian's "spring" puts its
// binaries in /usr/games): not under any data folder, and its folder names
// no version, so the version is asked of the binary itself.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "lobby/content/LocalContent.h"

namespace springlobby {

// Whether the system's engine is looked at (by the content scan and the
// content library search): unless QUENMAR_SYSTEM_ENGINE is "off", which the
// test sandbox sets so that tests see only the content they make.
bool SystemEngineEnabled();

// The folders where a system package puts engine binaries, in search order.
const std::vector<std::filesystem::path>& SystemEngineFolders();

// The version an engine binary gives for "--version" (its first line is
// "<name> version <version>", for example "spring-headless version 106.0
// (Headless)"); empty when it does not run, says no version or takes longer
// than a short while. Each binary (by path, size and time) is asked once per
// process.
std::string EngineVersionFromBinary(const std::filesystem::path& executable);

// The version word of such a first line; empty when there is none.
std::string ParseEngineVersionOutput(const std::string& output);

// Adds the engine of each system folder: its "spring", else its
// "spring-headless", when that is an executable file whose version can be
// read. Nothing in Windows-engine mode.
void AddSystemEngines(LocalContentDatabase& db);

}  // namespace springlobby
