// The framework's process-wide runtime configuration: every folder and file
// it reads or writes, the window-session values, the graphics preset and the
// start window size. Filled from the command line, the VELLOC_* environment
// variables, the seeds and the defaults. Every getter fills the record first
// when nobody has done so yet; getters are safe from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace RuntimeConfig {

std::string ProjectRoot();
std::string AssetsDir();
std::string RuntimeDir();
std::string CacheDir();
std::string DataDir();
std::string ProjectsDir();
std::string AudioEnvelopeDir();
std::string VideoThumbnailsDir();
std::string SpringMapsDir();
// Root of the per-archive extraction cache of the map preview; may not exist.
std::string SpringMapArchivesDir();
std::string LogsDir();
std::string RecordingsDir();
std::string VideoFile();
std::string PicturesDir();
std::string ObjFile();
std::string ObjFilterFile();
std::string MenuJsonFile();
std::string DemoImageFile();
std::string RuntimeImageFile();
std::string FontFile();
std::string WindowStateFile();
std::string AppConfigFile();
std::string InfoLogFile();

std::string WindowSession();
std::string WindowsOption();
std::vector<std::string> WindowList();
std::string GfxPreset();
// Writes the start window size; true when both are above 0.
bool GetWindowSize(int& width, int& height);

// A non-empty text becomes the video file (pictures folder), canonicalised;
// an empty text changes nothing.
void SetVideoFile(const std::string& path);
void SetPicturesDir(const std::string& path);

}  // namespace RuntimeConfig

// Fills the whole record from the arguments (argument 0 is skipped; argv may
// be null when argc is 0), the environment, the seeds and the defaults, and
// creates the runtime folders. Every run recomputes every field.
void InitRuntimeConfig(int argc, const char* const* argv);
// Sets the start window size and names the preset "<w>x<h>"; a width below
// 320 or a height below 240 changes nothing.
void SetWindowSize(int width, int height);
// "<w>x<h>" (also "X" or ","); on success stores the size in the record.
bool ParseWindowSize(const std::string& text);

// With the switch on a filling creates the whole runtime tree and migrates
// the old map cache; with it off only the projects folder and the folders of
// the window-state file and the info log. Clears the filled state.
void SetCreateRuntimeDirs(bool create);

// The defaults of the project root, assets and runtime folders; empty texts
// clear them. Clears the filled state.
void SeedRuntimePaths(const std::string& projectRoot, const std::string& assetsDir, const std::string& runtimeDir);
// Walks up from the executable's folder to the first folder holding an entry
// named marker and seeds root, root/assetsSub and root/runtimeSub (empty
// sub-paths seed nothing). False, and nothing stored, when none is found.
bool SeedRuntimePathsFromExecutable(const std::string& executable, const std::string& marker,
                                    const std::string& assetsSub, const std::string& runtimeSub);
// True when the folder holds an entry named "CMakeLists.txt".
bool IsProjectRoot(const std::filesystem::path& folder);

// Whether the engine is a Windows build run through Wine. Safe from any thread.
void SetWindowsEngineMode(bool on);
bool IsWindowsEngineMode();
