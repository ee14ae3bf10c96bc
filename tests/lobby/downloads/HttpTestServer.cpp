#include "tests/lobby/downloads/HttpTestServer.h"

#include <signal.h>
#include <unistd.h>

#include "lobby/downloads/ProcessRunner.h"

namespace {

const char kServer[] = R"PY(
import sys, time
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler

total, chunk, pause = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def do_GET(self):
        path = self.path.split('?')[0]
        if path.startswith('/stall/'):
            self.send_response(200)
            self.send_header('Content-Length', str(64 * 1024 * 1024))
            self.end_headers()
            self.wfile.write(b'x' * 1024)
            self.wfile.flush()
            while True:
                time.sleep(1)
        if not path.startswith('/maps/'):
            body = b'not found'
            self.send_response(404)
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        self.send_response(200)
        self.send_header('Content-Type', 'application/octet-stream')
        self.send_header('Content-Length', str(total))
        self.end_headers()
        sent = 0
        while sent < total:
            n = min(chunk, total - sent)
            self.wfile.write(bytes((sent + i) % 251 for i in range(n)))
            self.wfile.flush()
            sent += n
            time.sleep(pause)

server = ThreadingHTTPServer(('127.0.0.1', 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

}  // namespace

HttpTestServer::HttpTestServer(long bodyBytes, long chunkBytes, double pauseSeconds) {
    std::filesystem::path script = dir_ / "server.py";
    testsupport::WriteFile(script, kServer);
    SpawnedChild child = SpawnWithPipe(
        {"python3", script.string(), std::to_string(bodyBytes), std::to_string(chunkBytes),
         std::to_string(pauseSeconds)},
        {});
    if (child.pid <= 0) return;
    pid_ = child.pid;
    std::string line;
    char c;
    while (ReadRetrying(child.readFd, &c, 1) == 1 && c != '\n') line += c;
    close(child.readFd);
    port_ = line.empty() ? 0 : std::stoi(line);
}

HttpTestServer::~HttpTestServer() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        WaitForChild(pid_);
    }
}

std::string HttpTestServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}
