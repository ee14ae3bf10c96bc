// The one child runner: a time limit ends the child's whole process group,
// the captured output stops at its cap while the child still runs to its
// end, a stop flag ends it at once, and the child's environment is ours
// less the secrets plus what it is given, with its output where it is
// sent. The callers' own tests (the download tools, the engine, the archive
// tool) run on top of it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <iterator>

#include <atomic>
#include <filesystem>
#include <string>

#include "app/util/ChildProcess.h"
#include "tests/support/ProcessWait.h"
#include "tests/support/TestSupport.h"

namespace {

ChildOptions Sh(const std::string& script) {
    ChildOptions options;
    options.args = {"/bin/sh", "-c", script};
    return options;
}

TEST(RunChild, TimeLimitKillsTheWholeGroup) {
    testsupport::TempDir dir;
    const std::string pidFile = (dir / "left.pid").string();
    ChildRunLimits limits;
    limits.seconds = 1;
    const ChildRun run = RunChild(Sh("sleep 300 & echo $! > '" + pidFile + "'; echo started; wait"), limits);
    EXPECT_EQ(run.end, ChildRun::End::TimedOut);
    EXPECT_EQ(run.exitCode, 128 + SIGKILL);
    EXPECT_EQ(run.output, "started\n");
    const pid_t left = static_cast<pid_t>(std::stol(testsupport::ReadFile(pidFile)));
    // The process the child started went with it (reaped by init, or a
    // zombie until then: either way not running).
    for (int i = 0; i < 100 && ::kill(left, 0) == 0; ++i) {
        const std::string stat = testsupport::ReadFile("/proc/" + std::to_string(left) + "/stat");
        if (stat.find(") Z") != std::string::npos) break;
        usleep(20000);
    }
    const std::string stat = ::kill(left, 0) == 0 ? testsupport::ReadFile("/proc/" + std::to_string(left) + "/stat") : "";
    EXPECT_TRUE(stat.empty() || stat.find(") Z") != std::string::npos) << stat;

    limits.withinLimits = [] { return false; };
    limits.seconds = 0;
    EXPECT_EQ(RunChild(Sh("sleep 300"), limits).end, ChildRun::End::Stopped);
}

TEST(RunChild, CapsOutputAndEndsGroupOnExitWhenAsked) {
    ChildRunLimits limits;
    limits.outputBytes = 10;
    std::size_t seen = 0;
    ChildRun run = RunChild(Sh("head -c 100000 /dev/zero | tr '\\0' x; exit 6"), limits,
                            [&](const char*, std::size_t n) { seen += n; });
    EXPECT_EQ(run.end, ChildRun::End::Exited);
    EXPECT_EQ(run.exitCode, 6);
    EXPECT_EQ(run.output, "xxxxxxxxxx");
    EXPECT_TRUE(run.outputCut);
    EXPECT_EQ(seen, 100000u);  // every byte still handed on

    // A process left behind holding the pipe: the run ends with the child.
    limits = {};
    limits.endGroupOnExit = true;
    run = RunChild(Sh("sleep 300 & echo done"), limits);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "done\n");
}

