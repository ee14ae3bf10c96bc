/*
 * Plays a lobby server on a loopback port for one client at a time, scripted by a test. A server
 * thread polls the listener, a wake pipe and the client, cuts what arrives into lines, records
 * them for NextLine and ExpectLine and answers them in HandleLine. The test's threads set state
 * and send lines of their own: mutex_ guards what both sides share, methods named Locked expect it
 * held, and changed_ wakes the waiting calls. Output passes EncodeLocked for TLS, then
 * WriteWireLocked for the socket, or an outbox while a flood thread writes.
 */
#include "tests/support/LobbyServerStandIn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "tests/support/SelfSignedCertificate.h"

namespace testsupport {

// One client's TLS session: OpenSSL works on memory buffers, so that the
// stand-in's own poll loop moves the bytes (and keeps what came in raw).
struct LobbyServerStandIn::Tls {
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    BIO* in = nullptr;   // received bytes for OpenSSL; owned by ssl
    BIO* out = nullptr;  // OpenSSL's bytes for the socket; owned by ssl
    ~Tls() {
        if (ssl) SSL_free(ssl);
        if (ctx) SSL_CTX_free(ctx);
        // OpenSSL's error queue belongs to the thread and is read by SSL_get_error, so leftovers
        // of this session must not show up in the next one.
        ERR_clear_error();
    }
};

namespace {

// Splits at runs of blanks and TABs, so no word is empty and a blank line gives none. Code that
// needs the text as it was sent uses AfterWords instead.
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

// Checks each sequence by its lead byte, its continuation bytes and the decoded value. min is the
// least value that needs the length, which refuses overlong forms: C0 80 decodes to 0, below 0x80.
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
        // The last byte of the sequence stands at i + extra, so a sequence cut off by the end of
        // the string fails here before it is read.
        if (i + extra >= s.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Surrogates and values past 0x10FFFF are well formed as bits but are no characters.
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
    // Just one blank is dropped, so further ones belong to the text: "SAY main  hi" after two
    // words gives " hi". A line with too few words gives an empty text.
    if (i < line.size() && line[i] == ' ') ++i;
    return i < line.size() ? line.substr(i) : std::string();
}

// A number of a word, or -1.
int NumberOr(const std::string& word) {
    // The whole word must be the number: "12x" gives -1 as only two characters are used, and so do
    // an empty word and one too large for int, on which stoi throws. A real "-1" cannot be told
    // from a failure.
    try {
        std::size_t used = 0;
        const int n = std::stoi(word, &used);
        return used == word.size() ? n : -1;
    } catch (...) {
        return -1;
    }
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

LobbyServerStandIn::LobbyServerStandIn() {
    if (!OpenListener()) throw std::runtime_error("stand-in: socket/bind/listen failed");
    // Neither end blocks: Run reads until the pipe is empty, and a waker does not wait on a full
    // one. A constructor that throws runs no destructor, so the listener is closed by hand on
    // failure.
    if (::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("stand-in: pipe failed");
    }
    const SelfSignedCertificate& certificate = StandInCertificate();
    certificate_ = certificate.certificate;
    key_ = certificate.key;
    stlsRefusal_ = "FAILED cmd=STLS msg=TLS is not offered here";
    // Looking the name up is enough to make the channel.
    channels_["main"];
    // The thread starts last, as Run uses the listener, the pipe and the state set above at once.
    thread_ = std::thread(&LobbyServerStandIn::Run, this);
}

namespace {

// A socket on 127.0.0.1 at the port (any free port for 0), bound with
// SO_REUSEADDR so that a listener and a held port can overlap; -1 on failure.
int BindLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Listens on 127.0.0.1 at port_ (any free port while it is 0).
bool LobbyServerStandIn::OpenListener() {
    const int fd = BindLoopback(port_);
    if (fd < 0) return false;
    // While reading is stopped, only a little of what the client sends fits into this buffer. It
    // is set before listen so that the first client has it too.
    const int small = 16 * 1024;  // inherited by accepted sockets
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    if (::listen(fd, 8) != 0) {
        ::close(fd);
        return false;
    }
    if (port_ == 0) {  // a port once had is kept: Port() reads it without a lock
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    listenFd_ = fd;
    return true;
}

// Leaves the change to the server thread, which opens and closes the listener while it runs, and
// waits up to ten seconds for it. False means that the state was not reached in time; the wish
// stands, and Run tries again on each round.
bool LobbyServerStandIn::SetDown(bool down) {
    std::unique_lock<std::mutex> lock(mutex_);
    downWanted_ = down;
    const char b = 0;
    // The byte ends the server thread's poll early; without it the change would wait for the
    // poll's timeout.
    [[maybe_unused]] ssize_t w = ::write(wakeFds_[1], &b, 1);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return down_ == down; });
}

void LobbyServerStandIn::SetDropAfterLogin(bool drop) {
    std::lock_guard<std::mutex> lock(mutex_);
    dropAfterLogin_ = drop;
}

// Run calls this with mutex_ held before each poll, so that poll gets the listener as it is now.
// When OpenListener fails, down_ stays true and the next round tries again.
void LobbyServerStandIn::ApplyDownState() {
    if (downWanted_ == down_) return;
    if (downWanted_) {
        DropClientLocked();
        if (listenFd_ >= 0) ::close(listenFd_);
        listenFd_ = -1;
        // Bound but not listening, this socket keeps the port while connections to it are refused.
        // On the way up it is closed only after the new listener has the port, so that no other
        // program can take it in between.
        heldFd_ = BindLoopback(port_);
        down_ = true;
    } else if (OpenListener()) {
        if (heldFd_ >= 0) ::close(heldFd_);
        heldFd_ = -1;
        down_ = false;
    }
    changed_.notify_all();
}

LobbyServerStandIn::~LobbyServerStandIn() {
    // The flood thread is joined before the server thread, and both before the descriptors are
    // closed, since both threads use them. A std::thread still joinable at its destruction would
    // end the program.
    StopFlood();
    stopping_ = true;
    const char b = 0;
    [[maybe_unused]] ssize_t w = ::write(wakeFds_[1], &b, 1);
    thread_.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        DropClientLocked();
    }
    if (listenFd_ >= 0) ::close(listenFd_);
    if (heldFd_ >= 0) ::close(heldFd_);
    ::close(wakeFds_[0]);
    ::close(wakeFds_[1]);
}

// Counts from the next accept or the next finished handshake on. An empty line means no greeting,
// except that with TLS offered the built-in kGreeting goes out in the clear.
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
        // While this is set the client is left out of the poll: its bytes stay in the socket, and
        // even its closing goes unnoticed until reading goes on.
        stopReading_ = stop;
    }
    const char b = 0;
    [[maybe_unused]] ssize_t w = ::write(wakeFds_[1], &b, 1);
}

