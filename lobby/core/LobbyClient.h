// The lobby's TCP connection to a lobby server, run on its own network thread.
// The main thread queues lines with Send and takes events with TakeEvents; only
// the network thread touches the socket.
//
// No line of ours goes out before the connection is secured: the thread
// answers the server's greeting with "STLS" and, on "OK cmd=STLS", makes a
// TLS handshake on the same socket; the server greets again inside TLS, and
// that greeting is the first line reported. The server's certificate must
// show the fingerprint trusted for the server, when there is one. A server
// that offers no TLS is used without it only when the trust allows it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace springlobby {

class ConnectionStream;

enum class LobbyEventKind : std::int32_t {
    Connected = 0,     // text: host ":" port
    Disconnected = 1,  // text: why the connection ended
    LineReceived = 2,  // text: one received line, never empty
    LineSent = 3,      // text: one line as queued, after it was written completely
    Error = 4,         // text: what failed
    // The connection is inside TLS from here on; text: the server
    // certificate's SHA-256 fingerprint ("AB:CD:...").
    Secured = 5,
    // The server's certificate is not the trusted one; text: the fingerprint
    // it shows. The connection ends before any line of ours is written.
    CertificateChanged = 6,
    // The server offers no TLS; text: its answer to "STLS", empty when none
    // came in time. Unless the trust allows it, the connection then ends
    // before any line of ours is written; else the server's greeting follows.
    NoTls = 7,
};

// What the user trusts of one lobby server, asked for at each Connect.
struct ServerTrust {
    // The fingerprint of the certificate the server showed before; empty
    // when it was never reached over TLS (its first certificate is taken).
    std::string fingerprint;
    // Go on without TLS when the server offers none.
    bool plainAllowed = false;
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
    // While the event queue holds more events or text bytes than these, the
    // network thread reads nothing more: the server's lines wait in the
    // socket, and TCP slows the server down, until the main thread has
    // taken events again.
    static constexpr std::size_t kMaxQueuedEvents = 20000;
    static constexpr std::size_t kMaxQueuedBytes = std::size_t{16} << 20;

    // keepalive: time between two "PING" lines; idleLimit: the connection ends
    // when nothing was received for this long; connectLimit: time allowed for
    // each address to connect; writeLimit: time a blocked write may wait;
    // tlsLimit: time from "STLS" to the end of the TLS handshake (a server
    // that has not answered "STLS" by then offers no TLS).
    explicit LobbyClient(Millis keepalive = std::chrono::seconds(20),
                         Millis idleLimit = std::chrono::seconds(75),
                         Millis connectLimit = std::chrono::seconds(5),
                         Millis writeLimit = Millis(100),
                         Millis tlsLimit = std::chrono::seconds(10));
    ~LobbyClient();
    LobbyClient(const LobbyClient&) = delete;
    LobbyClient& operator=(const LobbyClient&) = delete;

    // Where Connect asks what is trusted of a server (called on the thread
    // that calls Connect). Without one, TLS is required and the server's
    // first certificate is taken.
    using TrustSource = std::function<ServerTrust(const std::string& host, std::int32_t port)>;
    void SetTrustSource(TrustSource source);

    // Stops any running connection, drops queued lines and starts a new
    // connection on a new network thread. A greetingReply that is not empty
    // is written by the network thread as soon as the server's greeting is
    // read (the first line reported), before anything else: a login waits
    // for no frame of the main thread.
    void Connect(const std::string& host, std::int32_t port, const std::string& greetingReply = std::string());
    // Whether the current connection's greeting was answered with the
    // greeting reply; true from before the greeting's event is queued.
    bool GreetingReplied() const { return greetingReplied_.load() == connection_.load() && connection_.load() != 0; }
    // The current connection's greeting reply is not written when the
    // greeting has not been read yet (GreetingReplied tells which came first).
    void CancelGreetingReply() { greetingReplyCancelled_ = true; }
    // Stops the connection and joins its thread; queued lines are dropped.
    void Disconnect();
    // Queues one line (without "\n"). An empty line is ignored; a line that
    // holds "\r" or "\n" is refused with an Error event.
    void Send(const std::string& line);
    // Every queued event, oldest first.
    std::vector<LobbyEvent> TakeEvents();
    // At most maxEvents of the oldest queued events, oldest first; the rest
    // stay queued.
    std::vector<LobbyEvent> TakeEvents(std::size_t maxEvents);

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
    // The connection on the connected socket until it ends; ended gets the
    // reason. Closes the socket.
    void RunConnection(int fd, std::uint64_t connection, std::string& ended);
    bool PopOutgoing(std::string& out);
    bool SendLine(ConnectionStream& stream, const std::string& line, std::uint64_t connection);
    // Waits until the socket is ready for events (POLLIN, POLLOUT), the
    // limit passes or running is cleared.
    bool WaitReady(int fd, short events, std::int64_t limitMs);
    // The TLS handshake up to the deadline and the check of the server's
    // certificate; false with the reason the connection ends.
    bool Secure(ConnectionStream& stream, std::chrono::steady_clock::time_point deadline,
                std::uint64_t connection, std::string& reason);
    void PushEvent(LobbyEventKind kind, std::string text, std::uint64_t connection);
    // Waits up to waitMs while the event queue is over its bounds; true when
    // it still is (the thread then reads nothing this turn).
    bool WaitForQueueRoom(std::int64_t waitMs);
    int ConnectSocket(std::uint64_t connection);

    std::atomic<bool> running_{false};
    std::atomic<bool> connected_{false};
    std::atomic<std::int64_t> lastReceiveMs_{0};
    std::atomic<std::int64_t> lastSendMs_{0};
    std::thread thread_;
    std::mutex outgoingMutex_;
    std::deque<std::string> outgoing_;
    std::mutex eventMutex_;
    std::condition_variable eventsTaken_;
    std::deque<LobbyEvent> events_;
    std::size_t queuedBytes_ = 0;  // text bytes of events_
    std::string host_;
    std::int32_t port_ = 0;
    const Millis keepalive_;
    const Millis idleLimit_;
    const Millis connectLimit_;
    const Millis writeLimit_;
    const Millis tlsLimit_;
    TrustSource trustSource_;
    ServerTrust trust_;  // of the current connection; written only while no thread runs
    std::atomic<std::uint64_t> connection_{0};
    std::string greetingReply_;  // of the current connection; written only while no thread runs
    std::atomic<std::uint64_t> greetingReplied_{0};  // the connection whose greeting was answered
    std::atomic<bool> greetingReplyCancelled_{false};
    // Written by Send and Disconnect, polled by the network thread beside
    // its socket: a queued line leaves at once, not at the thread's next
    // turn. -1 when the system gave none (the thread then finds the line
    // within its 100 ms turn).
    int wakeFd_ = -1;
    void Wake();
};

}  // namespace springlobby
