// Stands in for the engine where the test must see exactly how it was
// started: writes its arguments, working folder, data-folder variables and
// open descriptors to standard output (the engine log), then sleeps for
// FAKE_ENGINE_SLEEP seconds and exits with FAKE_ENGINE_EXIT.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    std::printf("argc=%d\n", argc);
    for (int i = 0; i < argc; ++i) std::printf("argv[%d]=%s\n", i, argv[i]);
    char cwd[4096];
    std::printf("cwd=%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
    for (const char* name : {"SPRING_DATADIR", "SPRING_WRITEDIR", "QUENMAR_INHERITED", "SPRING_LOBBY_PASSWORD"}) {
        const char* v = std::getenv(name);
        std::printf("%s=%s\n", name, v ? v : "(unset)");
    }
    std::string fds;
    if (DIR* d = opendir("/proc/self/fd")) {
        int own = dirfd(d);
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
            fds += std::string(" ") + e->d_name;
        }
        closedir(d);
    }
    std::printf("fds=%s\n", fds.c_str());
    std::fflush(stdout);
    const char* s = std::getenv("FAKE_ENGINE_SLEEP");
    if (s) sleep(static_cast<unsigned>(std::atoi(s)));
    const char* code = std::getenv("FAKE_ENGINE_EXIT");
    return code ? std::atoi(code) : 0;
}
