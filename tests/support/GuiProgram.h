// A program run by a GUI test: started under the harness ("guitest.sh
// gl-exec", so that the process is the program itself), stopped as a window
// close does, killed when a test ends early; and screenshots taken until a
// check holds.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace testsupport {

struct GuiProgramOptions {
    std::string output;                      // standard output goes here (created or emptied)
    bool withErrors = false;                 // standard error too
    std::map<std::string, std::string> env;  // set over this process's environment
};

// Starts argv (the program and its arguments) under the harness; the
// process id, or -1 when it could not be started. Everything the child
// needs is made before the fork: threads of the test (a server stand-in)
// may hold locks that a child must not wait for.
pid_t StartGuiProgram(const std::vector<std::string>& argv, const GuiProgramOptions& options);
// SIGTERM and the wait: the wait status, or -1 when there is no such child.
int StopGuiProgram(pid_t pid);
// SIGKILL (after SIGCONT, should it be held) and the wait.
void KillGuiProgram(pid_t pid);

// With QUENMAR_KEEP_SHOTS set, keeps a copy of the screenshot there as
// name.png.
void KeepShot(const Screenshot& shot, const std::string& name);
// Takes screenshots until the check holds, for at most the seconds (frames
// of the software renderer on a loaded machine can be slow); true when one
// passed.
bool ShotWithin(Screenshot& shot, const std::function<bool(const Screenshot&)>& check, int seconds);

}  // namespace testsupport
