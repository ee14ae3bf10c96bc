// Starting the engine for a battle with its start script.
#pragma once

#include <filesystem>
#include <string>

#include "lobby/content/LocalContent.h"
#include "lobby/core/ServerLine.h"
#include "lobby/core/Settings.h"

namespace springlobby {

struct LaunchResult {
    bool ok = false;      // the engine process was created
    std::string message;  // the line for the lobby log
    int pid = -1;         // the engine child, -1 when none
    // The engine's output: the log it goes to, written and rolled over by a
    // process of its own (StartLogWriterProcess; the caller's child to reap,
    // -1 when none: the output then goes to ours), and the engine's own log
    // in its data folder.
    std::string logPath;
    int logWriterPid = -1;
    // Where the writer tells that it stopped keeping the output
    // (ReadLogWriterReports); the caller's to close, -1 when none.
    int logReportFd = -1;
    std::string engineInfoLog;
};

// Where the engine's output goes: "engine.log" in the user's own logs
// folder (UserDataDir() / "logs", beside the info log), private (0700); each launch starts it anew and
// keeps the one before as "engine.previous.log".
std::filesystem::path EngineLogFile();

// Among the local engines of a fitting platform that can be executed, in
// database order: the one whose version text is exactly the battle's engine
// version; else the configured engine when it is an engine executable; else
// the first whose version text or path contains the battle's engine version
// (any, for an empty version); else the first that the content resolver
// takes for that version. Empty when none fits.
std::filesystem::path ResolveEngineExecutable(const BattleInfo& battle, const LocalContentDatabase& database,
                                              const Settings& settings);

class EngineLauncher {
public:
    // Starts the engine in the settings' working folder with the script as
    // its only argument; never waits for it.
    LaunchResult Launch(const BattleInfo& battle, const LocalContentDatabase& database, const Settings& settings,
                        const std::filesystem::path& scriptPath) const;
};

}  // namespace springlobby

// The engine's data folder: the first content path, else the usual folder
// of the mode.
std::filesystem::path EngineDataDirectory(const springlobby::Settings& settings);

// Windows-engine mode: points the "SpringData" line of springsettings.cfg
// beside the engine at the data folder and the engine folder.
void UpdateSpringDataSetting(const springlobby::Settings& settings, const std::filesystem::path& engine);
