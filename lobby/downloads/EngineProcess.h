// Starting the engine as a child process of its own.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace springlobby {

// What the engine child is given.
struct EngineStart {
    std::filesystem::path engine;   // executed directly (no PATH search); argv[0] is its file name
    std::string scriptArgument;     // argv[1], the only argument
    std::string dataArgument;       // SPRING_DATADIR and SPRING_WRITEDIR, when not empty
    std::string workingDirectory;   // created and entered when not empty (failures ignored)
    int logFd = -1;                 // standard output and error (the caller's descriptor), else ours
};

// Starts the engine and returns its process id; the caller polls it. On
// failure returns -1 and sets error to "fork failed: " + the system's text.
// The child inherits none of our descriptors beyond 0, 1 and 2, and a
// failed execution ends it with status 127.
pid_t StartEngineProcess(const EngineStart& start, std::string& error);

}  // namespace springlobby
