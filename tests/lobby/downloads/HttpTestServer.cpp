/*
 * Runs a small HTTP server as a python3 child, so that download tools can be tested against slow,
 * cut, stalled and endless answers. A constructor turns its settings into arguments for Start,
 * which writes the script and an empty request log into the object's own folder, spawns the child
 * and waits for the port it prints. From then on the two sides share only that log: the child
 * appends each path to it and Requests reads it back. The destructor kills and reaps the child.
 */
#include "tests/lobby/downloads/HttpTestServer.h"

#include <signal.h>
#include <unistd.h>

#include <sstream>

#include "lobby/downloads/ProcessRunner.h"

namespace {

// The arguments are body size, chunk size, pause, log file and, if given, the root folder.
// /endless/, /declared/ and /stall/ are answered first, with or without a root. A mode word counts
// only with something behind it: /slow/a gives mode slow and path /a, while /slow alone is an
// ordinary path. /huge/100000/ sends links of 32 bytes in pieces of 32000: three whole pieces and
// then 4000 bytes, so the last link may be cut. Each request has its own thread, so a stalled one
// does not hold up the others.
const char kServer[] = R"PY(
import os, socket, sys, time, urllib.parse
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler

total, chunk, pause, log = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
root = sys.argv[5] if len(sys.argv) > 5 else None

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def head(self, status, length):
        self.send_response(status)
        self.send_header('Content-Type', 'application/octet-stream')
        self.send_header('Content-Length', str(length))
        self.end_headers()
    def not_found(self):
        body = b'not found'
        self.head(404, len(body))
        self.wfile.write(body)
    def send_body(self, body, step, wait):
        for at in range(0, len(body), step):
            self.wfile.write(body[at:at + step])
            self.wfile.flush()
            if wait:
                time.sleep(wait)
    def endless(self, chunked):
        # A body without end: chunked, or under a declared length of 1 TiB.
        self.send_response(200)
        self.send_header('Content-Type', 'application/octet-stream')
        if chunked:
            self.send_header('Transfer-Encoding', 'chunked')
        else:
            self.send_header('Content-Length', str(1 << 40))
        self.end_headers()
        piece = bytes(i % 251 for i in range(65536))
        frame = (b'%x\r\n' % len(piece)) + piece + b'\r\n' if chunked else piece
        try:
            while True:
                self.wfile.write(frame)
        except OSError:
            self.close_connection = True
    def do_GET(self):
        with open(log, 'a') as f:
            f.write(self.path + '\n')
        path = self.path.split('?')[0]
        if path.startswith('/endless/') or path.startswith('/declared/'):
            return self.endless(path.startswith('/endless/'))
        if path.startswith('/stall/'):
            self.head(200, 64 * 1024 * 1024)
            self.wfile.write(b'x' * 1024)
            self.wfile.flush()
            while True:
                time.sleep(1)
        if root is None:
            if not path.startswith('/maps/'):
                return self.not_found()
            self.head(200, total)
            self.send_body(bytes(i % 251 for i in range(total)), chunk, pause)
            return
        words = path.split('/')
        mode = words[1] if len(words) > 2 and words[1] in ('slow', 'cut', 'huge') else ''
        if mode == 'huge':
            size = int(words[2])
            self.head(200, size)
            line = b''.join(b'<a href="map%06d.sd7">map</a>\n' % i for i in range(1000))
            sent = 0
            while sent < size:
                piece = line[:size - sent]
                self.wfile.write(piece)
                sent += len(piece)
            return
        if mode:
            path = '/' + '/'.join(words[2:])
        file = os.path.join(root, urllib.parse.unquote(path).lstrip('/'))
        if path.endswith('/'):
            file = os.path.join(file, 'index.html')
        if not os.path.isfile(file):
            return self.not_found()
        with open(file, 'rb') as f:
            body = f.read()
        if body == b'ENDLESS\n':
            return self.endless(False)
        if body.startswith(b'CUT ') and body.count(b'\n') == 1 and body.endswith(b'\n'):
            # "CUT <declared> <sent>": that length declared, that much of
            # it sent, then the connection closed.
            declared, sent = (int(n) for n in body[4:-1].split())
            self.head(200, declared)
            self.wfile.write(bytes(i % 251 for i in range(sent)))
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
            return
        self.head(200, len(body))
        if mode == 'cut':
            self.wfile.write(body[:len(body) // 2])
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
            return
        self.send_body(body, chunk if mode == 'slow' else 1 << 20, pause if mode == 'slow' else 0)

server = ThreadingHTTPServer(('127.0.0.1', 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

}  // namespace

HttpTestServer::HttpTestServer(long bodyBytes, long chunkBytes, double pauseSeconds) {
    Start({std::to_string(bodyBytes), std::to_string(chunkBytes), std::to_string(pauseSeconds)});
}

HttpTestServer::HttpTestServer(const std::filesystem::path& root, long chunkBytes, double pauseSeconds) {
    // The body size is 0 because the script does not use it when it has a root folder.
    Start({"0", std::to_string(chunkBytes), std::to_string(pauseSeconds), root.string()});
}

// args holds the body size, chunk size and pause, in this order, and optionally the root folder.
// At least three entries are required, as they are read by index.
void HttpTestServer::Start(const std::vector<std::string>& args) {
    std::filesystem::path script = dir_ / "server.py";
    testsupport::WriteFile(script, kServer);
    // Made before the child starts, so that Requests finds a file even when nothing has been asked
    // for yet.
    testsupport::WriteFile(dir_ / "requests.log", "");
    std::vector<std::string> command = {"python3", script.string(), args[0], args[1], args[2],
                                        (dir_ / "requests.log").string()};
    // The script expects the root behind the log file. With three arguments this range is empty
    // and the script serves only its generated bodies.
    command.insert(command.end(), args.begin() + 3, args.end());
    SpawnedChild child = SpawnWithPipe(command, {});
    // pid_ stays -1 and port_ stays 0, so Running() is false and the destructor has nothing to
    // kill.
    if (child.pid <= 0) return;
    pid_ = child.pid;
    // The script prints its port after the socket is listening, so this read also waits until
    // requests can be accepted. If the child ends before that, the pipe closes, the line stays
    // empty and the port becomes 0.
    std::string line;
    char c;
    while (ReadRetrying(child.readFd, &c, 1) == 1 && c != '\n') line += c;
    close(child.readFd);
    port_ = line.empty() ? 0 : std::stoi(line);
}

HttpTestServer::~HttpTestServer() {
    if (pid_ > 0) {
        // The server loops forever and has to be killed. Waiting for it here, before dir_ is
        // destroyed, means that it no longer uses the script's folder or the log when they go.
        kill(pid_, SIGKILL);
        WaitForChild(pid_);
    }
}

std::string HttpTestServer::Url(const std::string& path) const {
    // The path must begin with "/", since it is put directly behind the port.
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> HttpTestServer::Requests() const {
    std::vector<std::string> lines;
    // The script writes a path down before it answers, so a request whose answer has arrived is
    // already listed. Query strings are kept.
    std::istringstream in(testsupport::ReadFile(dir_ / "requests.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