// The offer counts for the next client accepted, as Accept picks the session's first state. The
// refusal is read at each STLS in a plain session; an empty one leaves STLS unanswered.
void LobbyServerStandIn::SetTlsOffered(bool offered, const std::string& stlsRefusal) {
    std::lock_guard<std::mutex> lock(mutex_);
    tlsOffered_ = offered;
    stlsRefusal_ = stlsRefusal;
}

void LobbyServerStandIn::SetCertificate(const std::filesystem::path& certificate, const std::filesystem::path& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the paths are kept. StartTlsLocked loads the files for each session, so a change counts
    // for the next handshake and not for a running one.
    certificate_ = certificate;
    key_ = key;
}

std::string LobbyServerStandIn::RawReceived() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Bytes as they came off the socket, over all connections: Accept clears buffer_ but not raw_.
    // In a secure session they are TLS records, not text.
    return raw_;
}

bool LobbyServerStandIn::ClientSecure() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return clientOpen_ && session_ == Session::Secure;
}

void LobbyServerStandIn::AddAccount(const std::string& name, const std::string& passwordDigest,
                                    const std::string& verificationCode, bool agreement) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A verification code brings the agreement with it, since the code is looked at in
    // CONFIRMAGREEMENT alone.
    accounts_[name] = Account{passwordDigest, verificationCode, agreement || !verificationCode.empty()};
}

void LobbyServerStandIn::SetAgreementReadTime(Millis time) {
    std::lock_guard<std::mutex> lock(mutex_);
    agreementReadTime_ = time;
}

void LobbyServerStandIn::AddLoginInfoLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Its user's account id is known from now on.
    if (StartsWith(line, "ADDUSER ")) {
        const std::vector<std::string> w = Words(line);
        if (w.size() > 3 && NumberOr(w[3]) >= 0) accountIds_[w[1]] = NumberOr(w[3]);
    }
    loginInfo_.push_back(line);
}

void LobbyServerStandIn::ForgetBattles() {
    std::lock_guard<std::mutex> lock(mutex_);
    battles_.clear();
    // The stored announcements go too, or the next login would tell of battles that are no longer
    // here. A connected client is told nothing.
    std::erase_if(loginInfo_, [](const std::string& line) { return StartsWith(line, "BATTLEOPENED "); });
    if (battleId_ >= 0) battleId_ = -1;
    pendingJoin_ = -1;
}

int LobbyServerStandIn::AccountId(const std::string& user) {
    std::lock_guard<std::mutex> lock(mutex_);
    return AccountIdLocked(user);
}

int LobbyServerStandIn::AccountIdLocked(const std::string& user) {
    // An id once given is given again, so that a channel name built from it stays the same between
    // calls.
    if (const auto known = accountIds_.find(user); known != accountIds_.end()) return known->second;
    // One no other user has, and no battle: a channel named after it is
    // never one named after a battle's id by chance.
    const auto taken = [&](int id) {
        if (battles_.count(id)) return true;
        for (const auto& [name, other] : accountIds_)
            if (other == id) return true;
        return false;
    };
    while (taken(nextUserId_)) ++nextUserId_;
    // With nextUserId_ at 5 and a battle 5, the loop above moves on to 6; the user gets 6, and the
    // next search starts at 7.
    accountIds_[user] = nextUserId_;
    return nextUserId_++;
}

std::string LobbyServerStandIn::BattleChannel(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return BattleChannelLocked(id);
}

// The name comes from the founder's account and not from the battle's id: battle 3 of a founder
// with account 42 has the channel "__battle__42". Asking can give the founder its account id; an
// unknown battle gives an empty name.
std::string LobbyServerStandIn::BattleChannelLocked(int id) {
    const auto it = battles_.find(id);
    if (it == battles_.end()) return {};
    // A battle without a founder's name stands for one whose founder the
    // test does not name: still an account of its own.
    const std::string founder = it->second.founder.empty() ? "host of battle " + std::to_string(id) : it->second.founder;
    return "__battle__" + std::to_string(AccountIdLocked(founder));
}

// Keeps battles_ in step with lines the test sends in the server's place, so that later answers
// fit them, such as the refusal for a locked battle. Battles not in battles_ are passed over, and
// nothing is sent.
void LobbyServerStandIn::LearnBattleLineLocked(const std::string& line) {
    const std::vector<std::string> w = Words(line);
    if (w.size() < 3) return;
    if (w[0] == "UPDATEBATTLEINFO" && w.size() > 3) {
        // A lock word other than "0" means locked; a spectator count that is no number comes as -1
        // and is kept as 0.
        if (const auto it = battles_.find(NumberOr(w[1])); it != battles_.end()) {
            it->second.locked = w[3] != "0";
            it->second.spectators = std::max(NumberOr(w[2]), 0);
        }
    } else if (w[0] == "JOINEDBATTLE") {
        if (const auto it = battles_.find(NumberOr(w[1])); it != battles_.end()) it->second.watching[w[2]] = true;
    } else if (w[0] == "LEFTBATTLE") {
        if (const auto it = battles_.find(NumberOr(w[1])); it != battles_.end()) it->second.watching.erase(w[2]);
    } else if (w[0] == "CLIENTBATTLESTATUS") {
        // The line names no battle, so the user is looked for in all of them. Bit 1024 set means a
        // player: 1026 & 1024 is not 0, so the entry becomes false, not watching.
        for (auto& [id, battle] : battles_)
            if (const auto user = battle.watching.find(w[1]); user != battle.watching.end())
                user->second = (NumberOr(w[2]) & 1024) == 0;
    }
}

