/*
 * Runs a real lobby server for tests and talks to it over TLS as a bare client. One half finds the
 * folder of start.sh, starts the server on a free loopback port and keeps its pid, port and work
 * folder, which stopping, restarting, the log and the admin change depend on. The other half
 * connects, switches to TLS and starts a reader thread that splits the input into lines. Waiting
 * calls take those lines in order, and registration and login are built on sending a command and
 * waiting so. The reader and the senders share one mutex, which guards the TLS session as well as
 * the lines.
 */
#include "tests/support/RealLobbyServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <cstdlib>

#include "tests/support/ProcessWait.h"
#include "tests/support/TestSupport.h"

namespace testsupport {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The base64 of the password's MD5 digest, as LOGIN and REGISTER carry it.
std::string Digest(const std::string& password) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(password.data(), password.size(), md, &size, EVP_md5(), nullptr);
    unsigned char out[64] = {};
    // An MD5 digest is 16 bytes, so its base64 is 24 characters; out also has room for the
    // terminating NUL that EVP_EncodeBlock writes but does not count in n.
    const int n = EVP_EncodeBlock(out, md, static_cast<int>(size));
    return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
}

// A port of 127.0.0.1 that nothing listens on now.
int FreePort() {
    // Binding with port 0 lets the kernel choose, and getsockname tells what it chose. The socket
    // is closed before returning, so the port is only a candidate and not reserved. 0 means
    // failure.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// An empty dir is ruled out first, as it would otherwise look for start.sh in the current
// directory. The error_code form makes an unreadable path count as "no" instead of throwing.
bool HasStartScript(const fs::path& dir) {
    std::error_code ec;
    return !dir.empty() && fs::is_regular_file(dir / "start.sh", ec);
}

}  // namespace

// ---- the server ----

fs::path RealLobbyServer::Find(std::string* reason) {
    // The environment's folder comes first, but one without a start.sh is passed over for the
    // shared folder. The reason is written only when both fail.
    std::vector<fs::path> tried;
    if (const char* set = std::getenv("QUENMAR_LOBBY_SERVER_DIR"); set && *set) tried.emplace_back(set);
    tried.push_back(SourceDir().parent_path() / "shared/lobby-server");
    for (const fs::path& dir : tried)
        if (HasStartScript(dir)) return dir;
    if (reason) {
        *reason = "no lobby server: set QUENMAR_LOBBY_SERVER_DIR to the folder of its start.sh, or put it in "
                  "../shared/lobby-server beside the source tree (looked in";
        for (const fs::path& dir : tried) *reason += " " + dir.string();
        *reason += ")";
    }
    return {};
}

// Go by the return value: error may still hold the text of a failed try when a later one
// succeeded.
bool RealLobbyServer::Start(const fs::path& work, std::string& error) {
    const fs::path dir = Find(&error);
    if (dir.empty()) return false;
    work_ = work;
    // Another test may take a free port between the look and the start:
    // a few tries.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = FreePort();
        if (port_ == 0) {
            error = "no free port";
            return false;
        }
        const CommandResult started =
            RunShell(ShellQuote((dir / "start.sh").string()) + " " + ShellQuote(work.string()) + " " +
                     std::to_string(port_) + " 2>&1");
        if (started.status == 0) {
            // The script's output must begin with the pid. Since stderr is mixed in, a message
            // printed before it makes atoi give 0, and the try counts as failed.
            pid_ = static_cast<pid_t>(std::atoi(started.output.c_str()));
            if (pid_ > 0) return true;
        }
        error = "the lobby server did not start: " + started.output;
    }
    return false;
}

// Restart appends to this same file, so the output from before a restart stays in it.
std::string RealLobbyServer::Log() const { return ReadFile(work_ / "server.out"); }

RealLobbyServer::~RealLobbyServer() { Stop(); }

// Allows 100 waits of 50 ms, about 5 s, after SIGTERM, and as long again after SIGKILL. Setting
// pid_ to -1 makes a second call, such as the destructor's, do nothing. The check for pid_ <= 0
// matters because kill would take such a value as a process group.
void RealLobbyServer::Stop() {
    if (pid_ <= 0) return;
    // start.sh runs it in the background: not our child, so it is waited
    // for by its process entry.
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 100 && ProcessRunning(pid_); ++i) std::this_thread::sleep_for(50ms);
    if (ProcessRunning(pid_)) ::kill(pid_, SIGKILL);
    for (int i = 0; i < 100 && ProcessRunning(pid_); ++i) std::this_thread::sleep_for(50ms);
    pid_ = -1;
}

