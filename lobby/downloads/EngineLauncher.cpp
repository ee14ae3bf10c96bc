/*
 * Picks the engine executable for a battle, prepares the folders, settings and log it needs, and
 * starts it as a child process. Launch takes the executable from ResolveEngineExecutable and the
 * data folder from EngineDataDirectory, then in Windows-engine mode rewrites the engine's settings
 * and clears archive caches before the start. The log writer is started ahead of the engine,
 * because the engine's output descriptor comes from it. On success both children and the report
 * descriptor pass to the caller in LaunchResult.
 */
#include "lobby/downloads/EngineLauncher.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "app/util/ChildProcess.h"
#include "app/util/Folders.h"
#include "app/util/LogFiles.h"
#include "app/util/RuntimeConfig.h"
#include "lobby/content/ContentResolver.h"
#include "lobby/downloads/EnginePaths.h"
#include "lobby/downloads/EngineProcess.h"
#include "lobby/downloads/StartScript.h"
#include "lobby/core/UserFolders.h"

namespace fs = std::filesystem;

namespace {

// A variable set to an empty text counts as unset, so that callers go on to their next choice.
const char* NonEmptyEnv(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// The engine rebuilds its archive cache when the file is missing; a stale
// one names archives by paths of the last data folder.
void RemoveArchiveCaches(const fs::path& folder) {
    std::error_code ec;
    // Errors end the cleanup quietly, so a missing or unreadable cache folder does not stop the
    // launch.
    if (!fs::is_directory(folder, ec) || ec) return;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        const fs::path& p = it->path();
        const std::string name = p.filename().string();
        // A failure on one file goes into its own code, which leaves ec to the iteration and lets
        // the loop go on.
        std::error_code fileEc;
        // Searching backwards from position 0 tests for a prefix: "ArchiveCache20.lua" is removed,
        // "MyArchiveCache.lua" and "ArchiveCache.bak" stay.
        if (name.rfind("ArchiveCache", 0) == 0 && p.extension() == ".lua" && fs::is_regular_file(p, fileEc)) {
            fs::remove(p, fileEc);
        }
    }
}

}  // namespace

fs::path EngineDataDirectory(const springlobby::Settings& settings) {
    if (!settings.content_paths.empty()) return fs::path(settings.content_paths.front());
    if (IsWindowsEngineMode()) {
        if (const char* local = NonEmptyEnv("LOCALAPPDATA")) return fs::path(local) / "Spring";
        if (const char* profile = NonEmptyEnv("USERPROFILE")) return fs::path(profile) / "AppData" / "Local" / "Spring";
        return WineUserFolder() / "AppData" / "Local" / "Spring";
    }
    if (const char* home = NonEmptyEnv("HOME")) return fs::path(home) / ".config" / "spring";
    return fs::path(".spring");
}

void UpdateSpringDataSetting(const springlobby::Settings& settings, const fs::path& engine) {
    const fs::path data = EngineDataDirectory(settings);
    if (data.empty()) return;
    const fs::path program = EngineDirectory(engine);
    std::error_code ec;
    fs::create_directories(program, ec);
    // The value is the data folder, a ";" and the engine folder, both in Windows form because a
    // Windows build reads them.
    RewriteSpringDataSetting(program / "springsettings.cfg", ToWindowsPath(data) + ";" + ToWindowsPath(program));
}

