// Rapid data cleanup and the content settings.
#include "lobby/window/RapidCleanup.h"

#include <system_error>
#include <utility>
#include <vector>

#include "app/util/RuntimeConfig.h"
#include "app/util/Text.h"
#include "lobby/downloads/ToolDiscovery.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace fs = std::filesystem;

namespace {

// Lists everything below a folder without following symbolic links; false
// with the error when the listing fails at its start or between entries.
bool ListFolder(const fs::path& folder, std::vector<fs::path>& entries, std::string& error) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    // A folder is listed before its contents, the order RunRapidCleanup relies on when it walks
    // the list backwards. Errors land in ec instead of being thrown, and the paths found before an
    // error stay in entries.
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    if (ec) error = ec.message();
    return !ec;
}

std::string StoppedLine(const fs::path& folder) { return folder.string() + ": not cleared, cleanup stopped\n"; }

}  // namespace

// Planning only reads the disk. Each folder ends up either marked toClear with its entries or with
// a finished report line saying why not. Everything is listed before anything is deleted, so a
// scan that fails can still prevent the whole cleanup.
RapidCleanupPlan PlanRapidCleanup(const fs::path& dataDir) {
    RapidCleanupPlan plan;
    if (!dataDir.is_absolute()) {
        // A relative path would depend on the current folder. A refused plan holds no folders, and
        // refused lets callers tell this case from a failed scan.
        plan.refused = plan.error = true;
        plan.failure = "data folder is not an absolute path: " + dataDir.string();
        return plan;
    }
    for (const char* name : kRapidDataFolders) {
        RapidCleanupPlan::Folder folder;
        folder.path = dataDir / name;
        const std::string text = folder.path.string();
        std::error_code ec;
        const fs::file_status status = fs::status(folder.path, ec);
        // The status follows a symbolic link, so a link to a directory counts as a directory. A
        // folder whose status can't be read is skipped along with the missing ones.
        if (ec || !fs::exists(status)) {
            folder.line = text + ": skipped, missing\n";
        } else if (!fs::is_directory(status)) {
            folder.line = text + ": skipped, not a directory\n";
        } else if (!plan.error) {
            std::string error;
            if (ListFolder(folder.path, folder.entries, error)) {
                folder.toClear = true;
            } else {
                folder.line = text + ": scan failed: " + error + "\n";
                // This flag also stops folders planned earlier. If the first folder lists well and
                // the second fails here, the run starts with the error set, reports the first as
                // not cleared and removes nothing.
                plan.error = true;
                plan.failure = text + ": scan failed: " + error;
                // A failed listing may be partial, so it is dropped.
                folder.entries.clear();
            }
        } else {
            folder.line = StoppedLine(folder.path);
        }
        plan.folders.push_back(std::move(folder));
    }
    return plan;
}

// Lines come out in plan order, one for each folder, plus one for an entry that could not be
// removed. The plan's error is the starting value, so later checks treat a failed scan and a
// failed removal alike.
RapidCleanupResult RunRapidCleanup(const RapidCleanupPlan& plan) {
    RapidCleanupResult result;
    result.refused = plan.refused;
    result.error = plan.error;
    result.failure = plan.failure;
    if (plan.refused) return result;
    for (const RapidCleanupPlan::Folder& folder : plan.folders) {
        if (!folder.toClear) {
            result.report += folder.line;
            continue;
        }
        if (result.error) {
            result.report += StoppedLine(folder.path);
            continue;
        }
        // Backwards: the contents of a folder go before the folder. A folder
        // is removed only when empty, so nothing unlisted is ever deleted.
        for (auto it = folder.entries.rbegin(); it != folder.entries.rend(); ++it) {
            std::error_code ec;
            // An entry that has vanished since the scan gives false without an error: it is not
            // counted and does not stop the run.
            const bool removed = fs::remove(*it, ec);
            if (ec) {
                result.report += it->string() + ": failed: " + ec.message() + "\n";
                result.error = true;
                result.failure = it->string() + ": " + ec.message();
                // The first failure ends this folder, and the check on result.error above then
                // stops the ones after it. What was removed before stays counted.
                break;
            }
            if (removed) ++result.removed;
        }
        // The listing holds only what is below the folder, so the folder itself remains.
        if (!result.error) result.report += folder.path.string() + ": cleared\n";
    }
    return result;
}

RapidCleanupResult CleanRapidFolders(const fs::path& dataDir) { return RunRapidCleanup(PlanRapidCleanup(dataDir)); }

namespace {

// The refusal of a cleanup whose data folder would depend on the current
// folder (HOME unset).
void ShowCleanupRefused(SpringLobbyWindow& window, const fs::path& dataDir) {
    const std::string text = "rapid cleanup blocked: Spring data folder \"" + dataDir.string() +
                             "\" is not an absolute path (is HOME set?)";
    window.LogLine(text, false);
    window.lastDownloadMessage = text;
    window.dialogOpen = true;
    // With both flags off the dialog is a plain notice, also when it replaces the question that
    // asked for the cleanup.
    window.confirmationDialog = window.pendingCleanup = false;
    window.dialogTitle = "Cleanup not started";
    window.dialogSubtitle = "No files were changed.";
    window.dialogBody = text;
}

}  // namespace

