/*
 * Lists a folder, or the whole tree below it, into sorted lists of paths and joins each list into
 * text. Scan empties the lists, checks root, then walks it once per list through Collect, with a
 * different test of what to keep each time. A problem with root found by these checks comes back
 * as a message; an empty result means that the walks were made.
 */
#include "app/util/DirList.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

std::string Join(const std::vector<fs::path>& list) {
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) {
        // Newlines stand only between paths, so an empty list gives an empty text.
        if (i) out += '\n';
        out += list[i].string();
    }
    return out;
}

}  // namespace

template <typename Keep>
void DirectoryListing::Collect(std::vector<fs::path>& out, Keep keep) const {
    std::error_code ec;
    if (recursive) {
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
        // An error ends the walk without throwing, and out keeps what was found until then.
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (keep(*it)) out.push_back(it->path());
        }
    } else {
        fs::directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            if (keep(*it)) out.push_back(it->path());
        }
    }
    // The iterators promise no order.
    std::sort(out.begin(), out.end());
}

void DirectoryListing::ScanAll() {
    Collect(entries, [](const fs::directory_entry&) { return true; });
}

void DirectoryListing::ScanDirectories() {
    Collect(directories, [](const fs::directory_entry& e) {
        std::error_code ec;
        return e.is_directory(ec);
    });
}

void DirectoryListing::ScanFiles() {
    // Extensions count only in a recursive scan; a flat one keeps every regular file.
    const bool filter = recursive && filterByExtension;
    Collect(files, [&](const fs::directory_entry& e) {
        std::error_code ec;
        if (!e.is_regular_file(ec)) return false;
        if (!filter) return true;
        // The extension of a name without a dot, or of one that starts with
        // its only dot, is empty.
        std::string ext = e.path().extension().string();
        // ext includes its dot: "a.tar.gz" is looked up as ".gz".
        return !ext.empty() && extensions.count(ext) > 0;
    });
}

std::string DirectoryListing::Scan() {
    entries.clear();
    directories.clear();
    files.clear();
    std::error_code ec;
    fs::file_status status = fs::status(root, ec);
    if (!fs::exists(status)) return "Error, path not found: '" + root + "'";
    if (!fs::is_directory(status)) return "Error, path is not a folder: '" + root + "'";
    // Opened only for its error, since Collect reports none.
    fs::directory_iterator probe(root, fs::directory_options::skip_permission_denied, ec);
    if (ec) return "Error, cannot read folder '" + root + "': " + ec.message();
    ScanAll();
    ScanDirectories();
    ScanFiles();
    return {};
}

std::string JoinLines(const DirectoryListing& listing) { return Join(listing.entries); }
std::string JoinDirectoryLines(const DirectoryListing& listing) { return Join(listing.directories); }
std::string JoinFileLines(const DirectoryListing& listing) { return Join(listing.files); }
