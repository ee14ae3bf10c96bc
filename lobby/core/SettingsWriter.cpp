/*
 * Runs one background thread that takes the newest waiting text from a one-place slot and passes
 * it to the write function. Write fills the slot and wakes the thread; Settle waits until the slot
 * is empty and no write is running. One mutex guards the slot, the flags and the results, and one
 * condition variable signals both ways.
 */
#include "lobby/core/SettingsWriter.h"

#include "lobby/core/Settings.h"

namespace springlobby {

SettingsWriter::SettingsWriter() : SettingsWriter(WriteSettingsFile) {}

SettingsWriter::SettingsWriter(WriteFunction write) : write_(std::move(write)) {}

SettingsWriter::~SettingsWriter() { Finish(); }

void SettingsWriter::Write(const std::string& path, std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    // If B and then C arrive while A is being written, C replaces B: two writes and two results.
    pending_.emplace(path, std::move(text));
    if (!thread_.joinable()) {
        stopping_ = false;
        thread_ = std::thread([this] { Run(); });
    }
    changed_.notify_all();
}

void SettingsWriter::Settle() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return (!pending_ && !writing_) || !thread_.joinable(); });
}

void SettingsWriter::Finish() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!thread_.joinable()) return;
        stopping_ = true;
        changed_.notify_all();
    }
    // The thread writes what waits before it ends.
    thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    thread_ = std::thread();
}

std::vector<bool> SettingsWriter::TakeResults() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<bool> results;
    results.swap(results_);
    return results;
}

std::uint64_t SettingsWriter::Writes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
}

void SettingsWriter::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return pending_ || stopping_; });
        // The slot is empty here only when stopping, so a text still waiting at Finish is written
        // first.
        if (!pending_) break;
        const std::pair<std::string, std::string> job = std::move(*pending_);
        // Emptying the slot before unlocking lets Write store a newer text during the disk work,
        // while writing_ keeps Settle waiting.
        pending_.reset();
        writing_ = true;
        lock.unlock();
        bool ok = false;
        try {
            ok = write_(job.first, job.second);
        } catch (...) {
            ok = false;
        }
        lock.lock();
        writing_ = false;
        ++writes_;
        results_.push_back(ok);
        changed_.notify_all();
    }
}

}  // namespace springlobby
