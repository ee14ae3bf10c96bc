#include "lobby/downloads/FailureSummary.h"

#include <algorithm>
#include <cctype>

namespace springlobby {

namespace {

void AddOnce(std::vector<std::string>& list, const std::string& text) {
    if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

// The three digits after the marker, when they are there.
std::string StatusAfter(const std::string& line, const std::string& marker) {
    const std::size_t at = line.find(marker);
    if (at == std::string::npos) return {};
    const std::size_t begin = at + marker.size();
    if (line.size() < begin + 3) return {};
    const std::string code = line.substr(begin, 3);
    for (char c : code)
        if (!std::isdigit(static_cast<unsigned char>(c))) return {};
    return code;
}

}  // namespace

std::vector<std::string> FailureReasons(const std::vector<std::string>& log) {
    // What was refused tells most, then a mirror that cannot be reached,
    // then what the mirror answered.
    std::vector<std::string> refused, unreachable, answered;
    for (const std::string& line : log) {
        for (const char* refusal : {"not a map archive", "not an engine archive", "refused: larger than"}) {
            const std::size_t at = line.find(refusal);
            if (at != std::string::npos) AddOnce(refused, line.substr(at));
        }
        std::string code = StatusAfter(line, "returned error: ");
        if (code.empty()) code = StatusAfter(line, "ERROR ");
        if (!code.empty()) AddOnce(answered, "HTTP " + code);
        if (line.find("Couldn't connect to server") != std::string::npos ||
            line.find("Connection refused") != std::string::npos)
            AddOnce(unreachable, "connection refused");
    }
    refused.insert(refused.end(), unreachable.begin(), unreachable.end());
    refused.insert(refused.end(), answered.begin(), answered.end());
    return refused;
}

std::string SyncFailureText(const std::vector<std::string>& log, bool mapFailed, const std::string& map) {
    const std::vector<std::string> reasons = FailureReasons(log);
    std::vector<std::string> lines;
    const bool onlyNotFound = !reasons.empty() && std::all_of(reasons.begin(), reasons.end(), [](const std::string& r) {
        return r == "HTTP 404";
    });
    if (mapFailed && onlyNotFound) lines.push_back("map not found on the mirror: " + map);
    for (const std::string& reason : reasons) AddOnce(lines, reason);
    std::size_t matched = 0;
    for (const std::string& line : log) {
        if (line.find("failed") == std::string::npos && line.find("not found") == std::string::npos &&
            line.find("unavailable") == std::string::npos)
            continue;
        if (std::find(lines.begin(), lines.end(), line) != lines.end()) continue;
        lines.push_back(line);
        if (++matched == 6) break;
    }
    std::string text = "sync failed";
    if (lines.empty()) text += "\nUnable to find a working download source for the missing content.";
    for (const std::string& line : lines) text += "\n" + line;
    return text;
}

}  // namespace springlobby
