/*
 * Finds the engine's content library on disk, opens it at run time and asks it about a game's
 * archives through function pointers. Load takes the first file that FindUnitsyncLibrary meets in
 * its ordered folder list, binds the entry points and runs Init; MapGameArchive and
 * ListFactionPictures then work on that loaded state. The mounted archives are shared by all users
 * of the one object, so mounting and the calls that depend on it belong under one hold of the
 * mutex.
 */
#include "lobby/content/UnitsyncLibrary.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <system_error>

#include "lobby/content/FolderWalk.h"
#include "lobby/content/SystemEngine.h"
#include "lobby/core/SpringDataFolders.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kLibraryName = "libunitsync.so";
constexpr std::size_t kNameBufferSize = 1024;

// A regular file, symbolic links followed; any error counts as not one.
bool IsRegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Takes the plain name, which is 14 characters long, and versioned ones: "libunitsync.so.0" begins
// with the 15 characters of "libunitsync.so.", while "libunitsync.so-old" is refused.
bool IsLibraryFileName(const std::string& name) {
    return name == kLibraryName || (name.size() > 14 && name.rfind("libunitsync.so.", 0) == 0);
}

// The first library file met while walking the folder (links to folders
// are not entered; unreadable folders and dangling links are passed by).
fs::path WalkForLibrary(const fs::path& folder) {
    fs::path found;
    springlobby::WalkFolderTree(folder, [&found](const fs::path& path, const fs::file_status& status) {
        if (found.empty() && fs::is_regular_file(status) && IsLibraryFileName(path.filename().string()))
            found = path;
    });
    return found;
}

// Folders of the system itself, which hold far more than an engine: looked
// into for the library directly, never walked.
bool IsSystemFolder(const fs::path& key) {
    // An engine at /usr/games/spring makes AddEngineLibraryDirs add /usr/games, /usr and /usr/lib;
    // without this list each would be walked from top to bottom. The match is on the exact path,
    // so a folder below one of these, such as /usr/lib/spring, is still walked.
    static const std::set<fs::path> kSystem = {
        "/",          "/usr",           "/usr/lib",   "/usr/lib64", "/usr/lib32",       "/usr/games",
        "/usr/bin",   "/usr/local",     "/usr/local/lib", "/usr/local/games", "/usr/local/bin", "/usr/share",
        "/opt",       "/bin",           "/lib",       "/lib64",     "/lib32",           "/etc",
        "/usr/lib/x86_64-linux-gnu"};
    return kSystem.count(key) > 0;
}

// Unitsync's Init makes its write folder the process's current folder; the
// lobby resolves relative paths against the folder it was started in, so
// the folder is put back afterwards.
class KeepCurrentFolder {
public:
    // Holds the folder by descriptor, so fchdir needs no name. If it cannot be opened, fd_ is
    // negative and the destructor changes nothing.
    KeepCurrentFolder() : fd_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~KeepCurrentFolder() {
        if (fd_ < 0) return;
        if (::fchdir(fd_) != 0) {
            // The start folder is gone; nothing better to go back to.
        }
        ::close(fd_);
    }
    KeepCurrentFolder(const KeepCurrentFolder&) = delete;
    KeepCurrentFolder& operator=(const KeepCurrentFolder&) = delete;

private:
    int fd_;
};

// Fn is taken from the member's own type, so the declared signature must match the library's
// function: the cast checks nothing. A name the library lacks leaves a null pointer, which callers
// test.
template <typename Fn>
void Bind(void* library, const char* name, Fn& target) {
    target = reinterpret_cast<Fn>(::dlsym(library, name));
}

}  // namespace

UnitsyncLibrary& UnitsyncLibrary::Instance() {
    static UnitsyncLibrary instance;
    return instance;
}

// UnInit runs while its code is still loaded, and the preloaded libraries go last because the
// content library may use their symbols until it is closed.
UnitsyncLibrary::~UnitsyncLibrary() {
    if (UnInit && initialised) UnInit();
    initialised = false;
    if (library) ::dlclose(library);
    library = nullptr;
    for (void* handle : preloaded) ::dlclose(handle);
    preloaded.clear();
}