std::string LobbyServerStandIn::ServerLineLocked(const std::string& line) {
    LearnBattleLineLocked(line);
    const std::vector<std::string> w = Words(line);
    if (w.empty()) return line;
    if (w[0] == "ADDUSER" && w.size() > 1) {
        online_.insert(w[1]);
        if (w.size() > 3 && NumberOr(w[3]) >= 0) accountIds_[w[1]] = NumberOr(w[3]);
    } else if (w[0] == "REMOVEUSER" && w.size() > 1) {
        online_.erase(w[1]);
    } else if (w[0] == "BATTLEOPENED" && w.size() > 10) {
        // The line does not make a battle; it fills in one that battles_ already holds.
        if (const auto it = battles_.find(NumberOr(w[1])); it != battles_.end()) {
            Battle& battle = it->second;
            battle.maxPlayers = NumberOr(w[7]);
            battle.mapHash = w[10];
            // The third of the sentences after the eleventh word.
            const std::string sentences = AfterWords(line, 11);
            // Two steps past a TAB lead to the third sentence: with commas for TABs,
            // "engine,105,map one,title,game" leaves from at "map one". It ends at the next TAB,
            // or at the end of the line when there is none.
            std::size_t from = 0;
            for (int k = 0; k < 2 && from != std::string::npos; ++k) {
                from = sentences.find('\t', from);
                if (from != std::string::npos) ++from;
            }
            if (from != std::string::npos) battle.map = sentences.substr(from, sentences.find('\t', from) - from);
            // try_emplace leaves an entry that is there alone, so a founder already known as a
            // player is not turned back into a watcher.
            battle.watching.try_emplace(w[4], true);
        }
        // Its five sentences, then the channel, to a client that asked for it.
        if (ClientHasFlag("u") && std::count(line.begin(), line.end(), '\t') == 4)
            return line + "\t__battle__" + std::to_string(AccountIdLocked(w[4]));
    }
    return line;
}

void LobbyServerStandIn::SetJoinApproval(int id, bool needed) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Call this after AddBattle, which puts a fresh entry in the battle's place. For an unknown id
    // the lookup makes the battle.
    battles_[id].approval = needed;
}

bool LobbyServerStandIn::JoinWaiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pendingJoin_ >= 0;
}

// Plays the host's part and ends the wait that a JOINBATTLE began. Without a waiting request
// pendingJoin_ is -1, no battle is found and the answer is false.
bool LobbyServerStandIn::AnswerJoinRequest(bool accept, const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = battles_.find(pendingJoin_);
    if (!clientOpen_ || it == battles_.end()) return false;
    const int id = pendingJoin_;
    // Cleared whatever the answer is, so that a refused client may ask again; id keeps the number
    // for the reply.
    pendingJoin_ = -1;
    if (accept)
        SendJoinReply(id, it->second, pendingScriptPassword_);
    else
        SendLocked("JOINBATTLEFAILED Access denied by host" + (reason.empty() ? std::string() : " (" + reason + ")"));
    return true;
}

bool LobbyServerStandIn::KickClient() {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = battles_.find(battleId_);
    if (!clientOpen_ || it == battles_.end()) return false;
    // The founder is named as the one who kicks. The lines of an ordinary leave follow from
    // LeaveBattleLocked, which also takes the client out of the battle.
    SendLocked("FORCEQUITBATTLE " + it->second.founder);
    LeaveBattleLocked();
    return true;
}

void LobbyServerStandIn::MuteInChannel(const std::string& channel, int minutes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The minutes are only printed in the refusal; no time runs. For a battle the key is the name
    // that BattleChannel gives.
    mutes_[channel] = minutes;
}

void LobbyServerStandIn::BanFromChannel(const std::string& channel, const std::string& reason,
                                        const std::string& remaining) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Kept as the finished text that a JOIN is refused with. A client already in the channel stays
    // in it.
    bans_[channel] = "Cannot join channel '" + channel + "' (reason: " + reason + ", remaining: " + remaining + ")";
}

void LobbyServerStandIn::LeaveBattleLocked() {
    const std::string n = std::to_string(battleId_);
    // The channel's name is looked up by battleId_, so that is reset only at the end.
    if (ClientHasFlag("u")) SendLocked("LEFT " + BattleChannelLocked(battleId_) + " " + loggedIn_);
    SendLocked("LEFTBATTLE " + n + " " + loggedIn_);
    if (const auto it = battles_.find(battleId_); it != battles_.end()) {
        // The leaver goes out of the map before the recount, or it would still be counted as a
        // spectator.
        it->second.watching.erase(loggedIn_);
        RecountSpectatorsLocked(battleId_, it->second);
    }
    battleId_ = -1;
}

void LobbyServerStandIn::RecountSpectatorsLocked(int id, Battle& battle) {
    int spectators = 0;
    for (const auto& [user, watches] : battle.watching) spectators += watches ? 1 : 0;
    // maxPlayers comes from BATTLEOPENED together with the hash and the map that the line below
    // needs. While it is below 0 nothing is sent, nor when the number of spectators has not
    // changed.
    if (battle.maxPlayers < 0 || spectators == battle.spectators) return;
    battle.spectators = spectators;
    SendLocked("UPDATEBATTLEINFO " + std::to_string(id) + " " + std::to_string(spectators) + " " +
               (battle.locked ? "1" : "0") + " " + battle.mapHash + " " + battle.map);
}

void LobbyServerStandIn::SayInBattleLocked(int id, const std::string& user, const std::string& text) {
    // A client that logged in with the flag "u" hears battle talk as SAID in the battle's channel,
    // another one as SAIDBATTLE, which names no channel.
    if (ClientHasFlag("u"))
        SendLocked("SAID " + BattleChannelLocked(id) + " " + user + " " + text);
    else
        SendLocked("SAIDBATTLE " + user + " " + text);
}

void LobbyServerStandIn::SetLoginDenial(const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    // While this is not empty, a LOGIN is denied with it whatever the password; setting an empty
    // reason ends that.
    loginDenial_ = reason;
}

void LobbyServerStandIn::AddChannel(const std::string& name, const std::vector<std::string>& users,
                                    const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces a channel of the same name. The client does not belong in users: JOIN and CHANNELS
    // add it themselves. With an empty key the channel is open.
    channels_[name] = Channel{users, key};
}

// Makes or replaces the battle without a word to the client, which hears of it through a
// BATTLEOPENED line the test sends or stores. That line also brings the map, its hash and the
// number of players.
void LobbyServerStandIn::AddBattle(int id, const std::string& password, const std::string& hashCode,
                                   const std::string& founder) {
    std::lock_guard<std::mutex> lock(mutex_);
    Battle battle;
    battle.password = password;
    battle.hashCode = hashCode;
    battle.founder = founder;
    battles_[id] = std::move(battle);
}

bool LobbyServerStandIn::JoinClientToBattle(int id, const std::string& scriptPassword) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = battles_.find(id);
    if (!clientOpen_ || loggedIn_.empty() || it == battles_.end()) return false;
    // Sent without a JOINBATTLE from the client, so password, lock and approval are not asked.
    SendJoinReply(id, it->second, scriptPassword);
    return true;
}

bool LobbyServerStandIn::CloseBattle(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = battles_.find(id);
    if (!clientOpen_ || loggedIn_.empty() || it == battles_.end()) return false;
    const std::string n = std::to_string(id);
    // The founder's LEFT has to go out before the battle is erased, as its channel's name is
    // looked up in battles_.
    if (battleId_ == id && !it->second.founder.empty() && ClientHasFlag("u"))
        SendLocked("LEFT " + BattleChannelLocked(id) + " " + it->second.founder);
    SendLocked("BATTLECLOSED " + n);
    if (pendingJoin_ == id) pendingJoin_ = -1;
    if (battleId_ == id) battleId_ = -1;
    battles_.erase(it);
    return true;
}

