// One DemoHost for a whole test program whose cases draw into a real window:
// made before the first case and closed after the last. Its info log is
// <logName> in the program's TMPDIR, where it stays while each case runs in
// folders of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "tests/render/wm/DemoHost.h"

class DemoHostEnvironment : public ::testing::Environment {
public:
    DemoHostEnvironment(const char* name, std::string logName) : name_(name), logName_(std::move(logName)) {}

    // One registered with GoogleTest, which owns it; for a namespace-scope
    // reference, so that it is registered before the cases run.
    static DemoHostEnvironment& Add(const char* name, std::string logName) {
        auto* environment = new DemoHostEnvironment(name, std::move(logName));
        ::testing::AddGlobalTestEnvironment(environment);
        return *environment;
    }

    void SetUp() override {
        infoLog_ = std::filesystem::path(std::getenv("TMPDIR")) / logName_;
        host_ = new DemoHost(name_, infoLog_.string());
        ASSERT_TRUE(host_->ok());
    }
    void TearDown() override {
        delete host_;
        host_ = nullptr;
    }

    // The host's core, with its window; null when the host was not made.
    Core* core() const { return host_ ? &host_->core() : nullptr; }
    const std::filesystem::path& InfoLog() const { return infoLog_; }

private:
    const char* name_;
    std::string logName_;
    std::filesystem::path infoLog_;
    DemoHost* host_ = nullptr;
};
