#include "lobby/downloads/MapMirror.h"

#include <algorithm>
#include <unordered_set>

#include "app/util/Text.h"
#include "lobby/downloads/ContentNames.h"
#include "lobby/downloads/DownloadBodies.h"
#include "lobby/downloads/ProcessRunner.h"
#include "lobby/downloads/ToolDiscovery.h"
#include "lobby/downloads/TransferTools.h"

namespace springlobby {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A link value judged as an archive name, or empty when it names none.
std::string ArchiveNameOfLink(std::string value) {
    const size_t cut = value.find_first_of("?#");
    if (cut != std::string::npos) value.resize(cut);
    if (value.empty()) return {};
    const size_t slash = value.rfind('/');
    if (slash != std::string::npos) value.erase(0, slash + 1);
    if (value.empty()) return {};
    std::string name = PercentDecode(value);
    if (!IsSafeContentName(name) || !IsMapArchiveName(name)) return {};
    return name;
}

}  // namespace

bool IsMapArchiveName(const std::string& fileName) {
    const size_t slash = fileName.rfind('/');
    const std::string part = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    const size_t dot = part.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const std::string ext = ToLower(part.substr(dot));
    return ext == ".sd7" || ext == ".sdz" || ext == ".sdd" || ext == ".sdp" || ext == ".7z";
}

std::string UrlEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

std::string PercentDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = HexValue(text[i + 1]);
            const int lo = HexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

bool CaseInsensitiveLess(const MirrorMapEntry& a, const MirrorMapEntry& b) {
    const std::string la = ToLower(a.fileName);
    const std::string lb = ToLower(b.fileName);
    return std::lexicographical_compare(la.begin(), la.end(), lb.begin(), lb.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

std::string MirrorBase(const std::string& mirrorUrl) {
    if (!mirrorUrl.empty() && mirrorUrl.back() == '/') return mirrorUrl.substr(0, mirrorUrl.size() - 1);
    return mirrorUrl;
}

std::vector<std::string> ExtractMirrorLinks(const std::string& page) {
    std::vector<std::string> names;
    std::unordered_set<std::string> taken;
    const size_t n = page.size();
    size_t r = 0;
    while (n - r >= 5) {
        const size_t i = page.find('h', r);
        if (i == std::string::npos || i + 4 >= n) break;
        if (page.compare(i, 5, "href=") != 0) {
            r = i + 1;
            continue;
        }
        const size_t v = i + 5;
        if (v == n) break;
        std::string value;
        if (page[v] == '"' || page[v] == '\'') {
            const size_t start = v + 1;
            if (start == n) break;
            const size_t close = page.find(page[v], start);
            if (close == std::string::npos) break;
            value = page.substr(start, close - start);
            r = close + 1;
        } else {
            const size_t end = page.find_first_of("\t\n\r >", v);
            if (end == std::string::npos) break;
            value = page.substr(v, end - v);
            r = end + 1;
        }
        std::string name = ArchiveNameOfLink(std::move(value));
        if (name.empty() || !taken.insert(name).second) continue;
        names.push_back(std::move(name));
        if (names.size() > kMaxMirrorLinks) break;
    }
    return names;
}

std::vector<std::string> ScanMapMirrorIndex(const std::string& mirrorUrl, const std::string& curl,
                                            const std::string& wget, std::vector<std::string>& log) {
    if (curl.empty() && wget.empty()) {
        log.push_back("sync: scanning map mirror index with built-in Windows downloader");
        return {};
    }
    const std::vector<std::string> args = PageFetchCommand(curl, wget, mirrorUrl + "/");
    log.push_back("sync: scanning map mirror index for exact filename casing");
    const CommandResult result = RunCommand(args, {});
    if (result.exitCode != 0) {
        log.push_back("sync: failed to read map mirror index");
        return {};
    }
    if (result.outputCut) {
        log.push_back("sync: map mirror index page is larger than " +
                      std::to_string(kMaxCapturedOutput / (1024 * 1024)) + " MB");
        log.push_back("sync: failed to read map mirror index");
        return {};
    }
    std::vector<std::string> names = ExtractMirrorLinks(result.output);
    if (names.size() > kMaxMirrorLinks) {
        log.push_back("sync: map mirror index has more than " + std::to_string(kMaxMirrorLinks) + " archive links");
        log.push_back("sync: failed to read map mirror index");
        return {};
    }
    log.push_back("sync: mirror index returned " + std::to_string(names.size()) + " archive links");
    return names;
}

std::vector<MirrorMapEntry> BuildMirrorIndex(const std::vector<std::string>& names, const std::string& mirrorUrl) {
    const std::string base = MirrorBase(mirrorUrl);
    // Sorted by keys lower-cased once each (CaseInsensitiveLess's order).
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) keys.emplace_back(ToLower(names[i]), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                            [](char x, char y) {
                                                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
                                            });
    });
    std::vector<MirrorMapEntry> entries;
    entries.reserve(names.size());
    for (const auto& key : keys) {
        const std::string& name = names[key.second];
        entries.push_back({name, base + "/" + UrlEncode(name), std::string()});
    }
    return entries;
}

void RunMapIndexRefresh(DownloadManager* manager, Settings settings) {
    const std::string& url = settings.map_mirror_url;
    manager->UpdateCurrentJob({DownloadState::Running, "map mirror refresh started: " + url, false});
    const std::string curl = FindTool(settings.curl_executable, {"curl"});
    const std::string wget = FindTool(settings.wget_executable, {"wget"});
    std::vector<std::string> log;
    const std::vector<std::string> names = ScanMapMirrorIndex(url, curl, wget, log);
    for (const std::string& line : log) manager->UpdateCurrentJob({DownloadState::Running, line, false});
    if (names.empty()) {
        manager->FinishIndexRefresh(
            false, {},
            DownloadJobEvent{DownloadState::Failed, "map mirror refresh failed: no archive links found at " + url,
                             false});
        return;
    }
    // Built whole before the old index is dropped.
    std::vector<MirrorMapEntry> index = BuildMirrorIndex(names, url);
    manager->FinishIndexRefresh(
        true, std::move(index),
        DownloadJobEvent{DownloadState::Complete,
                         "map mirror refresh complete: " + std::to_string(names.size()) + " maps", false});
}

}  // namespace springlobby
