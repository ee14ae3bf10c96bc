// Helpers of the engine launch tests.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>

namespace launchtest {

// A file with the given mode (for the engine choice).
std::filesystem::path MakeEngine(const std::filesystem::path& path, unsigned mode);
// A copy of the fake engine program at path.
std::filesystem::path InstallFakeEngine(const std::filesystem::path& path);
// Polls the child without blocking, as the lobby window does each frame;
// the decoded status (128 + n for signal n), or -1000 when it did not end in
// time.
int PollUntilEnded(pid_t pid, double seconds);
// The "key=value" lines that the fake engine wrote into its log.
std::map<std::string, std::string> ReadRecord(const std::filesystem::path& log);

}  // namespace launchtest
