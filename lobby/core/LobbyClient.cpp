/*
 * Runs one lobby connection at a time on its own thread, trading lines and events with its callers
 * through two queues, each under its own mutex. Connect ends the old connection, sets the fields
 * of the new one and starts NetworkLoop, which connects the socket and hands it to RunConnection;
 * that loop sends what Send queued, cuts the received bytes into lines and reports both as events
 * for TakeEvents. running_ is the stop signal that the loops look at. Events carry their
 * connection's number, since those of an ended connection may still be queued when the next
 * begins.
 */
#include "lobby/core/LobbyClient.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "lobby/core/ConnectionStream.h"

namespace springlobby {

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock does not jump when the system time is set. The value 0 is kept for "nothing
// yet", which SecondsSince turns into infinity.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

std::string ErrorText(int error) { return std::strerror(error); }

double SecondsSince(std::int64_t ms) {
    if (ms == 0) return std::numeric_limits<double>::infinity();
    return static_cast<double>(NowMs() - ms) / 1000.0;
}

}  // namespace

// ---- LineBuffer ----

void LineBuffer::Append(std::string_view bytes) {
    // Drop what was already cut before the buffer grows again.
    if (start_ > 0 && start_ >= data_.size() / 2) {
        // Erasing only once the cut part is at least half keeps the moving of bytes cheap: with
        // 100 bytes held and 60 cut, 40 move to the front. scan_ is not below start_, so the
        // subtraction cannot wrap.
        data_.erase(0, start_);
        scan_ -= start_;
        start_ = 0;
    }
    data_.append(bytes);
}

// Searches from scan_, so bytes already looked at are not searched again when a line arrives in
// pieces. Empty lines are skipped: "a\r\n\r\nb\n" yields "a" and then "b". Without a line end it
// returns false, and start_ stays at the beginning of the unfinished line.
bool LineBuffer::NextLine(std::string& line) {
    for (;;) {
        const std::size_t lf = data_.find('\n', scan_);
        if (lf == std::string::npos) {
            scan_ = data_.size();
            return false;
        }
        std::size_t end = lf;
        if (end > start_ && data_[end - 1] == '\r') --end;
        const std::size_t begin = start_;
        start_ = scan_ = lf + 1;
        if (end > begin) {
            line.assign(data_, begin, end - begin);
            return true;
        }
    }
}

void LineBuffer::Clear() {
    data_.clear();
    start_ = scan_ = 0;
}

// ---- LobbyClient ----

LobbyClient::LobbyClient(Millis keepalive, Millis idleLimit, Millis connectLimit, Millis writeLimit,
                         Millis tlsLimit)
    : keepalive_(keepalive), idleLimit_(idleLimit), connectLimit_(connectLimit),
      writeLimit_(writeLimit), tlsLimit_(tlsLimit), wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

