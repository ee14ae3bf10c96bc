/*
 * Fills a content database from one data folder. ScanContentRoot picks subfolders by their fixed
 * names and hands each to the walker for its kind: engines, archives or rapid packages. The
 * walkers append to the same db and read the same stop flag, so a stopped scan leaves what was
 * found up to then. Map archive files pass a cheap check of size and signature first, and those
 * that fail go to brokenMaps with a warning instead of to maps. Nothing is sorted or made unique
 * here.
 */
#include "lobby/content/ContentScan.h"

#include <array>
#include <cstring>
#include <string>
#include <system_error>

#include "app/util/RuntimeConfig.h"
#include "app/util/SafeFile.h"
#include "app/util/Text.h"
#include "lobby/content/FolderWalk.h"
#include "lobby/content/RapidRepo.h"
#include "lobby/mapview/MapArchive.h"

namespace fs = std::filesystem;

namespace springlobby {
namespace {

// Follows links, so a link to a folder counts as one. A missing path or a failed status gives
// false, never an exception.
bool IsFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(fs::status(path, ec)) && !ec;
}

// The last named element: "engine" for both ".../engine" and ".../engine/".
std::string OwnName(const fs::path& path) {
    // A path ending in a slash has an empty file name, so the name is taken from its parent path,
    // which is the same folder without the slash.
    if (path.has_filename()) return path.filename().string();
    return path.parent_path().filename().string();
}

// Lower-case names in order of preference: where a folder holds both, the folder check in
// ScanEngineFolder takes the recoil one.
std::array<const char*, 2> EngineNames() {
    if (IsWindowsEngineMode()) return {"recoil.exe", "spring.exe"};
    return {"recoil", "spring"};
}

// The version comes from the folder names above the executable, so the path must still have its
// parent folders when it gets here.
void AddEngine(const fs::path& executable, LocalContentDatabase& db) {
    LocalEngine engine;
    engine.version = EngineVersionFromPath(executable);
    engine.executable = executable;
    engine.platform = EnginePlatformOf(executable);
    db.engines.push_back(std::move(engine));
}

// Finds engines in two ways: by trying the known names inside each folder met, and by looking at
// each file met. The walk does not enter links to folders, so only the first way reaches an engine
// behind such a link; only the second finds one lying directly in the starting folder, which is
// itself not visited. An executable in an ordinary subfolder can meet both and be appended twice,
// so db.engines is not yet a list of unique paths.
void ScanEngineFolder(const fs::path& folder, LocalContentDatabase& db, const std::atomic<bool>* stop) {
    const auto names = EngineNames();
    WalkFolderTree(folder, [&](const fs::path& path, const fs::file_status& status) {
        if (fs::is_directory(status)) {
            for (const char* name : names) {
                const fs::path candidate = path / name;
                if (IsEngineExecutableFile(candidate)) {
                    AddEngine(candidate, db);
                    // One engine per folder from this check: with recoil found, spring is not
                    // tried here.
                    break;
                }
            }
            return;
        }
        if (!fs::is_regular_file(status)) return;
        // The file name is lower-cased before the comparison, so "Spring.exe" is found in
        // Windows-engine mode even where file names are case-sensitive.
        const std::string lower = ToLower(path.filename().string());
        for (const char* name : names) {
            if (lower == name && IsEngineExecutableFile(path)) {
                AddEngine(path, db);
                return;
            }
        }
    }, stop);
}

// Expects the extension already lower-cased and with its dot, as ScanArchiveFolder passes it.
bool IsArchiveExtension(const std::string& lowerExtension) {
    return lowerExtension == ".sd7" || lowerExtension == ".sdz" || lowerExtension == ".sdd" ||
           lowerExtension == ".sdp";
}

// Why a map archive file cannot count as a map, or empty when it can: big
// enough, with the signature of its kind, and (zip and 7z) whole at its end.
std::string MapArchiveFileProblem(const fs::path& path, const std::string& lowerExtension) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return "it cannot be read";
    // The size is tested before the file is opened. A 512-byte file is refused here with "too
    // small for a map archive (512 bytes)"; one of exactly 1024 bytes goes on to the signature.
    if (size < 1024) return "too small for a map archive (" + std::to_string(size) + " bytes)";
    std::string head;
    if (!ReadRegularFile(path.string(), 8, head)) return "it cannot be read";
    // The count is taken before the padding. The padding makes the fixed indexes below valid for a
    // short read, while the count keeps padded zeros from passing as bytes of the file.
    const std::size_t got = head.size();
    head.resize(8, '\0');
    if (lowerExtension == ".sdz") {
        if (!(got >= 4 && head[0] == 'P' && head[1] == 'K')) return "not a zip archive";
        return ArchiveEndProblem(path);
    }
    if (lowerExtension == ".sd7") {
        static const unsigned char kMagic[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
        if (!(got >= 6 && std::memcmp(head.data(), kMagic, sizeof kMagic) == 0)) return "not a 7-Zip archive";
        return ArchiveEndProblem(path);
    }
    // A rapid package gets no signature check, only this higher limit: 4096 bytes is refused, 4097
    // is accepted.
    if (lowerExtension == ".sdp" && size <= 4096) return "too small for a rapid package";
    return {};
}

enum class ArchiveKind { Map, Game };

// Serves both maps and games. The kind decides which list is filled and whether files are checked
// first; game archives are listed without that check. The bool the visitor returns tells
// WalkFolderTree whether to go into the entry, so each way out must return enter, or the inside of
// a ".sdd" folder would be walked too.
void ScanArchiveFolder(const fs::path& folder, ArchiveKind kind, LocalContentDatabase& db,
                       const std::atomic<bool>* stop) {
    WalkFolderTree(folder, [&](const fs::path& path, const fs::file_status& status) {
        const bool isFile = fs::is_regular_file(status);
        const std::string lowerExtension = ToLower(path.extension().string());
        // An unpacked archive (a ".sdd" folder) is one map or game: what it
        // holds is not walked.
        const bool enter = !(fs::is_directory(status) && lowerExtension == ".sdd");
        if (!fs::is_directory(status) && !(isFile && IsArchiveExtension(lowerExtension))) return enter;
        // Only the last extension goes: "delta_v1.2.sd7" gives the name "delta_v1.2" and keeps the
        // full file name beside it.
        const std::string name = path.stem().string();
        const std::string fileName = path.filename().string();
        if (kind == ArchiveKind::Map && isFile && lowerExtension != ".sdd") {
            std::string problem = MapArchiveFileProblem(path, lowerExtension);
            if (!problem.empty()) {
                db.warnings.push_back("ignored invalid map archive: " + EscapeControlBytes(path.string()));
                // The reason is moved, so it must not be read after this line. Returning here
                // keeps the archive out of db.maps, which is how a broken map stays missing.
                db.brokenMaps.push_back(BrokenMap{LocalMap{name, fileName, {}, path}, std::move(problem)});
                return enter;
            }
        }
        // An archive file's hash is left to the scan (RunContentScan): from
        // the content cache, or read on its workers.
        if (kind == ArchiveKind::Map) {
            db.maps.push_back(LocalMap{name, fileName, {}, path});
        } else {
            db.games.push_back(LocalGame{name, fileName, name, {}, path, LoadGameSides(path, name)});
        }
        return enter;
    }, stop);
}

// rapid / host folder / repository folder; one error ends the whole walk.
void ScanRapidFolder(const fs::path& rapid, const fs::path& packages, LocalContentDatabase& db,
                     const std::atomic<bool>* stop) {
    const auto stopped = [stop] { return stop != nullptr && stop->load(std::memory_order_relaxed); };
    // Counted for this call alone, so the limit applies to each rapid folder and not to the whole
    // database.
    std::size_t listed = 0;  // rapid games of this folder
    std::error_code ec;
    const fs::directory_iterator end;
    for (fs::directory_iterator host(rapid, ec); !ec && host != end; host.increment(ec)) {
        const fs::file_status hostStatus = host->status(ec);
        if (ec) return;
        if (!fs::is_directory(hostStatus)) continue;
        for (fs::directory_iterator repo(host->path(), ec); !ec && repo != end; repo.increment(ec)) {
            const fs::file_status repoStatus = repo->status(ec);
            if (ec) return;
            if (!fs::is_directory(repoStatus)) continue;
            // Looked at before the index is read, since reading one is the costly step: a stopped
            // scan or a full list opens no further repository.
            if (stopped() || listed >= kMaxRapidGames) return;
            for (LocalGame& game : ReadRapidIndex(repo->path(), packages, stop)) {
                if (stopped()) return;
                // Reached when one repository holds more games than still fit. Those up to the
                // limit stay listed, and the warning is added once because the walk ends here.
                if (listed >= kMaxRapidGames) {
                    db.warnings.push_back("rapid games past " + std::to_string(kMaxRapidGames) + " are not listed");
                    return;
                }
                db.games.push_back(std::move(game));
                ++listed;
            }
        }
        // Catches an error of the inner loop before the outer increment overwrites ec; without it
        // the walk would carry on with the next host.
        if (ec) return;
    }
}

}  // namespace

