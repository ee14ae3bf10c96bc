// A lobby server stand-in for tests: a real TCP listener on 127.0.0.1 that
// speaks the lobby text protocol with real line framing. It answers as the
// lobby server of the recorded sessions (../shared/protocol-transcripts)
// did: the greeting "TASSERVER unknown * 8201 0"; LOGIN with ACCEPTED, the
// login burst and LOGININFOEND (a new account first gets the agreement,
// and CONFIRMAGREEMENT sent too soon after it is refused); REGISTER;
// MYSTATUS; JOIN, CHANNELS and SAY with the channels the server has (a line
// to a channel the client is not in refused with FAILED); JOINBATTLE in the server's join order,
// JOINEDBATTLE carrying the joiner's script password; OPENBATTLE, whose
// founder never gets a JOINEDBATTLE; LEAVEBATTLE (outside a battle refused
// with FAILED), SAYBATTLE; a battle closed as its founder leaves; PING with
// PONG; EXIT with a reset; SETSCRIPTTAGS from the battle's host echoed to
// it, from anybody else refused with FAILED; SAYPRIVATE echoed when its
// receiver is online and dropped without a word when not. It can be
// scripted from the test (send lines, expect lines with a time-out, close,
// stop reading, stay silent, go down and come back on the same port, drop
// every client right after its login). One client at a time: a new
// connection replaces the previous one.
//
// Battles as the real server keeps them: every user has an account id
// (from the ADDUSER lines the stand-in sends, else one of its own, never a
// battle's id), and a battle's chat channel is "__battle__" and its
// FOUNDER's account id. A client that asked for it (the compatibility flag
// "u" of its LOGIN) is told the channel as JOINBATTLE's third word and as
// BATTLEOPENED's last field (added to such lines the stand-in sends), and
// gets the battle's chat as "SAID <channel> ..."; other clients get
// "SAIDBATTLE ...". A locked battle (UPDATEBATTLEINFO sent with the flag
// set) refuses a join, a join while in a battle is refused, a battle may
// want its host's approval of each join, a host may kick the client
// (FORCEQUITBATTLE), a user may be muted in a channel (CHANNELMESSAGE), the
// channel "moderator" refuses a JOIN with FAILED, and after a restart
// (ForgetBattles) battles are numbered anew. A battle counts its spectators
// as the real server does: a user watches from its join until its status
// says otherwise, the count goes out as UPDATEBATTLEINFO when it changes,
// and a spectator who asks for a player's slot while the players fill the
// battle's slots stays a spectator.
//
// TLS as the real server offers it: the greeting goes out in the clear,
// "STLS" is answered with "OK cmd=STLS", a TLS handshake follows on the same
// socket with a self-signed certificate, and the greeting comes again inside
// TLS. The greeting in the clear is sent even while silent or without a
// greeting of the test's own, so that a client can ask for TLS; lines the
// test sends before the handshake is over wait for it. Every byte received
// is kept as it came over the wire.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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

    // ---- TLS (applies to connections accepted later) ----
    // Offered or not (offered by default). A server without TLS answers
    // "STLS" with stlsRefusal (none when empty) and goes on in the clear.
    void SetTlsOffered(bool offered, const std::string& stlsRefusal = "FAILED cmd=STLS msg=TLS is not offered here");
    // The certificate and key shown (PEM files); StandInCertificate() by default.
    void SetCertificate(const std::filesystem::path& certificate, const std::filesystem::path& key);
    // Every byte received from clients so far, as it came over the wire.
    std::string RawReceived() const;
    // The current client's session is inside TLS.
    bool ClientSecure() const;

    // An account. A non-empty verification code makes the first LOGIN answer
    // with the agreement, whose first line says that a code was e-mailed;
    // CONFIRMAGREEMENT with that code then logs it in. With agreement set and
    // no code (a server that verifies no e-mail) the agreement says nothing
    // of a code and CONFIRMAGREEMENT is taken with any code, an empty one too.
    void AddAccount(const std::string& name, const std::string& passwordDigest,
                    const std::string& verificationCode = "", bool agreement = false);
    // The first agreement line to an account with a verification code, as
    // the real server words it.
    static constexpr const char* kCodeSentLine =
        "A verification code has been sent to your email address. Please read our terms of service and then "
        "enter your four digit code below.";
    // The refusal of SETSCRIPTTAGS from a client that does not host its battle.
    static constexpr const char* kNotHostRefusal =
        "FAILED msg=You are not allowed to change settings as client in a game!\tcmd=SETSCRIPTTAGS";
    // CONFIRMAGREEMENT sent sooner than this after the agreement is refused
    // (the real server wants a few seconds of reading; 2 s by default).
    void SetAgreementReadTime(Millis time);
    // Lines sent after "ACCEPTED" and before "LOGININFOEND" (users, battles...).
    // An "ADDUSER name country id ..." line gives the user's account id; a
    // BATTLEOPENED line goes to a client with the "u" flag with the battle's
    // channel after its five sentences.
    void AddLoginInfoLine(const std::string& line);
    // The server restarted: no battle is open, none of the login's battle
    // lines is sent any more (users and accounts stay).
    void ForgetBattles();
    // While not empty, every LOGIN is answered "DENIED " and the reason.
    void SetLoginDenial(const std::string& reason);
    // A channel with users in it besides the client (the channel "main" is
    // there from the start, empty), and a key that JOIN must give (none when
    // empty). JOIN puts the client in it, CHANNELS lists it with its number
    // of users, SAY to it is taken only from a client in it.
    void AddChannel(const std::string& name, const std::vector<std::string>& users, const std::string& key = "");
    // A battle that JOINBATTLE can join; its password may be empty. A
    // founder's name makes the join reply list the founder and its status.
    void AddBattle(int id, const std::string& password = "", const std::string& hashCode = "0",
                   const std::string& founder = "");
    // The account id of a user: the one an ADDUSER line gave, else one the
    // stand-in chose (kept from then on; never the id of a battle).
    int AccountId(const std::string& user);
    // The chat channel of a battle as the server names it: "__battle__" and
    // its founder's account id; empty for no such battle.
    std::string BattleChannel(int id);
    // While set, a JOINBATTLE of the battle waits for its host's answer
    // (AnswerJoinRequest); nothing is sent meanwhile, as a real server does
    // when the host decides who comes in.
    void SetJoinApproval(int id, bool needed);
    // The client's join waits for the host's answer.
    bool JoinWaiting() const;
    // The host's answer to the waiting join: let in (the join reply), or
    // refused ("JOINBATTLEFAILED Access denied by host (reason)"). False
    // when no join waits.
    bool AnswerJoinRequest(bool accept, const std::string& reason = "");
    // The battle's host kicks the client out of its battle:
    // "FORCEQUITBATTLE <host>", then the client leaves the battle as a
    // LEAVEBATTLE does. False when the client is in no battle.
    bool KickClient();
    // The client is muted in the channel for that many minutes: its lines
    // there are answered "CHANNELMESSAGE <channel> You are muted for N
    // minutes." and said to nobody.
    void MuteInChannel(const std::string& channel, int minutes);
    // The client is banned from the channel: its JOIN is answered as the
    // real server answers a banned user, "JOINFAILED <channel> Cannot join
    // channel '<channel>' (reason: <reason>, remaining: <remaining>)".
    void BanFromChannel(const std::string& channel, const std::string& reason, const std::string& remaining);
    // Puts the logged-in client into a battle as the server's answer to its
    // JOINBATTLE would (the join reply lines, the script password echoed in
    // JOINEDBATTLE); false without a logged-in client or such a battle.
    bool JoinClientToBattle(int id, const std::string& scriptPassword);
    // The battle's founder leaves it and the server closes it, as the real
    // server tells a client: "LEFT __battle__<id> <founder>" to a client in
    // the battle, then "BATTLECLOSED <id>"; the client is in no battle
    // afterwards and the battle can no longer be joined. False without a
    // logged-in client or such a battle.
    bool CloseBattle(int id);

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

    // Down: the listener is closed (connecting is refused) and the client
    // dropped; up again: listening on the same port. Returns once done
    // (false when the port could not be had again within 10 s).
    bool SetDown(bool down);
    // While set, every client is dropped right after its login burst.
    void SetDropAfterLogin(bool drop);

    // ---- connections ----
    int ConnectionCount() const;  // clients accepted so far
    bool WaitForConnections(int count, Millis timeout);
    bool HasClient() const;  // a client is connected and not closed
    // Waits until the current client has closed its end (or none is left).
    bool WaitForClientGone(Millis timeout);
    // Closes the current client's connection.
    void CloseClient();

    // ---- traffic ----
    // The line and "\n". The stand-in keeps track of what it tells the
    // client: users online and their account ids (ADDUSER, REMOVEUSER), a
    // battle's locked flag (UPDATEBATTLEINFO); a BATTLEOPENED line gets its
    // channel as AddLoginInfoLine's do.
    bool Send(const std::string& line);
    // The bytes as they are; the stand-in learns what the battles' lines
    // among them tell (see Battle).
    bool SendRaw(const std::string& bytes);
    // A flood: the lines line(0), line(1), ... sent to the current client as
    // fast as it takes them (the stand-in keeps reading and answering; its
    // answers go out between two flood lines), until duration has passed,
    // the client is gone or StopFlood. Only one flood at a time.
    void StartFlood(std::function<std::string(std::uint64_t)> line, Millis duration);
    void StopFlood();
    std::uint64_t FloodLinesSent() const { return floodLines_.load(); }
    bool Flooding() const { return flooding_.load(); }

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
        std::string verificationCode;  // empty: none needed
        bool agreement = false;        // the next LOGIN gets the agreement
    };
    struct Battle {
        std::string password;
        std::string hashCode;
        std::string founder;
        bool locked = false;
        bool approval = false;  // joins wait for the host's answer
        // What the server keeps of the battle's users, learned from the
        // lines it sends (BATTLEOPENED, JOINEDBATTLE, LEFTBATTLE,
        // CLIENTBATTLESTATUS, UPDATEBATTLEINFO) and the client's own join:
        // each user and whether it watches (a newcomer watches until its
        // status says otherwise), the player slots (-1 while no BATTLEOPENED
        // said), the map and the spectators it counted last.
        std::map<std::string, bool> watching;
        int maxPlayers = -1;
        std::string mapHash = "0", map;
        int spectators = 0;
    };
    struct Channel {
        std::vector<std::string> users;  // besides the client
        std::string key;
    };

    struct Tls;
    enum class Session { Plain, AwaitingStls, Handshaking, Secure };

    void Run();
    void Accept();
    void ReadClient();
    // Bytes of the protocol to the client: through TLS in a secure session,
    // kept until the handshake is over while one may come, else in the clear.
    bool WriteLocked(const std::string& bytes);
    bool WriteWireLocked(const std::string& bytes);  // to the socket as they are
    // The bytes for the wire: encrypted in a secure session, as they are in
    // the clear; empty when they wait for a handshake.
    std::string EncodeLocked(const std::string& bytes);
    std::string TlsOutputLocked();  // what OpenSSL has for the socket
    bool FlushTlsLocked();          // OpenSSL's output to the socket
    // Decrypts what came in and drives the handshake; false when the
    // session failed.
    bool TlsReceiveLocked(const char* bytes, std::size_t size);
    void StartTlsLocked();
    void HandleLine(const std::string& line);  // holds mutex_
    void SendLocked(const std::string& line);   // holds mutex_
    // What the stand-in learns from a line it sends (see Send), and the line
    // as this client gets it.
    std::string ServerLineLocked(const std::string& line);
    // What a battle's line it sends (JOINEDBATTLE, LEFTBATTLE,
    // CLIENTBATTLESTATUS, UPDATEBATTLEINFO) tells it of the battle's users;
    // also for lines sent raw.
    void LearnBattleLineLocked(const std::string& line);
    int AccountIdLocked(const std::string& user);
    std::string BattleChannelLocked(int id);
    bool ClientHasFlag(const std::string& flag) const { return clientFlags_.count(flag) > 0; }
    // The battle's chat said by the user, as this client gets it.
    void SayInBattleLocked(int id, const std::string& user, const std::string& text);
    // The client leaves its battle: what a LEAVEBATTLE does.
    void LeaveBattleLocked();
    void SendLoginInfo(std::string user, const std::string& lobbyName);
    void SendJoinReply(int id, Battle& battle, const std::string& scriptPassword);  // holds mutex_
    // The battle's spectators counted again, as the real server does when a
    // status changes or a user leaves: UPDATEBATTLEINFO when the count
    // changed (only for a battle whose BATTLEOPENED the stand-in sent).
    void RecountSpectatorsLocked(int id, Battle& battle);
    void DropClientLocked();
    void AnswerAsFounder(const std::string& text);  // holds mutex_
    void Flood(std::function<std::string(std::uint64_t)> line, Millis duration);
    bool OpenListener();  // holds mutex_ or before the thread runs
    void ApplyDownState();  // the server thread; holds mutex_

    int listenFd_ = -1;
    // While down: a socket bound to the port that does not listen, so that
    // connections are refused and nothing else (another program's listener,
    // a connecting socket's own port) takes the port meanwhile.
    int heldFd_ = -1;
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
    bool tlsOffered_ = true;
    std::string stlsRefusal_;
    std::filesystem::path certificate_, key_;
    std::unique_ptr<Tls> tls_;  // the current client's TLS session
    Session session_ = Session::Plain;
    std::string heldOut_;       // protocol bytes waiting for the handshake
    std::string raw_;           // every byte received, as it came
    bool stopReading_ = false;
    std::map<std::string, Account> accounts_;
    std::vector<std::string> loginInfo_;
    std::map<int, Battle> battles_;
    std::map<std::string, Channel> channels_;
    std::string loginDenial_;
    std::map<int, FounderAnswer> founderAnswers_;
    std::map<std::string, int> accountIds_;
    std::set<std::string> online_;      // the users the client was told are online
    std::map<std::string, int> mutes_;  // channel -> minutes the client is muted there
    std::map<std::string, std::string> bans_;  // channel -> what JOINFAILED says after the channel's name
    int pendingJoin_ = -1;              // the battle whose host has the client's join to answer
    std::string pendingScriptPassword_;
    bool echoBattleStatus_ = false;
    bool downWanted_ = false, down_ = false;
    bool dropAfterLogin_ = false;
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
    std::vector<std::string> clientChannels_;  // the channels the client is in
    int nextUserId_ = 2;  // the next account id the stand-in may choose (see AccountId)
    std::set<std::string> clientFlags_;  // the compatibility flags of the client's LOGIN
    // The flood: its thread, and the server's own answers that wait for the
    // end of the flood line being written (under mutex_).
    std::thread floodThread_;
    std::atomic<bool> flooding_{false};
    std::atomic<bool> stopFlood_{false};
    std::atomic<std::uint64_t> floodLines_{0};
    std::string floodOutbox_;
};

}  // namespace testsupport
