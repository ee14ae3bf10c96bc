#include "lobby/downloads/FailureSummary.h"

#include <algorithm>
#include <cctype>

namespace springlobby {

namespace {

// More reasons than this tell the user nothing more.
constexpr std::size_t kMaxReasons = 4;

void AddOnce(std::vector<std::string>& list, const std::string& text) {
    if (!text.empty() && std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

bool IsDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '.' || text.back() == '\r')) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && text[start] == ' ') ++start;
    return text.substr(start);
}

// The three digits after the marker, when they are there.
std::string StatusAfter(const std::string& line, const std::string& marker) {
    const std::size_t at = line.find(marker);
    if (at == std::string::npos) return {};
    const std::size_t begin = at + marker.size();
    if (line.size() < begin + 3) return {};
    const std::string code = line.substr(begin, 3);
    return IsDigits(code) ? code : std::string();
}

// curl's own words of a "curl: (N) message" line, without the time it
// took ("after 12 ms"), which differs from try to try; empty for the HTTP
// answer, the size refusal and a transfer cut short (18), which are told
// otherwise.
std::string CurlWords(const std::string& line) {
    const std::size_t at = line.find("curl: (");
    if (at == std::string::npos) return {};
    const std::size_t close = line.find(") ", at);
    if (close == std::string::npos) return {};
    const std::string code = line.substr(at + 7, close - at - 7);
    if (!IsDigits(code) || code == "22" || code == "63" || code == "18") return {};
    std::string words = line.substr(close + 2);
    const std::size_t after = words.find(" after ");
    if (after != std::string::npos) {
        const std::size_t ms = words.find(" ms", after);
        if (ms != std::string::npos && IsDigits(words.substr(after + 7, ms - after - 7)))
            words.erase(after, ms + 3 - after);
    }
    return Trimmed(words);
}

// wget's words for a server it could not reach.
std::string WgetWords(const std::string& line) {
    std::size_t at = line.find("unable to resolve host address");
    if (at != std::string::npos) return Trimmed(line.substr(at));
    if (line.find("Connecting to ") != std::string::npos) {
        at = line.find("failed: ");
        if (at != std::string::npos) return Trimmed(line.substr(at + 8));
    }
    return {};
}

}  // namespace

bool ServerUnreachable(const std::vector<std::string>& log, std::size_t from) {
    for (std::size_t i = from; i < log.size(); ++i) {
        const std::string& line = log[i];
        // curl's exits 5, 6 and 7: no name resolution (of the proxy or the
        // host), no connection.
        const std::size_t at = line.find("curl: (");
        if (at != std::string::npos) {
            const std::string code = line.substr(at + 7, 2);
            if (code == "5)" || code == "6)" || code == "7)") return true;
        }
        // Their words, also where a line gives them as a reason without
        // curl's prefix; curl has written both spellings.
        for (const char* words : {"Could not resolve host", "Couldn't resolve host", "Could not resolve proxy",
                                  "Couldn't resolve proxy", "Couldn't connect to server",
                                  "Could not connect to server"})
            if (line.find(words) != std::string::npos) return true;
        if (!WgetWords(line).empty()) return true;
    }
    return false;
}

namespace {

// pr-downloader's "[Error] <source>:<line>:<function>():<message>" lines:
// the cause of a curl failure ("Couldn't resolve host name"), or what it
// found no source for ("No game found for x"); other error lines repeat
// these.
std::string PrDownloaderWords(const std::string& line, bool& cause) {
    const std::size_t at = line.find("[Error] ");
    if (at == std::string::npos) return {};
    const std::size_t fn = line.find("():", at);
    if (fn == std::string::npos) return {};
    std::string message = line.substr(fn + 3);
    cause = true;
    if (message.rfind("CURL error(", 0) == 0) {
        const std::size_t colon = message.find("): ");
        message = colon == std::string::npos ? std::string() : message.substr(colon + 3);
    } else if (message.rfind("Error in curl ", 0) == 0) {
        message = message.substr(14);
    } else {
        cause = false;
        return message.find(" found for ") != std::string::npos ? Trimmed(message) : std::string();
    }
    message = message.substr(0, message.find(" ("));
    if (message.size() > 2 && message.compare(message.size() - 2, 2, " 0") == 0) message.resize(message.size() - 2);
    return Trimmed(message);
}

}  // namespace

