// Program entry of QuenmarLinux and quenmar-static.
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "app/Core.h"
#include "app/util/ChildEnvironment.h"
#include "app/util/Folders.h"
#include "app/util/JobSystem.h"
#include "app/util/RuntimeConfig.h"

int main(int argc, char** argv) {
    // A parent may hand SIGCHLD down ignored; the children we run and wait
    // for (the download tools) could then never be reaped for their status.
    signal(SIGCHLD, SIG_DFL);
    // The lobby password may come from the environment; keep it from every
    // process we start, the browser that opens a chat link included.
    WithdrawSecretsFromEnvironment();
    const std::filesystem::path projectRoot = FindProjectRoot(argc, argv);
    SetCreateRuntimeDirs(false);
    const std::filesystem::path userData = UserDataDir();
    SeedRuntimePaths(projectRoot.string(), (projectRoot / "assets").string(), userData.string());
    InitRuntimeConfig(argc, argv);
    SetWindowSize(1600, 900);

    Core* core = new Core();
    g_Core = core;
    core->SetTitle("QuenmarLinux");
    if (!core->Init()) {
        core->Log("<Error> QuenmarLinux Core.Init()\n");
        delete core;
        return 1;
    }
    core->MainLoop();
    core->Destroy();
    delete core;
    // Work that could not be interrupted (the content library's start) is
    // not waited for; the exit handlers would unload the library and tear
    // down what it still uses, so the program ends here without them.
    if (DetachedWorkRunning() > 0) {
        std::fflush(nullptr);
        _exit(0);
    }
    return 0;
}
