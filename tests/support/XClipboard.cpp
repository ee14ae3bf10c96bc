/*
 * Hold saves the bytes in the object's folder, lets a forked xclip serve them and pastes until
 * they match; pid_ is what Release later ends and reaps.
 */
#include "tests/support/XClipboard.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace testsupport {

bool XClipboard::Hold(const std::string& bytes) {
    Release();
    const std::string file = (dir_.Path() / "clip").string();
    WriteFile(file, bytes);
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        // xclip talks about the requests it serves.
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(126);
        // With -quiet xclip stays in the foreground, so pid_ remains the process that owns the
        // clipboard and Release can end it.
        execlp("xclip", "xclip", "-quiet", "-selection", "clipboard", "-i", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 400; ++i) {
        const CommandResult r = RunShell("xclip -selection clipboard -o 2>/dev/null");
        if (r.status == 0 && r.output == bytes) return true;
        usleep(25000);
    }
    return false;
}

void XClipboard::Release() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace testsupport
