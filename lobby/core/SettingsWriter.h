// Writing the settings file on a thread of its own: no frame waits on the
// disk (a write is flushed to it before its rename), and texts handed over
// faster than they are written give way to the newest.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace springlobby {

class SettingsWriter {
public:
    // How a text reaches the disk: WriteSettingsFile unless a test gives
    // another. Runs on the writer's thread.
    using WriteFunction = std::function<bool(const std::string& path, const std::string& text)>;

    SettingsWriter();
    explicit SettingsWriter(WriteFunction write);
    ~SettingsWriter();  // Finish
    SettingsWriter(const SettingsWriter&) = delete;
    SettingsWriter& operator=(const SettingsWriter&) = delete;

    // Hands the file's text over and returns at once; a text handed over
    // before that was not yet written is dropped for it. The thread starts
    // with the first text.
    void Write(const std::string& path, std::string text);
    // Waits until the last text handed over is written (or failed); the
    // thread stays for later texts.
    void Settle();
    // Settles and ends the thread (a later Write starts it again).
    void Finish();
    // The outcome of each write done since the last call, oldest first:
    // true when the file was replaced.
    std::vector<bool> TakeResults();
    // How many writes were done (each a file replaced or a failure).
    std::uint64_t Writes() const;

private:
    void Run();

    WriteFunction write_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::pair<std::string, std::string>> pending_;  // path, text
    bool writing_ = false;
    bool stopping_ = false;
    std::vector<bool> results_;
    std::uint64_t writes_ = 0;
    std::thread thread_;
};

}  // namespace springlobby
