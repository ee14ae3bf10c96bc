#include "lobby/downloads/EngineProcess.h"

#include "app/util/ChildEnvironment.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace springlobby {

pid_t StartEngineProcess(const EngineStart& start, std::string& error) {
    // Everything the child needs is made here: between fork and exec the
    // child makes only async-signal-safe calls and takes no lock.
    if (!start.workingDirectory.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(start.workingDirectory, ec);
    }
    const std::string enginePath = start.engine.string();
    const std::string argv0 = start.engine.filename().string();
    std::vector<char*> argv = {const_cast<char*>(argv0.c_str()),
                               const_cast<char*>(start.scriptArgument.c_str()), nullptr};

    // Our environment without secrets (the engine never needs the lobby
    // password), the data folder replacing inherited ones.
    std::vector<std::string> env;
    for (std::string& entry : ChildEnvironment()) {
        if (!start.dataArgument.empty() && (entry.rfind("SPRING_DATADIR=", 0) == 0 ||
                                            entry.rfind("SPRING_WRITEDIR=", 0) == 0)) {
            continue;
        }
        env.push_back(std::move(entry));
    }
    if (!start.dataArgument.empty()) {
        env.push_back("SPRING_DATADIR=" + start.dataArgument);
        env.push_back("SPRING_WRITEDIR=" + start.dataArgument);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    const char* workDir = start.workingDirectory.empty() ? nullptr : start.workingDirectory.c_str();
    const char* logPath = start.logPath.c_str();

    pid_t pid = fork();
    if (pid < 0) {
        error = std::string("fork failed: ") + std::strerror(errno);
        return -1;
    }
    if (pid == 0) {
        // Signals that we ignore or block would stay ignored or blocked in
        // the engine.
        struct sigaction dfl;
        std::memset(&dfl, 0, sizeof dfl);
        dfl.sa_handler = SIG_DFL;
        for (int s = 1; s < NSIG; ++s) {
            if (s != SIGKILL && s != SIGSTOP) sigaction(s, &dfl, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);

        if (workDir) (void)chdir(workDir);
        // The lobby server's socket and any download pipe stay with us.
        close_range(3, ~0U, 0);
        int fd = open(logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        execve(enginePath.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

}  // namespace springlobby