// Nothing is deleted here; this only fills the question and sets pendingCleanup. The path is not
// kept: CleanRapidData works it out again from the settings.
void SpringLobbyWindow::AskCleanRapidData() {
    // The folder pr-downloader is given as its write path, which the
    // engine reads first.
    const fs::path data = SpringDataDirectory(settings);
    if (!data.is_absolute()) {
        ShowCleanupRefused(*this, data);
        return;
    }
    dialogOpen = confirmationDialog = pendingCleanup = true;
    dialogTitle = "Delete rapid/pool/cache?";
    dialogSubtitle.clear();
    dialogBody = "Warning! This will delete your Spring RTS rapid data files under " + data.string() + ".\n" +
                 "Use only if you need to resynchronize game/mod files, for example after hash mismatch when "
                 "switching repos.\n" +
                 "Folders affected:\n" + (data / "rapid").string() + "\n" + (data / "pool").string() + "\n" +
                 (data / "cache").string();
}

// The data folder is tested again through the plan, since the settings may have changed since the
// question. A failure does not return early: the count, the report and the new scan follow in
// either case.
void SpringLobbyWindow::CleanRapidData() {
    const fs::path data = SpringDataDirectory(settings);
    const RapidCleanupResult result = CleanRapidFolders(data);
    if (result.refused) {
        ShowCleanupRefused(*this, data);
        return;
    }
    if (!result.failure.empty()) LogLine("rapid/pool/cache cleanup stopped: " + result.failure, false);
    const std::string count = std::to_string(result.removed);
    LogLine("rapid/pool/cache cleanup removed " + count + " filesystem entries", false);
    dialogOpen = true;
    confirmationDialog = pendingCleanup = false;
    dialogTitle = result.error ? "Cleanup completed with errors" : "Cleanup complete";
    dialogSubtitle = "Removed " + count + (result.removed == 1 ? " filesystem entry" : " filesystem entries") +
                     " from the rapid, pool and cache folders" +
                     (result.error ? "; some could not be removed." : ".");
    dialogBody = result.report;
    lastDownloadMessage = "rapid/pool/cache cleanup removed " + count + " entries";
    // Queued after errors too, because some entries may be gone by then.
    QueueLocalContentScan();
}

// Case is ignored, and any name other than the alternative one selects the standard source.
void SpringLobbyWindow::SelectRapidRepoSource(const std::string& source) {
    if (ToLower(source) == springlobby::kRapidSourceAlternative) {
        settings.rapid_repo_source = springlobby::kRapidSourceAlternative;
        // A master URL already set is kept. Choosing the standard source clears it, so switching
        // there and back ends with the default URL.
        if (settings.rapid_repo_master_url.empty())
            settings.rapid_repo_master_url = springlobby::kDefaultRapidMasterUrl;
        SaveSettings();
        LogLine("rapid repo source set to Fennow", false);
    } else {
        settings.rapid_repo_source = springlobby::kRapidSourceStandard;
        settings.rapid_repo_master_url.clear();
        SaveSettings();
        LogLine("rapid repo source set to SpringRTS default", false);
    }
}

void SpringLobbyWindow::ToggleUnreadyOnGameEnd() {
    settings.unready_on_game_end = !settings.unready_on_game_end;
    SaveSettings();
    LogLine(std::string("unready on game end ") + (settings.unready_on_game_end ? "enabled" : "disabled"), false);
}

void SpringLobbyWindow::ToggleAutoLaunchOnStart() {
    autoLaunchOnStart = !autoLaunchOnStart;
    // The setting is copied from the member rather than flipped on its own, so the two agree
    // afterwards even if they differed before.
    settings.auto_launch_on_start = autoLaunchOnStart;
    SaveSettings();
    LogLine(std::string("auto-launch on SPADS start ") + (autoLaunchOnStart ? "enabled" : "disabled"), false);
}

void SpringLobbyWindow::SelectEngineRow(int row) {
    // The row is checked while still signed; a negative one cast to size_t would become a huge
    // index.
    if (row < 0 || row >= static_cast<int>(localContent.engines.size())) {
        LogLine("engine selection blocked: invalid engine row", false);
        return;
    }
    const springlobby::LocalEngine& engine = localContent.engines[static_cast<std::size_t>(row)];
    using springlobby::EnginePlatform;
    const int wanted = static_cast<int>(IsWindowsEngineMode() ? EnginePlatform::Windows : EnginePlatform::Linux);
    // An engine of unknown platform is accepted, since only a known mismatch is refused: in
    // Windows mode a Linux engine is blocked, an unknown one is not.
    if (engine.platform != static_cast<int>(EnginePlatform::Unknown) && engine.platform != wanted) {
        LogLine(std::string("engine selection blocked: ") + springlobby::EnginePlatformName(engine.platform) +
                    " engine is not valid for this build",
                false);
        return;
    }
    settings.engine_executable = engine.executable.string();
    SaveSettings();
    LogLine("default engine executable set to " + settings.engine_executable, false);
}

// A configured path is shown without checking that it exists. Otherwise the first listed engine
// that passes IsEngineExecutable is named, and "(auto)" appears when none does.
std::string EngineExecutableLabel(const springlobby::Settings& settings,
                                  const springlobby::LocalContentDatabase& database) {
    if (!settings.engine_executable.empty()) return CanonicalPathText(settings.engine_executable);
    for (const springlobby::LocalEngine& engine : database.engines)
        if (IsEngineExecutable(engine.executable)) return CanonicalPathText(engine.executable);
    return "(auto)";
}

std::string CanonicalPathText(const fs::path& path) {
    if (path.empty()) return std::string();
    std::error_code ec;
    // The weak form resolves the part that exists and keeps the rest, so a path to a file not
    // there yet still gets a label. On an error the absolute path is tried, then the text as
    // given, so the function reports no failure.
    fs::path canonical = fs::weakly_canonical(path, ec);
    if (!ec) return canonical.string();
    canonical = fs::absolute(path, ec);
    if (!ec) return canonical.string();
    return path.string();
}