bool RealLobbyServer::Restart(std::string& error) {
    if (pid_ <= 0) {
        error = "the lobby server is not running";
        return false;
    }
    Stop();
    // What start.sh runs, on its copy and database as they are: only the
    // first start makes them anew.
    const std::string w = ShellQuote(work_.string());
    // The exec makes $! the pid of python itself and not of a subshell, so Stop signals the right
    // process. The loop tries to connect up to 600 times, 0.1 s apart, and prints the pid once the
    // port answers; it ends early if the process has died. /dev/tcp is a bash feature, hence the
    // explicit bash -c.
    const std::string run =
        "w=" + w + "; port=" + std::to_string(port_) +
        "; ( cd \"$w/server\" && PYTHONPATH=\"$w/shim\" exec /usr/bin/python3 server.py -p \"$port\" "
        "-s \"sqlite:///$w/server.db\" >>\"$w/server.out\" 2>&1 ) & pid=$!; "
        "for i in $(seq 1 600); do (exec 3<>\"/dev/tcp/127.0.0.1/$port\") 2>/dev/null && { echo $pid; exit 0; }; "
        "kill -0 $pid 2>/dev/null || break; sleep 0.1; done; kill $pid 2>/dev/null; exit 2";
    const CommandResult started = RunShell("bash -c " + ShellQuote(run) + " 2>&1");
    pid_ = started.status == 0 ? static_cast<pid_t>(std::atoi(started.output.c_str())) : -1;
    if (pid_ > 0) return true;
    error = "the lobby server did not start again: " + started.output + "\n" + Log();
    return false;
}

// Writes straight to the server's database file. Exactly one row must change, so an unknown user
// makes the script exit with 3 and the call fail.
bool RealLobbyServer::MakeAdmin(const std::string& user, std::string& error) {
    const std::string script =
        "import sqlite3, sys\n"
        "db = sqlite3.connect(sys.argv[1])\n"
        "changed = db.execute(\"UPDATE users SET access='admin' WHERE username=?\", (sys.argv[2],)).rowcount\n"
        "db.commit()\n"
        "sys.exit(0 if changed == 1 else 3)\n";
    const CommandResult made = RunShell("/usr/bin/python3 -c " + ShellQuote(script) + " " +
                                        ShellQuote((work_ / "server.db").string()) + " " + ShellQuote(user) + " 2>&1");
    if (made.status == 0) return true;
    error = "could not make " + user + " an administrator: " + made.output;
    return false;
}

// ---- a raw peer ----

struct RawLobbyPeer::Tls {
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    // The session goes before its context. The error queue belongs to the thread, and entries left
    // in it could mislead a later SSL_get_error there.
    ~Tls() {
        if (ssl) SSL_free(ssl);
        if (ctx) SSL_CTX_free(ctx);
        ERR_clear_error();
    }
};

RawLobbyPeer::RawLobbyPeer() = default;

// The reader uses both tls_ and fd_, so it is joined before either goes. Its poll lasts at most
// 100 ms, which bounds the wait for it to see the flag.
RawLobbyPeer::~RawLobbyPeer() {
    stopping_ = true;
    if (reader_.joinable()) reader_.join();
    tls_.reset();
    if (fd_ >= 0) ::close(fd_);
}

bool RawLobbyPeer::Connect(int port, std::string& error) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        error = "connect failed";
        return false;
    }
    // The greeting in the clear, then STLS and its answer, a byte at a time
    // so that nothing of the handshake is read here.
    const auto readLine = [&](std::string& line) {
        line.clear();
        char c = 0;
        while (::recv(fd_, &c, 1, 0) == 1) {
            if (c == '\n') return true;
            line += c;
        }
        return false;
    };
    std::string line;
    if (!readLine(line) || line.rfind("TASSERVER", 0) != 0) {
        error = "no greeting: " + line;
        return false;
    }
    if (::send(fd_, "STLS\n", 5, MSG_NOSIGNAL) != 5 || !readLine(line) || line != "OK cmd=STLS") {
        error = "no TLS: " + line;
        return false;
    }
    tls_ = std::make_unique<Tls>();
    tls_->ctx = SSL_CTX_new(TLS_client_method());
    // The server's certificate is one it made itself: a test peer takes it.
    SSL_CTX_set_verify(tls_->ctx, SSL_VERIFY_NONE, nullptr);
    tls_->ssl = SSL_new(tls_->ctx);
    SSL_set_fd(tls_->ssl, fd_);
    // The handshake runs on a blocking socket. Only then does the socket become non-blocking,
    // because Read calls SSL_read under the mutex until nothing is left, and a blocking read there
    // would hold up Send and WaitFor.
    if (SSL_connect(tls_->ssl) != 1) {
        error = "TLS handshake failed";
        return false;
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    // Set before the thread starts, since Read measures from it when a PING is due.
    lastSend_ = std::chrono::steady_clock::now();
    reader_ = std::thread(&RawLobbyPeer::Read, this);
    // The greeting in the clear was read by readLine and never entered lines_, so this can only
    // match the one sent inside TLS.
    if (!WaitFor("TASSERVER", 30s)) {
        error = "no greeting inside TLS";
        return false;
    }
    return true;
}

