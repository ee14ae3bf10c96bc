// The core as the program entry makes it, for benchmarks of whole program
// frames: project root at the source folder, user data in the temporary
// folder, a 1600x900 window, Core::Init; the lobby starts without a map
// mirror, so that no download runs beside the frames.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/AppBase.h"
#include "app/Core.h"
#include "app/util/Folders.h"
#include "app/util/RuntimeConfig.h"
#include "render/Rend.h"
#include "render/Velloc.h"

namespace benchsupport {

inline std::string TempRoot(const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name;
}

// In the benchmarks' sandbox (never in a real home folder) the lobby starts
// without a map mirror.
inline void LobbyWithoutMirror() {
    const char* sandbox = std::getenv("QUENMAR_SANDBOX_ROOT");
    const char* home = std::getenv("HOME");
    if (!sandbox || !*sandbox || !home || std::string(home).rfind(sandbox, 0) != 0) return;
    const std::filesystem::path settings = std::filesystem::path(home) / ".config/velloc/quenmar.json";
    std::filesystem::create_directories(settings.parent_path());
    std::ofstream(settings) << "{\"map_mirror_url\": \"\"}\n";
}

struct ProgramCore {
    Core* core = nullptr;
    bool ok = false;

    explicit ProgramCore(const char* runtimeName) {
        LobbyWithoutMirror();
        SetCreateRuntimeDirs(false);
        SeedRuntimePaths(QUENMAR_SOURCE_DIR, std::string(QUENMAR_SOURCE_DIR) + "/assets", TempRoot(runtimeName));
        InitRuntimeConfig(0, nullptr);
        SetWindowSize(1600, 900);
        core = new Core();
        g_Core = core;
        ok = core->Init() && core->rend && core->rend->IsModernRendererActive() && core->rend->ttf &&
             core->velloc && core->app;
    }
    ~ProgramCore() {
        if (!core) return;
        core->Destroy();
        delete core;
        g_Core = nullptr;
    }
    ProgramCore(const ProgramCore&) = delete;
    ProgramCore& operator=(const ProgramCore&) = delete;
};

}  // namespace benchsupport
