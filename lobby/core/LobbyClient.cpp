#include "lobby/core/LobbyClient.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace springlobby {

namespace {

using Clock = std::chrono::steady_clock;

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
        data_.erase(0, start_);
        scan_ -= start_;
        start_ = 0;
    }
    data_.append(bytes);
}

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

LobbyClient::LobbyClient(Millis keepalive, Millis idleLimit, Millis connectLimit, Millis writeLimit)
    : keepalive_(keepalive), idleLimit_(idleLimit), connectLimit_(connectLimit),
      writeLimit_(writeLimit) {}

LobbyClient::~LobbyClient() { Disconnect(); }

void LobbyClient::Connect(const std::string& host, std::int32_t port) {
    Disconnect();
    {
        std::lock_guard<std::mutex> lock(outgoingMutex_);
        outgoing_.clear();
    }
    host_ = host;
    port_ = port;
    lastReceiveMs_ = 0;
    lastSendMs_ = 0;
    running_ = true;
    const std::uint64_t connection = connection_.fetch_add(1) + 1;
    thread_ = std::thread(&LobbyClient::NetworkLoop, this, connection);
}

void LobbyClient::Disconnect() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    connected_ = false;
    lastReceiveMs_ = 0;
    lastSendMs_ = 0;
    std::lock_guard<std::mutex> lock(outgoingMutex_);
    outgoing_.clear();
}

void LobbyClient::Send(const std::string& line) {
    if (line.empty()) return;
    if (line.find_first_of("\r\n") != std::string::npos) {
        PushEvent(LobbyEventKind::Error, "send refused: line holds a line break",
                  connection_.load());
        return;
    }
    std::lock_guard<std::mutex> lock(outgoingMutex_);
    outgoing_.push_back(line);
}

std::vector<LobbyEvent> LobbyClient::TakeEvents() {
    std::lock_guard<std::mutex> lock(eventMutex_);
    std::vector<LobbyEvent> out(std::make_move_iterator(events_.begin()),
                                std::make_move_iterator(events_.end()));
    events_.clear();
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

void LobbyClient::PushEvent(LobbyEventKind kind, std::string text, std::uint64_t connection) {
    std::lock_guard<std::mutex> lock(eventMutex_);
    events_.push_back(LobbyEvent{kind, std::move(text), connection});
}

bool LobbyClient::WaitWritable(int fd, std::int64_t limitMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        if (!running_) return false;
        const auto now = Clock::now();
        if (now >= deadline) return false;
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        int slice = remaining < 2 ? 1 : remaining > 100 ? 100 : static_cast<int>(remaining);
        pollfd p{fd, POLLOUT, 0};
        const int n = ::poll(&p, 1, slice);
        if (n > 0) return true;  // writable, or an error that the next write reports
        if (n < 0 && errno != EINTR) return false;
    }
}

bool LobbyClient::SendLine(int fd, const std::string& line, std::uint64_t connection) {
    std::string bytes;
    bytes.reserve(line.size() + 1);
    bytes.append(line);
    bytes.push_back('\n');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) {
            PushEvent(LobbyEventKind::Error, "send failed: socket wrote zero bytes", connection);
            return false;
        }
        const int error = errno;
        if (error == EINTR) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            if (WaitWritable(fd, writeLimit_.count())) continue;
            return false;
        }
        PushEvent(LobbyEventKind::Error, "send failed: " + ErrorText(error), connection);
        return false;
    }
    PushEvent(LobbyEventKind::LineSent, line, connection);
    lastSendMs_ = NowMs();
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
            if (WaitWritable(s, connectLimit_.count())) {
                int pending = 0;
                socklen_t len = sizeof pending;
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
    const int on = 1, idle = 30, interval = 15, count = 4;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    return fd;
}

void LobbyClient::NetworkLoop(std::uint64_t connection) {
    const int fd = ConnectSocket(connection);
    if (fd < 0) {
        running_ = false;
        return;
    }
    connected_ = true;
    lastReceiveMs_ = NowMs();
    lastSendMs_ = NowMs();
    PushEvent(LobbyEventKind::Connected, host_ + ":" + std::to_string(port_), connection);

    LineBuffer received;
    auto lastPing = Clock::now();
    auto lastData = lastPing;
    std::string reason;   // the Disconnected text when the loop sets none of its own
    std::string ended;    // the Disconnected text that the loop itself chose
    std::string line;
    char chunk[4096];

    for (;;) {
        if (!running_) break;
        while (running_ && PopOutgoing(line)) {
            if (!SendLine(fd, line, connection)) running_ = false;
        }
        if (!running_) break;

        auto now = Clock::now();
        if (now - lastPing >= keepalive_) {
            if (!SendLine(fd, "PING", connection)) {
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

        // Wait at most 100 ms, and no longer than the next keepalive or idle deadline.
        const auto untilNext = std::min(lastPing + keepalive_, lastData + idleLimit_) - now;
        auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(untilNext).count();
        waitMs = std::clamp<std::int64_t>(waitMs, 1, 100);
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(waitMs));
        if (ready < 0) {
            if (errno == EINTR) continue;
            reason = "poll failed: " + ErrorText(errno);
            PushEvent(LobbyEventKind::Error, reason, connection);
            break;
        }
        if (ready == 0) continue;

        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n == 0) {
            ended = "server closed connection";
            break;
        }
        if (n < 0) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) continue;
            ended = ErrorText(error);
            break;
        }
        lastData = Clock::now();
        lastReceiveMs_ = NowMs();
        received.Append(std::string_view(chunk, static_cast<std::size_t>(n)));
        while (received.NextLine(line)) {
            PushEvent(LobbyEventKind::LineReceived, line, connection);
            if (line == "PING" && !SendLine(fd, "PONG", connection)) {
                reason = "PONG send failed";
                running_ = false;
                break;
            }
        }
        if (running_ && received.PendingBytes() > kMaxLineBytes) {
            reason = "server line longer than " + std::to_string(kMaxLineBytes) + " bytes";
            PushEvent(LobbyEventKind::Error, reason, connection);
            break;
        }
    }

    // The flags are cleared before the event is queued, so that whoever
    // takes the event already sees the connection ended.
    ::close(fd);
    connected_ = false;
    running_ = false;
    if (ended.empty()) ended = reason.empty() ? "network thread stopped" : reason;
    PushEvent(LobbyEventKind::Disconnected, ended, connection);
}

}  // namespace springlobby
