// Emptying the rapid data of a Spring data folder ("rapid", "pool" and
// "cache"), which resynchronises games after a hash mismatch.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

// The folders inside the data folder whose contents the cleanup deletes, in
// the order it works on them.
inline constexpr std::array<const char*, 3> kRapidDataFolders = {"rapid", "pool", "cache"};

struct RapidCleanupResult {
    bool refused = false;  // nothing was looked at: the data folder is not absolute
    bool error = false;    // a listing or removal failed (and the cleanup stopped there)
    int removed = 0;       // file-system objects removed
    std::string report;    // one line per folder (or failure), each ending in "\n"
    std::string failure;   // what went wrong, for the log; empty without error
};

// What a cleanup will delete, listed before anything is deleted.
struct RapidCleanupPlan {
    struct Folder {
        std::filesystem::path path;
        bool toClear = false;  // a folder whose contents are listed below
        std::string line;      // the report's line when it is not to be cleared
        std::vector<std::filesystem::path> entries;  // parents before their contents
    };
    bool refused = false;
    bool error = false;  // a listing failed: nothing will be deleted
    std::string failure;
    std::vector<Folder> folders;
};

// Lists what CleanRapidFolders deletes (see there); touches nothing.
RapidCleanupPlan PlanRapidCleanup(const std::filesystem::path& dataDir);
// Deletes what the plan lists, unless its listing failed; stops at the first
// removal that fails. A folder that is no longer empty when its turn comes
// is a failure: nothing that was not listed is deleted.
RapidCleanupResult RunRapidCleanup(const RapidCleanupPlan& plan);

// Deletes everything inside dataDir/rapid, dataDir/pool and dataDir/cache,
// keeping the three folders. A missing folder or one that is not a folder is
// skipped. Refuses a data folder that is not an absolute path. Symbolic links
// inside the three folders are removed as links, never followed; one of the
// three that is itself a link to a folder (a pool kept on another disk) is
// cleared where it points. Everything
// to delete is listed first, and nothing is deleted when a listing fails;
// the first removal that fails stops the cleanup, so nothing more is deleted.
RapidCleanupResult CleanRapidFolders(const std::filesystem::path& dataDir);
