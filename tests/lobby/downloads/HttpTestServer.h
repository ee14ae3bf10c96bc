// A throttled HTTP server on 127.0.0.1 for the download tools under test:
// a python3 child that serves
//   /maps/<name>   a body of the configured size, in chunks with a pause
//                  between them (so that curl and wget draw several
//                  progress updates),
//   /stall/<name>  headers and a first chunk of a large body, then nothing,
//   anything else  404.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "tests/support/TestSupport.h"

class HttpTestServer {
public:
    HttpTestServer(long bodyBytes, long chunkBytes, double pauseSeconds);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    bool Running() const { return port_ > 0; }
    int Port() const { return port_; }
    std::string Url(const std::string& path) const;
    // The byte at position i of every /maps/ body.
    static char BodyByte(long i) { return static_cast<char>(i % 251); }

private:
    testsupport::TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};
