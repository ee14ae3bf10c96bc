/*
 * Works out where the program's files and folders are and how big its window is, then serves the
 * answers to any thread. One record behind one mutex holds them; the engine mode is a separate
 * atomic. InitLocked fills the record from the command line, then the environment, then seeds and
 * defaults; a reader that finds it unfilled runs this without arguments. Setting seeds or the
 * folder switch marks the record unfilled again, so do that before InitRuntimeConfig: afterwards,
 * the next read would refill it without the command line.
 */
#include "app/util/RuntimeConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "app/util/Folders.h"
#include "app/util/MapCacheMigration.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultVideoFileName = "velloc-demo.mp4";

struct Record {
    bool initialised = false;
    fs::path projectRoot, assetsDir, runtimeDir, cacheDir, dataDir, projectsDir, audioEnvelopeDir,
        videoThumbnailsDir, springMapsDir, springMapArchivesDir, logsDir, recordingsDir, videoFile,
        picturesDir, objFile, objFilterFile, menuJsonFile, demoImageFile, runtimeImageFile, fontFile,
        windowStateFile, appConfigFile, infoLogFile;
    std::string windowSession = "all";
    std::vector<std::string> windowList;
    std::string windowsOption;
    std::string gfxPreset = "1440p";
    std::int32_t windowWidth = 2560;
    std::int32_t windowHeight = 1440;
};

// Everything below the record's lock: the record, the seeds and the switch.
struct State {
    // Not recursive: code that holds it must not call the public functions below that take it
    // again.
    std::mutex lock;
    Record record;
    fs::path seedProjectRoot, seedAssetsDir, seedRuntimeDir;
    bool createDirs = true;
};

State& S() {
    static State state;
    return state;
}

// Kept out of the record, so it is read without the lock and a refill does not reset it.
std::atomic<bool> g_windowsEngineMode{false};

// The options in the order the joined form is tried.
enum Option {
    kProjectRoot,
    kAssetsDir,
    kRuntimeDir,
    kLogsDir,
    kVideo,
    kObj,
    kObjFilter,
    kMenuJson,
    kDemoImage,
    kRuntimeImage,
    kFont,
    kWindowState,
    kInfoLog,
    kWindowSession,
    kWindows,
    kGfxPreset,
    kWindowSize,
    kOptionCount
};

struct OptionName {
    const char* option;
    const char* env;
};

// Indexed by Option, so the rows must stand in the enum's order. A new option needs its row at the
// same position, or values land under the wrong name.
constexpr OptionName kOptions[kOptionCount] = {
    {"--project-root", "VELLOC_PROJECT_ROOT"},
    {"--assets-dir", "VELLOC_ASSETS_DIR"},
    {"--runtime-dir", "VELLOC_RUNTIME_DIR"},
    {"--logs-dir", "VELLOC_LOGS_DIR"},
    {"--video", "VELLOC_VIDEO_FILE"},
    {"--obj", "VELLOC_OBJ_FILE"},
    {"--obj-filter", "VELLOC_OBJ_FILTER_FILE"},
    {"--menu-json", "VELLOC_MENU_JSON_FILE"},
    {"--demo-image", "VELLOC_DEMO_IMAGE_FILE"},
    {"--runtime-image", "VELLOC_RUNTIME_IMAGE_FILE"},
    {"--font", "VELLOC_FONT_FILE"},
    {"--window-state", "VELLOC_WINDOW_STATE_FILE"},
    {"--info-log", "VELLOC_INFO_LOG_FILE"},
    {"--window-session", "VELLOC_WINDOW_SESSION"},
    {"--windows", "VELLOC_WINDOWS"},
    {"--gfxpreset", "VELLOC_GFX_PRESET"},
    {"--window-size", "VELLOC_WINDOW_SIZE"},
};

fs::path Canon(const std::string& text) { return CanonicalOrSelf(fs::path(text)); }

// The option when given, else the seed (both canonicalised), else the default.
fs::path Resolve(const std::string& option, const fs::path& seed, const fs::path& fallback) {
    if (!option.empty()) return Canon(option);
    if (!seed.empty()) return CanonicalOrSelf(seed);
    return fallback;
}

