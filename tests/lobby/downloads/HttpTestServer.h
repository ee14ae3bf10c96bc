// An HTTP server on 127.0.0.1 for the download tools under test: a python3
// child that serves
//   /maps/<name>   a body of the configured size, in chunks with a pause
//                  between them (so that curl and wget draw several
//                  progress updates),
//   /stall/<name>  headers and a first chunk of a large body, then nothing,
//   /endless/<name>   a chunked body without end,
//   /declared/<name>  a body without end under a Content-Length of 1 TiB,
// and, when it was given a folder, that folder's files (a path that ends in
// "/" serves its index.html; a file that holds only the line "ENDLESS" is
// served as /declared/ serves; one that holds only the line "CUT <declared>
// <sent>" declares that length, sends that many bytes and closes the
// connection) at full speed, or with a first path word that changes how:
//   /slow/<path>   in chunks with the configured pause,
//   /cut/<path>    half of the file, then the connection is closed,
//   /huge/<n>/     an index page of n bytes of archive links, made on the fly.
// Anything else is a 404. Every request's path is recorded.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

class HttpTestServer {
public:
    HttpTestServer(long bodyBytes, long chunkBytes, double pauseSeconds);
    // Serves the files below root.
    HttpTestServer(const std::filesystem::path& root, long chunkBytes, double pauseSeconds);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    bool Running() const { return port_ > 0; }
    int Port() const { return port_; }
    std::string Url(const std::string& path) const;
    // The byte at position i of every /maps/ body.
    static char BodyByte(long i) { return static_cast<char>(i % 251); }
    // The paths asked for so far, as sent (still percent-encoded), in order.
    std::vector<std::string> Requests() const;

private:
    void Start(const std::vector<std::string>& args);

    testsupport::TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};
