// Real content for the download tests, made at test time: maps compiled by
// the engine's mapcompile and packed with 7-Zip (7z and zip), engine
// archives holding the Debian engine's binary, and helpers to drive a
// download manager from the test as the lobby's UI thread does.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "lobby/downloads/DownloadManager.h"
#include "tests/support/ProcessWait.h"
#include "tests/support/TestSupport.h"

namespace downloadtest {

namespace fs = std::filesystem;

// The map of the mirror: "Tiny Test v1" (mapinfo name), packed as
// mapsDir/"Tiny Test v1.sd7" (7z) and mapsDir/"Zip_Map.sdz" (zip). work is a
// scratch folder.
bool MakeMapArchives(const fs::path& work, const fs::path& mapsDir, std::string& error);

// An engine release archive holding "spring" (the Debian engine's headless
// binary); .tar.gz with tar, anything else with 7-Zip.
bool MakeEngineArchive(const fs::path& work, const fs::path& archive, std::string& error);

// The file's SHA-256 in lower-case hexadecimal (sha256sum).
std::string Sha256(const fs::path& file);

// A folder holding links named after the given tools to the real ones, for
// a PATH that offers only those.
fs::path ToolFolder(const fs::path& folder, const std::vector<std::string>& tools);

// Polls like the UI thread until the manager's state is wanted; the events
// taken meanwhile are appended to events.
bool WaitForState(springlobby::DownloadManager& manager, int wanted, double seconds = 120,
                  std::vector<springlobby::DownloadJobEvent>* events = nullptr);
// Polls until the manager's work has ended (its state is no longer 1) and
// returns the state (1 when the deadline passed); the events taken
// meanwhile are appended to events.
int WaitForEnd(springlobby::DownloadManager& manager, std::vector<springlobby::DownloadJobEvent>& events,
               double seconds = 240);

// The texts of the events, in order.
std::vector<std::string> Texts(const std::vector<springlobby::DownloadJobEvent>& events);
// The texts joined by line feeds, for failure messages.
std::string Join(const std::vector<std::string>& texts);
// Whether one of the texts equals (or, with prefix, begins with) the text.
bool HasText(const std::vector<std::string>& texts, const std::string& text, bool prefix = false);

using testsupport::FolderNames;
using testsupport::ProcessRunning;

}  // namespace downloadtest