void RawLobbyPeer::Read() {
    char chunk[16384];
    while (!stopping_) {
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, 100);
        // An SSL object must not be used by two threads at once, so the lock covers the reading
        // too, not just the lines.
        std::lock_guard<std::mutex> lock(mutex_);
        for (;;) {
            const int n = SSL_read(tls_->ssl, chunk, sizeof chunk);
            if (n <= 0) break;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
        ERR_clear_error();
        // An unfinished line stays in buffer_ for the next round: "PONG\r\nSAI" gives the line
        // "PONG" and leaves "SAI".
        for (std::size_t lf; (lf = buffer_.find('\n')) != std::string::npos;) {
            std::string line = buffer_.substr(0, lf);
            buffer_.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines_.push_back(std::move(line));
            arrived_.notify_all();
        }
        // The server drops a logged-in peer that says nothing for a minute.
        if (std::chrono::steady_clock::now() - lastSend_ > 20s) WriteLocked("PING\n");
    }
}

// The caller holds mutex_. It is kept during the waits, up to about 10 s in all, so nothing is
// read meanwhile. False may mean that part of the bytes went out.
bool RawLobbyPeer::WriteLocked(const std::string& bytes) {
    lastSend_ = std::chrono::steady_clock::now();
    std::size_t done = 0;
    const auto deadline = lastSend_ + 10s;
    while (done < bytes.size() && std::chrono::steady_clock::now() < deadline) {
        // After a WANT result OpenSSL expects the same write again; done has not moved, so the
        // retry passes the same pointer and length.
        const int n = SSL_write(tls_->ssl, bytes.data() + done, static_cast<int>(bytes.size() - done));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // Asked before the queue is cleared, because SSL_get_error looks at the queue to tell the
        // cause.
        const int why = SSL_get_error(tls_->ssl, n);
        ERR_clear_error();
        if (why != SSL_ERROR_WANT_WRITE && why != SSL_ERROR_WANT_READ) return false;
        pollfd p{fd_, static_cast<short>(why == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
        ::poll(&p, 1, 50);
    }
    return done == bytes.size();
}

bool RawLobbyPeer::Send(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    return tls_ && WriteLocked(line + "\n");
}

// Lines passed over on the way to a match are taken for good, so a later call cannot find them,
// though Lines still returns them. An empty prefix matches the next line, whatever it is.
std::optional<std::string> RawLobbyPeer::WaitFor(const std::string& prefix, Millis timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        while (taken_ < lines_.size()) {
            const std::string& line = lines_[taken_++];
            if (line.rfind(prefix, 0) == 0) return line;
        }
        // A line may arrive just as the time runs out; giving up only when none is untaken lets
        // the loop look at it first.
        if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout && taken_ == lines_.size())
            return std::nullopt;
    }
}

std::vector<std::string> RawLobbyPeer::Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

bool RawLobbyPeer::Register(const std::string& user, const std::string& password, std::string& error) {
    // The result of Send is not checked here: a failed write shows up as "no answer" after the
    // time-out.
    Send("REGISTER " + user + " " + Digest(password) + " " + user + "@example.org");
    const std::optional<std::string> answer = WaitFor("REGISTRATION", 60s);
    if (answer && *answer == "REGISTRATIONACCEPTED") return true;
    error = "registration of " + user + ": " + answer.value_or("no answer");
    return false;
}

bool RawLobbyPeer::LogIn(const std::string& user, const std::string& password, const std::string& flags,
                         std::string& error) {
    Send("LOGIN " + user + " " + Digest(password) + " 0 * RawPeer 0.1\t0\t" + flags);
    // Bounds the lines looked at, not the time: each may take up to 60 s to come.
    for (int lines = 0; lines < 100; ++lines) {
        const std::optional<std::string> answer = WaitFor("", 60s);
        if (!answer) break;
        if (answer->rfind("ACCEPTED", 0) == 0) {
            // Takes the whole login burst, so the caller's next WaitFor starts with what follows
            // it.
            if (WaitFor("LOGININFOEND", 60s)) return true;
            break;
        }
        // This refusal must be tested before the general DENIED below, which ends the login. Here
        // it only means the confirmation came too soon, so it is sent again after a second.
        if (answer->rfind("DENIED Please take at least a few seconds", 0) == 0 || *answer == "AGREEMENTEND") {
            // The server takes the confirmation a few seconds after the
            // registration only.
            std::this_thread::sleep_for(*answer == "AGREEMENTEND" ? 500ms : 1s);
            Send("CONFIRMAGREEMENT");
        } else if (answer->rfind("DENIED", 0) == 0) {
            error = "login of " + user + ": " + *answer;
            return false;
        }
    }
    error = "login of " + user + ": no ACCEPTED and LOGININFOEND";
    return false;
}

}  // namespace testsupport
