// The walk of a folder tree that the content scan and the tool searches
// share.
#pragma once

#include <filesystem>
#include <system_error>

namespace springlobby {

// Walks a folder at every depth without entering links to folders, calling
// visit(path, status of what the entry points to), depth first in the order
// the file system lists entries. A folder that cannot be opened and an
// entry whose status cannot be read (a dangling link) are passed by; the
// walk ends only when the listing itself fails.
template <class Visit>
void WalkFolderTree(const std::filesystem::path& folder, Visit&& visit) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    const fs::recursive_directory_iterator end;
    if (ec) return;
    while (it != end) {
        std::error_code statusError;
        const fs::file_status status = it->status(statusError);
        if (!statusError) visit(it->path(), status);
        it.increment(ec);
        if (ec) return;
    }
}

}  // namespace springlobby
