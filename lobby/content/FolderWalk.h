// The walk of a folder tree that the content scan and the tool searches
// share.
#pragma once

#include <filesystem>
#include <system_error>

namespace springlobby {

// Walks a folder at every depth without entering links to folders, calling
// visit(path, status of what the entry points to), depth first in the order
// the file system lists entries. The walk ends at its first error (folder
// not opened, advance failed, entry status unreadable); what was visited
// before stays.
template <class Visit>
void WalkFolderTree(const std::filesystem::path& folder, Visit&& visit) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    const fs::recursive_directory_iterator end;
    if (ec) return;
    while (it != end) {
        std::error_code statusError;
        const fs::file_status status = it->status(statusError);
        if (statusError) return;
        visit(it->path(), status);
        it.increment(ec);
        if (ec) return;
    }
}

}  // namespace springlobby
