// The program's own log files: private, never written through a link, the
// run before kept, and rolled over by a writer process while another
// program writes them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "app/util/ChildProcess.h"
#include "app/util/LogFiles.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

void WriteAll(int fd, const std::string& text) {
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

fs::perms Mode(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

TEST(LogFiles, ANewRunKeepsTheLogBeforeAndNeverWritesThroughWhatIsInItsPlace) {
    testsupport::TempDir dir;
    const std::string log = (dir / "engine.log").string();
    EXPECT_EQ(LogFileBeside(log, "previous"), (dir / "engine.previous.log").string());
    EXPECT_EQ(LogFileBeside((dir / "infolog.txt").string(), "old"), (dir / "infolog.old.txt").string());

    // What may be in the log's place: each run starts an empty private log;
    // a regular file is the previous run's, anything else is moved aside
    // (a link's target stays as it was, a pipe never stalls the start).
    testsupport::WriteFile(dir / "victim", "someone else's\n");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    const struct {
        const char* what;
        std::function<void()> place;
        bool previous, setAside;
    } rows[] = {
        {"nothing", [] {}, false, false},
        {"the last run's log (readable by all)",
         [&] {
             testsupport::WriteFile(log, "last run\n");
             fs::permissions(log, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
         },
         true, false},
        {"a link", [&] { fs::create_symlink(dir / "victim", log); }, false, true},
        {"a pipe", [&] { fs::rename(dir / "pipe", log); }, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::error_code ec;
        fs::remove(log, ec);
        fs::remove(LogFileSetAside(log), ec);
        fs::remove(LogFileBeside(log, "previous"), ec);
        row.place();
        const LogFileStart start = StartLogFile(log, true);
        ASSERT_GE(start.fd, 0);
        WriteAll(start.fd, "this run\n");
        ::close(start.fd);
        EXPECT_EQ(start.keptPrevious, row.previous);
        EXPECT_EQ(start.setAside, row.setAside);
        EXPECT_EQ(testsupport::ReadFile(log), "this run\n");
        EXPECT_EQ(Mode(log), fs::perms::owner_read | fs::perms::owner_write);
        if (row.previous) EXPECT_EQ(testsupport::ReadFile(LogFileBeside(log, "previous")), "last run\n");
        if (row.setAside) EXPECT_TRUE(fs::exists(fs::symlink_status(LogFileSetAside(log))));
    }
    EXPECT_EQ(testsupport::ReadFile(dir / "victim"), "someone else's\n");
}

// A program writes on through a pipe while its log rolls over in the
// writer process: the old file and the log together hold the program's last
// lines, consecutive and whole (nothing lost at the roll-over), the old file
// ends at the end of a line, a link in the old file's place is replaced and
// its target untouched, and the new log is private.
TEST(LogFiles, TheWriterProcessRollsTheLogOverWhileTheProgramWritesLosingNothing) {
    testsupport::TempDir dir;
    const std::string log = (dir / "engine.log").string();
    const std::string old = LogFileBeside(log, "old");
    testsupport::WriteFile(dir / "victim", "someone else's\n");
    fs::create_symlink(dir / "victim", old);
    const int fd = OpenLogFile(log);
    ASSERT_GE(fd, 0);
    const LogWriterProcess writer = StartLogWriterProcess(fd, log, 10000);
    ::close(fd);
    ASSERT_GT(writer.pid, 0);
    ASSERT_GE(writer.programFd, 0);

    // About 40 KB of numbered lines as fast as the shell writes them.
    constexpr int kLines = 4000;
    ChildOptions program;
    program.args = {"/bin/sh", "-c", "i=0; while [ $i -lt " + std::to_string(kLines) +
                                         " ]; do echo \"line $i\"; i=$((i+1)); done"};
    program.output = ChildOptions::Output::File;
    program.outputFd = writer.programFd;
    const SpawnedChild child = StartChild(program);
    ::close(writer.programFd);
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(WaitForChild(child.pid), 0);
    // The writer ends with the program's output.
    EXPECT_EQ(WaitForChild(writer.pid), 0);

    const std::string before = testsupport::ReadFile(old), after = testsupport::ReadFile(log);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.back(), '\n');
    EXPECT_GE(before.size(), 10000u);
    EXPECT_LT(after.size(), 10000u + 100);
    std::istringstream lines(before + after);
    std::string line;
    int first = -1, expected = -1;
    while (std::getline(lines, line)) {
        ASSERT_EQ(line.rfind("line ", 0), 0u) << line;
        const int n = std::stoi(line.substr(5));
        if (first < 0) first = expected = n;
        ASSERT_EQ(n, expected) << "a line was lost after line " << expected - 1;
        ++expected;
    }
    EXPECT_EQ(expected, kLines) << "the last line is in the log";
    EXPECT_GT(first, 0) << "the lines before the old file's were rolled over before it";
    EXPECT_EQ(testsupport::ReadFile(dir / "victim"), "someone else's\n");
    EXPECT_FALSE(fs::is_symlink(old));
    EXPECT_EQ(Mode(log), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Mode(old), fs::perms::owner_read | fs::perms::owner_write);
}

// Numbered lines, 4000 of them (about 40 KB), from a shell writing to fd.
SpawnedChild WriteNumberedLines(int fd) {
    ChildOptions program;
    program.args = {"/bin/sh", "-c", "i=0; while [ $i -lt 4000 ]; do echo \"line $i\"; i=$((i+1)); done"};
    program.output = ChildOptions::Output::File;
    program.outputFd = fd;
    return StartChild(program);
}

// The lines of a text are "line 0", "line 1", ... in order, up to its last
// line; returns how many.
int ConsecutiveLinesFromZero(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    int expected = 0;
    while (std::getline(lines, line) && line.rfind("line ", 0) == 0) {
        EXPECT_EQ(line, "line " + std::to_string(expected));
        ++expected;
    }
    return expected;
}

// When the log cannot become its old file (a folder in that place), its
// lines stay as they are, the writer says in the log and once through its
// report that it keeps no more, and the program writes on undisturbed.
// When the new log cannot be opened after the move (no descriptor left to
// the writer), it keeps no more either, and says so: never on into the
// moved file without a bound.
TEST(LogFiles, TheWriterKeepsTheLinesWhenTheLogCannotRollOver) {
    const struct {
        const char* name;
        std::function<void(const std::string& old)> before;
        std::function<void(pid_t writer)> started;
        const char* report;
    } cases[] = {
        {"a folder in the old file's place",
         [](const std::string& old) {
             fs::create_directory(old);
             testsupport::WriteFile(fs::path(old) / "inside", "kept\n");
         },
         [](pid_t) {}, "could not be replaced"},
        {"no new log can be opened", [](const std::string&) {},
         [](pid_t writer) {
             const struct rlimit few = {4, 4};  // 0 to 3 are the writer's own
             ASSERT_EQ(::prlimit(writer, RLIMIT_NOFILE, &few, nullptr), 0);
         },
         "a new log could not be opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const std::string log = (dir / "engine.log").string();
        const std::string old = LogFileBeside(log, "old");
        c.before(old);
        const int fd = OpenLogFile(log);
        ASSERT_GE(fd, 0);
        const LogWriterProcess writer = StartLogWriterProcess(fd, log, 10000);
        ::close(fd);
        ASSERT_GT(writer.pid, 0);
        ASSERT_GE(writer.reportFd, 0);
        c.started(writer.pid);
        const SpawnedChild child = WriteNumberedLines(writer.programFd);
        ::close(writer.programFd);
        ASSERT_GT(child.pid, 0);
        EXPECT_EQ(WaitForChild(child.pid), 0) << "the program was disturbed";
        EXPECT_EQ(WaitForChild(writer.pid), 0);
        bool ended = false;
        const std::vector<std::string> reports = ReadLogWriterReports(writer.reportFd, log, &ended);
        EXPECT_TRUE(ended);
        ::close(writer.reportFd);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find(c.report), std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find(log), std::string::npos) << reports[0];

        // The lines up to the bound, from the first on, in one file.
        const bool moved = !fs::is_directory(old);
        const std::string kept = testsupport::ReadFile(moved ? old : log);
        const int lines = ConsecutiveLinesFromZero(kept);
        EXPECT_GT(lines, 900);
        EXPECT_LT(kept.size(), 10000u + 64 * 1024 + 200);  // at most one read past the bound
        if (moved) {
            EXPECT_FALSE(fs::exists(log)) << "the moved file is not written on";
            EXPECT_EQ(kept.back(), '\n');
        } else {
            EXPECT_NE(kept.find("[log full: " + old + " could not be replaced"), std::string::npos);
            EXPECT_EQ(testsupport::ReadFile(fs::path(old) / "inside"), "kept\n");
        }
    }
}

}  // namespace
