/*
 * Moves bytes over one non-blocking socket and reports each outcome as a Result, so the caller
 * does the waiting. Bytes travel in plain until BeginTls creates ssl_; from then on Read and Write
 * go through OpenSSL, and Handshake has to be repeated until Done before they are used. OpenSSL
 * keeps its errors in a queue per thread, and a leftover entry could make SSL_get_error misjudge
 * the next call, so the queue is cleared before each TLS operation.
 */
#include "lobby/core/ConnectionStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>

namespace springlobby {

namespace {

// The reason of OpenSSL's oldest queued error, else its whole text.
std::string OpenSslErrorText(unsigned long error) {
    if (error == 0) return "unknown TLS error";
    if (const char* reason = ERR_reason_error_string(error)) return reason;
    char text[256];
    ERR_error_string_n(error, text, sizeof text);
    return text;
}

bool IsAddress(const std::string& host) {
    unsigned char bytes[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), bytes) == 1 || ::inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

ConnectionStream::Result Waiting(short events) {
    ConnectionStream::Result r;
    r.status = ConnectionStream::Status::Wait;
    r.waitFor = events;
    return r;
}

ConnectionStream::Result Moved(std::size_t bytes) {
    ConnectionStream::Result r;
    r.bytes = bytes;
    return r;
}

ConnectionStream::Result Ended() {
    ConnectionStream::Result r;
    r.status = ConnectionStream::Status::Closed;
    return r;
}

ConnectionStream::Result Failure(std::string error) {
    ConnectionStream::Result r;
    r.status = ConnectionStream::Status::Failed;
    r.error = std::move(error);
    return r;
}

}  // namespace

// The high half of a byte comes first: 0x0F then 0xA0 gives "0F:A0", and a 32-byte digest gives 95
// characters. LobbyClient compares the text as it stands, so another case or separator would break
// the match with stored fingerprints.
std::string FingerprintText(const unsigned char* digest, std::size_t size) {
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(size * 3);
    for (std::size_t i = 0; i < size; ++i) {
        if (i > 0) text.push_back(':');
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 15]);
    }
    return text;
}

ConnectionStream::ConnectionStream(int fd) : fd_(fd) {}

// SSL_shutdown must not follow a fatal TLS error, which is what failed_ records. SSL_set_fd does
// not hand over ownership of the socket, so it is closed here, after the last TLS write.
ConnectionStream::~ConnectionStream() {
    if (ssl_ != nullptr) {
        // One close_notify, without waiting for the server's.
        if (secure_ && !failed_) {
            ERR_clear_error();
            SSL_shutdown(ssl_);
        }
        SSL_free(ssl_);
    }
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
    ERR_clear_error();
    if (fd_ >= 0) ::close(fd_);
}

// size must be above zero: a zero-byte recv also returns 0, which would pass for the server's
// close.
ConnectionStream::Result ConnectionStream::Read(char* buffer, std::size_t size) {
    if (ssl_ != nullptr) {
        ERR_clear_error();
        std::size_t got = 0;
        const int rc = SSL_read_ex(ssl_, buffer, size, &got);
        return rc == 1 ? Moved(got) : TlsResult(rc, "read");
    }
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, size, 0);
        if (n > 0) return Moved(static_cast<std::size_t>(n));
        if (n == 0) return Ended();
        const int error = errno;
        if (error == EINTR) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) return Waiting(POLLIN);
        return Failure(std::strerror(error));
    }
}

ConnectionStream::Result ConnectionStream::Write(const char* data, std::size_t size) {
    if (ssl_ != nullptr) {
        ERR_clear_error();
        std::size_t written = 0;
        const int rc = SSL_write_ex(ssl_, data, size, &written);
        return rc == 1 ? Moved(written) : TlsResult(rc, "write");
    }
    for (;;) {
        const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
        if (n > 0) return Moved(static_cast<std::size_t>(n));
        if (n == 0) return Ended();
        const int error = errno;
        if (error == EINTR) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) return Waiting(POLLOUT);
        return Failure(std::strerror(error));
    }
}