// Leading base-10 integer after optional white space and sign; false when
// there are no digits or the value does not fit 32 bits.
bool LeadingInt(const std::string& text, std::int32_t& out) {
    // Text after the digits is ignored: "1080p" gives 1080, while "p1080" is refused. out is
    // written only on success.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        value = value * 10 + (text[i] - '0');
        // Checked at each digit, so a long text cannot overflow the 64-bit value. 2147483648
        // passes here because it is valid with a minus sign; without one the check below refuses
        // it.
        if (value > 2147483648LL) return false;
    }
    if (digits == 0) return false;
    if (negative) value = -value;
    if (value > 2147483647LL || value < -2147483648LL) return false;
    out = static_cast<std::int32_t>(value);
    return true;
}

// Splits at the first x, X or comma, so "1600x900" and "1600, 900" both give 1600 by 900. Both
// numbers are checked before either is stored: "300x900" is under the least width of 320 and
// changes nothing.
bool ParseWindowSizeLocked(Record& r, const std::string& text) {
    size_t sep = text.find_first_of("xX,");
    if (sep == std::string::npos) return false;
    std::int32_t w = 0, h = 0;
    if (!LeadingInt(text.substr(0, sep), w) || !LeadingInt(text.substr(sep + 1), h)) return false;
    if (w < 320 || h < 240) return false;
    r.windowWidth = w;
    r.windowHeight = h;
    return true;
}

std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

void MakeDir(const fs::path& dir) {
    if (dir.empty()) return;
    std::error_code ec;
    fs::create_directories(dir, ec);
}

// Makes a folder only its owner may enter (0700), for what holds the
// session's words (the info log): a missing one is made so from the start.
// tighten: an existing one is made so too, when it is a folder of ours and
// not a link; a folder the user named keeps the mode it has.
void MakePrivateDir(const fs::path& dir, bool tighten) {
    if (dir.empty()) return;
    std::error_code ec;
    const fs::path parent = dir.parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    if (::mkdir(dir.c_str(), 0700) == 0) {
        // A umask of more than 077 would leave even the owner out.
        ::chmod(dir.c_str(), 0700);
        return;
    }
    if (errno != EEXIST || !tighten) return;
    // Type, owner and mode are checked and changed through one descriptor, so they all concern the
    // same folder even if the path is renamed meanwhile. O_NOFOLLOW makes the open fail on a link.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0700)
        ::fchmod(fd, 0700);
    ::close(fd);
}

