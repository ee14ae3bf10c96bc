#include "tests/support/LobbyServerStandIn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace testsupport {

namespace {

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

bool ValidUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t extra;
        unsigned min;
        unsigned cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= s.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// The text after the first n blank-separated words of a line (blanks only:
// the battle sentences hold TABs), without the blank before it.
std::string AfterWords(const std::string& line, int n) {
    std::size_t i = 0;
    for (int k = 0; k < n; ++k) {
        while (i < line.size() && line[i] == ' ') ++i;
        while (i < line.size() && line[i] != ' ') ++i;
    }
    if (i < line.size() && line[i] == ' ') ++i;
    return i < line.size() ? line.substr(i) : std::string();
}

}  // namespace

LobbyServerStandIn::LobbyServerStandIn() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("stand-in: socket failed");
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const int small = 16 * 1024;  // inherited by accepted sockets
    ::setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 8) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("stand-in: bind/listen failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("stand-in: pipe failed");
    }
    thread_ = std::thread(&LobbyServerStandIn::Run, this);
}

LobbyServerStandIn::~LobbyServerStandIn() {
    stopping_ = true;
    const char b = 0;
    [[maybe_unused]] ssize_t w = ::write(wakeFds_[1], &b, 1);
    thread_.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        DropClientLocked();
    }
    ::close(listenFd_);
    ::close(wakeFds_[0]);
    ::close(wakeFds_[1]);
}

void LobbyServerStandIn::SetGreeting(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    greeting_ = line;
}

void LobbyServerStandIn::SetSilent(bool silent) {
    std::lock_guard<std::mutex> lock(mutex_);
    silent_ = silent;
}

void LobbyServerStandIn::SetStopReading(bool stop) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopReading_ = stop;
    }
    const char b = 0;
    [[maybe_unused]] ssize_t w = ::write(wakeFds_[1], &b, 1);
}

void LobbyServerStandIn::AddAccount(const std::string& name, const std::string& passwordDigest,
                                    const std::string& verificationCode) {
    std::lock_guard<std::mutex> lock(mutex_);
    accounts_[name] = Account{passwordDigest, verificationCode};
}

void LobbyServerStandIn::SetAgreementReadTime(Millis time) {
    std::lock_guard<std::mutex> lock(mutex_);
    agreementReadTime_ = time;
}

void LobbyServerStandIn::AddLoginInfoLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    loginInfo_.push_back(line);
}

void LobbyServerStandIn::AddBattle(int id, const std::string& password, const std::string& hashCode,
                                   const std::string& founder) {
    std::lock_guard<std::mutex> lock(mutex_);
    battles_[id] = Battle{password, hashCode, founder};
}

bool LobbyServerStandIn::JoinClientToBattle(int id, const std::string& scriptPassword) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = battles_.find(id);
    if (!clientOpen_ || loggedIn_.empty() || it == battles_.end()) return false;
    SendJoinReply(id, it->second, scriptPassword);
    return true;
}

void LobbyServerStandIn::SetEchoBattleStatus(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    echoBattleStatus_ = on;
}

void LobbyServerStandIn::SetFounderAnswer(int battleId, FounderAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    founderAnswers_[battleId] = std::move(answer);
}

void LobbyServerStandIn::AnswerAsFounder(const std::string& text) {
    const auto it = founderAnswers_.find(battleId_);
    if (it == founderAnswers_.end() || !it->second) return;
    for (const std::string& line : it->second(loggedIn_, text)) SendLocked(line);
}

int LobbyServerStandIn::ConnectionCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

bool LobbyServerStandIn::WaitForConnections(int count, Millis timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return connections_ >= count; });
}

bool LobbyServerStandIn::HasClient() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return clientOpen_;
}

bool LobbyServerStandIn::WaitForClientGone(Millis timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return !clientOpen_; });
}

void LobbyServerStandIn::CloseClient() {
    std::lock_guard<std::mutex> lock(mutex_);
    DropClientLocked();
}

