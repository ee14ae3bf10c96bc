// The program's own log files: private, never written through a link, the
// run before kept, and rolled over while another process writes them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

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

// Another process (here a descriptor of the same open file, as the engine
// has) writes on: past the limit its lines so far move to the old file and
// it goes on in the emptied log, at its start.
TEST(LogFiles, ASharedLogRollsOverWhileItsWriterGoesOn) {
    testsupport::TempDir dir;
    const std::string log = (dir / "engine.log").string();
    const std::string old = LogFileBeside(log, "old");
    const int ours = OpenLogFile(log, true);
    ASSERT_GE(ours, 0);
    const int writer = ::dup(ours);
    // A link in the old file's place is replaced, its target untouched.
    testsupport::WriteFile(dir / "victim", "someone else's\n");
    fs::create_symlink(dir / "victim", old);

    WriteAll(writer, std::string(99, 'a'));
    EXPECT_FALSE(RollSharedLogFile(ours, log, 100));
    WriteAll(writer, "b\n");
    EXPECT_TRUE(RollSharedLogFile(ours, log, 100));
    EXPECT_EQ(testsupport::ReadFile(old), std::string(99, 'a') + "b\n");
    EXPECT_EQ(Mode(old), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(testsupport::ReadFile(dir / "victim"), "someone else's\n");
    EXPECT_EQ(fs::file_size(log), 0u);

    WriteAll(writer, "after\n");
    EXPECT_EQ(testsupport::ReadFile(log), "after\n");
    // The next roll-over replaces the old file.
    WriteAll(writer, std::string(100, 'c'));
    EXPECT_TRUE(RollSharedLogFile(ours, log, 100));
    EXPECT_EQ(testsupport::ReadFile(old), "after\n" + std::string(100, 'c'));
    EXPECT_FALSE(RollSharedLogFile(-1, log, 100));
    ::close(writer);
    ::close(ours);
}

}  // namespace