// Runs with the lock held and may run again: each run sets every path and window value anew, so
// what SetVideoFile, SetPicturesDir or SetWindowSize stored is lost. Order matters, as paths build
// on those set above them.
void InitLocked(State& s, int argc, const char* const* argv) {
    Record& r = s.record;
    std::string value[kOptionCount];
    std::vector<std::string> sessions;

    // 1. Command line.
    if (argc >= 2 && argv) {
        auto arg = [&](int i) -> std::string { return argv[i] ? argv[i] : ""; };
        for (int i = 1; i < argc; ++i) {
            std::string a = arg(i);
            int exact = -1;
            for (int o = 0; o < kOptionCount; ++o) {
                if (a == kOptions[o].option) {
                    exact = o;
                    break;
                }
            }
            // Takes all arguments up to the next one that starts with "--": "--window-session a b
            // --video v.mp4" gives the sessions a and b, and the outer loop goes on at --video.
            // value keeps the first one, so the environment is not asked.
            if (exact == kWindowSession) {
                while (i + 1 < argc) {
                    std::string next = arg(i + 1);
                    if (next.size() >= 2 && next.compare(0, 2, "--") == 0) break;
                    ++i;
                    if (next.empty()) continue;
                    sessions.push_back(next);
                    if (value[kWindowSession].empty()) value[kWindowSession] = next;
                }
                continue;
            }
            if (exact >= 0) {
                // The next argument is the value even if it starts with "--". An option at the
                // very end has none and is ignored; a repeated option keeps the last value.
                if (i + 1 < argc) value[exact] = arg(++i);
                continue;
            }
            for (int o = 0; o < kOptionCount; ++o) {
                // The "=" is part of the prefix, so "--obj-filter=f" does not match --obj.
                std::string prefix = std::string(kOptions[o].option) + "=";
                if (a.compare(0, prefix.size(), prefix) == 0) {
                    value[o] = a.substr(prefix.size());
                    // Joined forms add up: "--window-session=a --window-session=b" gives both
                    // sessions.
                    if (o == kWindowSession && !value[o].empty()) sessions.push_back(value[o]);
                    break;
                }
            }
        }
    }

    // 2. Environment.
    for (int o = 0; o < kOptionCount; ++o) {
        // An empty value counts as not given, so "--video=" falls back to the variable and then to
        // the default.
        if (!value[o].empty()) continue;
        if (const char* env = std::getenv(kOptions[o].env)) value[o] = env;
    }

    // 3. Paths.
    if (!value[kProjectRoot].empty()) {
        r.projectRoot = Canon(value[kProjectRoot]);
    } else if (!s.seedProjectRoot.empty()) {
        r.projectRoot = CanonicalOrSelf(s.seedProjectRoot);
    } else {
        // The current folder is tried, then its parent, so a start in /src/app/build finds
        // /src/app if the project file is there. If neither has it, the current folder serves.
        fs::path cwd = CurrentDirOrDot();
        if (IsProjectRoot(cwd)) r.projectRoot = cwd;
        else if (IsProjectRoot(cwd.parent_path())) r.projectRoot = cwd.parent_path();
        else r.projectRoot = cwd;
    }
    const char* homeEnv = std::getenv("HOME");
    const bool hasHome = homeEnv && *homeEnv;
    const fs::path home = hasHome ? fs::path(homeEnv) : fs::path();

    // Defaults hang below folders set earlier: "--runtime-dir /r" also moves the cache to the
    // cache folder in there, and the logs too unless they are named separately.
    r.assetsDir = Resolve(value[kAssetsDir], s.seedAssetsDir, r.projectRoot / "assets");
    r.runtimeDir = Resolve(value[kRuntimeDir], s.seedRuntimeDir, r.projectRoot / "runtime");
    r.cacheDir = r.runtimeDir / "cache";
    r.dataDir = hasHome ? home / ".local" / "share" / "velloc" : r.runtimeDir / "data";
    r.projectsDir = r.runtimeDir / "projects";
    r.audioEnvelopeDir = r.cacheDir / "audio-envelope";
    r.videoThumbnailsDir = r.cacheDir / "video-thumbnails";
    r.springMapsDir = r.dataDir / "spring-maps";
    r.springMapArchivesDir = r.springMapsDir / "archives";
    r.logsDir = Resolve(value[kLogsDir], {}, r.runtimeDir / "logs");
    // The program's own logs folder, not one the user named.
    const bool ownLogsDir = value[kLogsDir].empty();
    r.recordingsDir = r.runtimeDir / "recordings";
    r.videoFile = Resolve(value[kVideo], {},
                          hasHome ? home / "Videos" / kDefaultVideoFileName : fs::path(kDefaultVideoFileName));
    r.picturesDir = CanonicalOrSelf(hasHome ? home / "Pictures" : fs::path("$HOME/Pictures"));
    r.objFile = Resolve(value[kObj], {}, r.assetsDir / "blender-282.obj");
    r.objFilterFile = Resolve(value[kObjFilter], {}, r.assetsDir / "blender-282.filter.txt");
    r.menuJsonFile = Resolve(value[kMenuJson], {}, r.assetsDir / "menu_window2.json");
    r.demoImageFile = Resolve(value[kDemoImage], {}, r.assetsDir / "window2_image_button.jpg");
    r.runtimeImageFile = Resolve(value[kRuntimeImage], {}, r.projectRoot / "image.png");
    r.fontFile = Resolve(value[kFont], {}, r.assetsDir / "JetBrainsMono-Medium.ttf");
    r.windowStateFile = Resolve(value[kWindowState], {}, r.runtimeDir / "state" / "window-state.json");
    r.appConfigFile = r.runtimeDir / "state" / "app-config.json";
    r.infoLogFile = Resolve(value[kInfoLog], {}, r.logsDir / "infolog.txt");

    // 4. Window session values.
    if (sessions.empty()) sessions.push_back(value[kWindowSession].empty() ? "all" : value[kWindowSession]);
    r.windowList = sessions;
    r.windowSession = sessions.front();
    r.windowsOption = value[kWindows];

    // 5. Graphics preset.
    std::string preset = LowerAscii(value[kGfxPreset]);
    // Compared in lower case and stored in one spelling: "4K" becomes "2160p" at 3840 by 2160.
    // Empty or unknown text ends in the last branch.
    if (preset == "4k" || preset == "2160p") {
        r.gfxPreset = "2160p";
        r.windowWidth = 3840;
        r.windowHeight = 2160;
    } else if (preset == "1080p") {
        r.gfxPreset = "1080p";
        r.windowWidth = 1920;
        r.windowHeight = 1080;
    } else {
        r.gfxPreset = "1440p";
        r.windowWidth = 2560;
        r.windowHeight = 1440;
    }

    // 6. Window size.
    if (!value[kWindowSize].empty() && ParseWindowSizeLocked(r, value[kWindowSize])) {
        // The size text itself becomes the preset's name, just as given. A refused text leaves the
        // preset's own name and size.
        r.gfxPreset = value[kWindowSize];
    }

    // 7. Folders.
    if (s.createDirs) {
        for (const fs::path& dir :
             {r.runtimeDir, r.runtimeDir / "state", r.cacheDir, r.dataDir, r.projectsDir, r.audioEnvelopeDir,
              r.videoThumbnailsDir, r.springMapsDir, r.springMapArchivesDir, r.runtimeDir / "temp",
              r.runtimeDir / "snapshots", r.runtimeDir / "screenshots", r.recordingsDir}) {
            MakeDir(dir);
        }
        MakePrivateDir(r.logsDir, ownLogsDir);
        // The destination is passed in, because MigrateSpringMapCache would ask
        // SpringMapArchivesDir for it, and that takes the lock already held here.
        MigrateSpringMapCacheInto(r.cacheDir / "spring-map-archives", r.springMapArchivesDir);
    } else {
        MakeDir(r.projectsDir);
    }
    MakeDir(r.windowStateFile.parent_path());
    // The info log holds what the server and the user said: its folder is
    // private.
    MakePrivateDir(r.infoLogFile.parent_path(), ownLogsDir && value[kInfoLog].empty());

    // 8. Done.
    r.initialised = true;
}

