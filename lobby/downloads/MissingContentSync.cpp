/*
 * Runs one sync from start to end in the calling thread. SyncRun finds the tools and the data
 * folder, tries each item the battle lacks, and tells the DownloadManager how it went. An item
 * goes through ItemStep, which tries its direct route first and pr-downloader after that; the
 * engine's direct route works through release assets and then mirror addresses, one archive at a
 * time. The steps share one log, and the stretch of it that an item wrote is what its failure
 * reason is drawn from. SetUp has to come first, because the steps use the tools and folder it
 * finds, and Finish last.
 */
#include "lobby/downloads/MissingContentSync.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "app/util/JsonFile.h"
#include "app/util/RuntimeConfig.h"
#include "app/util/Text.h"
#include "lobby/core/UserFolders.h"
#include "lobby/downloads/ArchiveCheck.h"
#include "lobby/downloads/ContentNames.h"
#include "lobby/downloads/FailureSummary.h"
#include "lobby/downloads/DownloadBodies.h"
#include "lobby/downloads/DownloadManager.h"
#include "lobby/downloads/MapDownloads.h"
#include "lobby/downloads/MapMirror.h"
#include "lobby/downloads/PrDownloader.h"
#include "lobby/downloads/ProcessRunner.h"
#include "lobby/downloads/ToolDiscovery.h"
#include "lobby/downloads/TransferTools.h"
#include "lobby/mapview/MapArchive.h"

namespace fs = std::filesystem;

