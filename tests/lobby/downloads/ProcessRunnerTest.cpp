/*
 * Runs real child processes and checks what the runner reports about them. RunCommand takes an
 * argument list plus NAME=value entries and returns one result holding the exit code and the
 * merged output. RunSyncCommand does the same work but turns the result into log lines and a yes
 * or no. A ChildProcessTracker reaches RunCommand through a scope object rather than an argument,
 * so a test has to set up the scope before it starts the command. Several cases change the process
 * environment or its descriptors and undo that before they end.
 */
#include "lobby/downloads/ProcessRunner.h"

#include <signal.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

// The whole script is one argument, so quoting and expansion are the shell's work and the runner
// passes the text on as it stands.
std::vector<std::string> Sh(const std::string& script) { return {"/bin/sh", "-c", script}; }

TEST(RunCommand, ExitCodesSignalsAndStartFailures) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string output;
    };
    // A child ended by a signal reports 128 plus the signal number, as shells do: 9 gives 137 and
    // 15 gives 143. A program that cannot be started gives 127 with no output, while an empty list
    // gives -1 and puts the reason in the output. The last row runs without a shell, so "a b" has
    // to arrive as a single argument.
    const Case cases[] = {
        {"success", Sh("printf hello"), 0, "hello"},
        {"exit code", Sh("echo out; exit 3"), 3, "out\n"},
        {"exit 255", Sh("exit 255"), 255, ""},
        {"killed by 9", Sh("kill -9 $$"), 137, ""},
        {"terminated", Sh("echo before; kill -TERM $$"), 143, "before\n"},
        {"missing program", {"quenmar-no-such-program"}, 127, ""},
        {"missing path", {"/nonexistent/tool", "x"}, 127, ""},
        {"not executable", {"/etc/hostname"}, 127, ""},
        {"empty command", {}, -1, "empty command"},
        {"found in PATH", {"printf", "%s-%s", "a b", "c"}, 0, "a b-c"},
    };
    for (const Case& c : cases) {
        CommandResult r = RunCommand(c.args, {});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(r.output, c.output) << c.name;
    }
}

TEST(RunCommand, MergesStandardErrorInArrivalOrder) {
    // The pauses keep the four writes apart in time, so the expected text holds only if both
    // streams are collected in the order they were written.
    CommandResult r = RunCommand(
        Sh("echo one; sleep 0.05; echo two >&2; sleep 0.05; echo three; sleep 0.05; echo four >&2"), {});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "one\ntwo\nthree\nfour\n");
}

TEST(RunCommand, ReadsLongAndManyLines) {
    CommandResult r = RunCommand(
        Sh("i=0; while [ $i -lt 20000 ]; do echo line$i; i=$((i+1)); done; "
           "head -c 300000 /dev/zero | tr '\\0' x; echo"),
        {});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output.rfind("line0\nline1\n", 0), 0u);
    EXPECT_NE(r.output.find("line19999\n"), std::string::npos);
    // Line lengths include the line feed: 10*6 + 90*7 + 900*8 + 9000*9 + 10000*10 = 188890. The
    // one long line adds 300000 letters and its line feed.
    EXPECT_EQ(r.output.size(), 188890u + 300001u);
}

TEST(RunCommand, CapsCapturedOutputAndStillReapsTheChild) {
    // The shell reaches exit 4 only after head has ended, so a runner that stopped reading at the
    // cap and left the pipe full would hang here.
    CommandResult r = RunCommand(Sh("head -c 70000000 /dev/zero; exit 4"), {});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(r.output.size(), kMaxCapturedOutput);
}

