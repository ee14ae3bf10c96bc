#include "lobby/downloads/EngineProcess.h"

#include <cstring>
#include <system_error>

#include "app/util/ChildProcess.h"

namespace springlobby {

pid_t StartEngineProcess(const EngineStart& start, std::string& error) {
    if (!start.workingDirectory.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(start.workingDirectory, ec);
    }
    ChildOptions options;
    options.args = {start.engine.string(), start.scriptArgument};
    options.argv0 = start.engine.filename().string();
    options.searchPath = false;
    // The data folder replaces inherited ones; the engine never sees the
    // lobby password (the runner keeps secrets from every child).
    if (!start.dataArgument.empty())
        options.environment = {"SPRING_DATADIR=" + start.dataArgument, "SPRING_WRITEDIR=" + start.dataArgument};
    options.output = ChildOptions::Output::File;
    options.outputFd = start.logFd;
    options.workingDirectory = start.workingDirectory;
    const SpawnedChild child = StartChild(options);
    if (child.pid <= 0) {
        error = "fork failed: " + std::string(std::strerror(child.errorNumber));
        return -1;
    }
    return child.pid;
}

}  // namespace springlobby
