// The sandbox every test runs in: its own HOME, XDG folders and TMPDIR.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/TestSupport.h"

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

TEST(Sandbox, UserFoldersPointIntoTheSandbox) {
    std::string root = Env("QUENMAR_SANDBOX_ROOT");
    ASSERT_FALSE(root.empty());
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
        EXPECT_EQ(Env(name).rfind(root, 0), 0u) << name << " = " << Env(name);
    }
}

TEST(Sandbox, TempDirIsRemoved) {
    std::filesystem::path p;
    {
        testsupport::TempDir dir;
        p = dir.Path();
        testsupport::WriteFile(dir / "a/b.txt", "x");
        EXPECT_EQ(testsupport::ReadFile(dir / "a/b.txt"), "x");
    }
    EXPECT_FALSE(std::filesystem::exists(p));
}

TEST(Sandbox, RunShellReportsStatusAndSignals) {
    EXPECT_EQ(testsupport::RunShell("exit 3").status, 3);
    auto r = testsupport::RunShell("echo out; echo err >&2");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "out\nerr\n");
    EXPECT_EQ(testsupport::RunShell("printf %s " + testsupport::ShellQuote("a'b $x")).output, "a'b $x");
}

// Work a case leaves on a thread nobody joins has ended before the next case
// starts (and so before the program's exit handlers run).
TEST(Sandbox, ACaseEndsAfterTheWorkItLeftRunning) {
    const auto r = testsupport::RunShell(testsupport::ShellQuote(QUENMAR_LEFT_WORK_PROBE));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("[  PASSED  ] 2 tests."), std::string::npos) << r.output;
}

}  // namespace
