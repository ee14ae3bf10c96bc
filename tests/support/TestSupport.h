// Helpers shared by the tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the sandbox's TMPDIR, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes bytes to a file, creating its folders.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
// The whole file, or an empty text when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// The names of the entries in a folder, sorted; none when it cannot be read.
std::vector<std::string> FolderNames(const std::filesystem::path& folder);

struct CommandResult {
    int status = -1;     // exit status, 128 + signal when killed
    std::string output;  // standard output and error, merged
};
// Runs a shell command line (tests build it from trusted parts only).
CommandResult RunShell(const std::string& commandLine);
// Quotes one word for the shell.
std::string ShellQuote(const std::string& word);

// Sets or clears an environment variable for the scope of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);  // value null: unset
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool hadOld_ = false;
    std::string old_;
};

// The project's source folder and the build folder.
std::filesystem::path SourceDir();
std::filesystem::path BinaryDir();

// ---- GUI harness (only under tests/support/guitest.sh run) ----

bool HasDisplay();
// Runs "guitest.sh <args>" and returns its result.
CommandResult GuiTest(const std::string& args);

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// A screenshot of the whole X screen, as 8-bit RGB rows from the top.
class Screenshot {
public:
    bool Take(std::string* error);  // through "guitest.sh shot"
    bool Load(const std::filesystem::path& png, std::string* error);
    int Width() const { return width_; }
    int Height() const { return height_; }
    Rgb At(int x, int y) const;  // x from the left, y from the top
    // Saves a copy (for looking at a failure).
    bool SaveAs(const std::filesystem::path& png) const;

private:
    int width_ = 0, height_ = 0;
    std::vector<std::uint8_t> rgb_;
    std::filesystem::path file_;
};

// True when every channel differs by at most tolerance.
bool Near(Rgb a, Rgb b, int tolerance);

}  // namespace testsupport
