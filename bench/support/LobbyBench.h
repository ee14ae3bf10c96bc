// One lobby window for benchmarks that draw it, as the program shows it:
// standalone, full viewport, without a map mirror (no download job and no
// dialog at start). Needs the core of GlBench.
#pragma once

#include <filesystem>
#include <fstream>

#include "lobby/core/UserFolders.h"
#include "lobby/window/SpringLobbyWindow.h"

struct BenchLobby {
    SpringLobbyWindow window{1};
    BenchLobby() {
        const std::filesystem::path settings = springlobby::SettingsFilePath();
        std::filesystem::create_directories(settings.parent_path());
        std::ofstream(settings) << R"({"map_mirror_url": ""})";
        window.Init();
        window.SetStandaloneMode(true);
    }
    ~BenchLobby() { window.Destroy(); }
    BenchLobby(const BenchLobby&) = delete;
    BenchLobby& operator=(const BenchLobby&) = delete;
};
