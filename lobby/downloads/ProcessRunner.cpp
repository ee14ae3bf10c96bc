#include "lobby/downloads/ProcessRunner.h"

#include <algorithm>

std::string ShellQuoteCommand(const std::vector<std::string>& args) {
    static const char kPlain[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_+-=.,/:@%";
    std::string out;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) out += ' ';
        const std::string& arg = args[i];
        bool plain = !arg.empty() && arg.find_first_not_of(kPlain) == std::string::npos;
        if (plain) {
            out += arg;
            continue;
        }
        out += '\'';
        for (char c : arg) {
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
    std::vector<std::string> shown = options.environment;
    shown.insert(shown.end(), options.args.begin(), options.args.end());
    log.push_back("sync running: " + ShellQuoteCommand(shown));

    CommandResult result = RunCommand(options, limits);
    if (exitCode != nullptr) *exitCode = result.exitCode;
    if (!result.output.empty()) {
        size_t start = 0;
        int looked = 0;
        while (start < result.output.size() && looked < 80) {
            size_t end = result.output.find('\n', start);
            size_t len = (end == std::string::npos ? result.output.size() : end) - start;
            ++looked;
            if (len > 0) log.push_back("sync: " + result.output.substr(start, std::min<size_t>(len, 180)));
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    if (result.exitCode != 0) {
        log.push_back("sync command failed with exit " + std::to_string(result.exitCode));
        return false;
    }
    log.push_back("sync command complete");
    return true;
}