LobbyClient::~LobbyClient() {
    Disconnect();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

// Cuts short the poll in RunConnection. Without a wakeFd_ nothing is written, and the loop finds
// new lines when its wait of at most 100 ms ends.
void LobbyClient::Wake() {
    if (wakeFd_ < 0) return;
    const std::uint64_t one = 1;
    // A full counter already means "wake up"; nothing else can fail here.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void LobbyClient::SetTrustSource(TrustSource source) { trustSource_ = std::move(source); }

// Joining the old thread first is what allows host_, port_ and trust_ to be set without a lock.
// The trust source is asked once, here, so a later change of its answer does not touch a running
// connection. A greeting reply that holds a line break is dropped, because it would go out as more
// than one line.
void LobbyClient::Connect(const std::string& host, std::int32_t port, const std::string& greetingReply) {
    Disconnect();
    greetingReply_ = greetingReply.find_first_of("\r\n") == std::string::npos ? greetingReply : std::string();
    greetingReplyCancelled_ = false;
    {
        std::lock_guard<std::mutex> lock(outgoingMutex_);
        outgoing_.clear();
    }
    host_ = host;
    port_ = port;
    trust_ = trustSource_ ? trustSource_(host, port) : ServerTrust{};
    lastReceiveMs_ = 0;
    lastSendMs_ = 0;
    running_ = true;
    const std::uint64_t connection = connection_.fetch_add(1) + 1;
    thread_ = std::thread(&LobbyClient::NetworkLoop, this, connection);
}

void LobbyClient::Disconnect() {
    // running_ has to be false before the empty lock and the notify: a thread in WaitForQueueRoom
    // then either sees it in its test or is already asleep and gets the notify, so the wake-up is
    // not lost. The join also waits for a name lookup in progress, and the network thread itself
    // must not call this.
    running_ = false;
    {
        // Wakes a thread that waits for room in the event queue.
        std::lock_guard<std::mutex> lock(eventMutex_);
    }
    eventsTaken_.notify_all();
    Wake();
    if (thread_.joinable()) thread_.join();
    connected_ = false;
    lastReceiveMs_ = 0;
    lastSendMs_ = 0;
    std::lock_guard<std::mutex> lock(outgoingMutex_);
    outgoing_.clear();
}

// A line break inside would let one call send several lines. Lines queued while a connection is
// being set up wait until RunConnection reaches its Open stage.
void LobbyClient::Send(const std::string& line) {
    if (line.empty()) return;
    if (line.find_first_of("\r\n") != std::string::npos) {
        PushEvent(LobbyEventKind::Error, "send refused: line holds a line break",
                  connection_.load());
        return;
    }
    {
        std::lock_guard<std::mutex> lock(outgoingMutex_);
        outgoing_.push_back(line);
    }
    Wake();
}

std::vector<LobbyEvent> LobbyClient::TakeEvents() {
    return TakeEvents(std::numeric_limits<std::size_t>::max());
}

std::vector<LobbyEvent> LobbyClient::TakeEvents(std::size_t maxEvents) {
    std::vector<LobbyEvent> out;
    {
        std::lock_guard<std::mutex> lock(eventMutex_);
        const std::size_t count = std::min(maxEvents, events_.size());
        out.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            queuedBytes_ -= events_.front().text.size();
            out.push_back(std::move(events_.front()));
            events_.pop_front();
        }
    }
    if (!out.empty()) eventsTaken_.notify_all();
    return out;
}

double LobbyClient::SecondsSinceLastReceive() const { return SecondsSince(lastReceiveMs_.load()); }

double LobbyClient::SecondsSinceLastSend() const { return SecondsSince(lastSendMs_.load()); }

bool LobbyClient::PopOutgoing(std::string& out) {
    std::lock_guard<std::mutex> lock(outgoingMutex_);
    if (outgoing_.empty()) return false;
    out = std::move(outgoing_.front());
    outgoing_.pop_front();
    return true;
}

// Does not wait for room: RunConnection tests the limits with WaitForQueueRoom before it reads, so
// the lines of one chunk can carry the queue past them.
void LobbyClient::PushEvent(LobbyEventKind kind, std::string text, std::uint64_t connection) {
    std::lock_guard<std::mutex> lock(eventMutex_);
    queuedBytes_ += text.size();
    events_.push_back(LobbyEvent{kind, std::move(text), connection});
}

// Returns true when the queue is still too full to read more. A stop also ends the wait, and the
// caller then finds running_ false at the top of its loop.
bool LobbyClient::WaitForQueueRoom(std::int64_t waitMs) {
    std::unique_lock<std::mutex> lock(eventMutex_);
    const auto full = [this] {
        return events_.size() > kMaxQueuedEvents || queuedBytes_ > kMaxQueuedBytes;
    };
    if (!full()) return false;
    eventsTaken_.wait_for(lock, std::chrono::milliseconds(waitMs),
                          [&] { return !running_ || !full(); });
    return full();
}

// False means stopped, timed out or a failed poll; callers look at running_ to tell a stop apart.
// This poll does not watch wakeFd_, so it runs in slices of at most 100 ms to notice a stop: a
// limit of 250 ms is waited as about 100, 100 and 50. The least slice is 1, as 0 would spin.
bool LobbyClient::WaitReady(int fd, short events, std::int64_t limitMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        if (!running_) return false;
        const auto now = Clock::now();
        if (now >= deadline) return false;
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        int slice = remaining < 2 ? 1 : remaining > 100 ? 100 : static_cast<int>(remaining);
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, slice);
        if (n > 0) return true;  // ready, or an error that the next call reports
        if (n < 0 && errno != EINTR) return false;
    }
}