// The flag is looked at again before each kind, so a stop during one walk also skips those after
// it. Folders that do not exist are passed by without a warning.
void ScanContentRoot(const fs::path& root, LocalContentDatabase& db, const std::atomic<bool>* stop) {
    const auto stopped = [stop] { return stop != nullptr && stop->load(std::memory_order_relaxed); };
    for (const fs::path& folder : {root / "engine", root / "engines"})
        if (!stopped() && IsFolder(folder)) ScanEngineFolder(folder, db, stop);
    // A root may itself be the engine folder, as the "Program Files" entries of CandidateDataRoots
    // are. Its engines lie directly below it, so the root is walked in place of a subfolder.
    const std::string ownName = ToLower(OwnName(root));
    if (!stopped() && (ownName == "engine" || ownName == "engines") && IsFolder(root)) ScanEngineFolder(root, db, stop);

    if (!stopped() && IsFolder(root / "maps")) ScanArchiveFolder(root / "maps", ArchiveKind::Map, db, stop);
    if (!stopped() && IsFolder(root / "games")) ScanArchiveFolder(root / "games", ArchiveKind::Game, db, stop);
    if (!stopped() && IsFolder(root / "rapid")) ScanRapidFolder(root / "rapid", root / "packages", db, stop);
}

}  // namespace springlobby
