// The walk of a folder tree that the content scan and the tool searches
// share.
#pragma once

#include <atomic>
#include <filesystem>
#include <system_error>
#include <type_traits>

namespace springlobby {

// Walks a folder at every depth without entering links to folders, calling
// visit(path, status of what the entry points to), depth first in the order
// the file system lists entries. A folder that cannot be opened and an
// entry whose status cannot be read (a dangling link) are passed by; the
// walk ends only when the listing itself fails, or before the next entry
// once stop (when given) is set. A visit that returns a bool keeps the walk
// out of a folder by returning false for it.
template <class Visit>
void WalkFolderTree(const std::filesystem::path& folder, Visit&& visit, const std::atomic<bool>* stop = nullptr) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    const fs::recursive_directory_iterator end;
    if (ec) return;
    while (it != end) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) return;
        std::error_code statusError;
        const fs::file_status status = it->status(statusError);
        if (!statusError) {
            if constexpr (std::is_same_v<decltype(visit(it->path(), status)), bool>) {
                if (!visit(it->path(), status)) it.disable_recursion_pending();
            } else {
                visit(it->path(), status);
            }
        }
        it.increment(ec);
        if (ec) return;
    }
}

}  // namespace springlobby