TEST(RunCommand, SetsEnvironmentOnTopOfOurs) {
    testsupport::ScopedEnv inherited("QUENMAR_INHERITED", "kept");
    testsupport::ScopedEnv replaced("QUENMAR_REPLACED", "old");
    // A later entry for the same name wins, and only the first equals sign splits, so QUENMAR_NEW
    // becomes a=b. Entries without a name or without an equals sign are skipped. The ${...-unset}
    // form prints "unset" only for a variable that does not exist, so the empty end of the output
    // proves QUENMAR_EMPTY was set to nothing.
    CommandResult r = RunCommand(
        Sh("printf '%s|%s|%s|%s' \"$QUENMAR_INHERITED\" \"$QUENMAR_REPLACED\" \"$QUENMAR_NEW\" "
           "\"${QUENMAR_EMPTY-unset}\""),
        {"QUENMAR_REPLACED=first", "QUENMAR_NEW=a=b", "QUENMAR_REPLACED=new", "=skip",
         "NOEQUALS", "QUENMAR_EMPTY="});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "kept|new|a=b|");
}

// The lobby password never reaches a tool, whatever else the tool inherits
// or is given.
TEST(RunCommand, ChildrenStartWithoutTheLobbyPassword) {
    testsupport::ScopedEnv password("SPRING_LOBBY_PASSWORD", "hunter2");
    testsupport::ScopedEnv inherited("QUENMAR_INHERITED", "kept");
    CommandResult r = RunCommand(Sh("printf '%s|%s' \"${SPRING_LOBBY_PASSWORD-unset}\" \"$QUENMAR_INHERITED\""), {});
    EXPECT_EQ(r.output, "unset|kept");
    // Searching the full listing for the value would also find the password under another
    // variable's name.
    r = RunCommand(Sh("env"), {"QUENMAR_NEW=1"});
    EXPECT_EQ(r.output.find("hunter2"), std::string::npos);
    EXPECT_NE(r.output.find("QUENMAR_NEW=1"), std::string::npos);
}

// A child that leaves a process behind holding the output pipe: the run
// ends when the child exits (after a short drain that still collects what
// it wrote), not when the process it left ends.
TEST(RunCommand, ReturnsWhenTheChildExitsThoughAProcessItLeftHoldsThePipe) {
    testsupport::TempDir dir;
    const std::string pidFile = (dir / "left.pid").string();
    // The background sleep inherits the output pipe, so end of file would not come for 300
    // seconds.
    CommandResult r = RunCommand(Sh("sleep 300 & echo $! > '" + pidFile + "'; echo done; exit 5"), {});
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_EQ(r.output, "done\n");
    // The shell wrote the number before it exited, so the file is complete by now. Signal 0 only
    // asks whether the process exists; the SIGKILL after it keeps the sleep from outliving the
    // test.
    const pid_t left = static_cast<pid_t>(std::stol(testsupport::ReadFile(pidFile)));
    // Still there: the run did not wait for it.
    EXPECT_EQ(::kill(left, 0), 0);
    ::kill(left, SIGKILL);
}

TEST(RunCommand, LooksProgramUpInThePathGivenToTheChild) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "quenmar-fake-tool", "#!/bin/sh\necho fake tool \"$@\"\n");
    std::filesystem::permissions(dir / "quenmar-fake-tool", std::filesystem::perms::owner_all);
    CommandResult r = RunCommand({"quenmar-fake-tool", "x"}, {"PATH=" + dir.Path().string() + ":/bin"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "fake tool x\n");
    // Without the extra PATH entry the tool is not found, so the earlier run did not change this
    // process's own PATH.
    EXPECT_EQ(RunCommand({"quenmar-fake-tool"}, {}).exitCode, 127);
}

TEST(RunCommand, ChildInheritsNoDescriptorOfOurs) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);  // deliberately without close-on-exec
    // A descriptor made by dup2 stays open across exec, and the fixed number 50 lets the script
    // look for it by name under /proc.
    ASSERT_EQ(dup2(fds[1], 50), 50);
    CommandResult r = RunCommand(Sh("[ -e /proc/$$/fd/50 ] && echo leaked || echo clean"), {});
    EXPECT_EQ(r.output, "clean\n");
    close(50);
    close(fds[0]);
    close(fds[1]);
}

TEST(ParseEnvironmentList, SplitsAtTheFirstEqualsSign) {
    // The pairs keep the order of the input. An empty value is kept, but an empty name or a
    // missing equals sign drops the entry.
    auto pairs = ParseEnvironmentList({"A=1", "=x", "B=", "E=1=2", "D", ""});
    std::vector<std::pair<std::string, std::string>> expected = {{"A", "1"}, {"B", ""}, {"E", "1=2"}};
    EXPECT_EQ(pairs, expected);
}

