// The X clipboard for tests, held by an xclip process of the test.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>

#include "tests/support/TestSupport.h"

namespace testsupport {

class XClipboard {
public:
    XClipboard() = default;
    ~XClipboard() { Release(); }
    XClipboard(const XClipboard&) = delete;
    XClipboard& operator=(const XClipboard&) = delete;

    // Makes xclip the clipboard's owner with these bytes; true once the
    // clipboard reads them back.
    bool Hold(const std::string& bytes);
    // Ends the xclip process (the clipboard is then empty).
    void Release();

private:
    TempDir dir_;
    pid_t pid_ = -1;
};

}  // namespace testsupport