// A poll on the socket cannot see these bytes: if a record holds 10000 and Read takes 4096, the
// other 5904 wait inside OpenSSL.
bool ConnectionStream::HasBufferedInput() const { return ssl_ != nullptr && SSL_pending(ssl_) > 0; }

// Call it once per stream, as it overwrites ctx_ and ssl_; after a failure the destructor frees
// what was made.
bool ConnectionStream::BeginTls(const std::string& serverName, std::string& error) {
    ERR_clear_error();
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (ctx_ == nullptr) {
        error = OpenSslErrorText(ERR_get_error());
        return false;
    }
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    // Lobby servers show self-signed certificates: no chain is checked, the
    // caller compares the certificate's fingerprint with the trusted one.
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_NONE, nullptr);
    // A server that closes without close_notify has simply closed.
    SSL_CTX_set_options(ctx_, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Partial writes let SSL_write_ex report the bytes of the records already sent, and the moving
    // buffer lets a retry after Wait pass the same bytes from another address.
    SSL_CTX_set_mode(ctx_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    ssl_ = SSL_new(ctx_);
    if (ssl_ == nullptr || SSL_set_fd(ssl_, fd_) != 1) {
        error = OpenSslErrorText(ERR_get_error());
        return false;
    }
    SSL_set_connect_state(ssl_);
    // The server name extension carries host names, not addresses.
    if (!serverName.empty() && !IsAddress(serverName)) SSL_set_tlsext_host_name(ssl_, serverName.c_str());
    return true;
}

ConnectionStream::Result ConnectionStream::Handshake() {
    ERR_clear_error();
    const int rc = SSL_do_handshake(ssl_);
    if (rc == 1) {
        secure_ = true;
        return Moved(0);
    }
    return TlsResult(rc, nullptr);
}

// Turns an unsuccessful OpenSSL call into a Result; errno is saved first, before another call can
// change it. The readiness to wait for may be the opposite of the step's own, as when a read must
// first write. A close_notify ends the stream without setting failed_, so the destructor still
// answers it.
ConnectionStream::Result ConnectionStream::TlsResult(int rc, const char* what) {
    const int systemError = errno;
    switch (SSL_get_error(ssl_, rc)) {
        case SSL_ERROR_WANT_READ: return Waiting(POLLIN);
        case SSL_ERROR_WANT_WRITE: return Waiting(POLLOUT);
        case SSL_ERROR_ZERO_RETURN: return Ended();
        case SSL_ERROR_SYSCALL: {
            failed_ = true;
            const unsigned long queued = ERR_get_error();
            if (queued != 0) return Failure(OpenSslErrorText(queued));
            if (systemError == 0) return Ended();
            return Failure(std::strerror(systemError));
        }
        default: {
            failed_ = true;
            const std::string reason = OpenSslErrorText(ERR_get_error());
            return Failure(what ? std::string("TLS ") + what + " failed: " + reason : reason);
        }
    }
}

std::string ConnectionStream::PeerFingerprint() const {
    if (ssl_ == nullptr || !secure_) return std::string();
    // This call gives a reference of our own, which has to be freed whether or not the digest
    // succeeds. The digest covers the whole certificate, so a renewed one gives another
    // fingerprint.
    X509* certificate = SSL_get1_peer_certificate(ssl_);
    if (certificate == nullptr) return std::string();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    const bool ok = X509_digest(certificate, EVP_sha256(), digest, &size) == 1;
    X509_free(certificate);
    return ok ? FingerprintText(digest, size) : std::string();
}

std::string ConnectionStream::TlsVersion() const {
    return ssl_ != nullptr && secure_ ? SSL_get_version(ssl_) : std::string();
}

}  // namespace springlobby
