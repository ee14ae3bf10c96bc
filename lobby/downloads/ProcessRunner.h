// Runs command-line tools as child processes (through the program's one
// child runner, app/util/ChildProcess.h) and collects their output.
#pragma once

#include <string>
#include <vector>

#include "app/util/ChildProcess.h"

// What a child run gives back: the exit code (128 + n when signal n ended
// the child, 127 when the program could not be executed, -1 when nothing
// was started) and everything the child wrote to standard output and
// standard error, merged in arrival order.
struct CommandResult {
    int exitCode = -1;
    std::string output;
    bool outputCut = false;  // the child wrote more than kMaxCapturedOutput
};

// Runs the argument vector (element 0 a path, or a bare name looked up in
// PATH) with the extra "KEY=value" environment entries on top of our own,
// waits for it and returns its exit code and merged output. No shell.
CommandResult RunCommand(const std::vector<std::string>& args,
                         const std::vector<std::string>& environment);

// The arguments as a shell-style command line, for log lines only.
std::string ShellQuoteCommand(const std::vector<std::string>& args);

// Runs a tool of the content sync and writes its log lines: the command,
// up to 80 output lines of at most 180 bytes (ToolOutputLines: beyond 80,
// the first 40 and the last 40), and the outcome. True exactly
// when the exit code is 0.
bool RunSyncCommand(const std::vector<std::string>& args, std::vector<std::string>& log,
                    const std::vector<std::string>& environment);

// The same two with the child's options and run limits given whole: the
// command is options.args with options.environment. The sync form also
// gives the exit code when asked.
CommandResult RunCommand(const ChildOptions& options, const ChildRunLimits& limits);
bool RunSyncCommand(const ChildOptions& options, const ChildRunLimits& limits, std::vector<std::string>& log,
                    int* exitCode = nullptr);
