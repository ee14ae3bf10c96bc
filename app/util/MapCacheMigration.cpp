/*
 * Moves a cache tree by renaming whole entries where it can, and descends only where both sides
 * have a folder. MigrateSpringMapCacheInto goes through the top level; MigrateSpringMapCacheEntry
 * handles each entry and calls itself for folders to be merged. A failed copy leaves its source in
 * place, so a later run can try again.
 */
#include "app/util/MapCacheMigration.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/util/RuntimeConfig.h"

namespace fs = std::filesystem;

namespace {

std::string Quoted(const fs::path& path) {
    std::string out = "\"";
    for (char c : path.string()) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The entries of a folder in directory order; an error ends the list.
std::vector<fs::path> ListEntries(const fs::path& dir) {
    // The list is complete before anything moves, because the callers rename and delete entries of
    // this folder while they go through it.
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        out.push_back(it->path());
    }
    return out;
}

}  // namespace

void MigrateSpringMapCacheEntry(const fs::path& source, const fs::path& target) {
    if (source.empty() || target.empty() || source == target) return;
    std::error_code ec;
    fs::file_status sourceStatus = fs::status(source, ec);
    if (ec || !fs::exists(sourceStatus)) return;
    fs::path parent = target.parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);

    std::error_code targetEc;
    fs::file_status targetStatus = fs::status(target, targetEc);
    if (targetEc || !fs::exists(targetStatus)) {
        std::error_code renameEc;
        fs::rename(source, target, renameEc);
        if (!renameEc) return;
        std::error_code copyEc;
        // Rename cannot cross file systems, so the entry is copied instead. The source is removed
        // only after the whole copy succeeded.
        fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing, copyEc);
        if (copyEc) {
            std::string line = "Velloc: failed to migrate Spring map cache entry from " + Quoted(source) +
                               " to " + Quoted(target) + ": " + copyEc.message() + "\n";
            std::fputs(line.c_str(), stderr);
            return;
        }
        fs::remove_all(source, ec);
        return;
    }
    if (fs::is_directory(sourceStatus) && fs::is_directory(targetStatus)) {
        for (const fs::path& entry : ListEntries(source)) {
            MigrateSpringMapCacheEntry(entry, target / entry.filename());
        }
        // Removes only an empty folder, so an entry that could not be moved keeps its folder.
        fs::remove(source, ec);
        return;
    }
    // The target exists and at least one side is no folder: the target stays and the source is
    // dropped.
    fs::remove_all(source, ec);
}

void MigrateSpringMapCacheInto(const fs::path& oldDir, const fs::path& newDir) {
    if (oldDir.empty() || newDir.empty() || oldDir == newDir) return;
    std::error_code ec;
    fs::file_status status = fs::status(oldDir, ec);
    if (ec || !fs::exists(status)) return;
    fs::create_directories(newDir, ec);
    for (const fs::path& entry : ListEntries(oldDir)) {
        MigrateSpringMapCacheEntry(entry, newDir / entry.filename());
    }
    fs::remove(oldDir, ec);
}

void MigrateSpringMapCache(const fs::path& oldDir) {
    MigrateSpringMapCacheInto(oldDir, fs::path(RuntimeConfig::SpringMapArchivesDir()));
}
