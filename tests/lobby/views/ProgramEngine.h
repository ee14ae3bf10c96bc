// For the program tests that launch the engine: the player's content with an
// engine that sleeps (started with FAKE_ENGINE_SLEEP) in place of the Debian
// one, and that engine found among the program's children.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/lobby/downloads/LaunchTestSupport.h"
#include "tests/lobby/views/ProgramGui.h"

namespace programgui {

// The Spring data folder of MakeSpringFolder, its engine the fake one.
inline testsupport::CommandResult MakeContentWithSleepingEngine(const std::filesystem::path& data,
                                                               const std::filesystem::path& work) {
    testsupport::CommandResult made = MakeSpringFolder(data.string(), work.string());
    if (made.status != 0) return made;
    std::filesystem::remove(data / "engine/106.0/spring");
    launchtest::InstallFakeEngine(data / "engine/106.0/spring");
    return made;
}

// The engine of that folder among the program's children (a map's unpacking
// may run beside it), or -1.
inline pid_t EngineChildOf(pid_t program, const std::filesystem::path& data) {
    std::error_code ec;
    const std::filesystem::path engine = std::filesystem::canonical(data / "engine/106.0/spring", ec);
    for (const std::string& child : SplitLines(testsupport::RunShell("pgrep -P " + std::to_string(program)).output))
        if (!child.empty() && std::filesystem::read_symlink("/proc/" + child + "/exe", ec) == engine)
            return static_cast<pid_t>(std::atoi(child.c_str()));
    return -1;
}

}  // namespace programgui
