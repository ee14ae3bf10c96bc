/*
 * Fetches map archives from a mirror with curl or wget, along two routes that share
 * FetchMapArchive. The batch route takes exact file names and reports each one's fate to the
 * download manager. The battle route starts from a map name, expands it into candidate spellings,
 * tries the index files that match them, and then asks for the candidates directly. Either way an
 * archive is downloaded to a staged file, checked, and only then committed to the maps folder,
 * while the log lines gathered on the way are read again to find a failure's reason or to see that
 * the server is unreachable.
 */
#include "lobby/downloads/MapDownloads.h"

#include <algorithm>
#include <system_error>

#include "app/util/Text.h"
#include "lobby/content/MapNames.h"
#include "lobby/downloads/ArchiveCheck.h"
#include "lobby/downloads/ContentNames.h"
#include "lobby/downloads/DownloadBodies.h"
#include "lobby/downloads/DownloadManager.h"
#include "lobby/downloads/FailureSummary.h"
#include "lobby/downloads/LoggedMapDownload.h"
#include "lobby/downloads/MapMirror.h"
#include "lobby/downloads/ToolDiscovery.h"
#include "lobby/downloads/TransferTools.h"

namespace fs = std::filesystem;

namespace springlobby {

namespace {

// Looks at each digit and rewrites the letter before it, so starting at 1 keeps i - 1 valid, and
// empty or one-character text comes back unchanged. Any "v" before a digit counts, even inside a
// word: with marker 'V', "Rev2 v10" becomes "ReV2 V10".
std::string VersionMarkerTo(std::string text, char marker) {
    for (size_t i = 1; i < text.size(); ++i) {
        const char prev = text[i - 1];
        if ((prev == 'v' || prev == 'V') && text[i] >= '0' && text[i] <= '9') text[i - 1] = marker;
    }
    return text;
}

// The eight spellings of a name, in trial order.
void AppendVariants(std::vector<std::string>& stems, const std::string& name) {
    const std::string underscored = SpacesToUnderscores(name);
    // The given spelling goes first because the order here becomes the order of requests.
    // Spellings that coincide collapse: "Some Map v1" yields six stems, as its two lower-marker
    // forms equal the first two.
    for (const std::string& v :
         {name, underscored, VersionMarkerToUpper(name), VersionMarkerToUpper(underscored), VersionMarkerToLower(name),
          VersionMarkerToLower(underscored), ToLower(name), ToLower(underscored)}) {
        if (!v.empty()) AppendUnique(stems, v);
    }
}

// A failed map's line for the batch's summary: the reason, after the name
// when several maps were asked for; at most a few lines.
void AddReason(std::vector<std::string>& reasons, const std::string& name, const std::string& reason) {
    // After six reasons, further ones are dropped, which bounds the summary text however many maps
    // fail.
    if (reason.empty() || reasons.size() >= 6) return;
    const std::string line = name + ": " + reason;
    // A map listed twice that fails the same way gets one line.
    if (std::find(reasons.begin(), reasons.end(), line) == reasons.end()) reasons.push_back(line);
}

// Creates the data folder's maps folder; false with a log line on error.
bool MakeMapsFolder(const fs::path& folder, std::string& error) {
    std::error_code ec;
    // The error_code overload reports failure without throwing. Its return value is no use as a
    // test, since it is also false when the folder already exists, so ec is checked instead.
    fs::create_directories(folder, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    return true;
}

}  // namespace

std::string SpacesToUnderscores(std::string text) {
    for (char& c : text) {
        if (c == ' ') c = '_';
    }
    return text;
}

std::string VersionMarkerToUpper(std::string text) { return VersionMarkerTo(std::move(text), 'V'); }

std::string VersionMarkerToLower(std::string text) { return VersionMarkerTo(std::move(text), 'v'); }

void AppendUnique(std::vector<std::string>& list, const std::string& text) {
    // An equal text keeps its first place, so adding a spelling again never changes the trial
    // order. The linear search suits the short lists built here.
    for (const std::string& s : list) {
        if (s == text) return;
    }
    list.push_back(text);
}

MapNameCandidates MakeMapNameCandidates(const std::string& mapName) {
    MapNameCandidates c;
    c.name = mapName;
    c.withoutDotZero = StripTrailingDotZero(mapName);
    AppendVariants(c.stems, mapName);
    // Spellings without the final ".0" come after all those of the full name, so the full name is
    // preferred. Two rounds of eight give the limit of 16 stems, and three extensions each give 48
    // files.
    if (c.withoutDotZero != mapName) AppendVariants(c.stems, c.withoutDotZero);
    for (const std::string& stem : c.stems) {
        // A stem that already ends in an archive extension is used as it is: "Some_Map.sd7" does
        // not also become "Some_Map.sd7.sdz".
        if (IsMapArchiveName(stem)) {
            AppendUnique(c.files, stem);
        } else {
            for (const char* ext : {".sd7", ".sdz", ".7z"}) AppendUnique(c.files, stem + ext);
        }
    }
    c.key = MakeMapNameKey(mapName);
    // Both normalised lists stay parallel to files, entry for entry; MirrorNameMatches reads all
    // three with one index.
    for (const std::string& file : c.files) {
        c.normalizedFiles.push_back(NormalizeContentName(file));
        c.normalizedFileStems.push_back(NormalizedMapFileStem(file));
    }
    return c;
}

bool MirrorNameMatches(const std::string& indexName, const MapNameCandidates& c) {
    const std::string a = NormalizeContentName(indexName);
    const std::string s = NormalizedMapFileStem(indexName);
    if (MirrorFormsMatch(c.key, a, s)) return true;
    // Also by the candidate file names: the name with an archive extension.
    for (size_t i = 0; i < c.files.size(); ++i) {
        if (c.normalizedFiles[i] == a || c.normalizedFileStems[i] == s) return true;
    }
    return false;
}

bool FetchMapArchive(const std::string& curl, const std::string& wget, const fs::path& mapsFolder,
                     const std::string& fileName, const std::string& url, const std::string& mapName,
                     std::vector<std::string>& log, const ProgressCallback& progress) {
    // fileName is joined to the folder as it stands, so callers must have checked it first.
    // RunMapBatch tests each name with IsSafeContentName, and DownloadMapFromMirror tests the
    // battle's name before deriving candidates from it.
    const fs::path target = mapsFolder / fileName;
    StagedFile staged;
    std::string error;
    // The staged file must exist before the command is built, because its path is both the tool's
    // output and the file whose size is guarded.
    if (!staged.Create(target, error)) {
        log.push_back("sync: failed to create a temporary file in " + mapsFolder.string() + ": " + error);
        return false;
    }
    const std::vector<std::string> args = MapDownloadCommand(curl, wget, staged.Path().string(), url);
    if (!RunLoggedMapDownload(args, mapName, log, progress, staged.Path(), fileName)) return false;
    // A tool's success says only that something came: a web page under the
    // archive's name is dropped with the temporary file.
    if (const std::string problem = MapArchiveProblem(staged.Path()); !problem.empty()) {
        log.push_back("sync: " + fileName + ": " + problem);
        return false;
    }
    // Committing comes last, so a failed transfer or a rejected file leaves whatever already lies
    // at the target untouched.
    if (!staged.Commit(error)) {
        log.push_back("sync: failed to move the download to " + target.string() + ": " + error);
        return false;
    }
    return true;
}

bool DownloadMapFromMirror(const BattleInfo& battle, const Settings& settings, const std::string& curl,
                           const std::string& wget, std::vector<std::string>& log, const ProgressCallback& progress) {
    const std::string& m = battle.map;
    // Without a mirror or a map name there is nothing to attempt, and the result is false with no
    // log line.
    if (settings.map_mirror_url.empty() || m.empty()) return false;
    if (!IsSafeContentName(m)) {
        log.push_back("sync: refused unsafe map name: " + ShownName(m));
        return false;
    }
    const fs::path maps = SpringDataDirectory(settings) / "maps";
    std::string error;
    if (!MakeMapsFolder(maps, error)) {
        log.push_back("sync: failed to create map directory: " + error);
        return false;
    }
    const std::string base = MirrorBase(settings.map_mirror_url);
    const MapNameCandidates candidates = MakeMapNameCandidates(m);
    // Notes carry -1 because they have no percentage; the callback may be empty, hence the test.
    auto report = [&progress](const std::string& text) {
        if (progress) progress(text, -1);
    };
    // Each name is asked for once: one that failed is not asked again under
    // another route; and a mirror that cannot be reached is not asked for
    // the names still left.
    std::vector<std::string> asked;
    bool unreachable = false;
    const auto attempt = [&](const std::string& file) {
        if (unreachable || std::find(asked.begin(), asked.end(), file) != asked.end()) return false;
        asked.push_back(file);
        // Marks where this fetch's lines begin, so that ServerUnreachable judges this attempt and
        // not earlier ones.
        const std::size_t from = log.size();
        if (FetchMapArchive(curl, wget, maps, file, base + "/" + UrlEncode(file), m, log, progress)) return true;
        unreachable = ServerUnreachable(log, from);
        return false;
    };

    const std::size_t scanFrom = log.size();
    // A failed scan returns an empty list, so this loop is skipped and the candidate names below
    // still get their chance, unless the mirror was unreachable.
    for (const std::string& name : ScanMapMirrorIndex(base, curl, wget, log)) {
        if (!MirrorNameMatches(name, candidates)) continue;
        report("map download " + m + ": matched mirror file " + name);
        if (attempt(name)) return true;
    }
    // The scan's own lines are judged here too: if even the index could not be reached, up to 48
    // guessed names are spared. The "or" keeps a verdict already reached by an attempt.
    unreachable = unreachable || ServerUnreachable(log, scanFrom);
    // Without a tool nothing can be tried, and nothing is said to be.
    if (curl.empty() && wget.empty()) return false;
    for (const std::string& file : candidates.files) {
        if (unreachable) break;
        // attempt would refuse a repeated name as well, but checking here avoids reporting
        // "trying" for a request that is not made.
        if (std::find(asked.begin(), asked.end(), file) != asked.end()) continue;
        report("map download " + m + ": trying " + file);
        if (attempt(file)) return true;
    }
    if (unreachable) log.push_back("sync: map mirror cannot be reached; no more names asked for " + m);
    return false;
}

// Works through the names in order and carries on after a failure. Both ways out call FinishWork
// exactly once, after the last job update. An empty list counts as success and reports "0/0 maps".
void RunMapBatch(DownloadManager* manager, Settings settings, std::vector<std::string> mapNames) {
    const std::string curl = FindTool(settings.curl_executable, {"curl"});
    const std::string wget = FindTool(settings.wget_executable, {"wget"});
    const fs::path maps = SpringDataDirectory(settings) / "maps";
    std::string error;
    if (!MakeMapsFolder(maps, error)) {
        // The empty subject marks an end that belongs to the whole batch and not to one map.
        manager->UpdateCurrentJob(SubjectEnded({}, true, "could not create map directory: " + error,
                                               "map download failed: could not create map directory: " + error));
        manager->FinishWork(false);
        return;
    }
    const std::string base = MirrorBase(settings.map_mirror_url);
    const std::string n = std::to_string(mapNames.size());
    int downloaded = 0;
    bool allSucceeded = true;
    int i = 0;
    std::vector<std::string> reasons;
    for (const std::string& file : mapNames) {
        ++i;
        const bool safe = IsSafeContentName(file);
        const std::string shown = safe ? file : ShownName(file);
        const DownloadSubject subject{DownloadSubject::Kind::Map, file, -1};
        manager->UpdateCurrentJob(
            SubjectStarted(subject, "map download started " + std::to_string(i) + "/" + n + ": " + shown));
        std::vector<std::string> log;
        bool ok = false;
        if (!safe) {
            log.push_back("sync: refused unsafe map file name: " + shown);
        } else if (curl.empty() && wget.empty()) {
            log.push_back("sync: cannot download " + file + ": neither curl nor wget was found");
        } else {
            // Captures subject by reference, which holds because the callback is used only within
            // this pass of the loop, while the fetch runs. A negative percentage is a plain note
            // and must not be passed on as progress.
            ProgressCallback progress = [manager, &subject](const std::string& text, int percent) {
                if (percent >= 0)
                    manager->UpdateCurrentJob(SubjectProgress(subject, percent, text));
                else
                    manager->UpdateCurrentJob({DownloadState::Running, text, false});
            };
            ok = FetchMapArchive(curl, wget, maps, file, base + "/" + UrlEncode(file), file, log, progress);
        }
        // The collected lines are sent before the map's end is reported, so its closing line
        // follows them.
        for (const std::string& line : log) manager->UpdateCurrentJob({DownloadState::Running, line, false});
        if (ok) {
            manager->UpdateCurrentJob(SubjectEnded(subject, false, "", "map download complete: " + shown));
            ++downloaded;
        } else {
            // The tool's own reason (or the refusal's), for the job's status
            // and the failure dialog alike.
            std::string reason = FailureReason(log);
            // With no recognised reason the last log line serves, less its six-character "sync: "
            // prefix.
            if (reason.empty() && !log.empty())
                reason = log.back().rfind("sync: ", 0) == 0 ? log.back().substr(6) : log.back();
            // The file is named before the reason already.
            if (reason.rfind(file + ": ", 0) == 0) reason.erase(0, file.size() + 2);
            AddReason(reasons, shown, reason);
            manager->UpdateCurrentJob(SubjectEnded(subject, true, reason.empty() ? "failed" : reason,
                                                   "map download failed: " + shown + (reason.empty() ? "" : ": " + reason)));
            allSucceeded = false;
        }
    }
    const std::string count = std::to_string(downloaded) + "/" + n;
    if (allSucceeded) {
        // The last argument is true only when at least one map arrived; the incomplete branch
        // passes the same test, since a partly failed batch may also have added maps.
        manager->UpdateCurrentJob(SubjectEnded({}, false, "",
                                               "map download complete: " + count + " maps; rescanning local content",
                                               downloaded > 0));
    } else {
        std::string text = "map download incomplete: " + count + " maps downloaded";
        std::string why;
        for (const std::string& reason : reasons) {
            // The same reasons are joined twice: one per line for the log text, and with "; " for
            // the single-line status.
            text += "\n" + reason;
            why += (why.empty() ? "" : "; ") + reason;
        }
        manager->UpdateCurrentJob(SubjectEnded({}, true, why.empty() ? "incomplete" : why, text, downloaded > 0));
    }
    manager->FinishWork(allSucceeded);
}

}  // namespace springlobby