// A set stop flag ends the run at once and takes the child's whole group
// with it: while the child runs, and while a process it left behind still
// holds its output after it has exited.
TEST(RunChild, StopFlagKillsTheChildAndWhatItStarted) {
    const struct {
        const char* name;
        const char* tail;  // what the child does after telling it started
    } cases[] = {{"stalls", "wait"}, {"exits at once", "exit 0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const std::string pidFile = (dir / "left.pid").string();
        std::atomic<bool> stop{false};
        ChildRunLimits limits;
        limits.stop = &stop;
        std::string seen;
        const ChildRun run = RunChild(
            Sh("sleep 300 & echo $! > '" + pidFile + "'; echo $$ started; " + c.tail), limits,
            [&](const char* bytes, std::size_t n) {
                seen.append(bytes, n);
                if (seen.find("started\n") != std::string::npos) stop = true;
            });
        EXPECT_EQ(run.end, ChildRun::End::Stopped);
        const pid_t shell = static_cast<pid_t>(std::stol(seen));
        const pid_t left = static_cast<pid_t>(std::stol(testsupport::ReadFile(pidFile)));
        EXPECT_FALSE(testsupport::ProcessRunning(shell));  // reaped by the run
        EXPECT_TRUE(testsupport::ProcessEndsWithin(left, 30));
    }
}

TEST(StartChild, EnvironmentFolderAndOutputFile) {
    testsupport::TempDir dir;
    testsupport::ScopedEnv password("SPRING_LOBBY_PASSWORD", "hunter2");
    testsupport::ScopedEnv inherited("QUENMAR_INHERITED", "kept");
    testsupport::ScopedEnv replaced("QUENMAR_REPLACED", "old");
    ChildOptions options = Sh("printf '%s|%s|%s|%s|%s' \"$0\" \"${SPRING_LOBBY_PASSWORD-unset}\" "
                              "\"$QUENMAR_INHERITED\" \"$QUENMAR_REPLACED\" \"$(pwd)\"; echo err >&2");
    options.argv0 = "named";
    options.args[0] = "/bin/sh";
    options.environment = {"QUENMAR_REPLACED=new"};
    options.workingDirectory = dir.Path().string();
    options.output = ChildOptions::Output::File;
    options.outputFile = (dir / "out.log").string();
    const SpawnedChild child = StartChild(options);
    ASSERT_GT(child.pid, 0) << child.error;
    EXPECT_EQ(child.readFd, -1);
    EXPECT_EQ(WaitForChild(child.pid), 0);
    // sh -c gives $0 from the first argument after the script: none here,
    // so $0 is argv[0].
    EXPECT_EQ(testsupport::ReadFile(dir / "out.log"),
              "named|unset|kept|new|" + std::filesystem::canonical(dir.Path()).string() + "err\n");

    options = ChildOptions{};
    options.args = {(dir / "missing").string()};
    options.searchPath = false;
    const SpawnedChild missing = StartChild(options);
    ASSERT_GT(missing.pid, 0);
    EXPECT_EQ(WaitForChild(missing.pid), 127);  // a program that cannot run ends its child with 127
}

}  // namespace

namespace {

// A kernel without close_range (here: the call refused with ENOSYS, as an
// older kernel answers) still has every descriptor from the first one
// given on closed in a child, and those before it kept.
TEST(CloseDescriptorsFrom, ClosesEveryOneWithoutCloseRange) {
    for (const bool withCloseRange : {true, false}) {
        SCOPED_TRACE(withCloseRange ? "close_range" : "no close_range");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Descriptors of every kind, some far up, none close-on-exec.
            int fds[2];
            if (::pipe(fds) != 0) ::_exit(10);
            const int far = ::dup2(fds[0], 700);
            const int null = ::open("/dev/null", O_RDONLY);
            if (far != 700 || null < 0) ::_exit(11);
            if (!withCloseRange) {
                struct sock_filter filter[] = {
                    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
                    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 1),
                    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
                    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                };
                struct sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
                if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
                    ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
                    ::_exit(12);
                if (::syscall(__NR_close_range, 3U, ~0U, 0U) == 0 || errno != ENOSYS) ::_exit(13);
            }
            CloseDescriptorsFrom(fds[1]);
            for (const int fd : {fds[1], far, null})
                if (fd >= fds[1] && ::fcntl(fd, F_GETFD) != -1) ::_exit(20);
            if (fds[0] < fds[1] && ::fcntl(fds[0], F_GETFD) == -1) ::_exit(21);
            for (int fd = 0; fd < 3; ++fd)
                if (::fcntl(fd, F_GETFD) == -1) ::_exit(22);
            ::_exit(0);
        }
        EXPECT_EQ(WaitForChild(child), 0);
    }
}

}  // namespace
