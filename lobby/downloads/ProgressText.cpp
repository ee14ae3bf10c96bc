#include "lobby/downloads/ProgressText.h"

#include <cerrno>
#include <cstdlib>

int ParseProgressPercent(const std::string& text) {
    size_t percent = text.find('%');
    if (percent == std::string::npos) return -1;
    size_t begin = percent;
    while (begin > 0) {
        char c = text[begin - 1];
        if ((c >= '0' && c <= '9') || c == '.') --begin;
        else break;
    }
    if (begin == percent) return -1;
    std::string run = text.substr(begin, percent - begin);
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(run.c_str(), &end);
    if (end == run.c_str() || errno == ERANGE) return -1;
    if (value < 0.0) value = 0.0;
    if (value > 100.0) value = 100.0;
    return static_cast<int>(value);
}

int TrailingProgressPercent(const std::string& text) {
    size_t end = text.find_last_not_of(" \t");
    if (end == std::string::npos || text[end] != '%') return -1;
    size_t begin = end;
    while (begin > 0) {
        char c = text[begin - 1];
        if ((c >= '0' && c <= '9') || c == '.') --begin;
        else break;
    }
    // The number must be a word of its own: at the start of the text or after
    // a blank or a colon.
    if (begin > 0 && text[begin - 1] != ' ' && text[begin - 1] != '\t' && text[begin - 1] != ':') return -1;
    return ParseProgressPercent(text.substr(begin, end - begin + 1));
}

std::string CleanProgressLine(std::string line) {
    std::string out;
    out.reserve(line.size());
    for (char c : line) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 && u != '\t') continue;
        out += c;
    }
    size_t first = out.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    size_t last = out.find_last_not_of(" \t");
    return out.substr(first, last - first + 1);
}

void ProgressPieceSplitter::Feed(const char* data, size_t size, const Handler& handler) {
    pending_.append(data, size);
    size_t start = 0;
    while (true) {
        size_t end = pending_.find_first_of("\r\n", start);
        if (end == std::string::npos) break;
        std::string piece = CleanProgressLine(pending_.substr(start, end - start));
        if (!piece.empty()) handler(piece);
        start = end + 1;
    }
    pending_.erase(0, start);
    // A tool that never ends a line cannot make this grow without bound; a
    // progress figure sits near the end of what it last wrote.
    constexpr size_t kKeep = 64 * 1024;
    if (pending_.size() > kKeep) pending_.erase(0, pending_.size() - kKeep);
}

void ProgressPieceSplitter::Finish(const Handler& handler) {
    std::string piece = CleanProgressLine(std::move(pending_));
    pending_.clear();
    if (!piece.empty()) handler(piece);
}

std::vector<std::string> ToolOutputLines(const std::string& output, std::size_t maxLines, std::size_t maxBytes) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= output.size()) {
        const std::size_t end = output.find_first_of("\r\n", start);
        std::string piece = CleanProgressLine(output.substr(start, end == std::string::npos ? std::string::npos : end - start));
        // The meter and the error line it shares: two pieces.
        const std::size_t error = piece.find("curl: (");
        if (error != std::string::npos && error > 0) {
            pieces.push_back(CleanProgressLine(piece.substr(0, error)));
            piece = piece.substr(error);
        }
        pieces.push_back(std::move(piece));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // The meter's last redraw: the last piece with a percentage.
    std::size_t lastMeter = pieces.size();
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (ParseProgressPercent(pieces[i]) != -1 && pieces[i].find("curl: (") == std::string::npos) lastMeter = i;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string& piece = pieces[i];
        if (piece.empty()) continue;
        const bool meter = ParseProgressPercent(piece) != -1 && piece.find("curl: (") == std::string::npos;
        if (meter && i != lastMeter) continue;
        lines.push_back(piece.substr(0, maxBytes));
    }
    // Too many: the first half and the last half, where a tool tells how
    // it ended.
    if (lines.size() > maxLines) {
        const std::size_t head = maxLines / 2, tail = maxLines - head;
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(head),
                    lines.end() - static_cast<std::ptrdiff_t>(tail));
    }
    return lines;
}
