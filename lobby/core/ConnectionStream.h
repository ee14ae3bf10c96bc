// The byte stream of one lobby connection: the connected socket itself, and
// TLS over that same socket once the connection was secured (the server's
// "STLS" upgrade). The socket stays non-blocking: a read or write that would
// block says which readiness to wait for. Only the network thread uses it.
#pragma once

#include <cstddef>
#include <string>

struct ssl_st;
struct ssl_ctx_st;

namespace springlobby {

class ConnectionStream {
public:
    enum class Status {
        Done,    // bytes moved (Read, Write) or the handshake finished
        Wait,    // would block: wait for waitFor on the socket, then try again
        Closed,  // the server ended the stream
        Failed,  // error holds what went wrong
    };
    struct Result {
        Status status = Status::Done;
        std::size_t bytes = 0;
        short waitFor = 0;  // POLLIN or POLLOUT with Wait
        std::string error;
    };

    // Takes over the connected socket; the destructor closes it.
    explicit ConnectionStream(int fd);
    ~ConnectionStream();
    ConnectionStream(const ConnectionStream&) = delete;
    ConnectionStream& operator=(const ConnectionStream&) = delete;

    int Fd() const { return fd_; }
    Result Read(char* buffer, std::size_t size);
    Result Write(const char* data, std::size_t size);
    // TLS has decrypted bytes that a Read returns without the socket being
    // readable.
    bool HasBufferedInput() const;

    // Starts TLS as the client (TLS 1.2 or later, any certificate: the
    // caller checks the certificate's fingerprint against the one it
    // trusts). serverName goes out as the name asked for unless it is an
    // address. False with error when TLS cannot be set up.
    bool BeginTls(const std::string& serverName, std::string& error);
    // One step of the handshake: Done when finished, Wait, or Failed. A
    // failure's error is the reason alone ("wrong version number"); the
    // caller says that the handshake failed.
    Result Handshake();
    bool Secure() const { return secure_; }
    // The server certificate's SHA-256 fingerprint as upper-case hex pairs
    // joined by ":"; empty before the handshake or without a certificate.
    std::string PeerFingerprint() const;
    // The TLS version agreed on ("TLSv1.3"); empty without TLS.
    std::string TlsVersion() const;

private:
    // what names the step in a failure's text ("TLS read failed: ..."); null
    // gives the reason alone.
    Result TlsResult(int rc, const char* what);

    int fd_ = -1;
    ssl_ctx_st* ctx_ = nullptr;
    ssl_st* ssl_ = nullptr;
    bool secure_ = false;
    bool failed_ = false;  // no close_notify after a TLS error
};

// "AB:CD:..." of the bytes.
std::string FingerprintText(const unsigned char* digest, std::size_t size);

}  // namespace springlobby