// Returns true only when the whole line and its line feed have been written. writeLimit_ bounds
// each wait for the socket, not the whole line. A false result may leave half a line sent, so the
// callers end the connection.
bool LobbyClient::SendLine(ConnectionStream& stream, const std::string& line, std::uint64_t connection) {
    std::string bytes;
    bytes.reserve(line.size() + 1);
    bytes.append(line);
    bytes.push_back('\n');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ConnectionStream::Result r = stream.Write(bytes.data() + done, bytes.size() - done);
        switch (r.status) {
            case ConnectionStream::Status::Done: done += r.bytes; break;
            case ConnectionStream::Status::Wait:
                if (!WaitReady(stream.Fd(), r.waitFor, writeLimit_.count())) return false;
                break;
            case ConnectionStream::Status::Closed:
                PushEvent(LobbyEventKind::Error, "send failed: socket wrote zero bytes", connection);
                return false;
            case ConnectionStream::Status::Failed:
                PushEvent(LobbyEventKind::Error, "send failed: " + r.error, connection);
                return false;
        }
    }
    PushEvent(LobbyEventKind::LineSent, line, connection);
    lastSendMs_ = NowMs();
    return true;
}

// The deadline was set when "STLS" was sent, so the wait for the server's answer counts too. An
// empty trust_.fingerprint accepts the certificate shown and reports it in Secured; otherwise the
// two texts must be equal, or the connection ends before any line is delivered. On a stop, reason
// stays empty.
bool LobbyClient::Secure(ConnectionStream& stream, Clock::time_point deadline, std::uint64_t connection,
                         std::string& reason) {
    std::string error;
    if (!stream.BeginTls(host_, error)) {
        reason = "TLS handshake failed: " + error;
        return false;
    }
    for (;;) {
        const ConnectionStream::Result r = stream.Handshake();
        if (r.status == ConnectionStream::Status::Done) break;
        if (r.status == ConnectionStream::Status::Closed) {
            reason = "TLS handshake failed: server closed connection";
            return false;
        }
        if (r.status == ConnectionStream::Status::Failed) {
            reason = "TLS handshake failed: " + r.error;
            return false;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || !WaitReady(stream.Fd(), r.waitFor, left)) {
            if (running_) reason = "TLS handshake timed out";
            return false;
        }
    }
    const std::string fingerprint = stream.PeerFingerprint();
    if (fingerprint.empty()) {
        reason = "TLS handshake failed: the server showed no certificate";
        return false;
    }
    if (!trust_.fingerprint.empty() && fingerprint != trust_.fingerprint) {
        PushEvent(LobbyEventKind::CertificateChanged, fingerprint, connection);
        reason = "server certificate changed";
        return false;
    }
    PushEvent(LobbyEventKind::Secured, fingerprint, connection);
    return true;
}

// Resolves and connects; returns the connected socket or -1 after reporting
// the failure.
int LobbyClient::ConnectSocket(std::uint64_t connection) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port_);
    const int rc = ::getaddrinfo(host_.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        std::string text = rc == EAI_SYSTEM ? ErrorText(errno) : ::gai_strerror(rc);
        PushEvent(LobbyEventKind::Error, "getaddrinfo failed: " + text, connection);
        return -1;
    }
    int fd = -1;
    int lastError = 0;
    // Addresses are tried in the resolver's order and connectLimit_ applies to each, so three
    // silent ones can take three times the limit.
    for (addrinfo* a = list; a != nullptr && running_; a = a->ai_next) {
        const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                               a->ai_protocol);
        if (s < 0) {
            lastError = errno;
            continue;
        }
        if (::connect(s, a->ai_addr, a->ai_addrlen) == 0) {
            fd = s;
            break;
        }
        lastError = errno;
        if (lastError == EINPROGRESS || lastError == EALREADY || lastError == EAGAIN) {
            if (WaitReady(s, POLLOUT, connectLimit_.count())) {
                int pending = 0;
                socklen_t len = sizeof pending;
                // Writable only means that the attempt is over; SO_ERROR says whether it
                // succeeded.
                if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &pending, &len) == 0 && pending == 0) {
                    fd = s;
                    break;
                }
                lastError = pending != 0 ? pending : errno;
            } else if (running_) {
                lastError = ETIMEDOUT;
            }
        }
        ::close(s);
    }
    ::freeaddrinfo(list);
    if (fd < 0) {
        if (lastError == 0) lastError = running_ ? EHOSTUNREACH : ECANCELED;
        PushEvent(LobbyEventKind::Error, "connect failed: " + ErrorText(lastError), connection);
        return -1;
    }
    // A silent connection is probed after 30 s and then every 15 s; four unanswered probes end it,
    // about 30 + 4 x 15 = 90 s after the last traffic. Failures to set these are ignored, as the
    // connection works without probes.
    const int on = 1, idle = 30, interval = 15, count = 4;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    return fd;
}