void LobbyServerStandIn::SetEchoBattleStatus(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    // When off, MYBATTLESTATUS is not answered and changes no count, but the founder's answer
    // still runs.
    echoBattleStatus_ = on;
}

void LobbyServerStandIn::SetFounderAnswer(int battleId, FounderAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    founderAnswers_[battleId] = std::move(answer);
}

void LobbyServerStandIn::AnswerAsFounder(const std::string& text) {
    // Outside a battle battleId_ is -1, for which no answer is found.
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
    // connections_ only grows, so a wait for 2 also sees a second client that has come and gone by
    // now.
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

bool LobbyServerStandIn::Send(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    // True means that the bytes were taken over, not that the client has them: they may be held
    // for a handshake or wait for the flood thread.
    return WriteLocked(ServerLineLocked(line) + "\n");
}

bool LobbyServerStandIn::SendRaw(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // What the battles' lines among them tell the stand-in (the bytes go
    // out as they are).
    for (std::size_t start = 0, end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
        LearnBattleLineLocked(bytes.substr(start, end - start));
    // Bytes after the last line end go out too, but nothing is learnt from them, even when a later
    // call completes the line.
    return WriteLocked(bytes);
}

std::optional<std::string> LobbyServerStandIn::NextLine(Millis timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return taken_ < lines_.size(); })) {
        return std::nullopt;
    }
    // taken_ is shared with ExpectLine: a line is handed out once by either of them, while lines_
    // keeps it for Lines.
    return lines_[taken_++];
}

bool LobbyServerStandIn::ExpectLine(const std::string& expected, Millis timeout,
                                    std::vector<std::string>* skipped) {
    // One deadline for the whole search; a timeout for each wait would start anew with every line
    // that does not match.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (!changed_.wait_until(lock, deadline, [&] { return taken_ < lines_.size(); })) {
            return false;
        }
        // Taken even when it does not match, so the lines before the expected one are gone for
        // later calls, but for the copies in skipped.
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
        // The listener (-1 while down: poll skips it), the wake pipe, the client.
        pollfd fds[3];
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ApplyDownState();
            fds[0] = {listenFd_, POLLIN, 0};
            fds[1] = {wakeFds_[0], POLLIN, 0};
            // Left out while reading is stopped, or unread bytes would end each poll at once and
            // keep the loop spinning.
            fds[2] = {clientOpen_ && !stopReading_ ? clientFd_ : -1, POLLIN, 0};
        }
        // The wait is without the lock, so that the test's calls get through. The client may thus
        // be gone afterwards, which ReadClient checks. The 50 ms bound how late a change made
        // without a wake is seen.
        const int n = ::poll(fds, 3, 50);
        if (n <= 0) continue;
        if (fds[1].revents) {
            char drain[64];
            // Read until empty, so that many wakes count as one and the next poll can wait again.
            while (::read(wakeFds_[0], drain, sizeof drain) > 0) {
            }
        }
        if (fds[0].revents & POLLIN) Accept();
        // When a new client came in the same round, it has already replaced the one that was
        // polled. MSG_DONTWAIT in ReadClient keeps the thread from waiting for bytes the newcomer
        // has not sent.
        if (fds[2].revents) ReadClient();
    }
}

void LobbyServerStandIn::Accept() {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // A newcomer ends the old connection, and what belongs to one connection starts afresh.
    // Accounts, battles, channels and the recorded lines stay, so a test can follow a client over
    // a reconnect.
    DropClientLocked();
    clientFd_ = fd;
    clientOpen_ = true;
    ++connections_;
    buffer_.clear();
    loggedIn_.clear();
    awaitingAgreement_.clear();
    battleId_ = -1;
    pendingJoin_ = -1;
    clientFlags_.clear();
    clientChannels_.clear();
    if (tlsOffered_) {
        // The greeting in the clear is what a client answers with "STLS".
        session_ = Session::AwaitingStls;
        // Straight to the wire: the session already waits for STLS, so SendLocked would put the
        // greeting among the held lines.
        WriteWireLocked((greeting_.empty() ? std::string(kGreeting) : greeting_) + "\n");
    } else if (!silent_ && !greeting_.empty()) {
        SendLocked(greeting_);
    }
    changed_.notify_all();
}

void LobbyServerStandIn::DropClientLocked() {
    // The flood thread may have its own copy of the descriptor, and close alone would leave the
    // connection open through that; shutdown ends it for both.
    if (clientFd_ >= 0) {
        ::shutdown(clientFd_, SHUT_RDWR);
        ::close(clientFd_);
    }
    clientFd_ = -1;
    clientOpen_ = false;
    tls_.reset();
    session_ = Session::Plain;
    // Lines held for this client's handshake must not reach the next client.
    heldOut_.clear();
    changed_.notify_all();
}

void LobbyServerStandIn::ReadClient() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Reading may have stopped while the poll that found the client's lines
    // waited: they stay unread until it goes on.
    if (!clientOpen_ || stopReading_) return;
    char chunk[65536];
    const ssize_t n = ::recv(clientFd_, chunk, sizeof chunk, MSG_DONTWAIT);
    // Nothing to read right now is no end. A count of 0 is the client's own close, and other
    // errors mean a broken connection; both drop it.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
        DropClientLocked();
        return;
    }
    raw_.append(chunk, static_cast<std::size_t>(n));
    if (session_ == Session::Handshaking || session_ == Session::Secure) {
        // The decoded text lands in buffer_ as well, so the loop below serves plain and secure
        // sessions alike.
        if (!TlsReceiveLocked(chunk, static_cast<std::size_t>(n))) {
            DropClientLocked();
            return;
        }
    } else {
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    std::size_t lf;
    // Asked again for each line, since HandleLine can drop the client, as EXIT does. A line still
    // without its end stays in buffer_ for the next read.
    while (clientOpen_ && (lf = buffer_.find('\n')) != std::string::npos) {
        std::string line = buffer_.substr(0, lf);
        buffer_.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Recorded before the check below, so that the test also sees a line that ends the
        // connection.
        lines_.push_back(line);
        changed_.notify_all();
        if (!ValidUtf8(line)) {
            DropClientLocked();  // lobby servers end a connection that sends invalid UTF-8
            return;
        }
        if (session_ == Session::AwaitingStls) {
            if (line == "STLS") {
                // What follows the request is the client's side of the handshake.
                WriteWireLocked("OK cmd=STLS\n");
                // The answer above still went out in the clear. When the certificate or key cannot
                // be loaded, tls_ stays empty and the client is dropped below.
                StartTlsLocked();
                const std::string rest = std::move(buffer_);
                buffer_.clear();
                // Called even when nothing followed the request; the handshake then just waits for
                // bytes. Lines decoded on the way are in buffer_, and the loop goes on with them.
                if (!tls_ || !TlsReceiveLocked(rest.data(), rest.size())) {
                    DropClientLocked();
                    return;
                }
                continue;
            }
            // A client that does without TLS.
            session_ = Session::Plain;
            // What the test sent while STLS was possible goes out now, before the answer to this
            // first line.
            const std::string held = std::move(heldOut_);
            heldOut_.clear();
            WriteWireLocked(held);
        }
        if (line == "STLS") {
            // In a secure or silent session STLS gets no answer. Either way it does not reach
            // HandleLine.
            if (session_ == Session::Plain && !silent_ && !stlsRefusal_.empty()) SendLocked(stlsRefusal_);
            continue;
        }
        if (!silent_) HandleLine(line);
    }
}