const std::vector<std::string>& FactionPictureFolders() {
    static const std::vector<std::string> folders = {
        "sidepics",    "sidedata",     "LuaUI/Images",           "LuaUI/Images/factions",
        "LuaUI/Icons", "luaui/images", "luaui/images/factions", "luaui/icons"};
    return folders;
}

// For "/opt/e/bin/spring" this adds /opt/e/bin, /opt/e/bin/lib, /opt/e and /opt/e/lib. A bare file
// name has an empty parent, which gives empty entries, skipped by FindUnitsyncLibrary, and a
// relative "lib".
void AddEngineLibraryDirs(std::vector<fs::path>& dirs, const fs::path& executable) {
    if (executable.empty()) return;
    const fs::path folder = executable.parent_path();
    dirs.push_back(folder);
    dirs.push_back(folder / "lib");
    dirs.push_back(folder.parent_path());
    dirs.push_back(folder.parent_path() / "lib");
}

const std::vector<fs::path>& SystemEngineLibraryDirs() {
    static const std::vector<fs::path> folders = {"/usr/lib/spring", "/usr/lib64/spring", "/usr/local/lib/spring",
                                                  "/usr/lib/x86_64-linux-gnu/spring"};
    return folders;
}

fs::path FindUnitsyncLibrary(const springlobby::Settings& settings,
                             const springlobby::LocalContentDatabase& database) {
    std::vector<fs::path> candidates;
    AddEngineLibraryDirs(candidates, fs::path(settings.engine_executable));
    for (const springlobby::LocalEngine& engine : database.engines) AddEngineLibraryDirs(candidates, engine.executable);
    const fs::path data = springlobby::DefaultSpringDataDir();
    candidates.push_back(data / "engine");
    candidates.push_back(data / "engines");
    for (const fs::path& root : database.roots) {
        candidates.push_back(root / "engine");
        candidates.push_back(root / "engines");
        candidates.push_back(root / "engine" / "linux64");
    }
    if (springlobby::SystemEngineEnabled()) {
        for (const fs::path& folder : SystemEngineLibraryDirs()) candidates.push_back(folder);
    }

    std::set<fs::path> seen;
    for (const fs::path& candidate : candidates) {
        if (candidate.empty()) continue;
        std::error_code ec;
        // Resolving links and ".." lets two spellings of a folder count as one, and lets
        // IsSystemFolder recognise a link to a system folder. The returned path keeps the
        // candidate's own spelling.
        fs::path key = fs::weakly_canonical(candidate, ec);
        if (ec) key = candidate;
        if (!seen.insert(key).second) continue;
        const fs::path direct = candidate / kLibraryName;
        if (IsRegularFile(direct)) return direct;
        std::error_code dirEc;
        if (!fs::is_directory(candidate, dirEc) || IsSystemFolder(key)) continue;
        fs::path found = WalkForLibrary(candidate);
        if (!found.empty()) return found;
    }
    return fs::path();
}

