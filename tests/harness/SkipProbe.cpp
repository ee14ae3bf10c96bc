// A GoogleTest program for the harness's own tests: QUENMAR_PROBE says what
// its cases do ("skip", "fail" or both); unset, every case passes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string Probe() {
    const char* v = std::getenv("QUENMAR_PROBE");
    return v ? v : "";
}

TEST(Probe, SkipsWhenAsked) {
    if (Probe().find("skip") != std::string::npos) GTEST_SKIP() << "asked to skip";
}

TEST(Probe, FailsWhenAsked) { EXPECT_EQ(Probe().find("fail"), std::string::npos) << "asked to fail"; }

TEST(Probe, Passes) { SUCCEED(); }

}  // namespace
