/*
 * Runs RunLoggedMapDownload on short shell scripts and on the real curl and wget, and checks what
 * it returns, what it logs and which percentages it reports. RunTool makes the call and gathers
 * these results in a ToolRun, which the tests compare with exact lists. Sh turns a script into a
 * command, so a case can print any output and end with any exit code or signal. The real-tool
 * tests share a fixture with a slow local server, because there the reports depend on timing and
 * only their order and end can be checked.
 */
#include "lobby/downloads/LoggedMapDownload.h"

#include <gtest/gtest.h>

#include "tests/lobby/downloads/HttpTestServer.h"
#include "tests/support/TestSupport.h"

namespace {

using springlobby::RunLoggedMapDownload;
using Lines = std::vector<std::string>;

struct ToolRun {
    bool ok = false;
    Lines log;
    Lines reports;
};

// The callback compares its two arguments on each report, so a text that disagrees with its number
// fails even a test that only looks at the log.
ToolRun RunTool(const Lines& args, const std::string& map = "M") {
    ToolRun run;
    // Each report's percentage is the one its text ends with.
    run.ok = RunLoggedMapDownload(args, map, run.log, [&](const std::string& text, int percent) {
        run.reports.push_back(text);
        EXPECT_EQ(text, "map download " + map + ": " + std::to_string(percent) + "%");
    });
    return run;
}

// The script stays one argument, so the log shows it quoted as a whole after "/bin/sh -c".
Lines Sh(const std::string& script) { return {"/bin/sh", "-c", script}; }

TEST(RunLoggedMapDownload, ReportsEachNewPercentage) {
    struct Case {
        const char* name;
        std::string script;
        bool ok;
        Lines reports;
    };
    // The scripts pass through printf, where "%%" prints one percent sign and "\\r" becomes a
    // carriage return. Only a repeat of the percentage just reported is dropped: 40, 0, 40 gives
    // three reports. Success adds a closing 100% unless 100 was the last one, while a failure or
    // signal adds nothing. In the address case "%%201" prints as "%201", so "v2%" must not be read
    // as 2%. Its "--" is needed because the format itself starts with dashes.
    const Case cases[] = {
        {"repeat suppressed, 100 at the end", "printf '10%%\\r10%%\\r55%%\\r'", true,
         {"map download M: 10%", "map download M: 55%", "map download M: 100%"}},
        {"100 reported once", "printf '50%%\\r100%%\\n'", true,
         {"map download M: 50%", "map download M: 100%"}},
        {"no percentage", "echo done", true, {"map download M: 100%"}},
        {"falling bar reported again", "printf '40%%\\r0%%\\r40%%\\r'", true,
         {"map download M: 40%", "map download M: 0%", "map download M: 40%", "map download M: 100%"}},
        {"CR LF and a last piece without terminator", "printf '5%%\\r\\n7%%'", true,
         {"map download M: 5%", "map download M: 7%", "map download M: 100%"}},
        {"failure keeps what was seen", "printf '30%%\\r'; exit 22", false, {"map download M: 30%"}},
        {"signal", "printf '1%%\\n'; kill -9 $$", false, {"map download M: 1%"}},
        {"an address's escapes are no progress",
         "printf -- '--2026-01-01 10:00:00--  http://h/Map_v2%%201.sd7\\nx.part  45%%[==>  ]\\r'", true,
         {"map download M: 45%", "map download M: 100%"}},
    };
    for (const Case& c : cases) {
        ToolRun run = RunTool(Sh(c.script));
        EXPECT_EQ(run.ok, c.ok) << c.name;
        EXPECT_EQ(run.reports, c.reports) << c.name;
    }
}

TEST(RunLoggedMapDownload, LogLines) {
    struct Case {
        const char* name;
        Lines args;
        bool ok;
        Lines log;
    };
    // Sixty redraws on one line, far more than the twenty output lines a log may hold, must shrink
    // to the last one, "#### 60%". The same string is also expected in the "sync running" line,
    // where its backslashes and doubled percent signs stay unexpanded.
    std::string bar;
    for (int i = 1; i <= 60; ++i) bar += "\\r#### " + std::to_string(i) + "%%";
    // No line end separates "24.0%" from "curl:", so the log must split them. The byte count in
    // the message comes back in decimal units: 3800000 bytes is "3.8 MB".
    const std::string cut = "\\r### 10%%\\r###### 24.0%%curl: (18) transfer closed with 3800000 bytes remaining to read";
    // In the expected command lines, '\\'' closes the quoted text, adds a quote and opens it
    // again. Exit -1 stands for an empty command, 127 for a program that was not found and 143 for
    // a signal, 128 + 15 for TERM. Output lines are trimmed and blank ones dropped.
    const Case cases[] = {
        {"empty command", {}, false, {"sync running: ", "sync: empty command", "sync command failed with exit -1"}},
        {"missing program", {"quenmar-no-such-tool", "a b"}, false,
         {"sync running: quenmar-no-such-tool 'a b'", "sync command failed with exit 127"}},
        {"success logs output but no success line", Sh("echo one; echo; echo '  two\t'"), true,
         {"sync running: /bin/sh -c 'echo one; echo; echo '\\''  two\t'\\'''", "sync: one", "sync: two"}},
        {"signal", Sh("kill -TERM $$"), false,
         {"sync running: /bin/sh -c 'kill -TERM $$'", "sync command failed with exit 143"}},
        {"a carriage-return bar: its last redraw", Sh("printf '" + bar + "\\n'"), true,
         {"sync running: /bin/sh -c 'printf '\\''" + bar + "\\n'\\'''", "sync: #### 60%"}},
        // curl's error line on its bar's line is a line of its own.
        {"an error on the bar's line", Sh("printf '" + cut + "\\n'; exit 18"), false,
         {"sync running: /bin/sh -c 'printf '\\''" + cut + "\\n'\\''; exit 18'", "sync: ###### 24.0%",
          "sync: curl: (18) transfer closed with 3800000 bytes remaining to read",
          "sync: M: the transfer was cut short: 3.8 MB did not come", "sync command failed with exit 18"}},
    };
    for (const Case& c : cases) {
        ToolRun run = RunTool(c.args);
        EXPECT_EQ(run.ok, c.ok) << c.name;
        EXPECT_EQ(run.log, c.log) << c.name;
    }
}

TEST(RunLoggedMapDownload, LogsAtMostTwentyOutputLines) {
    ToolRun run = RunTool(Sh("i=1; while [ $i -le 25 ]; do echo line$i; i=$((i+1)); done; exit 1"));
    // The first ten and the last ten.
    ASSERT_EQ(run.log.size(), 22u);
    EXPECT_EQ(run.log[1], "sync: line1");
    EXPECT_EQ(run.log[10], "sync: line10");
    EXPECT_EQ(run.log[11], "sync: line16");
    EXPECT_EQ(run.log[20], "sync: line25");
    EXPECT_EQ(run.log[21], "sync command failed with exit 1");
}

// The script prints a percentage so that there is something to report while the callback is null.
TEST(RunLoggedMapDownload, NoCallbackIsFine) {
    Lines log;
    EXPECT_TRUE(RunLoggedMapDownload(Sh("printf '5%%\\r'"), "M", log, nullptr));
}

// The real tools against a throttled server: several progress updates
// arrive while the transfer runs, and the file arrives whole.
class RealToolDownload : public ::testing::Test {
protected:
    // At 16 KiB every 0.05 s the body takes 16 pieces, about 0.8 s, which leaves time for several
    // redraws of the bar.
    static constexpr long kBody = 256 * 1024;
    HttpTestServer server{kBody, 16 * 1024, 0.05};
    testsupport::TempDir dir;