bool LobbyServerStandIn::Send(const std::string& line) { return SendRaw(line + "\n"); }

bool LobbyServerStandIn::SendRaw(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!clientOpen_) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(clientFd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> LobbyServerStandIn::NextLine(Millis timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return taken_ < lines_.size(); })) {
        return std::nullopt;
    }
    return lines_[taken_++];
}

bool LobbyServerStandIn::ExpectLine(const std::string& expected, Millis timeout,
                                    std::vector<std::string>* skipped) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (!changed_.wait_until(lock, deadline, [&] { return taken_ < lines_.size(); })) {
            return false;
        }
        const std::string& line = lines_[taken_++];
        if (line == expected) return true;
        if (skipped) skipped->push_back(line);
    }
}

std::vector<std::string> LobbyServerStandIn::Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

// ---- server thread ----

void LobbyServerStandIn::Run() {
    while (!stopping_) {
        pollfd fds[3];
        int count = 0;
        fds[count++] = {listenFd_, POLLIN, 0};
        fds[count++] = {wakeFds_[0], POLLIN, 0};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (clientOpen_ && !stopReading_) fds[count++] = {clientFd_, POLLIN, 0};
        }
        const int n = ::poll(fds, count, 50);
        if (n <= 0) continue;
        if (fds[1].revents) {
            char drain[64];
            while (::read(wakeFds_[0], drain, sizeof drain) > 0) {
            }
        }
        if (fds[0].revents & POLLIN) Accept();
        if (count == 3 && fds[2].revents) ReadClient();
    }
}

void LobbyServerStandIn::Accept() {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    DropClientLocked();
    clientFd_ = fd;
    clientOpen_ = true;
    ++connections_;
    buffer_.clear();
    loggedIn_.clear();
    awaitingAgreement_.clear();
    battleId_ = -1;
    if (!silent_ && !greeting_.empty()) SendLocked(greeting_);
    changed_.notify_all();
}

void LobbyServerStandIn::DropClientLocked() {
    if (clientFd_ >= 0) {
        ::shutdown(clientFd_, SHUT_RDWR);
        ::close(clientFd_);
    }
    clientFd_ = -1;
    clientOpen_ = false;
    changed_.notify_all();
}

void LobbyServerStandIn::ReadClient() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!clientOpen_) return;
    char chunk[65536];
    const ssize_t n = ::recv(clientFd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
        DropClientLocked();
        return;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    std::size_t lf;
    while (clientOpen_ && (lf = buffer_.find('\n')) != std::string::npos) {
        std::string line = buffer_.substr(0, lf);
        buffer_.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines_.push_back(line);
        changed_.notify_all();
        if (!ValidUtf8(line)) {
            DropClientLocked();  // lobby servers end a connection that sends invalid UTF-8
            return;
        }
        if (!silent_) HandleLine(line);
    }
}