void LobbyClient::NetworkLoop(std::uint64_t connection) {
    // A write to a socket the server closed fails with EPIPE instead of
    // raising SIGPIPE (TLS writes cannot ask send for MSG_NOSIGNAL).
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    const int fd = ConnectSocket(connection);
    // ConnectSocket has already queued the Error event; Disconnected is kept for connections that
    // were reported as Connected.
    if (fd < 0) {
        running_ = false;
        return;
    }
    connected_ = true;
    lastReceiveMs_ = NowMs();
    lastSendMs_ = NowMs();
    PushEvent(LobbyEventKind::Connected, host_ + ":" + std::to_string(port_), connection);
    std::string ended;  // the Disconnected text
    RunConnection(fd, connection, ended);
    // The flags are cleared before the event is queued, so that whoever
    // takes the event already sees the connection ended.
    connected_ = false;
    running_ = false;
    PushEvent(LobbyEventKind::Disconnected, ended, connection);
}

void LobbyClient::RunConnection(int fd, std::uint64_t connection, std::string& ended) {
    ConnectionStream stream(fd);

    // Greeting: the server's first line is answered with "STLS".
    // Negotiating: waiting for "OK cmd=STLS" (then TLS) or a refusal.
    // Open: lines flow both ways; queued lines and "PING" go out.
    enum class Stage { Greeting, Negotiating, Open };
    Stage stage = Stage::Greeting;
    std::string greeting;  // held back until it is known whether TLS comes
    Clock::time_point tlsDeadline{};

    LineBuffer received;
    auto lastPing = Clock::now();
    auto lastData = lastPing;
    std::string reason;  // the Disconnected text when the loop sets none of its own
    std::string line;
    char chunk[4096];
    short waitFor = POLLIN;

    // A line of the server reported to the main thread; "PING" is answered,
    // and the greeting (the first line) with the greeting reply.
    bool greeted = false;
    auto deliver = [&](const std::string& text) {
        const bool reply = !greeted && !greetingReply_.empty() && !greetingReplyCancelled_.load();
        greeted = true;
        // Set before the event is queued, so whoever takes the greeting can already see that the
        // reply was decided on.
        if (reply) greetingReplied_ = connection;
        PushEvent(LobbyEventKind::LineReceived, text, connection);
        if (reply && !SendLine(stream, greetingReply_, connection)) {
            reason = "greeting reply send failed";
            running_ = false;
            return;
        }
        if (text == "PING" && !SendLine(stream, "PONG", connection)) {
            reason = "PONG send failed";
            running_ = false;
        }
    };
    // The server offers no TLS: go on without it only when that is allowed.
    auto withoutTls = [&](const std::string& answer) {
        // answer is the server's refusal, or empty when the deadline passed; it goes out in NoTls
        // and not as a received line. The held greeting is delivered only if plain text is
        // allowed, and the greeting reply goes with it.
        PushEvent(LobbyEventKind::NoTls, answer, connection);
        if (!trust_.plainAllowed) {
            reason = "server offers no TLS";
            running_ = false;
            return;
        }
        stage = Stage::Open;
        deliver(greeting);
    };

    for (;;) {
        if (!running_) break;
        if (stage == Stage::Open) {
            // Queued lines wait for Open, so none goes out in plain while TLS is still being
            // settled.
            while (running_ && PopOutgoing(line)) {
                if (!SendLine(stream, line, connection)) running_ = false;
            }
        }
        if (!running_) break;

        auto now = Clock::now();
        if (stage == Stage::Open && now - lastPing >= keepalive_) {
            if (!SendLine(stream, "PING", connection)) {
                reason = "heartbeat send failed";
                running_ = false;
                break;
            }
            lastPing = now;
        }
        if (now - lastData >= idleLimit_) {
            ended = "connection idle timeout";
            break;
        }
        if (stage == Stage::Negotiating && now >= tlsDeadline) {
            withoutTls(std::string());
            continue;
        }

        // Wait at most 100 ms, and no longer than the next deadline.
        auto next = std::min(lastPing + keepalive_, lastData + idleLimit_);
        if (stage == Stage::Negotiating) next = std::min(next, tlsDeadline);
        // With 37.2 ms to the next deadline this gives 38, with 5 s it is cut to 100, and a
        // deadline already past gives 1 instead of a negative wait.
        auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
        waitMs = std::clamp<std::int64_t>(waitMs, 1, 100);
        // While the queue is full the socket is left unread, so TCP slows the server down instead
        // of memory growing here; queued lines and PING still go out at the top of the loop.
        if (WaitForQueueRoom(waitMs)) {
            // Not reading is our choice, not the server's silence.
            lastData = Clock::now();
            continue;
        }
        if (!stream.HasBufferedInput()) {
            pollfd p[2] = {{fd, waitFor, 0}, {wakeFd_, POLLIN, 0}};
            const int ready = ::poll(p, wakeFd_ >= 0 ? 2 : 1, static_cast<int>(waitMs));
            if (ready < 0) {
                if (errno == EINTR) continue;
                reason = "poll failed: " + ErrorText(errno);
                PushEvent(LobbyEventKind::Error, reason, connection);
                break;
            }
            if (wakeFd_ >= 0 && (p[1].revents & POLLIN) != 0) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
            }
            // Errors and hang-ups go on to Read, which reports them; a bare wake-up returns to the
            // top, where the queued lines are sent.
            if ((p[0].revents & (waitFor | POLLERR | POLLHUP)) == 0) continue;
        }

        const ConnectionStream::Result r = stream.Read(chunk, sizeof chunk);
        if (r.status == ConnectionStream::Status::Wait) {
            waitFor = r.waitFor;
            continue;
        }
        if (r.status == ConnectionStream::Status::Closed) {
            ended = "server closed connection";
            break;
        }
        if (r.status == ConnectionStream::Status::Failed) {
            ended = r.error;
            break;
        }
        waitFor = POLLIN;
        lastData = Clock::now();
        lastReceiveMs_ = NowMs();
        received.Append(std::string_view(chunk, r.bytes));
        while (running_ && received.NextLine(line)) {
            if (stage == Stage::Open) {
                deliver(line);
            } else if (stage == Stage::Greeting) {
                // The first line, whatever it says, is held and answered with "STLS"; its delivery
                // waits until the server has refused or the deadline has passed.
                greeting = line;
                if (!SendLine(stream, "STLS", connection)) {
                    running_ = false;
                    break;
                }
                stage = Stage::Negotiating;
                tlsDeadline = Clock::now() + tlsLimit_;
            } else if (line != "OK cmd=STLS") {
                withoutTls(line);
            } else if (received.PendingBytes() > 0) {
                // Bytes after the go-ahead and before the handshake were not
                // sent inside TLS: nobody may slip lines in there.
                reason = "TLS handshake failed: the server sent data before the handshake";
                running_ = false;
            } else if (!Secure(stream, tlsDeadline, connection, reason)) {
                running_ = false;
            } else {
                // The handshake was the server talking: the idle limit and
                // the keep-alive count from its end.
                stage = Stage::Open;
                // The plain greeting is not delivered on this path: greeted is still false, so the
                // first line that comes inside TLS takes its place and gets the greeting reply.
                received.Clear();
                lastPing = lastData = Clock::now();
            }
        }
        // Complete lines were taken out above, so what is left is one unfinished line; the limit
        // stops a server that sends no line end from filling memory.
        if (running_ && received.PendingBytes() > kMaxLineBytes) {
            reason = "server line longer than " + std::to_string(kMaxLineBytes) + " bytes";
            PushEvent(LobbyEventKind::Error, reason, connection);
            break;
        }
    }

    // ended is already set where the server, a read failure or the idle limit closed the stream;
    // otherwise reason tells why, and a plain Disconnect leaves both empty.
    if (ended.empty()) ended = reason.empty() ? "network thread stopped" : reason;
}  // the stream closes the socket

}  // namespace springlobby
