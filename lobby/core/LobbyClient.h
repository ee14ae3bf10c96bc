// The lobby's TCP connection to a lobby server, run on its own network thread.
// The main thread queues lines with Send and takes events with TakeEvents; only
// the network thread touches the socket.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace springlobby {

enum class LobbyEventKind : std::int32_t {
    Connected = 0,     // text: host ":" port
    Disconnected = 1,  // text: why the connection ended
    LineReceived = 2,  // text: one received line, never empty
    LineSent = 3,      // text: one line as queued, after it was written completely
    Error = 4,         // text: what failed
};

struct LobbyEvent {
    LobbyEventKind kind = LobbyEventKind::Error;
    std::string text;
    // The connection the event belongs to: 1 for the client's first Connect,
    // one more for each later Connect; 0 for a refused Send before any Connect.
    std::uint64_t connection = 0;
};

// Cuts received bytes into lines: each line ends at "\n", one "\r" before it
// is dropped, and empty lines are skipped. Bytes after the last "\n" wait
// for more.
class LineBuffer {
public:
    void Append(std::string_view bytes);
    // The next complete, non-empty line; false when none is complete.
    bool NextLine(std::string& line);
    // Bytes of the unfinished line that waits for its "\n".
    std::size_t PendingBytes() const { return data_.size() - start_; }
    void Clear();

private:
    std::string data_;
    std::size_t start_ = 0;  // first byte not yet cut
    std::size_t scan_ = 0;   // bytes before this hold no "\n"
};

class LobbyClient {
public:
    using Millis = std::chrono::milliseconds;

    // A received line longer than this (without its "\n") ends the connection.
    static constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

    // keepalive: time between two "PING" lines; idleLimit: the connection ends
    // when nothing was received for this long; connectLimit: time allowed for
    // each address to connect; writeLimit: time a blocked write may wait.
    explicit LobbyClient(Millis keepalive = std::chrono::seconds(20),
                         Millis idleLimit = std::chrono::seconds(75),
                         Millis connectLimit = std::chrono::seconds(5),
                         Millis writeLimit = Millis(100));
    ~LobbyClient();
    LobbyClient(const LobbyClient&) = delete;
    LobbyClient& operator=(const LobbyClient&) = delete;

    // Stops any running connection, drops queued lines and starts a new
    // connection on a new network thread.
    void Connect(const std::string& host, std::int32_t port);
    // Stops the connection and joins its thread; queued lines are dropped.
    void Disconnect();
    // Queues one line (without "\n"). An empty line is ignored; a line that
    // holds "\r" or "\n" is refused with an Error event.
    void Send(const std::string& line);
    // Every queued event, oldest first.
    std::vector<LobbyEvent> TakeEvents();

    bool IsConnected() const { return connected_.load(); }
    // A connection is being made or runs: its network thread has not ended.
    bool IsRunning() const { return running_.load(); }
    // Seconds since data was last received / a line was last written;
    // infinity when none since the last Connect or Disconnect.
    double SecondsSinceLastReceive() const;
    double SecondsSinceLastSend() const;
    // The number of the latest Connect (0 before the first one).
    std::uint64_t ConnectionNumber() const { return connection_.load(); }

private:
    void NetworkLoop(std::uint64_t connection);
    bool PopOutgoing(std::string& out);
    bool SendLine(int fd, const std::string& line, std::uint64_t connection);
    bool WaitWritable(int fd, std::int64_t limitMs);
    void PushEvent(LobbyEventKind kind, std::string text, std::uint64_t connection);
    int ConnectSocket(std::uint64_t connection);

    std::atomic<bool> running_{false};
    std::atomic<bool> connected_{false};
    std::atomic<std::int64_t> lastReceiveMs_{0};
    std::atomic<std::int64_t> lastSendMs_{0};
    std::thread thread_;
    std::mutex outgoingMutex_;
    std::deque<std::string> outgoing_;
    std::mutex eventMutex_;
    std::deque<LobbyEvent> events_;
    std::string host_;
    std::int32_t port_ = 0;
    const Millis keepalive_;
    const Millis idleLimit_;
    const Millis connectLimit_;
    const Millis writeLimit_;
    std::atomic<std::uint64_t> connection_{0};
};

}  // namespace springlobby