namespace springlobby {

namespace {

// Release metadata is a few hundred kilobytes at most.
constexpr size_t kMaxReleaseMetadata = 8u * 1024u * 1024u;
// The fields read below lie three levels down (the document, its "assets" list, one asset), so 32
// leaves ample room.
constexpr int kMaxReleaseJsonDepth = 32;
// Shared by the game and map steps; an engine version follows a stricter rule and has its own
// text.
const char kUnsafeName[] = "the name holds a path separator or a control character";

// An empty path means that the tool was not found, so users test for that before they build a
// command. rapidEnvironment holds "NAME=value" entries and goes to pr-downloader alone.
struct SyncTools {
    std::string prDownloader, curl, wget, sevenZip;
    std::vector<std::string> rapidEnvironment;
};

// The size test must come first: without it the subtraction would wrap around for a text shorter
// than the ending. Case matters, so the caller lowers the text beforehand.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Accepts lower-case digits only, so callers lower the text first. 64 digits are the 32 bytes of a
// SHA-256.
bool IsHex64(const std::string& text) {
    if (text.size() != 64) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool IsWebAddress(const std::string& url) {
    const std::string lower = ToLower(url);
    return lower.rfind("https://", 0) == 0 || lower.rfind("http://", 0) == 0;
}

// Compares the file's SHA-256 with the release's digest before the archive
// is used.
bool ChecksumMatches(const fs::path& file, const std::string& name, const std::string& sha256,
                     std::vector<std::string>& log) {
    // A missing sha256sum counts as a mismatch: an archive that has a digest is not unpacked
    // unchecked.
    const std::string tool = FindTool("", {"sha256sum"});
    if (tool.empty()) {
        log.push_back("sync: cannot check " + name + " because sha256sum is unavailable");
        return false;
    }
    // The "--" ends the options, so a path that begins with "-" is still read as a file.
    const CommandResult r = RunCommand({tool, "--", file.string()}, {});
    // The tool prints the digest first, then the file name, so the first 64 characters are
    // compared; the length is tested before they are cut out. Only the output is lowered here, so
    // sha256 must arrive in lower case.
    if (r.exitCode != 0 || r.output.size() < 64 || ToLower(r.output.substr(0, 64)) != sha256) {
        log.push_back("sync: checksum of " + name + " failed to match the release's digest");
        return false;
    }
    return true;
}

// One engine archive: downloaded next to file under a temporary name,
// checked against the digest when there is one, renamed to file, unpacked.
bool DownloadAndUnpack(const SyncTools& tools, const std::string& url, const fs::path& file,
                       const std::string& sha256, const fs::path& engineFolder, std::vector<std::string>& log) {
    if (tools.curl.empty() && tools.wget.empty()) return false;
    StagedFile staged;
    std::string error;
    if (!staged.Create(file, error)) {
        log.push_back("sync: failed to create a temporary file in " + file.parent_path().string() + ": " + error);
        return false;
    }
    ChildOptions options;
    options.args = ArchiveDownloadCommand(tools.curl, tools.wget, staged.Path().string(), url);
    ChildRunLimits limits;
    GuardDownloadSize(staged.Path(), options, limits);
    int exitCode = 0;
    // Marks where this transfer's lines begin, because the log may already hold those of earlier
    // attempts.
    const std::size_t from = log.size();
    if (!RunSyncCommand(options, limits, log, &exitCode)) {
        // The size limit is asked about first; a transfer that was cut short is considered only
        // when that limit was not the cause.
        if (exitCode > 0 && DownloadOverSizeCap(staged.Path(), exitCode))
            log.push_back("sync: " + file.filename().string() + ": " + DownloadSizeRefusal());
        else if (const std::string cut = CutTransferText(log, from, staged.Path()); !cut.empty())
            log.push_back("sync: " + file.filename().string() + ": " + cut);
        return false;
    }
    // The final file name is passed along because the staged file carries a temporary one.
    if (const std::string problem = EngineArchiveProblem(staged.Path(), file.filename().string()); !problem.empty()) {
        log.push_back("sync: " + file.filename().string() + ": " + problem);
        return false;
    }
    // Runs before Commit, so an archive with the wrong digest never gets its final name. An empty
    // sha256 means that there is nothing to compare with, as for every plain mirror address.
    if (!sha256.empty() && !ChecksumMatches(staged.Path(), file.filename().string(), sha256, log)) return false;
    if (!staged.Commit(error)) {
        log.push_back("sync: failed to move the download to " + file.string() + ": " + error);
        return false;
    }
    // Needs the committed name: ExtractEngineArchive chooses between tar and 7-Zip by the ending
    // of the path. The archive stays in the downloads folder whether or not unpacking works.
    return ExtractEngineArchive(file, engineFolder, tools.sevenZip, log);
}

// The downloads folder, made private (with its parent) when missing; a
// folder that others could reach is refused. Empty with a log line then.
fs::path PrepareDownloadsFolder(std::vector<std::string>& log) {
    const fs::path downloads = DownloadsDir();
    // The parent comes first, since the downloads folder is made inside it. Either one failing
    // ends the preparation.
    for (const fs::path& folder : {downloads.parent_path(), downloads}) {
        const PrivateFolderCheck check = EnsurePrivateFolder(folder, false);
        if (!check.ok) {
            log.push_back("sync: cannot use the downloads folder: " + check.error);
            return {};
        }
        if (!check.note.empty()) log.push_back("sync: " + check.note);
    }
    return downloads;
}

// The state of a single run. It keeps references to the battle, settings and sources, so these
// must outlive it, and its log, reasons and flags are never reset, so an object serves one Run
// only.
class SyncRun {
public:
    SyncRun(DownloadManager* manager, const BattleInfo& battle, const Settings& settings, const EngineSources& sources)
        : manager_(manager), battle_(battle), settings_(settings), sources_(sources) {}

    // A failed item does not stop the ones after it, but it settles the result: if the engine
    // fails and the map arrives, the run still ends as failed. An item that is present, or a game
    // or map without a name, is passed over and does not count against success.
    void Run() {
        SetUp();
        bool success = battle_.engineLocal;
        if (!battle_.engineLocal) success = EngineStep();
        if (!battle_.gameLocal && !battle_.game.empty() && !GameStep()) success = false;
        if (!battle_.mapLocal && !battle_.map.empty() && !MapStep()) success = false;
        Finish(success);
    }

private:
    void Emit(int state, const std::string& text) { manager_->UpdateCurrentJob({state, text, false}); }

    // The write path is the same data folder that the engine is unpacked under, so both routes
    // fill one tree. The exit code is not kept, only whether the command succeeded.
    bool RunPrDownloader(const char* option, const std::string& name) {
        return RunSyncCommand({tools_.prDownloader, "--filesystem-writepath", data_.string(), option, name}, log_,
                              tools_.rapidEnvironment);
    }

    void SetUp() {
        tools_.prDownloader = FindPrDownloader(settings_, PrDownloaderNames());
        // Only this source sets the variable. With any other value rapidEnvironment stays empty,
        // which the log lines below read as the default source.
        if (settings_.rapid_repo_source == "fennow") {
            const std::string master =
                settings_.rapid_repo_master_url.empty() ? kDefaultRapidMasterUrl : settings_.rapid_repo_master_url;
            tools_.rapidEnvironment = {"PRD_RAPID_REPO_MASTER=" + master};
        }
        tools_.curl = FindTool(settings_.curl_executable, {"curl"});
        tools_.wget = FindTool(settings_.wget_executable, {"wget"});
        tools_.sevenZip = FindTool("", {"7z", "7za", "7zr"});
        data_ = SpringDataDirectory(settings_);
        std::error_code ec;
        fs::create_directories(data_, ec);
        Emit(DownloadState::Running, "sync started for battle " + std::to_string(battle_.id));
        if (!tools_.prDownloader.empty()) {
            log_.push_back("sync: using pr-downloader at " + tools_.prDownloader);
            if (!tools_.rapidEnvironment.empty()) {
                // The variable has no effect on a pr-downloader that does not read it, so the log
                // says so rather than naming a source that is not used.
                log_.push_back("sync: rapid repo source Fennow (" + tools_.rapidEnvironment[0] + ")" +
                               (ReadsRapidMasterVariable(tools_.prDownloader)
                                    ? ""
                                    : "; this pr-downloader ignores it and uses its own repository list"));
            } else {
                log_.push_back("sync: rapid repo source SpringRTS/default");
            }
        } else {
            log_.push_back("sync: direct download mode active for missing content");
        }
    }

    DownloadSubject Subject(DownloadSubject::Kind kind, const std::string& name) const {
        return {kind, name, battle_.id};
    }

    // One item: its direct route (when there is one), then pr-downloader;
    // the events are about it (Subject) and their texts name it after
    // "<word> download ". A failure carries the tools' own reason, the
    // first attempt's first, in the event (the job's status) and in the log
    // line (the failure dialog).
    bool ItemStep(DownloadSubject::Kind kind, const std::string& word, const std::string& name,
                  const char* prOption, const std::function<bool()>& direct, const std::string& failureLine,
                  const std::string& withoutTools = std::string()) {
        const DownloadSubject subject = Subject(kind, name);
        const std::string prefix = word + " download " + name + ": ";
        manager_->UpdateCurrentJob(SubjectStarted(subject, prefix + "0%"));
        // Remembers the end of the log before any tool runs, so that the reason below comes from
        // this item's lines and not from an earlier item's.
        const std::size_t from = log_.size();
        // Whatever a tool ran for may have changed the data folder.
        touched_ = touched_ || direct || !tools_.prDownloader.empty();
        // An empty function tests false, so an item without a direct route goes straight to
        // pr-downloader. That tool also serves as the second try after a direct route failed.
        bool ok = direct && direct();
        if (!ok && !tools_.prDownloader.empty()) {
            Emit(DownloadState::Running, prefix + "pr-downloader");
            ok = RunPrDownloader(prOption, name);
        }
        if (ok) {
            manager_->UpdateCurrentJob(SubjectProgress(subject, 100, prefix + "100%"));
            manager_->UpdateCurrentJob(SubjectEnded(subject, false, "", prefix + "complete"));
            return true;
        }
        std::string reason =
            FailureReason(std::vector<std::string>(log_.begin() + static_cast<std::ptrdiff_t>(from), log_.end()));
        // Says that no tool was available, which holds only if nothing was logged as a cause and
        // there is no pr-downloader either.
        if (reason.empty() && tools_.prDownloader.empty()) reason = withoutTools;
        manager_->UpdateCurrentJob(SubjectEnded(subject, true, reason.empty() ? "failed" : reason,
                                                prefix + "failed" + (reason.empty() ? "" : ": " + reason)));
        log_.push_back(failureLine + (reason.empty() ? "" : ": " + reason));
        // Stored even when empty; Finish skips the empty ones.
        firstReasons_.push_back(reason);
        return false;
    }

    // A name from the server line that no tool may be given.
    bool Refuse(DownloadSubject::Kind kind, const std::string& word, const std::string& logWord,
                const std::string& name, const char* reason) {
        // The texts and the log use the ShownName form, while the subject keeps the name as it
        // came. No tool has run at this point, so touched_ is left alone.
        const std::string shown = ShownName(name);
        manager_->UpdateCurrentJob(
            SubjectEnded(Subject(kind, name), true, reason, word + " download " + shown + ": failed"));
        log_.push_back("sync: failed to download " + logWord + " " + shown + ": " + reason);
        firstReasons_.push_back(reason);
        return false;
    }

    bool EngineStep() {
        const std::string& version = battle_.engineVersion;
        // A battle without an engine version has nothing to fetch, and this counts as success.
        if (version.empty()) return true;
        if (!IsSafeEngineVersion(version))
            return Refuse(DownloadSubject::Kind::Engine, "engine", "engine", version,
                          "an engine version holds only letters, digits and . _ + - (at most 128)");
        std::function<bool()> direct;
        // Without a mirror, direct stays empty and ItemStep has only pr-downloader. The captured
        // version refers into battle_, which outlives the call.
        if (!settings_.engine_mirror_url.empty()) direct = [this, &version] { return DirectEngineRoutes(version); };
        return ItemStep(DownloadSubject::Kind::Engine, "engine", version, "--download-engine", direct,
                        "sync: failed to download engine " + version,
                        direct ? std::string() : "no engine mirror is set and no pr-downloader was found");
    }

    // Returns at the first archive that downloads, passes its checks and unpacks. Every failed
    // attempt just leads to the next one.
    bool DirectEngineRoutes(const std::string& version) {
        const fs::path downloads = PrepareDownloadsFolder(log_);
        if (downloads.empty()) return false;
        // The depth matters: ExtractEngineArchive goes two levels up from this path to find the
        // data folder.
        const fs::path engineFolder = data_ / "engine" / version;
        const std::string mirror = MirrorBase(settings_.engine_mirror_url);
        const std::vector<std::string> candidates = EngineArchiveNames(battle_);

        // An empty defaultMirror would be a prefix of every address, so it is ruled out first. The
        // mirror has already lost one trailing "/", so a defaultMirror that ends in "/" would not
        // match its own bare address.
        if (!sources_.defaultMirror.empty() && mirror.rfind(sources_.defaultMirror, 0) == 0) {
            std::vector<std::string> queryLog;
            // A version may hold "+", which has to be encoded: "1.0+2" is asked for as "1.0%2B2".
            const std::vector<ReleaseAsset> assets = QueryEngineReleaseAssets(
                sources_.metadataPrefix + UrlEncode(version), tools_.curl, tools_.wget, queryLog);
            log_.insert(log_.end(), queryLog.begin(), queryLog.end());
            // The candidates form the outer loop, so their order decides which archive is tried
            // first, not the order in which the release lists its assets.
            for (const std::string& candidate : candidates) {
                for (const ReleaseAsset& asset : assets) {
                    if (ToLower(asset.name) != ToLower(candidate)) continue;
                    // The asset's own spelling becomes the file name. It can be joined to the
                    // folder because QueryEngineReleaseAssets drops names that fail
                    // IsSafeContentName.
                    if (DownloadAndUnpack(tools_, asset.url, downloads / asset.name, asset.sha256, engineFolder, log_))
                        return true;
                    // Only the first asset with a matching name is tried; after a failure the next
                    // candidate has its turn.
                    break;
                }
            }
        }
        // Reached for any other mirror, and also when no release asset worked. With version
        // "2025.01" outside Windows mode the first address is the mirror followed by
        // "/2025.01/recoil_2025.01_amd64-linux.7z".
        for (const std::string& candidate : candidates) {
            const std::string url = mirror + "/" + UrlEncode(version) + "/" + UrlEncode(candidate);
            if (DownloadAndUnpack(tools_, url, downloads / candidate, std::string(), engineFolder, log_)) return true;
        }
        return false;
    }

    bool GameStep() {
        const std::string& game = battle_.game;
        // Checked before the name is handed to a command line.
        if (!IsSafeContentName(game)) return Refuse(DownloadSubject::Kind::Game, "game", "game/mod", game, kUnsafeName);
        return ItemStep(DownloadSubject::Kind::Game, "game", game, "--download-game", nullptr,
                        "sync: failed to download game/mod " + game,
                        "no pr-downloader was found, and games come only through it");
    }

    bool MapStep() {
        const std::string& map = battle_.map;
        if (!IsSafeContentName(map)) return Refuse(DownloadSubject::Kind::Map, "map", "map", map, kUnsafeName);
        const DownloadSubject subject = Subject(DownloadSubject::Kind::Map, map);
        // A negative percent marks a message without a known amount, so it goes out as plain text
        // and moves no progress value. The captured subject stays valid because ItemStep returns
        // before this method does.
        ProgressCallback progress = [this, &subject](const std::string& text, int percent) {
            if (percent >= 0)
                manager_->UpdateCurrentJob(SubjectProgress(subject, percent, text));
            else
                Emit(DownloadState::Running, text);
        };
        const bool ok = ItemStep(
            DownloadSubject::Kind::Map, "map", map, "--download-map",
            [&] { return DownloadMapFromMirror(battle_, settings_, tools_.curl, tools_.wget, log_, progress); },
            "sync: failed to download map " + map,
            settings_.map_mirror_url.empty() ? "no map mirror is set and no pr-downloader was found" : "");
        // Set only once the download was tried; a name refused above leaves it false.
        mapFailed_ = !ok;
        return ok;
    }

    // Replays the whole log as status lines, then sends one closing event for the job, and calls
    // FinishWork after everything else.
    void Finish(bool success) {
        for (const std::string& line : log_) Emit(DownloadState::Running, line);
        const DownloadSubject job{DownloadSubject::Kind::Job, "", battle_.id};
        if (success) {
            manager_->UpdateCurrentJob(SubjectEnded(job, false, "", "sync complete; rescanning local content", true));
        } else {
            const bool mapFailed = !battle_.mapLocal && !battle_.map.empty() && mapFailed_;
            const std::string text = SyncFailureText(log_, mapFailed, battle_.map);
            // Each failed item's first cause, in the order the items came.
            std::string reason;
            // Joins the reasons with "; " and leaves out any that the text already contains: "A",
            // "" and "A" give "A", while "A" and "B" give "A; B".
            for (const std::string& r : firstReasons_)
                if (!r.empty() && reason.find(r) == std::string::npos) reason += (reason.empty() ? "" : "; ") + r;
            // What came before the failure (the map, when the game failed
            // after it) is on disk: it is scanned all the same.
            manager_->UpdateCurrentJob(SubjectEnded(job, true, reason.empty() ? "sync failed" : reason, text, touched_));
        }
        manager_->FinishWork(success);
    }

    // Not owned, and used without a null test, so it must point to a live manager for the whole
    // run.
    DownloadManager* manager_;
    const BattleInfo& battle_;
    const Settings& settings_;
    const EngineSources& sources_;
    // Filled by SetUp, as is data_; empty before that.
    SyncTools tools_;
    fs::path data_;
    // Only ever appended to, which keeps the start positions taken by ItemStep and
    // DownloadAndUnpack valid.
    std::vector<std::string> log_;
    bool mapFailed_ = false;
    // A tool ran that may have written into the data folder.
    bool touched_ = false;
    // The reason of each failed item, in order.
    std::vector<std::string> firstReasons_;
};

}  // namespace

EngineSources DefaultEngineSources() { return {kDefaultEngineMirrorUrl, kEngineReleaseMetadataPrefix}; }

// DirectEngineRoutes uses these names both to pick release assets and to build mirror addresses,
// so a changed order changes what is downloaded first. The "recoil_" names come before the
// "spring_" ones in both modes.
std::vector<std::string> EngineArchiveNames(const BattleInfo& battle) {
    const std::string& v = battle.engineVersion;
    if (v.empty()) return {};
    if (IsWindowsEngineMode()) {
        return {"recoil_" + v + "_amd64-windows.7z", "recoil_" + v + "_win64.7z",
                "recoil_" + v + "_windows64.7z",     "recoil_" + v + "_windows64.zip",
                "recoil_" + v + "_amd64-windows.zip", "spring_" + v + "_windows64.7z",
                "spring_" + v + "_windows64.zip"};
    }
    return {"recoil_" + v + "_amd64-linux.7z",
            "recoil_" + v + "_amd64-linux.tar.gz",
            "recoil_" + v + "_linux-amd64.tar.gz",
            "recoil_" + v + "_linux-amd64.7z",
            "spring_" + v + "_minimal-portable-linux64-static.7z",
            "spring_" + v + "_linux64.7z"};
}

std::vector<ReleaseAsset> QueryEngineReleaseAssets(const std::string& url, const std::string& curl,
                                                   const std::string& wget, std::vector<std::string>& log) {
    // No arguments means that neither tool can fetch the page; the method then returns without a
    // log line.
    const std::vector<std::string> args = ReleaseMetadataCommand(curl, wget, url);
    if (args.empty()) return {};
    log.push_back("sync: querying GitHub release metadata for engine");
    const PageFetchResult r = FetchPage(args);
    // Asked before the exit code is looked at, because a limit that was hit gives a more exact
    // reason than the general line below.
    if (const std::string why = PageLimitReason(r, "the metadata"); !why.empty()) {
        log.push_back("sync: failed to read GitHub release metadata: " + why);
        return {};
    }
    if (r.exitCode != 0 || r.output.empty() || r.output.size() > kMaxReleaseMetadata) {
        log.push_back("sync: failed to read GitHub release metadata");
        return {};
    }
    using nlohmann::json;
    std::vector<ReleaseAsset> assets;
    // Held back until the whole document has been read, so a document that fails halfway logs only
    // the parse failure.
    std::vector<std::string> skipped;
    try {
        // A hostile document nested without end is refused before it is
        // parsed.
        const json doc = ParseJsonText(r.output, nullptr, kMaxReleaseJsonDepth);
        if (!doc.is_object()) throw std::runtime_error("not an object");
        const auto found = doc.find("assets");
        // A release without "assets" is no error: the result is empty and the log reports 0
        // assets.
        if (found != doc.end()) {
            if (!found->is_array()) throw std::runtime_error("assets is not a list");
            for (const json& item : *found) {
                if (!item.is_object() || !item.contains("name") || !item.contains("browser_download_url")) continue;
                // get throws when the value is not a string, and the handler below then discards
                // the entire list, not just this asset.
                const std::string name = item.at("name").get<std::string>();
                const std::string link = item.at("browser_download_url").get<std::string>();
                if (name.empty() || link.empty()) continue;
                if (!IsSafeContentName(name) || !IsWebAddress(link)) {
                    skipped.push_back("sync: skipped release asset " + ShownName(name) +
                                      ": unsafe name or an address that is not http(s)");
                    continue;
                }
                ReleaseAsset asset{name, link, std::string()};
                const auto digest = item.find("digest");
                // The digest is optional. Only "sha256:" followed by 64 hexadecimal digits is
                // kept, with the 7 characters of the prefix cut off; in any other form sha256
                // stays empty and DownloadAndUnpack compares nothing.
                if (digest != item.end() && digest->is_string()) {
                    const std::string text = digest->get<std::string>();
                    if (text.rfind("sha256:", 0) == 0 && IsHex64(ToLower(text.substr(7))))
                        asset.sha256 = ToLower(text.substr(7));
                }
                assets.push_back(std::move(asset));
            }
        }
    } catch (const std::exception&) {
        log.push_back("sync: failed to parse GitHub release metadata");
        return {};
    }
    log.insert(log.end(), skipped.begin(), skipped.end());
    log.push_back("sync: GitHub release has " + std::to_string(assets.size()) + " assets");
    return assets;
}

bool ExtractEngineArchive(const fs::path& archive, const fs::path& engineFolder, const std::string& sevenZip,
                          std::vector<std::string>& log) {
    std::error_code ec;
    // A bare folder name has an empty parent path, which create_directories would not accept, so
    // "." stands in for it.
    fs::create_directories(engineFolder.parent_path().empty() ? fs::path(".") : engineFolder.parent_path(), ec);
    if (ec) {
        log.push_back("sync: failed to create engine directory: " + ec.message());
        return false;
    }
    // Lowered so that an ending such as ".TAR.GZ" is recognised as well.
    const std::string lower = ToLower(archive.string());
    const bool useTar =
        EndsWith(lower, ".tar.gz") || EndsWith(lower, ".tgz") || EndsWith(lower, ".tar.xz") || EndsWith(lower, ".tar");
    std::string tool;
    if (useTar) {
        tool = FindTool("", {"tar"});
        if (tool.empty()) {
            log.push_back("sync: cannot extract " + archive.string() + " because tar is unavailable");
            return false;
        }
    } else if (sevenZip.empty()) {
        log.push_back("sync: cannot extract " + archive.string() + " because 7z is unavailable");
        return false;
    } else {
        tool = sevenZip;
    }

    // An engine folder that holds something already is unpacked over; a new
    // one appears only whole.
    const bool fresh = !fs::exists(engineFolder, ec) || fs::is_empty(engineFolder, ec);
    fs::path into = engineFolder;
    fs::path staging;
    if (fresh) {
        // Two levels up, "data/engine/2025.01" leads to "data". For "engine/2025.01" nothing is
        // left, and the current folder is used. Staying under the data folder matters because a
        // rename cannot cross file systems.
        fs::path data = engineFolder.parent_path().parent_path();
        if (data.empty()) data = ".";
        // mkdtemp overwrites the six X characters in place, so the string must be writable, and it
        // holds the real folder name only after the call.
        std::string pattern = (data / ".quenmar-engine-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            log.push_back("sync: failed to create engine directory: " + std::string(std::strerror(errno)));
            return false;
        }
        staging = pattern;
        into = staging;
    } else {
        fs::create_directories(engineFolder, ec);
    }
    std::vector<std::string> args;
    if (useTar) {
        // tar works out the compression by itself when it reads a file, so one command covers all
        // four endings.
        args = {tool, "-xf", archive.string(), "-C", into.string()};
    } else {
        // The folder must follow "-o" without a space. "-y" answers every question with yes;
        // otherwise unpacking over existing files would wait for input.
        args = SevenZipCommand({"x", "-y", "-o" + into.string()}, archive);
        args.insert(args.begin(), tool);
    }
    bool ok = RunSyncCommand(args, log, {});
    if (ok && fresh) {
        fs::rename(staging, engineFolder, ec);
        if (ec) {
            log.push_back("sync: failed to move the unpacked engine to " + engineFolder.string() + ": " + ec.message());
            ok = false;
        }
    }
    // Also clears up after a failed rename. When the engine folder already had content there is no
    // staging folder, and whatever was unpacked before the failure stays in it.
    if (!ok && fresh) fs::remove_all(staging, ec);
    return ok;
}

// Takes the battle and settings by value because SyncRun only refers to them; these copies live
// until Run returns. The sources are not copied and must last as long as the call.
void RunMissingContentSync(DownloadManager* manager, BattleInfo battle, Settings settings,
                           const EngineSources& sources) {
    SyncRun(manager, battle, settings, sources).Run();
}

void RunMissingContentSync(DownloadManager* manager, BattleInfo battle, Settings settings) {
    // The temporary sources live until this whole statement ends, which is after the sync has
    // finished.
    RunMissingContentSync(manager, std::move(battle), std::move(settings), DefaultEngineSources());
}

}  // namespace springlobby