void LobbyServerStandIn::StartFlood(std::function<std::string(std::uint64_t)> line, Millis duration) {
    // A flood still running is ended first: assigning to a joinable std::thread would end the
    // program.
    StopFlood();
    stopFlood_ = false;
    floodLines_ = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set here and not in the new thread, so that from now on answers go to the outbox and
        // none is written between the flood's bytes.
        flooding_ = true;
    }
    // line is called on that thread with 0, 1, 2 and so on, without mutex_ held.
    floodThread_ = std::thread(&LobbyServerStandIn::Flood, this, std::move(line), duration);
}

// Does nothing when no flood was started. Call it without mutex_ held, since Flood takes the lock
// before it ends and the join would wait for ever.
void LobbyServerStandIn::StopFlood() {
    stopFlood_ = true;
    if (floodThread_.joinable()) floodThread_.join();
}

void LobbyServerStandIn::Flood(std::function<std::string(std::uint64_t)> line, Millis duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    int fd = -1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A descriptor of its own stays with this connection even when clientFd_ is closed and its
        // number goes to the next client.
        if (clientOpen_) fd = ::dup(clientFd_);
    }
    std::string pending;  // bytes for the wire; pending[done..] not yet written
    std::size_t done = 0;
    std::uint64_t next = 0;
    while (fd >= 0 && !stopFlood_ && !stopping_) {
        // Refilled only when the last chunk is out, so that answers from the outbox fall between
        // whole lines and TLS records and not into one.
        if (done == pending.size()) {
            pending.clear();
            done = 0;
            // Until a handshake that may come is over, only its own bytes go
            // out: the flood starts inside TLS rather than piling up for it.
            bool handshake = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!clientOpen_) break;
                handshake = session_ == Session::AwaitingStls || session_ == Session::Handshaking;
            }
            std::string lines;
            if (!handshake && std::chrono::steady_clock::now() < end) {
                // Made without the lock, so that the other threads go on meanwhile. The last line
                // takes the chunk to 64 KiB or a little over.
                while (lines.size() < 64 * 1024) {
                    lines += line(next++);
                    lines += '\n';
                    ++floodLines_;
                }
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!clientOpen_) break;
                // What waited goes first; the lines go through TLS in a
                // secure session.
                pending.swap(floodOutbox_);
                // pending was empty, so the swap has emptied the outbox too. The lines are encoded
                // under the same lock: TLS records must go out in the order they were made, and
                // those from the outbox are older.
                pending += EncodeLocked(lines);
            }
            if (handshake) {
                // With handshake bytes to send, the next round writes them; with none, the short
                // sleep keeps the loop from spinning.
                if (pending.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            // No new lines means that the time is up. Answers the swap brought are still in
            // pending and go out below.
            if (lines.empty()) break;
        }
        pollfd p{fd, POLLOUT, 0};
        // The short wait lets the loop look at stopFlood_ and stopping_ while the client takes
        // nothing.
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::send(fd, pending.data() + done, pending.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        }
    }
    // What is left of the line being written goes out whole, then the
    // answers that waited.
    std::lock_guard<std::mutex> lock(mutex_);
    // From here other writes go to the socket themselves, but they need mutex_, which stays held
    // until the rest is out.
    flooding_ = false;
    if (fd >= 0) {
        // Of 10 bytes with done at 4, the last 6 stay and the answers follow them, so the stream
        // goes on without a gap.
        pending.erase(0, done);
        pending += floodOutbox_;
        floodOutbox_.clear();
        // A client that takes nothing for two seconds gets no more.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        std::size_t sent = 0;
        while (clientOpen_ && !stopping_ && sent < pending.size() && std::chrono::steady_clock::now() < limit) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::send(fd, pending.data() + sent, pending.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) sent += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        }
        ::close(fd);
    }
}

void LobbyServerStandIn::StartTlsLocked() {
    ERR_clear_error();
    // Built in a local first: when a step fails, this frees what was made, and tls_ stays empty,
    // by which ReadClient knows that the start failed.
    auto tls = std::make_unique<Tls>();
    tls->ctx = SSL_CTX_new(TLS_server_method());
    if (!tls->ctx || SSL_CTX_use_certificate_file(tls->ctx, certificate_.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls->ctx, key_.c_str(), SSL_FILETYPE_PEM) != 1)
        return;
    tls->ssl = SSL_new(tls->ctx);
    if (!tls->ssl) return;
    // An empty memory BIO asks for a retry, so a lack of bytes shows as SSL_ERROR_WANT_READ and
    // not as the end of the stream.
    tls->in = BIO_new(BIO_s_mem());
    tls->out = BIO_new(BIO_s_mem());
    SSL_set_bio(tls->ssl, tls->in, tls->out);
    SSL_set_accept_state(tls->ssl);
    tls_ = std::move(tls);
    session_ = Session::Handshaking;
}

