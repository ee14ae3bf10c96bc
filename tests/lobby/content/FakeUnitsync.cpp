// A content library with unitsync's entry points, for the binding's failure
// paths that the engine's own library cannot show (missing entry points, a
// chosen Init result, two library files). Every call is appended as a line
// to the file named by FAKE_UNITSYNC_LOG; FAKE_UNITSYNC_INIT is Init's
// result (default 1), FAKE_UNITSYNC_ERRORS the "|"-separated texts that
// GetNextError hands out after a failed Init, FAKE_UNITSYNC_GAME the one
// archive name that mounts a game with two sides.
//
// Built three ways: whole; FAKE_MINIMAL without the optional entry points;
// FAKE_MISSING_REQUIRED without GetSideName.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string mounted;
std::vector<std::string> errors;

const char* Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

void Record(const std::string& line) {
    const char* file = std::getenv("FAKE_UNITSYNC_LOG");
    if (!file || !*file) return;
    if (FILE* f = std::fopen(file, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int Init(bool, int) {
    Record("Init");
    const std::string result = Env("FAKE_UNITSYNC_INIT");
    if (result == "0") {
        std::string text = Env("FAKE_UNITSYNC_ERRORS");
        std::size_t start = 0;
        while (!text.empty()) {
            const std::size_t bar = text.find('|', start);
            errors.push_back(text.substr(start, bar - start));
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
        return 0;
    }
    return 1;
}

__attribute__((visibility("default"))) void UnInit() { Record("UnInit"); }

__attribute__((visibility("default"))) void AddAllArchives(const char* name) {
    Record(std::string("AddAllArchives ") + name);
    if (mounted.empty()) mounted = name;
}

__attribute__((visibility("default"))) int GetSideCount() {
    return !mounted.empty() && mounted == Env("FAKE_UNITSYNC_GAME") ? 2 : 0;
}

#ifndef FAKE_MISSING_REQUIRED
__attribute__((visibility("default"))) const char* GetSideName(int side) { return side == 0 ? "Left" : "Right"; }
#endif

__attribute__((visibility("default"))) int OpenFileVFS(const char*) { return 0; }
__attribute__((visibility("default"))) void CloseFileVFS(int) {}
__attribute__((visibility("default"))) int ReadFileVFS(int, unsigned char*, int) { return 0; }
__attribute__((visibility("default"))) int FileSizeVFS(int) { return -1; }

#ifndef FAKE_MINIMAL
__attribute__((visibility("default"))) void RemoveAllArchives() {
    Record("RemoveAllArchives");
    mounted.clear();
}

__attribute__((visibility("default"))) const char* GetNextError() {
    static std::string last;
    if (errors.empty()) return nullptr;
    last = errors.front();
    errors.erase(errors.begin());
    return last.c_str();
}

// Lists two pictures in "sidepics" for "*.png" and nothing elsewhere.
__attribute__((visibility("default"))) int InitDirListVFS(const char* path, const char* pattern, const char*) {
    if (std::strcmp(path, "sidepics") == 0 && std::strcmp(pattern, "*.png") == 0) return 0;
    return -1;
}

__attribute__((visibility("default"))) int FindFilesVFS(int position, char* name, int size) {
    static const char* const names[] = {"sidepics/left.png", "sidepics/right.png"};
    if (position < 0 || position >= 2) return 0;
    std::snprintf(name, static_cast<std::size_t>(size), "%s", names[position]);
    return position + 1;
}
#endif
}