void EnsureFilledLocked(State& s) {
    // Without arguments, only the environment, seeds and defaults count.
    if (!s.record.initialised) InitLocked(s, 0, nullptr);
}

// Returns a copy made under the lock, so a later change to the record does not touch it. The first
// read can be slow, since it may create folders and move the old map cache.
template <typename T>
T Read(T Record::*field) {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    EnsureFilledLocked(s);
    return s.record.*field;
}

std::string ReadPath(fs::path Record::*field) { return Read(field).string(); }

}  // namespace

namespace RuntimeConfig {

std::string ProjectRoot() { return ReadPath(&Record::projectRoot); }
std::string AssetsDir() { return ReadPath(&Record::assetsDir); }
std::string RuntimeDir() { return ReadPath(&Record::runtimeDir); }
std::string CacheDir() { return ReadPath(&Record::cacheDir); }
std::string DataDir() { return ReadPath(&Record::dataDir); }
std::string ProjectsDir() { return ReadPath(&Record::projectsDir); }
std::string AudioEnvelopeDir() { return ReadPath(&Record::audioEnvelopeDir); }
std::string VideoThumbnailsDir() { return ReadPath(&Record::videoThumbnailsDir); }
std::string SpringMapsDir() { return ReadPath(&Record::springMapsDir); }
std::string SpringMapArchivesDir() { return ReadPath(&Record::springMapArchivesDir); }
std::string LogsDir() { return ReadPath(&Record::logsDir); }
std::string RecordingsDir() { return ReadPath(&Record::recordingsDir); }
std::string VideoFile() { return ReadPath(&Record::videoFile); }
std::string PicturesDir() { return ReadPath(&Record::picturesDir); }
std::string ObjFile() { return ReadPath(&Record::objFile); }
std::string ObjFilterFile() { return ReadPath(&Record::objFilterFile); }
std::string MenuJsonFile() { return ReadPath(&Record::menuJsonFile); }
std::string DemoImageFile() { return ReadPath(&Record::demoImageFile); }
std::string RuntimeImageFile() { return ReadPath(&Record::runtimeImageFile); }
std::string FontFile() { return ReadPath(&Record::fontFile); }
std::string WindowStateFile() { return ReadPath(&Record::windowStateFile); }
std::string AppConfigFile() { return ReadPath(&Record::appConfigFile); }
std::string InfoLogFile() { return ReadPath(&Record::infoLogFile); }
std::string WindowSession() { return Read(&Record::windowSession); }
std::string WindowsOption() { return Read(&Record::windowsOption); }
std::vector<std::string> WindowList() { return Read(&Record::windowList); }
std::string GfxPreset() { return Read(&Record::gfxPreset); }

// Both numbers are copied under one lock, so an old width is not paired with a new height.
bool GetWindowSize(int& width, int& height) {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    EnsureFilledLocked(s);
    width = s.record.windowWidth;
    height = s.record.windowHeight;
    return width > 0 && height > 0;
}

// The record is filled before the path is stored; otherwise the next read would run InitLocked and
// overwrite it. An empty path keeps the present file.
void SetVideoFile(const std::string& path) {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    EnsureFilledLocked(s);
    if (!path.empty()) s.record.videoFile = Canon(path);
}

void SetPicturesDir(const std::string& path) {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    EnsureFilledLocked(s);
    if (!path.empty()) s.record.picturesDir = Canon(path);
}

}  // namespace RuntimeConfig

