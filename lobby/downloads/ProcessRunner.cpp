/*
 * Runs a tool through RunChild and reduces the outcome to an exit code and one text. The forms
 * that take plain vectors pack them into ChildOptions with default limits and call the forms that
 * take options whole, so each kind of run has one implementation. The sync form wraps such a run
 * in log lines and turns the exit code into true or false.
 */
#include "lobby/downloads/ProcessRunner.h"

#include <algorithm>

#include "lobby/downloads/ProgressText.h"

std::string ShellQuoteCommand(const std::vector<std::string>& args) {
    static const char kPlain[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_+-=.,/:@%";
    std::string out;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) out += ' ';
        const std::string& arg = args[i];
        // An empty argument is not plain: it is shown as '' instead of vanishing from the line.
        bool plain = !arg.empty() && arg.find_first_not_of(kPlain) == std::string::npos;
        if (plain) {
            out += arg;
            continue;
        }
        out += '\'';
        for (char c : arg) {
            // A quote cannot stand inside single quotes, so it closes them, adds an escaped quote
            // and opens them again: it's becomes 'it'\''s'.
            if (c == '\'') out += "'\\''";
            else out += c;
        }
        out += '\'';
    }
    return out;
}

CommandResult RunCommand(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    ChildOptions options;
    options.args = args;
    options.environment = environment;
    return RunCommand(options, ChildRunLimits());
}

CommandResult RunCommand(const ChildOptions& options, const ChildRunLimits& limits) {
    ChildRun run = RunChild(options, limits);
    CommandResult result;
    result.exitCode = run.exitCode;
    // A child that never started has no output, so the runner's error text takes its place and
    // reaches the log by the same way.
    result.output = run.end == ChildRun::End::NotStarted ? std::move(run.error) : std::move(run.output);
    result.outputCut = run.outputCut;
    return result;
}

bool RunSyncCommand(const std::vector<std::string>& args, std::vector<std::string>& log,
                    const std::vector<std::string>& environment) {
    ChildOptions options;
    options.args = args;
    options.environment = environment;
    return RunSyncCommand(options, ChildRunLimits(), log);
}

bool RunSyncCommand(const ChildOptions& options, const ChildRunLimits& limits, std::vector<std::string>& log,
                    int* exitCode) {
    // Environment entries come first, as a shell would take them: "A=1" with curl and "x y" is
    // logged as A=1 curl 'x y'.
    std::vector<std::string> shown = options.environment;
    shown.insert(shown.end(), options.args.begin(), options.args.end());
    log.push_back("sync running: " + ShellQuoteCommand(shown));

    CommandResult result = RunCommand(options, limits);
    // Set before the outcome is judged, so the caller gets the code on success and on failure.
    if (exitCode != nullptr) *exitCode = result.exitCode;
    for (const std::string& line : ToolOutputLines(result.output, 80, 180)) log.push_back("sync: " + line);
    if (result.exitCode != 0) {
        log.push_back("sync command failed with exit " + std::to_string(result.exitCode));
        return false;
    }
    log.push_back("sync command complete");
    return true;
}
