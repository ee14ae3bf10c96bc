/*
 * Runs programs for GUI tests as child processes and polls screenshots. The pid from
 * StartGuiProgram is the caller's until StopGuiProgram or KillGuiProgram has waited for it.
 */
#include "tests/support/GuiProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace testsupport {

pid_t StartGuiProgram(const std::vector<std::string>& argv, const GuiProgramOptions& options) {
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        // Names set in options.env are left out here and appended below, so that the child does
        // not find two values for one name.
        if (!options.env.count(var.substr(0, var.find('=')))) vars.push_back(var);
    }
    for (const auto& [name, value] : options.env) vars.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& var : vars) envp.push_back(var.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = {QUENMAR_GUITEST_SCRIPT, "gl-exec"};
    words.insert(words.end(), argv.begin(), argv.end());
    // args and envp point into words and vars, so neither may change from here on.
    std::vector<char*> args;
    for (std::string& word : words) args.push_back(word.data());
    args.push_back(nullptr);
    const std::string output = options.output.empty() ? std::string("/dev/null") : options.output;
    const pid_t pid = fork();
    // The parent leaves here, also with fork's -1. The child below ends in execve or _exit, which
    // runs none of the test's exit handlers.
    if (pid != 0) return pid;
    const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(126);
    if (options.withErrors && dup2(fd, STDERR_FILENO) < 0) _exit(126);
    execve(args[0], args.data(), envp.data());
    _exit(127);
}

int StopGuiProgram(pid_t pid) {
    if (pid <= 0) return -1;
    kill(pid, SIGTERM);
    int status = 0;
    return waitpid(pid, &status, 0) == pid ? status : -1;
}

void KillGuiProgram(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGCONT);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

void KeepShot(const Screenshot& shot, const std::string& name) {
    if (const char* keep = std::getenv("QUENMAR_KEEP_SHOTS")) shot.SaveAs(std::string(keep) + "/" + name + ".png");
}

bool ShotWithin(Screenshot& shot, const std::function<bool(const Screenshot&)>& check, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string error;
    while (std::chrono::steady_clock::now() < deadline) {
        // A failed screenshot counts as one more try; the deadline is looked at between tries, so
        // a slow one can overrun it.
        if (shot.Take(&error) && check(shot)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return false;
}

}  // namespace testsupport