// Feeds received bytes to OpenSSL, takes the handshake further while it lasts, then appends the
// decoded text to buffer_. False tells the caller to drop the client; a lack of bytes is not a
// failure.
bool LobbyServerStandIn::TlsReceiveLocked(const char* bytes, std::size_t size) {
    if (!tls_) return false;
    ERR_clear_error();
    if (size > 0) BIO_write(tls_->in, bytes, static_cast<int>(size));
    if (session_ == Session::Handshaking) {
        const int rc = SSL_do_handshake(tls_->ssl);
        // Sent before the result is looked at, since a failed handshake may have an alert for the
        // client.
        if (!FlushTlsLocked()) return false;
        if (rc != 1) return SSL_get_error(tls_->ssl, rc) == SSL_ERROR_WANT_READ;
        // Set before the greeting and the held lines go out, or EncodeLocked would hold them back
        // again instead of encrypting them.
        session_ = Session::Secure;
        changed_.notify_all();
        // The server greets again inside TLS; what the test sent meanwhile follows.
        if (!silent_ && !greeting_.empty()) SendLocked(greeting_);
        const std::string held = std::move(heldOut_);
        heldOut_.clear();
        if (!held.empty() && !WriteLocked(held)) return false;
    }
    char plain[16384];
    // One receive can bring several records, and nothing would ask for the rest until more bytes
    // came, so this reads until OpenSSL has no more.
    for (;;) {
        std::size_t got = 0;
        const int rc = SSL_read_ex(tls_->ssl, plain, sizeof plain, &got);
        if (rc == 1) {
            buffer_.append(plain, got);
            continue;
        }
        const int error = SSL_get_error(tls_->ssl, rc);
        // Reading can make output of its own, such as the answer to a key update in TLS 1.3.
        if (!FlushTlsLocked()) return false;
        // Wanting more bytes is the usual end of the loop. The client's closing of its TLS side or
        // an error gives false.
        return error == SSL_ERROR_WANT_READ;
    }
}

bool LobbyServerStandIn::WriteLocked(const std::string& bytes) {
    if (!clientOpen_) return false;
    return WriteWireLocked(EncodeLocked(bytes));
}

// Turns bytes into what the wire carries in the session's present state: nothing yet while TLS may
// still come, records in a secure session, and the bytes themselves in a plain one.
std::string LobbyServerStandIn::EncodeLocked(const std::string& bytes) {
    switch (session_) {
        case Session::AwaitingStls:
        case Session::Handshaking: heldOut_ += bytes; return std::string();
        case Session::Secure: {
            std::string wire;
            if (bytes.empty()) return wire;
            ERR_clear_error();
            std::size_t written = 0;
            // The output BIO is memory and grows as needed, so the write takes the whole text at
            // once; its records are picked up before others can be made.
            if (SSL_write_ex(tls_->ssl, bytes.data(), bytes.size(), &written) == 1) wire = TlsOutputLocked();
            return wire;
        }
        case Session::Plain: break;
    }
    return bytes;
}

std::string LobbyServerStandIn::TlsOutputLocked() {
    std::string wire;
    char out[16384];
    int n;
    while ((n = BIO_read(tls_->out, out, sizeof out)) > 0) wire.append(out, static_cast<std::size_t>(n));
    return wire;
}

bool LobbyServerStandIn::FlushTlsLocked() { return WriteWireLocked(TlsOutputLocked()); }