bool UnitsyncLibrary::Load(const springlobby::Settings& settings, const springlobby::LocalContentDatabase& database) {
    std::lock_guard<std::mutex> lock(mutex);
    const fs::path found = FindUnitsyncLibrary(settings, database);
    if (found.empty()) {
        lastError = "libunitsync.so not found";
        return false;
    }
    // The same file open but not ready means that an earlier Load failed after opening it, so it
    // is closed without UnInit and tried afresh.
    if (library && found == libraryPath) {
        if (initialised) return true;
        initialised = false;
        ::dlclose(library);
        library = nullptr;
    } else {
        if (UnInit && initialised) UnInit();
        initialised = false;
        if (library) ::dlclose(library);
        library = nullptr;
    }

    libraryPath = found;
    settings.WriteSpringSettingsCfg(libraryPath);

    // RTLD_GLOBAL offers liblzma's symbols to libraries opened later, so this has to come before
    // the content library's dlopen. Finding neither name is no failure; preloaded stays empty and
    // the next Load tries again.
    if (preloaded.empty()) {
        for (const char* name : {"liblzma.so.5", "liblzma.so"}) {
            if (void* handle = ::dlopen(name, RTLD_NOW | RTLD_GLOBAL)) {
                preloaded.push_back(handle);
                break;
            }
        }
    }

    ::dlerror();
    // RTLD_NOW resolves every function here, so a library with unmet dependencies fails at this
    // line with a reason and not at some later call.
    library = ::dlopen(libraryPath.c_str(), RTLD_NOW);
    if (!library) {
        const char* reason = ::dlerror();
        lastError = reason ? reason : "dlopen failed";
        return false;
    }

    Bind(library, "Init", Init);
    Bind(library, "UnInit", UnInit);
    Bind(library, "RemoveAllArchives", RemoveAllArchives);
    Bind(library, "AddAllArchives", AddAllArchives);
    Bind(library, "GetSideCount", GetSideCount);
    Bind(library, "GetSideName", GetSideName);
    Bind(library, "OpenFileVFS", OpenFileVFS);
    Bind(library, "CloseFileVFS", CloseFileVFS);
    Bind(library, "ReadFileVFS", ReadFileVFS);
    Bind(library, "FileSizeVFS", FileSizeVFS);
    Bind(library, "InitDirListVFS", InitDirListVFS);
    Bind(library, "FindFilesVFS", FindFilesVFS);
    Bind(library, "GetNextError", GetNextError);

    // RemoveAllArchives, InitDirListVFS, FindFilesVFS and GetNextError may be missing and are
    // tested where they are used. On this failure the library stays open but not initialised, and
    // the next Load closes it.
    if (!Init || !UnInit || !AddAllArchives || !GetSideCount || !GetSideName || !OpenFileVFS || !FileSizeVFS ||
        !ReadFileVFS || !CloseFileVFS) {
        lastError = "libunitsync.so missing required symbols";
        return false;
    }

    int ready = 0;
    {
        KeepCurrentFolder keep;
        ready = Init(false, 0);
    }
    if (ready != 0) {
        initialised = true;
        return true;
    }
    lastError = TakeErrors();
    if (lastError.empty()) lastError = "unitsync Init failed";
    return false;
}

std::string UnitsyncLibrary::TakeErrors() {
    std::string errors;
    if (!GetNextError) return errors;
    bool first = true;
    while (const char* text = GetNextError()) {
        if (!first) errors += "; ";
        errors += text;
        first = false;
    }
    return errors;
}

bool UnitsyncLibrary::MapGameArchive(const springlobby::LocalGame& game) {
    std::vector<std::string> names;
    auto add = [&names](const std::string& name) {
        if (name.empty()) return;
        for (const std::string& listed : names)
            if (listed == name) return;
        names.push_back(name);
    };
    add(game.archiveName);
    add(game.name);
    add(game.location.filename().string());
    add(game.location.string());

    if (initialised && AddAllArchives && GetSideCount) {
        if (RemoveAllArchives) RemoveAllArchives();
        for (const std::string& name : names) {
            AddAllArchives(name.c_str());
            // AddAllArchives returns nothing, so a side count above zero is the sign of success,
            // and a game without sides counts as not mapped. A name that failed is unmounted
            // before the next is tried, so that the archives of two attempts do not mix.
            if (GetSideCount() > 0) return true;
            if (RemoveAllArchives) RemoveAllArchives();
        }
    }
    lastError = "unitsync could not map game archive for " + game.name;
    return false;
}

std::vector<std::string> UnitsyncLibrary::ListFactionPictures() const {
    std::vector<std::string> pictures;
    if (!InitDirListVFS || !FindFilesVFS) return pictures;
    for (const std::string& folder : FactionPictureFolders()) {
        for (const char* pattern : {"*.png", "*.jpg", "*.jpeg", "*.bmp"}) {
            const int start = InitDirListVFS(folder.c_str(), pattern, "M");
            if (start < 0) continue;
            char name[kNameBufferSize];
            std::memset(name, 0, sizeof name);
            int position = 0;
            for (;;) {
                // Each call takes the position the last one returned and writes one name. The last
                // byte is forced to zero against an unterminated name, and the first is cleared
                // after each find, so a call that writes nothing ends the loop instead of
                // repeating the old name.
                position = FindFilesVFS(position, name, static_cast<int>(sizeof name));
                name[sizeof name - 1] = '\0';
                if (position < 1 || name[0] == '\0') break;
                pictures.emplace_back(name);
                name[0] = '\0';
            }
        }
    }
    return pictures;
}
