// The real open-source lobby server (../shared/lobby-server) as a peer for
// tests: one instance per test on a free port with its own database, and
// raw peers (hosts and players) that speak the protocol over a socket, with
// TLS as the server wants it of a host.
//
// The server is found through QUENMAR_LOBBY_SERVER_DIR, else beside the
// source tree (../shared/lobby-server), nowhere else; a clean clone of the
// repository may have neither, and the tests that need it are then skipped
// with the reason.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class RealLobbyServer {
public:
    // The server's folder (holding start.sh), or empty with why in reason.
    static std::filesystem::path Find(std::string* reason = nullptr);

    RealLobbyServer() = default;
    ~RealLobbyServer();
    RealLobbyServer(const RealLobbyServer&) = delete;
    RealLobbyServer& operator=(const RealLobbyServer&) = delete;

    // Starts the server found by Find on a free port of 127.0.0.1, with its
    // copy and database in work; false with the reason.
    bool Start(const std::filesystem::path& work, std::string& error);
    int Port() const { return port_; }
    // The server's own log (its output), for a failing test.
    std::string Log() const;
    // Stops the server and starts it again on the same port with the same
    // database, as a restart does: the accounts stay, every connection,
    // battle and channel is gone, and battles are numbered from 1 again.
    // False with the reason.
    bool Restart(std::string& error);
    // The account becomes an administrator (the server keeps the access
    // level in its database and reads it at each login).
    bool MakeAdmin(const std::string& user, std::string& error);

private:
    void Stop();

    pid_t pid_ = -1;
    int port_ = 0;
    std::filesystem::path work_;
};

// A raw peer on the lobby server: the greeting, STLS and the TLS handshake,
// then protocol lines both ways. A thread reads what the server sends
// (every line is kept, in order) and sends PING every 20 seconds, so that
// the server keeps a quiet peer.
class RawLobbyPeer {
public:
    using Millis = std::chrono::milliseconds;
    RawLobbyPeer();
    ~RawLobbyPeer();
    RawLobbyPeer(const RawLobbyPeer&) = delete;
    RawLobbyPeer& operator=(const RawLobbyPeer&) = delete;

    // Connected and inside TLS, the server's greeting read again.
    bool Connect(int port, std::string& error);
    bool Send(const std::string& line);
    // Takes lines until one starts with prefix; that line, or nothing when
    // none came within the time.
    std::optional<std::string> WaitFor(const std::string& prefix, Millis timeout = std::chrono::seconds(60));
    // REGISTER, answered REGISTRATIONACCEPTED.
    bool Register(const std::string& user, const std::string& password, std::string& error);
    // LOGIN with the compatibility flags; a new account's agreement is
    // confirmed once the server lets it be (a few seconds after the
    // registration); true once the login burst has ended (LOGININFOEND).
    bool LogIn(const std::string& user, const std::string& password, const std::string& flags, std::string& error);
    // Every line received so far.
    std::vector<std::string> Lines() const;

private:
    struct Tls;
    void Read();
    bool WriteLocked(const std::string& bytes);

    int fd_ = -1;
    std::unique_ptr<Tls> tls_;
    std::thread reader_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;  // the TLS session and the lines
    std::condition_variable arrived_;
    std::vector<std::string> lines_;
    std::size_t taken_ = 0;
    std::string buffer_;
    std::chrono::steady_clock::time_point lastSend_;
};

}  // namespace testsupport