TEST(ShellQuoteCommand, QuotesOnlyWhatNeedsIt) {
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    // Inside single quotes a quote cannot be escaped, so it's becomes 'it', then \', then 's'. An
    // empty argument needs '' to remain visible, whereas an empty list gives no text.
    const Case cases[] = {
        {{}, ""},
        {{"curl", "-fsSL"}, "curl -fsSL"},
        {{"a b"}, "'a b'"},
        {{""}, "''"},
        {{"it's"}, "'it'\\''s'"},
        {{"caf\xc3\xa9"}, "'caf\xc3\xa9'"},
        {{"x=1,y:z@h%/_+.-"}, "x=1,y:z@h%/_+.-"},
        {{"$HOME", "a;b"}, "'$HOME' 'a;b'"},
    };
    for (const Case& c : cases) EXPECT_EQ(ShellQuoteCommand(c.args), c.expected);
}

TEST(RunSyncCommand, LogsCommandOutputAndOutcome) {
    std::vector<std::string> log;
    std::string longLine(300, 'y');
    EXPECT_TRUE(RunSyncCommand(Sh("echo first; echo; echo '   '; echo " + longLine + "; printf last"), log,
                               {}));
    // Blank and whitespace-only lines are left out, each output line is cut to 180 characters, and
    // a last line without a line feed still counts. The command itself is logged at full length.
    std::vector<std::string> expected = {
        "sync running: /bin/sh -c 'echo first; echo; echo '\\''   '\\''; echo " + longLine +
            "; printf last'",
        "sync: first", "sync: " + std::string(180, 'y'), "sync: last",
        "sync command complete"};
    EXPECT_EQ(log, expected);
}

TEST(RunSyncCommand, LogsAtMostEightyLinesAndTheFailure) {
    std::vector<std::string> log;
    EXPECT_FALSE(RunSyncCommand(Sh("i=1; while [ $i -le 100 ]; do echo l$i; i=$((i+1)); done; exit 2"), log,
                                {"PRD_X=1"}));
    // The first forty and the last forty: where a tool tells how it ended.
    ASSERT_EQ(log.size(), 82u);
    // One opening line, 80 output lines and one outcome make 82 entries. Lines l41 to l60 are
    // dropped without a marker, so l61 directly follows l40. The added environment is shown in
    // front of the command.
    EXPECT_EQ(log.front().rfind("sync running: PRD_X=1 /bin/sh -c ", 0), 0u);
    EXPECT_EQ(log[1], "sync: l1");
    EXPECT_EQ(log[40], "sync: l40");
    EXPECT_EQ(log[41], "sync: l61");
    EXPECT_EQ(log[80], "sync: l100");
    EXPECT_EQ(log.back(), "sync command failed with exit 2");

    log.clear();
    // The runner's own message for an empty list goes through the same path as a tool's output,
    // and its -1 is reported as the exit code.
    EXPECT_FALSE(RunSyncCommand({}, log, {}));
    EXPECT_EQ(log, (std::vector<std::string>{"sync running: ", "sync: empty command",
                                             "sync command failed with exit -1"}));
}

TEST(ChildProcessTracker, StopEndsTheRunningChildAndLaterOnes) {
    ChildProcessTracker tracker;
    ScopedChildTracker scope(&tracker);
    std::thread stopper([&] {
        // Gives the child time to start, so that Stop meets a running process.
        usleep(200000);
        tracker.Stop(SIGTERM);
    });
    CommandResult r = RunCommand({"sleep", "30"}, {});
    stopper.join();
    EXPECT_EQ(r.exitCode, 128 + SIGTERM);
    EXPECT_TRUE(tracker.Stopping());
    // Once stopped, the tracker also ends commands begun later; otherwise this call would last 30
    // seconds.
    EXPECT_EQ(RunCommand({"sleep", "30"}, {}).exitCode, 128 + SIGTERM);
}

}  // namespace