namespace springlobby {

fs::path EngineLogFile() { return UserDataDir() / "logs" / "engine.log"; }

fs::path ResolveEngineExecutable(const BattleInfo& battle, const LocalContentDatabase& database,
                                 const Settings& settings) {
    const int platformOfMode =
        static_cast<int>(IsWindowsEngineMode() ? EnginePlatform::Windows : EnginePlatform::Linux);
    // An engine of unknown platform passes in either mode; one known to be for the other platform
    // never does.
    const auto usable = [&](const LocalEngine& engine) {
        return (engine.platform == static_cast<int>(EnginePlatform::Unknown) || engine.platform == platformOfMode) &&
               IsEngineExecutableFile(engine.executable);
    };
    const std::string& wanted = battle.engineVersion;
    // The engine of exactly the battle's version, even over the configured
    // one: "105.1.1" must not start "105.1.1-2511" because that came first.
    if (!wanted.empty()) {
        for (const LocalEngine& engine : database.engines)
            if (engine.version == wanted && usable(engine)) return engine.executable;
    }
    // The configured engine is checked neither for platform nor for version, yet it goes before
    // the looser matches below.
    if (!settings.engine_executable.empty() && IsEngineExecutableFile(settings.engine_executable)) {
        return fs::path(settings.engine_executable);
    }
    // For "105.1.1" a version "105.1.1-2511" fits, and so does a path that holds the text. Among
    // several, database order decides.
    for (const LocalEngine& engine : database.engines) {
        if (!usable(engine)) continue;
        if (wanted.empty() || engine.version.find(wanted) != std::string::npos ||
            engine.executable.string().find(wanted) != std::string::npos) {
            return engine.executable;
        }
    }
    // What the content resolver calls present (it ignores case and
    // punctuation) must also be found here.
    for (const LocalEngine& engine : database.engines)
        if (usable(engine) && EngineMatchesVersion(engine, wanted)) return engine.executable;
    return {};
}

LaunchResult EngineLauncher::Launch(const BattleInfo& battle, const LocalContentDatabase& database,
                                    const Settings& settings, const fs::path& scriptPath) const {
    LaunchResult result;
    const fs::path engine = ResolveEngineExecutable(battle, database, settings);
    // Both early returns come before this function changes a file or starts a process, so they
    // have nothing to undo.
    if (engine.empty()) {
        result.message = "no matching engine executable configured/found";
        return result;
    }
    if (scriptPath.empty()) {
        result.message = "script path is empty";
        return result;
    }
    const bool windows = IsWindowsEngineMode();
    const fs::path data = EngineDataDirectory(settings);
    // This must come before the start, or the engine could still read the old setting and the
    // stale caches.
    if (windows) {
        UpdateSpringDataSetting(settings, engine);
        RemoveArchiveCaches(data / "cache");
        RemoveArchiveCaches(EngineDirectory(engine) / "cache");
    }

    EngineStart start;
    start.engine = engine;
    start.scriptArgument = windows ? ToWindowsPath(scriptPath) : scriptPath.string();
    // Left empty, this makes StartEngineProcess set neither SPRING_DATADIR nor SPRING_WRITEDIR.
    if (!data.empty()) start.dataArgument = windows ? ToWindowsPath(data) : data.string();
    // A relative working folder is entered as an absolute one.
    fs::path work = settings.working_directory;
    // With the lobby running in /home/u, "games" becomes "/home/u/games"; on an error the relative
    // path is kept.
    if (!work.empty() && work.is_relative()) {
        std::error_code absError;
        fs::path absolute = fs::absolute(work, absError);
        if (!absError) work = absolute;
    }
    start.workingDirectory = work.string();
    // The log is opened here, never through a link and private, and handed
    // to its writer, which rolls it over while the engine writes through a
    // pipe: nothing is lost and the lobby does no work for it.
    const std::string logPath = EngineLogFile().string();
    // The launch does not depend on the log: without a private folder no writer is started, and
    // the engine's output goes where ours goes.
    LogWriterProcess writer;
    if (EnsurePrivateFolder(fs::path(logPath).parent_path(), false).ok) {
        const int logFd = StartLogFile(logPath).fd;
        writer = StartLogWriterProcess(logFd, logPath);
        // The writer has been started with this descriptor; left open, our copy would cost one
        // descriptor per launch.
        if (logFd >= 0) ::close(logFd);
    }
    start.logFd = writer.programFd;

    std::string error;
    const pid_t pid = StartEngineProcess(start, error);
    // The engine has its end of the pipe; with none, the writer ends.
    if (writer.programFd >= 0) ::close(writer.programFd);
    // The wait comes after our pipe end is closed: the writer ends once nobody holds that end, so
    // in the other order the wait could hang.
    if (pid < 0) {
        if (writer.pid > 0) WaitForChild(writer.pid);
        if (writer.reportFd >= 0) ::close(writer.reportFd);
        result.message = error;
        return result;
    }
    result.ok = true;
    result.logPath = logPath;
    // From here the caller has to reap the writer and close the report descriptor.
    result.logWriterPid = writer.pid;
    result.logReportFd = writer.reportFd;
    // Kept in the lobby's own path form, unlike dataArgument, which is a Windows path in that
    // mode.
    if (!data.empty()) result.engineInfoLog = (data / "infolog.txt").string();
    result.pid = static_cast<int>(pid);
    result.message = "launched " + engine.lexically_normal().string() + " to " + battle.ip + ":" +
                     std::to_string(battle.port) + " with " + start.scriptArgument + " data " + start.dataArgument;
    return result;
}

}  // namespace springlobby