void LobbyServerStandIn::SendLocked(const std::string& line) {
    if (!clientOpen_) return;
    const std::string bytes = line + "\n";
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(clientFd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// The login burst as the real server sends it; the user's own CLIENTSTATUS
// follows its MYSTATUS.
void LobbyServerStandIn::SendLoginInfo(std::string user, const std::string& lobbyName) {
    loggedIn_ = user;
    awaitingAgreement_.clear();
    SendLocked("ACCEPTED " + user);
    SendLocked("MOTD Welcome to the test lobby server.");
    SendLocked("ADDUSER ChanServ ?? None ChanServ");
    SendLocked("ADDUSER " + user + " ?? " + std::to_string(nextUserId_++) + " " + lobbyName);
    for (const std::string& line : loginInfo_) SendLocked(line);
    SendLocked("CLIENTSTATUS ChanServ 64");
    SendLocked("LOGININFOEND");
}

// The join reply in the real server's order; the joiner's script password
// comes back in JOINEDBATTLE.
void LobbyServerStandIn::SendJoinReply(int id, const Battle& battle, const std::string& scriptPassword) {
    battleId_ = id;
    const std::string n = std::to_string(id);
    const std::string channel = "__battle__" + n;
    SendLocked("JOINBATTLE " + n + " " + battle.hashCode + " " + channel);
    SendLocked("JOIN " + channel);
    SendLocked("JOINED " + channel + " " + loggedIn_);
    SendLocked("CHANNELTOPIC " + channel + " ChanServ ");
    SendLocked("CLIENTS " + channel + " " + loggedIn_ + (battle.founder.empty() ? "" : " " + battle.founder));
    SendLocked("JOINEDBATTLE " + n + " " + loggedIn_ + (scriptPassword.empty() ? "" : " " + scriptPassword));
    SendLocked("SETSCRIPTTAGS ");
    SendLocked("CLIENTBATTLESTATUS " + loggedIn_ + " 0 0");
    if (!battle.founder.empty()) SendLocked("CLIENTBATTLESTATUS " + battle.founder + " 4195330 255");
    SendLocked("REQUESTBATTLESTATUS");
}

void LobbyServerStandIn::HandleLine(const std::string& line) {
    const std::vector<std::string> w = Words(line);
    if (w.empty()) return;
    const std::string& cmd = w[0];
    if (cmd == "PING") {
        SendLocked("PONG");
    } else if (cmd == "LOGIN") {
        if (!loggedIn_.empty()) {
            SendLocked("DENIED Already logged in");
            return;
        }
        if (w.size() < 3) {
            SendLocked("DENIED Bad command arguments");
            return;
        }
        auto it = accounts_.find(w[1]);
        if (it == accounts_.end() || it->second.digest != w[2]) {
            SendLocked("DENIED Invalid username or password");
            return;
        }
        std::string lobbyName = AfterWords(line, 5);
        lobbyName = lobbyName.substr(0, lobbyName.find('\t'));
        if (lobbyName.empty()) lobbyName = "unknown";
        if (!it->second.verificationCode.empty()) {
            awaitingAgreement_ = w[1];
            agreementLobbyName_ = lobbyName;
            agreementSent_ = std::chrono::steady_clock::now();
            SendLocked("AGREEMENT Please verify your account with the code sent to your e-mail.");
            SendLocked("AGREEMENT By using this server you accept its terms.");
            SendLocked("AGREEMENTEND");
            return;
        }
        SendLoginInfo(w[1], lobbyName);
    } else if (cmd == "CONFIRMAGREEMENT") {
        if (awaitingAgreement_.empty()) {
            SendLocked("DENIED CONFIRMAGREEMENT needs a LOGIN on this connection first");
            return;
        }
        if (std::chrono::steady_clock::now() - agreementSent_ < agreementReadTime_) {
            SendLocked("DENIED Please take at least a few seconds to read our terms of service!");
            return;
        }
        Account& account = accounts_[awaitingAgreement_];
        if (w.size() < 2 || w[1] != account.verificationCode) {
            SendLocked("DENIED Invalid verification code");
            return;
        }
        account.verificationCode.clear();
        SendLoginInfo(awaitingAgreement_, agreementLobbyName_);
    } else if (cmd == "REGISTER") {
        if (w.size() < 4) {
            SendLocked("REGISTRATIONDENIED Invalid e-mail address");
            return;
        }
        if (accounts_.count(w[1])) {
            SendLocked("REGISTRATIONDENIED Username already exists");
            return;
        }
        accounts_[w[1]] = Account{w[2], kNewAccountCode};
        SendLocked("REGISTRATIONACCEPTED");
    } else if (cmd == "JOINBATTLE") {
        if (loggedIn_.empty()) {
            SendLocked("JOINBATTLEFAILED Not logged in");
            return;
        }
        int id = -1;
        try {
            id = w.size() > 1 ? std::stoi(w[1]) : -1;
        } catch (...) {
        }
        auto it = battles_.find(id);
        if (it == battles_.end()) {
            SendLocked("JOINBATTLEFAILED Battle does not exist");
            return;
        }
        std::string given = w.size() > 2 ? w[2] : "";
        if (given == "*") given.clear();
        if (!it->second.password.empty() && given != it->second.password) {
            SendLocked("JOINBATTLEFAILED Incorrect password");
            return;
        }
        SendJoinReply(id, it->second, w.size() > 3 ? w[3] : std::string());
    } else if (cmd == "EXIT") {
        // The real server answers EXIT with a reset.
        const linger reset{1, 0};
        ::setsockopt(clientFd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        DropClientLocked();
    } else if (loggedIn_.empty()) {
        return;  // the rest needs a login
    } else if (cmd == "MYSTATUS" && w.size() > 1) {
        SendLocked("CLIENTSTATUS " + loggedIn_ + " " + w[1]);
    } else if (cmd == "JOIN" && w.size() > 1) {
        SendLocked("JOIN " + w[1]);
        SendLocked("JOINED " + w[1] + " " + loggedIn_);
        SendLocked("CHANNELTOPIC " + w[1] + " ChanServ ");
        SendLocked("CLIENTS " + w[1] + " " + loggedIn_);
    } else if (cmd == "CHANNELS") {
        SendLocked("CHANNEL main 1 ");
        SendLocked("ENDOFCHANNELS");
    } else if (cmd == "SAY" && w.size() > 2) {
        SendLocked("SAID " + w[1] + " " + loggedIn_ + " " + AfterWords(line, 2));
    } else if (cmd == "SAYBATTLE" && battleId_ >= 0) {
        SendLocked("SAID __battle__" + std::to_string(battleId_) + " " + loggedIn_ + " " + AfterWords(line, 1));
        AnswerAsFounder(AfterWords(line, 1));
    } else if (cmd == "MYBATTLESTATUS" && battleId_ >= 0 && w.size() > 1) {
        if (echoBattleStatus_)
            SendLocked("CLIENTBATTLESTATUS " + loggedIn_ + " " + w[1] + " " + (w.size() > 2 ? w[2] : "0"));
        AnswerAsFounder(line);
    } else if (cmd == "LEAVEBATTLE" && battleId_ >= 0) {
        const std::string n = std::to_string(battleId_);
        SendLocked("LEFT __battle__" + n + " " + loggedIn_);
        SendLocked("LEFTBATTLE " + n + " " + loggedIn_);
        battleId_ = -1;
    } else if (cmd == "OPENBATTLE") {
        // OPENBATTLE type nat password port maxPlayers gameHash rank mapHash sentences
        if (w.size() < 10) {
            SendLocked("OPENBATTLEFAILED Invalid arguments");
            return;
        }
        if (w[6] == "0") {
            SendLocked("OPENBATTLEFAILED Invalid game hash 0");
            return;
        }
        const int id = battles_.empty() ? 1 : battles_.rbegin()->first + 1;
        const std::string password = w[3] == "*" ? std::string() : w[3];
        battles_[id] = Battle{password, w[6], loggedIn_};
        const std::string n = std::to_string(id);
        const std::string channel = "__battle__" + n;
        SendLocked("BATTLEOPENED " + n + " 0 " + w[2] + " " + loggedIn_ + " 127.0.0.1 " + w[4] + " " + w[5] + " " +
                   (password.empty() ? "0" : "1") + " " + w[7] + " " + w[8] + " " + AfterWords(line, 9));
        SendLocked("OPENBATTLE " + n);
        // The founder is in the battle from BATTLEOPENED on: no JOINEDBATTLE.
        battleId_ = id;
        SendLocked("JOINBATTLE " + n + " " + w[6] + " " + channel);
        SendLocked("JOIN " + channel);
        SendLocked("JOINED " + channel + " " + loggedIn_);
        SendLocked("CHANNELTOPIC " + channel + " ChanServ ");
        SendLocked("CLIENTS " + channel + " " + loggedIn_);
        SendLocked("SETSCRIPTTAGS ");
        SendLocked("CLIENTBATTLESTATUS " + loggedIn_ + " 0 0");
        SendLocked("REQUESTBATTLESTATUS");
    }
}

}  // namespace testsupport