// Fills the record even if a reader has already done so. Call it before anything reads, as values
// handed out earlier may differ from the new ones.
void InitRuntimeConfig(int argc, const char* const* argv) {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    InitLocked(s, argc, argv);
}

void SetWindowSize(int width, int height) {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    // Filled first, so that a later first read does not put the preset's size back.
    EnsureFilledLocked(s);
    if (width < 320 || height < 240) return;
    s.record.windowWidth = width;
    s.record.windowHeight = height;
    s.record.gfxPreset = std::to_string(width) + "x" + std::to_string(height);
}

bool ParseWindowSize(const std::string& text) {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return ParseWindowSizeLocked(s.record, text);
}

void SetCreateRuntimeDirs(bool create) {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    // Takes effect at the next fill; folders already made stay.
    s.createDirs = create;
    s.record.initialised = false;
}

void SeedRuntimePaths(const std::string& projectRoot, const std::string& assetsDir, const std::string& runtimeDir) {
    fs::path root = projectRoot.empty() ? fs::path() : Canon(projectRoot);
    fs::path assets = assetsDir.empty() ? fs::path() : Canon(assetsDir);
    fs::path runtime = runtimeDir.empty() ? fs::path() : Canon(runtimeDir);
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    // All three seeds are replaced together, so an empty argument clears the seed set before.
    s.seedProjectRoot = root;
    s.seedAssetsDir = assets;
    s.seedRuntimeDir = runtime;
    s.record.initialised = false;
}

// Looks for marker in the executable's folder and then in each folder above it: for
// /p/build/bin/app that is /p/build/bin, /p/build, /p and /. The nearest one that has it becomes
// the project root. On false the earlier seeds stay as they were.
bool SeedRuntimePathsFromExecutable(const std::string& executable, const std::string& marker,
                                    const std::string& assetsSub, const std::string& runtimeSub) {
    fs::path base;
    if (executable.empty()) base = CurrentDirOrDot();
    else if (fs::path(executable).is_absolute()) base = Canon(executable);
    else base = CanonicalOrSelf(CurrentDirOrDot() / executable);
    if (marker.empty()) return false;

    std::error_code ec;
    fs::path start = fs::is_directory(base, ec) ? base : base.parent_path();
    fs::path root;
    while (!start.empty()) {
        std::error_code probe;
        // symlink_status does not follow links, so a marker that is a link counts even when its
        // target is gone.
        if (fs::exists(fs::symlink_status(start / marker, probe))) {
            root = CanonicalOrSelf(start);
            break;
        }
        fs::path parent = start.parent_path();
        // The root folder is its own parent, which ends the walk.
        if (parent == start) break;
        start = parent;
    }
    if (root.empty()) return false;
    // An empty name sets no seed, so InitLocked uses its default below the project root.
    std::string assets = assetsSub.empty() ? std::string() : (root / assetsSub).string();
    std::string runtime = runtimeSub.empty() ? std::string() : (root / runtimeSub).string();
    SeedRuntimePaths(root.string(), assets, runtime);
    return true;
}

bool IsProjectRoot(const fs::path& folder) {
    std::error_code ec;
    // status follows links, so a CMakeLists.txt that is a link to nothing does not count.
    return fs::exists(fs::status(folder / "CMakeLists.txt", ec));
}

// Needs no record, so using it neither fills one nor creates folders.
void SetWindowsEngineMode(bool on) { g_windowsEngineMode.store(on); }
bool IsWindowsEngineMode() { return g_windowsEngineMode.load(); }
