/*
 * Seeds the runtime paths and config before it creates the Core, and shares that one object
 * through g_Core until the destructor deletes it.
 */
#include "tests/app/core/CoreFixture.h"

#include "app/util/RuntimeConfig.h"

CoreFixture::CoreFixture() {
    SetCreateRuntimeDirs(false);
    SeedRuntimePaths(dir_.Path().string(), (dir_ / "assets").string(), (dir_ / "runtime").string());
    InitRuntimeConfig(0, nullptr);
    core_ = new Core();
    g_Core = core_;
}

CoreFixture::~CoreFixture() {
    delete core_;
    g_Core = nullptr;
}

std::string CoreFixture::InfoLogText() const { return testsupport::ReadFile(RuntimeConfig::InfoLogFile()); }
