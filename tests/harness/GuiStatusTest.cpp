// What "guitest.sh run" answers for a GoogleTest program, which ctest reads:
// 0 when every case passed, 77 (ctest: "Skipped") when a case skipped and
// none failed, with the skipped cases named, and a failure whatever else
// skipped.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestSupport.h"

namespace {

TEST(GuiTestStatus, SkippedCasesAreReportedAndFailuresStayFailures) {
    const struct {
        const char* probe;
        int status;
        bool namesSkip;
    } cases[] = {
        {"", 0, false},
        {"skip", 77, true},
        {"skip fail", 1, false},
        {"fail", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("QUENMAR_PROBE=") + c.probe);
        const testsupport::CommandResult r = testsupport::RunShell(
            "QUENMAR_PROBE=" + testsupport::ShellQuote(c.probe) + " " + testsupport::ShellQuote(QUENMAR_GUITEST_SCRIPT) +
            " run -- " + testsupport::ShellQuote(QUENMAR_SKIP_PROBE));
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_EQ(r.output.find("guitest.sh: skipped Probe.SkipsWhenAsked") != std::string::npos, c.namesSkip)
            << r.output;
        EXPECT_EQ(r.output.find("guitest.sh: skipped Probe.Passes"), std::string::npos) << r.output;
    }
}

// A command that is no GoogleTest program keeps its own status.
TEST(GuiTestStatus, OtherCommandsKeepTheirStatus) {
    const std::string guitest = testsupport::ShellQuote(QUENMAR_GUITEST_SCRIPT);
    EXPECT_EQ(testsupport::RunShell(guitest + " run -- true").status, 0);
    EXPECT_EQ(testsupport::RunShell(guitest + " run -- sh -c 'exit 3'").status, 3);
}

}  // namespace