    // The size is checked first, which keeps each index below inside the body. The step of 4099
    // gives 64 samples and does not divide the 16 KiB pieces, so they fall at shifting places
    // within them.
    void CheckFile(const std::filesystem::path& file) {
        std::string body = testsupport::ReadFile(file);
        ASSERT_EQ(body.size(), static_cast<size_t>(kBody));
        for (long i = 0; i < kBody; i += 4099) ASSERT_EQ(body[i], HttpTestServer::BodyByte(i)) << i;
    }
    // Which percentages appear depends on timing, so the check asks for three or more, strictly
    // rising, with 100 last. Starting from -1 lets a first report of 0% pass.
    static void CheckReports(const Lines& reports) {
        ASSERT_GE(reports.size(), 3u);
        int last = -1;
        for (const std::string& r : reports) {
            ASSERT_EQ(r.rfind("map download Tiny Map: ", 0), 0u) << r;
            // The prefix is 23 characters long (13 + 8 + 2), and stoi stops at the percent sign.
            int p = std::stoi(r.substr(23));
            EXPECT_GT(p, last) << r;
            last = p;
        }
        EXPECT_EQ(reports.back(), "map download Tiny Map: 100%");
    }
};

TEST_F(RealToolDownload, CurlProgressBar) {
    ASSERT_TRUE(server.Running());
    auto out = dir / "tiny.sd7";
    ToolRun run = RunTool({"curl", "--progress-bar", "-fL", "-o", out.string(), server.Url("/maps/tiny.sd7")},
                      "Tiny Map");
    EXPECT_TRUE(run.ok);
    CheckReports(run.reports);
    CheckFile(out);
    // Only the start is compared, since the output path lies in a temporary folder.
    EXPECT_EQ(run.log.front().rfind("sync running: curl --progress-bar -fL -o ", 0), 0u);
}

TEST_F(RealToolDownload, WgetProgressBar) {
    ASSERT_TRUE(server.Running());
    auto out = dir / "tiny.sd7";
    // "force" makes wget draw its bar although its output is not a terminal.
    ToolRun run = RunTool({"wget", "--progress=bar:force:noscroll", "-O", out.string(),
                       server.Url("/maps/tiny.sd7")},
                      "Tiny Map");
    EXPECT_TRUE(run.ok);
    CheckReports(run.reports);
    CheckFile(out);
}

TEST_F(RealToolDownload, CurlHttpErrorFails) {
    ASSERT_TRUE(server.Running());
    // With -f curl turns an HTTP error into exit 22. The closing 100% must not appear after it.
    ToolRun run = RunTool({"curl", "--progress-bar", "-fL", "-o", (dir / "x.sd7").string(),
                       server.Url("/missing/x.sd7")});
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.log.back(), "sync command failed with exit 22");
    EXPECT_TRUE(run.reports.empty());
}

}  // namespace
