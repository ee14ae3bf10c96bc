// The one binding to the engine's content library (unitsync), loaded at run
// time, which reads the sides of a game and the files inside its archives.
//
// Calling order: Load (it locks the mutex itself); when it returned true,
// lock mutex, check initialised and the entry points you need, mount the
// game with MapGameArchive, call the entry points or ListFactionPictures,
// unlock. After a false result lastError tells why.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "lobby/content/LocalContent.h"
#include "lobby/core/Settings.h"

class UnitsyncLibrary {
public:
    // The process-wide object, made on the first call; it lives until exit.
    static UnitsyncLibrary& Instance();

    UnitsyncLibrary() = default;
    // Undoes Init and closes the library and the preloaded ones; takes no
    // lock (it runs at exit, after the last user).
    ~UnitsyncLibrary();
    UnitsyncLibrary(const UnitsyncLibrary&) = delete;
    UnitsyncLibrary& operator=(const UnitsyncLibrary&) = delete;

    // Finds the library file, loads it (liblzma first), binds the entry
    // points and initialises it. A ready library whose file is found again
    // stays as it is; another file replaces it. Takes the mutex: never call
    // it while holding it.
    bool Load(const springlobby::Settings& settings, const springlobby::LocalContentDatabase& database);

    // Unmounts everything and mounts the game's archive under the first of
    // its names that makes the library report sides. Caller holds mutex.
    bool MapGameArchive(const springlobby::LocalGame& game);

    // The picture files in the side-picture folders of the mounted archives,
    // in the order found (a file listed under two folder spellings comes
    // twice). Caller holds mutex.
    std::vector<std::string> ListFactionPictures() const;

    // Looks for the picture of a side inside the game's archive and decodes
    // the first one that is an image into RGBA rows. Takes the mutex itself
    // (and so waits for any other user): call it on the content library's
    // worker, never from a frame.
    // Defined with the faction icons (lobby/views/FactionIcons.cpp), which
    // own the image decoding.
    bool FindFactionIconInArchive(const springlobby::LocalGame& game, const std::string& sideName,
                                  std::vector<std::uint8_t>& pixels, int& width, int& height);

    // The library's pending error texts, joined with "; "; empty when it
    // has none or cannot tell (no GetNextError). Caller holds mutex.
    std::string TakeErrors();

    // ---- state; every member below is guarded by mutex ----
    std::mutex mutex;
    void* library = nullptr;           // the loaded content library
    std::vector<void*> preloaded;      // liblzma, open until exit
    bool initialised = false;          // Init succeeded and was not undone
    std::filesystem::path libraryPath; // the file chosen by the last load
    std::string lastError;             // the latest failure

    // Entry points, set by each successful open and never cleared; call them
    // only while initialised is true.
    int (*Init)(bool isServer, int id) = nullptr;
    void (*UnInit)() = nullptr;
    void (*RemoveAllArchives)() = nullptr;
    void (*AddAllArchives)(const char* root) = nullptr;
    int (*GetSideCount)() = nullptr;
    const char* (*GetSideName)(int side) = nullptr;
    int (*OpenFileVFS)(const char* name) = nullptr;
    void (*CloseFileVFS)(int handle) = nullptr;
    int (*ReadFileVFS)(int handle, unsigned char* buffer, int length) = nullptr;
    int (*FileSizeVFS)(int handle) = nullptr;
    int (*InitDirListVFS)(const char* path, const char* pattern, const char* modes) = nullptr;
    int (*FindFilesVFS)(int position, char* name, int size) = nullptr;
    const char* (*GetNextError)() = nullptr;
};

// The folders under which the faction pictures of a game lie, inside its
// archive and in an unpacked game folder, in search order.
const std::vector<std::string>& FactionPictureFolders();

// The library file to load: the engine folders of the configured engine and
// of the local engines, then the default data folder's and the scanned
// folders' engine folders, then the system's engine library folders
// (SystemEngineLibraryDirs), each searched directly and then walked; the
// system's own folders (/usr, /usr/lib, /usr/games and the like) are only
// searched directly. Unreadable folders and dangling links are passed by.
// Empty when none holds one.
std::filesystem::path FindUnitsyncLibrary(const springlobby::Settings& settings,
                                          const springlobby::LocalContentDatabase& database);

// Where a system-wide engine package keeps its libraries (Debian:
// "/usr/lib/spring"), in search order.
const std::vector<std::filesystem::path>& SystemEngineLibraryDirs();

// Appends the folders where an engine build keeps its libraries: the
// executable's folder, its "lib", the folder above and that one's "lib".
// Nothing for an empty path.
void AddEngineLibraryDirs(std::vector<std::filesystem::path>& dirs, const std::filesystem::path& executable);