std::vector<std::string> FailureReasons(const std::vector<std::string>& log) {
    // Each tool run's reasons in the order the runs came (a run's lines
    // begin with "sync running: "): the first cause leads, what later
    // attempts met follows. Within a run, what was refused or cut short
    // tells most, then a server that cannot be reached, then what the
    // server answered, then the tools' other complaints.
    std::vector<std::string> reasons;
    std::vector<std::string> refused, unreachable, answered, other;
    const auto endRun = [&] {
        for (std::vector<std::string>* kind : {&refused, &unreachable, &answered, &other}) {
            for (const std::string& reason : *kind) AddOnce(reasons, reason);
            kind->clear();
        }
    };
    for (const std::string& line : log) {
        if (line.rfind("sync running: ", 0) == 0) endRun();
        for (const char* refusal : {"not a map archive", "not an engine archive", "refused: larger than"}) {
            const std::size_t at = line.find(refusal);
            // A line that gives several reasons separates them with "; ".
            if (at != std::string::npos) AddOnce(refused, line.substr(at, line.find("; ", at) - at));
        }
        // "sync: <file>: the transfer was cut short: <got> of <declared>",
        // with the file's name.
        if (line.rfind("sync: ", 0) == 0 && line.find(": the transfer was cut short: ") != std::string::npos)
            AddOnce(refused, line.substr(6));
        std::string code = StatusAfter(line, "returned error: ");
        if (code.empty()) code = StatusAfter(line, "ERROR ");
        if (!code.empty()) AddOnce(answered, "HTTP " + code);
        // The index scan gives its tool's reason in its own line.
        static const std::string index = "sync: failed to read map mirror index: ";
        if (line.rfind(index, 0) == 0 && StatusAfter(line, "HTTP ").empty()) AddOnce(unreachable, line.substr(index.size()));
        AddOnce(unreachable, CurlWords(line));
        AddOnce(unreachable, WgetWords(line));
        bool cause = false;
        const std::string words = PrDownloaderWords(line, cause);
        AddOnce(cause ? unreachable : other, words);
        if (line.find("neither curl nor wget was found") != std::string::npos)
            AddOnce(other, "neither curl nor wget was found");
        // A tool's own error line, as the sync logs its output.
        for (const char* head : {"sync: Error", "sync: error", "sync: ERROR:"}) {
            if (line.rfind(head, 0) == 0) AddOnce(other, Trimmed(line.substr(6)));
        }
    }
    endRun();
    if (reasons.size() > kMaxReasons) reasons.resize(kMaxReasons);
    return reasons;
}

std::string FailureReason(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& reason : FailureReasons(lines)) text += (text.empty() ? "" : "; ") + reason;
    if (!text.empty()) return text;
    static const std::string failed = "sync command failed with exit ";
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->rfind(failed, 0) == 0) return "exit " + it->substr(failed.size());
    return {};
}

std::string SyncFailureText(const std::vector<std::string>& log, bool mapFailed, const std::string& map) {
    const std::vector<std::string> reasons = FailureReasons(log);
    std::vector<std::string> lines;
    const bool onlyNotFound = !reasons.empty() && std::all_of(reasons.begin(), reasons.end(), [](const std::string& r) {
        return r == "HTTP 404";
    });
    if (mapFailed && onlyNotFound) lines.push_back("map not found on the mirror: " + map);
    // A reason that holds one listed before it says it again.
    for (const std::string& reason : reasons)
        if (std::none_of(lines.begin(), lines.end(),
                         [&](const std::string& line) { return reason.find(line) != std::string::npos; }))
            AddOnce(lines, reason);
    // Each reason once: a line that repeats one is left out, and so is a
    // tool's exit status where a reason says more.
    static const std::string exited = "sync command failed with exit ";
    const auto repeats = [&](const std::string& line) {
        if (!reasons.empty() && line.rfind(exited, 0) == 0) return true;
        return std::any_of(reasons.begin(), reasons.end(),
                           [&](const std::string& reason) { return line.find(reason) != std::string::npos; });
    };
    std::size_t matched = 0;
    for (const std::string& line : log) {
        if (line.find("failed") == std::string::npos && line.find("not found") == std::string::npos &&
            line.find("unavailable") == std::string::npos)
            continue;
        if (std::find(lines.begin(), lines.end(), line) != lines.end() || repeats(line)) continue;
        lines.push_back(line);
        if (++matched == 6) break;
    }
    std::string text = "sync failed";
    if (lines.empty()) text += "\nUnable to find a working download source for the missing content.";
    for (const std::string& line : lines) text += "\n" + line;
    return text;
}

}  // namespace springlobby
