// Launching the engine for a battle and watching its process.
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <unistd.h>

#include <cerrno>

#include "app/util/LogFiles.h"
#include "lobby/core/UserFolders.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

// A path inside the user's home as "~/...": a notice has little room, and
// the log line beside it keeps the whole path.
std::string HomeShortPath(const std::string& path) {
    const std::filesystem::path home = springlobby::UserProfileDir();
    const std::filesystem::path relative = std::filesystem::path(path).lexically_relative(home);
    if (home.empty() || relative.empty() || *relative.begin() == ".." || relative.is_absolute()) return path;
    return "~/" + relative.string();
}

// The file now at the path (device and inode), "" when there is none: a
// new one after a roll-over.
std::string LogFileIdentity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

}  // namespace

void SpringLobbyWindow::LaunchBattle() {
    // One engine at a time: an engine that ended since the last frame is
    // reaped first, one that still runs stays tracked and refuses the launch.
    PollEngineProcess();
    if (enginePid > 0) {
        LogLine("launch blocked: an engine is already running (pid " + std::to_string(enginePid) + ")", false);
        ShowRefusal("Launch blocked", "An engine is already running (pid " + std::to_string(enginePid) + ").");
        return;
    }
    const springlobby::BattleInfo* found = RoomOrSelectedBattle();
    if (!found) {
        LogLine("no selected battle to launch", false);
        ShowRefusal("Launch blocked", "No battle is selected.");
        return;
    }
    if (found->syncState != springlobby::BattleSyncState::Ready && LookingFor(*found)) {
        // What the scan still looks for is not missing yet.
        LogLine(std::string("launch blocked: ") + kScanningText + " the battle's content is still being looked for",
                false);
        ShowRefusal("Launch blocked", std::string(kScanningText) + " The battle's content is still being looked for.");
        return;
    }
    if (found->syncState != springlobby::BattleSyncState::Ready) {
        const std::string state = springlobby::BattleSyncStateName(static_cast<unsigned>(found->syncState));
        LogLine("launch blocked: battle is " + state, false);
        ShowRefusal("Launch blocked", "The battle is " + state + ".");
        return;
    }
    if (roomBattleId >= 0 && IsBattleRunning() && !awaitingRejoinAuthorization && !authorizedLaunchPending) {
        LogLine("battle already running; requesting SPADS authorization before local launch", false);
        RequestGameReconnect(spectator);
        return;
    }
    // The rejoin request above may change the battle list; the launch works
    // on its own copy from here on.
    const springlobby::BattleInfo battle = *found;
    authorizedLaunchPending = false;
    LogLine(std::string("launch auth: ") + (battle.scriptPassword.empty() ? "no password" : "using script password"),
            false);

    std::string error;
    const std::filesystem::path script = startScriptWriter.Write(battle, settings, error);
    if (script.empty()) {
        LogLine(error, false);
        ShowRefusal("Launch failed", error);
        return;
    }
    const springlobby::LaunchResult result = engineLauncher.Launch(battle, localContent, settings, script);
    LogLine(result.message, false);
    if (!result.ok) ShowRefusal("Launch failed", result.message);
    if (result.ok && result.pid > 0) {
        enginePid = result.pid;
        if (result.logWriterPid > 0)
            engineLogWriters.push_back({result.logWriterPid, result.logReportFd, result.logPath});
        else if (result.logReportFd >= 0)
            ::close(result.logReportFd);
        engineLogPath = result.logPath;
        engineLogIdentity = LogFileIdentity(engineLogPath);
        engineLogLookedAt = LobbyClock();
        engineInfoLogPath = result.engineInfoLog;
        if (!engineLogPath.empty()) LogLine("engine output: " + engineLogPath, false);
        // The server tells the others that this player is in game.
        if (state.connected && state.loggedIn) SendMyStatus();
    }
}

void SpringLobbyWindow::ReapEngineLogWriters() {
    // Each ends once its engine's output has ended (and what the engine
    // left running has closed it too); none is waited for. What one told
    // (it stopped keeping the output) goes to the log first.
    std::erase_if(engineLogWriters, [this](EngineLogWriter& writer) {
        bool ended = false;
        for (const std::string& line : ReadLogWriterReports(writer.reportFd, writer.path, &ended))
            LogLine("engine output: " + line, false);
        int status = 0;
        const pid_t done = waitpid(static_cast<pid_t>(writer.pid), &status, WNOHANG);
        const bool reaped = done > 0 || (done < 0 && errno != EINTR);
        if ((ended || reaped) && writer.reportFd >= 0) {
            if (reaped)
                for (const std::string& line : ReadLogWriterReports(writer.reportFd, writer.path))
                    LogLine("engine output: " + line, false);
            ::close(writer.reportFd);
            writer.reportFd = -1;
        }
        return reaped;
    });
}

void SpringLobbyWindow::PollEngineProcess() {
    ReapEngineLogWriters();
    if (enginePid < 1) return;
    // The engine's log rolls over in its writer; once a second the lobby
    // looks whether it did, and says where the lines before went.
    const double now = LobbyClock();
    if (now - engineLogLookedAt >= 1.0 && !engineLogPath.empty()) {
        engineLogLookedAt = now;
        const std::string identity = LogFileIdentity(engineLogPath);
        if (!identity.empty() && identity != engineLogIdentity) {
            if (!engineLogIdentity.empty())
                LogLine("engine log rolled over; the lines before are in " + LogFileBeside(engineLogPath, "old"),
                        false);
            engineLogIdentity = identity;
        }
    }
    int status = 0;
    const pid_t done = waitpid(static_cast<pid_t>(enginePid), &status, WNOHANG);
    if (done == 0) return;
    if (done < 0) {
        if (errno == EINTR) return;
        LogLine("engine process tracking ended: waitpid failed for pid " + std::to_string(enginePid), false);
        enginePid = -1;
        return;
    }
    if (!WIFEXITED(status) && !WIFSIGNALED(status)) return;
    std::string text = "engine process " + std::to_string(enginePid) + " exited";
    if (WIFEXITED(status))
        text += " code " + std::to_string(WEXITSTATUS(status));
    else
        text += " signal " + std::to_string(WTERMSIG(status));
    const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // A failure says where to look for why; the notice names the places
    // inside the home from "~".
    std::string notice = text;
    if (!clean && !engineLogPath.empty()) {
        text += "; its output is in " + engineLogPath;
        notice += "; its output is in " + HomeShortPath(engineLogPath);
    }
    if (!clean && !engineInfoLogPath.empty()) {
        text += "; the engine's own log is " + engineInfoLogPath;
        notice += "; the engine's own log is " + HomeShortPath(engineInfoLogPath);
    }
    LogLine(text, false);
    if (clean)
        ShowInfo("Engine ended", notice);
    else
        ShowRefusal("Engine failed", notice);
    enginePid = -1;
    if (state.connected && state.loggedIn) SendMyStatus();
    if (settings.unready_on_game_end && roomBattleId >= 0 && ready) {
        LogLine("game ended; setting local state to unready", false);
        SetLocalBattleStatus(false, spectator);
    }
}