bool LobbyServerStandIn::WriteWireLocked(const std::string& bytes) {
    if (!clientOpen_) return false;
    if (flooding_) {
        // The flood thread writes them between two of its chunks.
        floodOutbox_ += bytes;
        return true;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        // send may take only a part: after 60 of 100 bytes the next round starts at 60. The socket
        // blocks, so the call lasts, with mutex_ held, until there is room. MSG_NOSIGNAL turns a
        // lost client into an error instead of SIGPIPE.
        const ssize_t n = ::send(clientFd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // The client is not dropped here; ReadClient does that when it finds the connection ended.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void LobbyServerStandIn::SendLocked(const std::string& line) { WriteLocked(line + "\n"); }

// The login burst as the real server sends it; the user's own CLIENTSTATUS
// follows its MYSTATUS.
void LobbyServerStandIn::SendLoginInfo(std::string user, const std::string& lobbyName) {
    loggedIn_ = user;
    // user is a copy for this line's sake: CONFIRMAGREEMENT passes awaitingAgreement_ itself, and
    // a reference would be emptied here.
    awaitingAgreement_.clear();
    SendLocked("ACCEPTED " + user);
    SendLocked("MOTD Welcome to the test lobby server.");
    SendLocked("ADDUSER ChanServ ?? None ChanServ");
    online_.insert("ChanServ");
    online_.insert(user);
    SendLocked("ADDUSER " + user + " ?? " + std::to_string(AccountIdLocked(user)) + " " + lobbyName);
    // Completed now and not when stored, since the channel on BATTLEOPENED depends on the flags
    // this client logged in with.
    for (const std::string& line : loginInfo_) SendLocked(ServerLineLocked(line));
    SendLocked("CLIENTSTATUS ChanServ 64");
    SendLocked("LOGININFOEND");
    if (dropAfterLogin_) DropClientLocked();
}

// The join reply in the real server's order; the joiner's script password
// comes back in JOINEDBATTLE.
void LobbyServerStandIn::SendJoinReply(int id, Battle& battle, const std::string& scriptPassword) {
    battleId_ = id;
    // A newcomer watches until its status says otherwise.
    battle.watching[loggedIn_] = true;
    const std::string n = std::to_string(id);
    // A founder that joins its own battle is its own founder: nobody else.
    const bool other = !battle.founder.empty() && battle.founder != loggedIn_;
    // Only a client that asked for it is told the battle's channel, and that
    // it is in it.
    if (ClientHasFlag("u")) {
        const std::string channel = BattleChannelLocked(id);
        SendLocked("JOINBATTLE " + n + " " + battle.hashCode + " " + channel);
        SendLocked("JOIN " + channel);
        SendLocked("JOINED " + channel + " " + loggedIn_);
        SendLocked("CHANNELTOPIC " + channel + " ChanServ ");
        SendLocked("CLIENTS " + channel + " " + loggedIn_ + (other ? " " + battle.founder : ""));
    } else {
        SendLocked("JOINBATTLE " + n + " " + battle.hashCode);
    }
    SendLocked("JOINEDBATTLE " + n + " " + loggedIn_ + (scriptPassword.empty() ? "" : " " + scriptPassword));
    SendLocked("SETSCRIPTTAGS ");
    SendLocked("CLIENTBATTLESTATUS " + loggedIn_ + " 0 0");
    if (other) {
        SendLocked("CLIENTBATTLESTATUS " + battle.founder + " 4195330 255");
        // The status just sent, 4195330, is 4194304 + 1024 + 2: bit 1024 is set, so the founder
        // counts as a player, as LearnBattleLineLocked would read it.
        battle.watching[battle.founder] = false;
    }
    // The client's answer, MYBATTLESTATUS, then settles whether it watches or plays.
    SendLocked("REQUESTBATTLESTATUS");
}

// Answers one line, on the server thread with mutex_ held. The order of the branches counts: those
// after the login check rely on loggedIn_ being set, while JOINBATTLE stands before it and refuses
// with a line of its own. Commands not listed, or short of the words their branch asks for, get no
// answer.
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
        if (!loginDenial_.empty()) {
            SendLocked("DENIED " + loginDenial_);
            return;
        }
        auto it = accounts_.find(w[1]);
        if (it == accounts_.end() || it->second.digest != w[2]) {
            SendLocked("DENIED Invalid username or password");
            return;
        }
        // What follows the fifth word is cut at TABs, since a lobby's name may hold blanks. With
        // commas for TABs, "my lobby,7,u sp" gives the name "my lobby" and the flags u and sp.
        std::string lobbyName = AfterWords(line, 5);
        // "lobby name<TAB>user id<TAB>compatibility flags"
        clientFlags_.clear();
        if (const std::size_t tab = lobbyName.find('\t'); tab != std::string::npos)
            if (const std::size_t second = lobbyName.find('\t', tab + 1); second != std::string::npos)
                for (const std::string& flag : Words(lobbyName.substr(second + 1))) clientFlags_.insert(flag);
        lobbyName = lobbyName.substr(0, lobbyName.find('\t'));
        if (lobbyName.empty()) lobbyName = "unknown";
        if (it->second.agreement) {
            // loggedIn_ stays empty until CONFIRMAGREEMENT, so commands that need a login are
            // still refused or passed over.
            awaitingAgreement_ = w[1];
            agreementLobbyName_ = lobbyName;
            agreementSent_ = std::chrono::steady_clock::now();
            if (!it->second.verificationCode.empty())
                SendLocked(std::string("AGREEMENT ") + kCodeSentLine);
            else
                SendLocked("AGREEMENT Please read our terms of service.");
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
        // A denial here or for a wrong code leaves awaitingAgreement_ set: the client may confirm
        // again on this connection.
        if (std::chrono::steady_clock::now() - agreementSent_ < agreementReadTime_) {
            SendLocked("DENIED Please take at least a few seconds to read our terms of service!");
            return;
        }
        Account& account = accounts_[awaitingAgreement_];
        // Without e-mail verification the code is not looked at.
        if (!account.verificationCode.empty() && (w.size() < 2 || w[1] != account.verificationCode)) {
            SendLocked("DENIED Invalid verification code");
            return;
        }
        // Settled for good: the account's next LOGIN goes straight to the login burst.
        account.verificationCode.clear();
        account.agreement = false;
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
        // The new account still has to log in, agree and give kNewAccountCode. The digest is kept
        // as sent and compared as text at LOGIN.
        accounts_[w[1]] = Account{w[2], kNewAccountCode, true};
        SendLocked("REGISTRATIONACCEPTED");
    } else if (cmd == "JOINBATTLE") {
        if (loggedIn_.empty()) {
            SendLocked("JOINBATTLEFAILED Not logged in");
            return;
        }
        int id = -1;
        try {
            // stoi reads leading digits, so "3x" means 3. On a word without any it throws, and id
            // stays -1, for which no battle is found.
            id = w.size() > 1 ? std::stoi(w[1]) : -1;
        } catch (...) {
        }
        // In the real server's order of its checks.
        if (battleId_ >= 0) {
            SendLocked("JOINBATTLEFAILED You are already in a battle");
            return;
        }
        auto it = battles_.find(id);
        if (it == battles_.end()) {
            SendLocked("JOINBATTLEFAILED Battle does not exist");
            return;
        }
        std::string given = w.size() > 2 ? w[2] : "";
        // "*" stands for no password, as in OPENBATTLE.
        if (given == "*") given.clear();
        // The founder is let past the password and the lock, but approval is asked for all the
        // same.
        const bool founder = it->second.founder == loggedIn_;
        if (!founder && !it->second.password.empty() && given != it->second.password) {
            SendLocked("JOINBATTLEFAILED Incorrect password");
            return;
        }
        if (!founder && it->second.locked) {
            SendLocked("JOINBATTLEFAILED Battle is locked");
            return;
        }
        const std::string scriptPassword = w.size() > 3 ? w[3] : std::string();
        if (it->second.approval) {
            // The host is asked; the client hears nothing until it answers.
            if (pendingJoin_ == id) {
                SendLocked("JOINBATTLEFAILED Waiting for JOINBATTLEACCEPT/JOINBATTLEDENIED from host");
                return;
            }
            // Waits for AnswerJoinRequest, while JoinWaiting shows it to the test. A request for
            // another battle takes the place of one still waiting.
            pendingJoin_ = id;
            pendingScriptPassword_ = scriptPassword;
            changed_.notify_all();
            return;
        }
        // Joining a battle withdraws a request still waiting for another one.
        pendingJoin_ = -1;
        SendJoinReply(id, it->second, scriptPassword);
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
        // As the real server answers: a channel is made by its first JOIN.
        const std::string& name = w[1];
        if (name == "moderator") {
            SendLocked("FAILED msg=Only moderators allowed in this channel! access=user\tcmd=JOIN");
            return;
        }
        if (StartsWith(name, "__battle__")) {
            bool battle = false;
            // Working out a name can add to accountIds_ but not to battles_, so the loop over
            // battles_ is not disturbed.
            for (const auto& entry : battles_) battle = battle || BattleChannelLocked(entry.first) == name;
            if (battle)
                SendLocked("JOINFAILED Channel '" + name + "' is associated to a battle, please use JOINBATTLE to access it");
            else
                SendLocked("FAILED msg=cannot create channel " + name +
                           " with prefix __battle__, these names are reserved for battles\tcmd=JOIN");
            return;
        }
        // Asked before the channel is looked up, so a refused JOIN does not make one.
        if (const auto ban = bans_.find(name); ban != bans_.end()) {
            SendLocked("JOINFAILED " + name + " " + ban->second);
            return;
        }
        const Channel& channel = channels_[name];
        const bool in = std::find(clientChannels_.begin(), clientChannels_.end(), name) != clientChannels_.end();
        if (in) {
            SendLocked("FAILED msg=Already in channel " + name + "\tcmd=JOIN");
            return;
        }
        if (!channel.key.empty() && (w.size() < 3 || w[2] != channel.key)) {
            SendLocked("JOINFAILED " + name + " Invalid key");
            return;
        }
        clientChannels_.push_back(name);
        std::string clients = "CLIENTS " + name + " " + loggedIn_;
        for (const std::string& user : channel.users) clients += " " + user;
        SendLocked("JOIN " + name);
        SendLocked("JOINED " + name + " " + loggedIn_);
        SendLocked("CHANNELTOPIC " + name + " ChanServ ");
        SendLocked(clients);
    } else if (cmd == "CHANNELS") {
        for (const auto& [name, channel] : channels_) {
            const bool in = std::find(clientChannels_.begin(), clientChannels_.end(), name) != clientChannels_.end();
            // users leaves the client out: two users and the client in the channel give 3.
            SendLocked("CHANNEL " + name + " " + std::to_string(channel.users.size() + (in ? 1 : 0)) + " ");
        }
        SendLocked("ENDOFCHANNELS");
    } else if (cmd == "SAY" && w.size() > 2) {
        // The real server's refusals, word for word (its "%s" included).
        if (!channels_.count(w[1])) {
            SendLocked("FAILED msg=Channel %s does not exist\tcmd=SAY");
        } else if (std::find(clientChannels_.begin(), clientChannels_.end(), w[1]) == clientChannels_.end()) {
            SendLocked("FAILED msg=Not present in channel " + w[1] + "\tcmd=SAY");
        } else if (const auto mute = mutes_.find(w[1]); mute != mutes_.end()) {
            SendLocked("CHANNELMESSAGE " + w[1] + " You are muted for " + std::to_string(mute->second) + " minutes.");
        } else {
            // The text comes from the line and not from the words, so that its blanks and TABs
            // stay as they were.
            SendLocked("SAID " + w[1] + " " + loggedIn_ + " " + AfterWords(line, 2));
        }
    } else if (cmd == "SAYPRIVATE" && w.size() > 2) {
        // Echoed only when delivered; to a user who is not online, nothing.
        if (online_.count(w[1])) SendLocked("SAYPRIVATE " + w[1] + " " + AfterWords(line, 2));
    } else if (cmd == "SAYBATTLE" && battleId_ >= 0) {
        // The mute goes by the battle's channel even for a client that was never told its name.
        const std::string channel = BattleChannelLocked(battleId_);
        if (const auto mute = mutes_.find(channel); mute != mutes_.end()) {
            SendLocked("CHANNELMESSAGE " + channel + " You are muted for " + std::to_string(mute->second) +
                       " minutes.");
            return;
        }
        SayInBattleLocked(battleId_, loggedIn_, AfterWords(line, 1));
        // After the echo, so that the client sees its own words before the founder's answer. A
        // muted client does not get here, and its founder hears nothing.
        AnswerAsFounder(AfterWords(line, 1));
    } else if (cmd == "MYBATTLESTATUS" && battleId_ >= 0 && w.size() > 1) {
        if (echoBattleStatus_) {
            std::string status = w[1];
            const auto it = battles_.find(battleId_);
            if (it != battles_.end() && it->second.maxPlayers >= 0) {
                // As the real server: a spectator who asks for a player's
                // slot while the players fill the battle stays a spectator.
                Battle& battle = it->second;
                // Wider than int for large status words. One that cannot be read leaves 0, which
                // makes the client a spectator.
                long long word = 0;
                try {
                    word = std::stoll(status);
                } catch (...) {
                }
                int spectators = 0;
                for (const auto& [user, watches] : battle.watching) spectators += watches ? 1 : 0;
                const int users = static_cast<int>(battle.watching.size());
                // With 3 users, 1 of them watching, and maxPlayers 2, the test 3 - 1 >= 2 holds:
                // 1026 loses bit 1024 and becomes 2. A client that already plays is not a watcher
                // here and keeps its slot.
                if (battle.watching[loggedIn_] && users - spectators >= battle.maxPlayers) word &= ~1024LL;
                status = std::to_string(word);
                battle.watching[loggedIn_] = (word & 1024) == 0;
                // The client's own entry is set first so that the count includes its change; the
                // new number goes out ahead of the status.
                RecountSpectatorsLocked(battleId_, battle);
            }
            SendLocked("CLIENTBATTLESTATUS " + loggedIn_ + " " + status + " " + (w.size() > 2 ? w[2] : "0"));
        }
        // The founder gets the line as the client sent it, even when the echo is off or the status
        // was changed above.
        AnswerAsFounder(line);
    } else if (cmd == "SETSCRIPTTAGS") {
        // Only the battle's host may set its script tags; the host gets
        // them back as everybody in the battle does.
        const auto battle = battles_.find(battleId_);
        if (battleId_ < 0 || battle == battles_.end() || battle->second.founder != loggedIn_) {
            SendLocked(kNotHostRefusal);
            return;
        }
        // Taken from the line, as Words would split at the TABs in it.
        SendLocked("SETSCRIPTTAGS " + AfterWords(line, 1));
    } else if (cmd == "LEAVEBATTLE") {
        if (battleId_ < 0) {
            SendLocked("FAILED msg=not in battle\tcmd=LEAVEBATTLE");
            return;
        }
        LeaveBattleLocked();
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
        // One past the highest id, as the map is in order: after 2 and 7 comes 8.
        const int id = battles_.empty() ? 1 : battles_.rbegin()->first + 1;
        const std::string password = w[3] == "*" ? std::string() : w[3];
        Battle battle;
        battle.password = password;
        battle.hashCode = w[6];
        battle.founder = loggedIn_;
        // Stored before the announcement is built: ServerLineLocked fills in only a battle it
        // finds, and the channel's name needs the founder.
        battles_[id] = std::move(battle);
        const std::string n = std::to_string(id);
        const std::string channel = BattleChannelLocked(id);
        // The words move: the map's hash, w[8] here, becomes the word at index 10, where
        // ServerLineLocked reads it, and maxPlayers goes from 5 to 7. The sentences follow from
        // index 11 on.
        SendLocked(ServerLineLocked("BATTLEOPENED " + n + " 0 " + w[2] + " " + loggedIn_ + " 127.0.0.1 " + w[4] + " " +
                                    w[5] + " " + (password.empty() ? "0" : "1") + " " + w[7] + " " + w[8] + " " +
                                    AfterWords(line, 9)));
        SendLocked("OPENBATTLE " + n);
        // The founder is in the battle from BATTLEOPENED on: no JOINEDBATTLE.
        battleId_ = id;
        if (ClientHasFlag("u")) {
            SendLocked("JOINBATTLE " + n + " " + w[6] + " " + channel);
            SendLocked("JOIN " + channel);
            SendLocked("JOINED " + channel + " " + loggedIn_);
            SendLocked("CHANNELTOPIC " + channel + " ChanServ ");
            // The founder is alone in its new battle, so no second name follows as it can in
            // SendJoinReply.
            SendLocked("CLIENTS " + channel + " " + loggedIn_);
        } else {
            SendLocked("JOINBATTLE " + n + " " + w[6]);
        }
        SendLocked("SETSCRIPTTAGS ");
        SendLocked("CLIENTBATTLESTATUS " + loggedIn_ + " 0 0");
        SendLocked("REQUESTBATTLESTATUS");
    }
}

}  // namespace testsupport
