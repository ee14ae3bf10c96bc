// A core object for tests, with its runtime folders in a temporary folder.
#pragma once

#include <string>

#include "app/Core.h"
#include "tests/support/TestSupport.h"

class CoreFixture {
public:
    CoreFixture();
    ~CoreFixture();
    CoreFixture(const CoreFixture&) = delete;
    CoreFixture& operator=(const CoreFixture&) = delete;

    Core& core() { return *core_; }
    const testsupport::TempDir& dir() const { return dir_; }
    std::string InfoLogText() const;

private:
    testsupport::TempDir dir_;
    Core* core_ = nullptr;
};
