// One DemoHost for a whole test program whose cases draw into a real window:
// made before the first case, once prepare (which may lay out what the
// program's folders hold, as the host reads them when it starts) has passed,
// and closed after the last case. Its info log is TMPDIR/<logName>.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "tests/render/wm/DemoHost.h"

class DemoHostEnvironment : public ::testing::Environment {
public:
    DemoHostEnvironment(const char* name, std::string logName, std::function<void()> prepare = {})
        : name_(name), logName_(std::move(logName)), prepare_(std::move(prepare)) {}

    // One registered with GoogleTest, which owns it; for a namespace-scope
    // reference, so that it is registered before the cases run.
    static DemoHostEnvironment& Add(const char* name, std::string logName, std::function<void()> prepare = {}) {
        auto* environment = new DemoHostEnvironment(name, std::move(logName), std::move(prepare));
        ::testing::AddGlobalTestEnvironment(environment);
        return *environment;
    }

    void SetUp() override {
        if (prepare_) prepare_();
        if (::testing::Test::HasFatalFailure()) return;
        host_ = new DemoHost(name_, InfoLog().string());
        ASSERT_TRUE(host_->ok());
    }
    void TearDown() override {
        delete host_;
        host_ = nullptr;
    }

    // The host's core, with its window; null when the host was not made.
    Core* core() const { return host_ ? &host_->core() : nullptr; }
    std::filesystem::path InfoLog() const { return std::filesystem::path(std::getenv("TMPDIR")) / logName_; }

private:
    const char* name_;
    std::string logName_;
    std::function<void()> prepare_;
    DemoHost* host_ = nullptr;
};
