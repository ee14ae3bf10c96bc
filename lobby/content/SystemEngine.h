// The engine that a system package installs (Debian's "spring" puts its
// binaries in /usr/games): not under any data folder, and its folder names
// no version, so the version is asked of the binary itself.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "lobby/content/LocalContent.h"

namespace springlobby {

// Whether the system's engine is looked at (by the content scan and the
// content library search): unless QUENMAR_SYSTEM_ENGINE is "off", which the
// test sandbox sets so that tests see only the content they make.
bool SystemEngineEnabled();

// The folders where a system package puts engine binaries, in search order;
// only the folder that QUENMAR_SYSTEM_ENGINE names when it is an absolute
// path (tests put a stand-in engine there).
std::vector<std::filesystem::path> SystemEngineFolders();

// The version an engine binary gives for "--version" (its first line is
// "<name> version <version>", for example "spring-headless version 106.0
// (Headless)"); empty when it does not run, says no version or takes longer
// than a short while. Each binary (by path, size and time) is asked once per
// process, and its answer (a version, or that it gave none when it ran to
// its end) is kept in the content cache (ContentCacheFile, ContentCache.h),
// so that a later run knows it without running the binary. When stop is
// given and set while the binary runs, it is killed with what it started
// and the result is empty (and not kept: the next call asks again).
std::string EngineVersionFromBinary(const std::filesystem::path& executable,
                                    const std::atomic<bool>* stop = nullptr);

// The version word of such a first line; empty when there is none.
std::string ParseEngineVersionOutput(const std::string& output);

// Adds the engine of each system folder: its "spring", else its
// "spring-headless", when that is an executable file whose version can be
// read. Nothing in Windows-engine mode. A set stop flag ends it soon.
void AddSystemEngines(LocalContentDatabase& db, const std::atomic<bool>* stop = nullptr);

}  // namespace springlobby
