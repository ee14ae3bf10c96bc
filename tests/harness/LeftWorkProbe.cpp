// A GoogleTest program for the harness's own tests: its first case leaves
// work running on a thread nobody joins, its second finds that work ended.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/util/JobSystem.h"

namespace {

std::atomic<bool> g_leftWorkDone{false};

TEST(LeftWork, IsLeftRunning) {
    RunDetached([] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        g_leftWorkDone = true;
    });
}

TEST(LeftWork, HasEndedWhenTheNextCaseStarts) {
    EXPECT_TRUE(g_leftWorkDone);
    EXPECT_EQ(DetachedWorkRunning(), 0);
}

}  // namespace
