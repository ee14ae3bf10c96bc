// A lobby server stand-in for tests: a real TCP listener on 127.0.0.1 that
// speaks the lobby text protocol with real line framing. It answers as the
// lobby server of the recorded sessions (../shared/protocol-transcripts)
// did: the greeting "TASSERVER unknown * 8201 0"; LOGIN with ACCEPTED, the
// login burst and LOGININFOEND (a new account first gets the agreement,
// and CONFIRMAGREEMENT sent too soon after it is refused); REGISTER;
// MYSTATUS, JOIN, CHANNELS, SAY; JOINBATTLE in the server's join order,
// JOINEDBATTLE carrying the joiner's script password; OPENBATTLE, whose
// founder never gets a JOINEDBATTLE; LEAVEBATTLE, SAYBATTLE; PING with
// PONG; EXIT with a reset. It can be scripted from the test (send lines,
// expect lines with a time-out, close, stop reading, stay silent). One
// client at a time: a new connection replaces the previous one.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class LobbyServerStandIn {
public:
    using Millis = std::chrono::milliseconds;
    static constexpr const char* kGreeting = "TASSERVER unknown * 8201 0";
    // The verification code that accounts made by REGISTER must confirm.
    static constexpr const char* kNewAccountCode = "4242";

    LobbyServerStandIn();
    ~LobbyServerStandIn();
    LobbyServerStandIn(const LobbyServerStandIn&) = delete;
    LobbyServerStandIn& operator=(const LobbyServerStandIn&) = delete;

    int Port() const { return port_; }

    // ---- behaviour (may be changed at any time) ----
    // The first line sent to each new client; empty: none.
    void SetGreeting(const std::string& line);
    // Silent: no greeting and no answers at all (lines are still read).
    void SetSilent(bool silent);
    // While set, received bytes are left unread in the socket. The listener's
    // receive buffer is small, so a client that keeps writing soon blocks.
    void SetStopReading(bool stop);

    // An account. A non-empty verification code makes the first LOGIN answer
    // with the agreement; CONFIRMAGREEMENT with that code then logs it in.
    void AddAccount(const std::string& name, const std::string& passwordDigest,
                    const std::string& verificationCode = "");
    // CONFIRMAGREEMENT sent sooner than this after the agreement is refused
    // (the real server wants a few seconds of reading; 2 s by default).
    void SetAgreementReadTime(Millis time);
    // Lines sent after "ACCEPTED" and before "LOGININFOEND" (users, battles...).
    void AddLoginInfoLine(const std::string& line);
    // A battle that JOINBATTLE can join; its password may be empty. A
    // founder's name makes the join reply list the founder and its status.
    void AddBattle(int id, const std::string& password = "", const std::string& hashCode = "0",
                   const std::string& founder = "");
    // Puts the logged-in client into a battle as the server's answer to its
    // JOINBATTLE would (the join reply lines, the script password echoed in
    // JOINEDBATTLE); false without a logged-in client or such a battle.
    bool JoinClientToBattle(int id, const std::string& scriptPassword);

    // Answers MYBATTLESTATUS in a battle with the sender's CLIENTBATTLESTATUS
    // (the word and colour as sent), as the real server does. Off by default.
    void SetEchoBattleStatus(bool on);
    // Battle chat in a battle (also MYBATTLESTATUS there) goes to the
    // battle's founder, an autohost: the function gets the sender and the
    // text (the MYBATTLESTATUS line itself), and the server lines it returns
    // are sent after the server's own answer. It runs on the stand-in's
    // thread and must not call the stand-in.
    using FounderAnswer = std::function<std::vector<std::string>(const std::string& user, const std::string& text)>;
    void SetFounderAnswer(int battleId, FounderAnswer answer);

    // ---- connections ----
    int ConnectionCount() const;  // clients accepted so far
    bool WaitForConnections(int count, Millis timeout);
    bool HasClient() const;  // a client is connected and not closed
    // Waits until the current client has closed its end (or none is left).
    bool WaitForClientGone(Millis timeout);
    // Closes the current client's connection.
    void CloseClient();

    // ---- traffic ----
    bool Send(const std::string& line);  // the line and "\n"
    bool SendRaw(const std::string& bytes);
    // The next received line not yet taken (lines of every connection, in order).
    std::optional<std::string> NextLine(Millis timeout);
    // Takes lines until one equals expected; false on time-out. The lines
    // taken before it are appended to skipped when given.
    bool ExpectLine(const std::string& expected, Millis timeout,
                    std::vector<std::string>* skipped = nullptr);
    // Every line received so far, taken or not.
    std::vector<std::string> Lines() const;

private:
    struct Account {
        std::string digest;
        std::string verificationCode;  // empty: verified
    };
    struct Battle {
        std::string password;
        std::string hashCode;
        std::string founder;
    };

    void Run();
    void Accept();
    void ReadClient();
    void HandleLine(const std::string& line);  // holds mutex_
    void SendLocked(const std::string& line);   // holds mutex_
    void SendLoginInfo(std::string user, const std::string& lobbyName);
    void SendJoinReply(int id, const Battle& battle, const std::string& scriptPassword);  // holds mutex_
    void DropClientLocked();
    void AnswerAsFounder(const std::string& text);  // holds mutex_

    int listenFd_ = -1;
    int port_ = 0;
    int wakeFds_[2] = {-1, -1};
    std::thread thread_;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int clientFd_ = -1;
    bool clientOpen_ = false;
    int connections_ = 0;
    std::string greeting_ = kGreeting;
    bool silent_ = false;
    bool stopReading_ = false;
    std::map<std::string, Account> accounts_;
    std::vector<std::string> loginInfo_;
    std::map<int, Battle> battles_;
    std::map<int, FounderAnswer> founderAnswers_;
    bool echoBattleStatus_ = false;
    Millis agreementReadTime_{2000};
    std::string buffer_;
    std::vector<std::string> lines_;
    std::size_t taken_ = 0;
    // Per connection.
    std::string loggedIn_;
    std::string awaitingAgreement_;  // account that was sent the agreement
    std::string agreementLobbyName_;  // the lobby name of that LOGIN
    std::chrono::steady_clock::time_point agreementSent_;
    int battleId_ = -1;  // the battle the client is in
    int nextUserId_ = 2;
};

}  // namespace testsupport
