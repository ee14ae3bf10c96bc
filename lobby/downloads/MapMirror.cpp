#include "lobby/downloads/MapMirror.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <functional>

#include "app/util/Text.h"
#include "lobby/downloads/ContentNames.h"
#include "lobby/downloads/DownloadBodies.h"
#include "lobby/downloads/ProcessRunner.h"
#include "lobby/downloads/ToolDiscovery.h"
#include "lobby/downloads/TransferTools.h"

namespace springlobby {

namespace {

// A byte that a URL path segment keeps as it is.
bool IsUrlPlain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A link value judged as an archive name, written to name; false when it
// names none.
bool ArchiveNameOfLink(std::string_view value, std::string& name) {
    value = value.substr(0, value.find_first_of("?#"));
    if (value.empty()) return false;
    const size_t slash = value.rfind('/');
    if (slash != std::string_view::npos) value.remove_prefix(slash + 1);
    if (value.empty()) return false;
    AssignPercentDecoded(name, value);
    return IsSafeContentName(name) && IsMapArchiveName(name);
}

// The names taken so far, for telling a repeated link: open addressing over
// places in the name list, keyed by the name's hash, so that a page of many
// links costs one probe of a compact table per link.
class TakenNames {
public:
    explicit TakenNames(const std::vector<std::string>& names) : names_(names), slots_(64) {}

    // Whether names_[index] was not taken before; takes it.
    bool Take(std::size_t index) {
        if (2 * (count_ + 1) > slots_.size()) Grow();
        const std::uint64_t hash = std::hash<std::string>()(names_[index]);
        if (!Place(hash, index, true)) return false;
        ++count_;
        return true;
    }

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::uint64_t index = kEmpty;
    };
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

    bool Place(std::uint64_t hash, std::size_t index, bool check) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.index == kEmpty) {
                slot = {hash, index};
                return true;
            }
            if (check && slot.hash == hash && names_[slot.index] == names_[index]) return false;
        }
    }
    void Grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& slot : old)
            if (slot.index != kEmpty) Place(slot.hash, slot.index, false);
    }

    const std::vector<std::string>& names_;
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

// The places of the names in CaseInsensitiveLess order, equal keys in the
// order given. A radix sort of compact records that carry 24 key bytes
// each: names that share long beginnings (a mirror's "Some_Map_v1",
// "Some_Map_v2", ...) cost a few passes over the records, which lie side by
// side, instead of a string comparison at every step of a comparison sort;
// the names themselves are read again only where 24 bytes tie.
std::vector<std::uint32_t> LowerCaseNameOrder(const std::vector<std::string>& names) {
    constexpr std::size_t kWords = 3, kBytes = 8 * kWords;
    const std::size_t n = names.size();
    // head: the key bytes from the round's depth on, big-endian in words
    // and padded with zeros; rest: how many key bytes are left from the
    // depth, kBytes + 1 for "more than the head holds". Equal (head, rest)
    // with rest up to kBytes means equal keys; a shorter key that ties on
    // its head is a prefix of the longer one and sorts first.
    struct Record {
        std::uint64_t head[kWords];
        std::uint32_t rest;
        std::uint32_t index;
    };
    auto fill = [&names](Record& rec, std::size_t depth) {
        const std::string& name = names[rec.index];
        const std::size_t left = name.size() > depth ? name.size() - depth : 0;
        for (std::size_t w = 0; w < kWords; ++w) {
            std::uint64_t word = 0;
            for (std::size_t k = 8 * w; k < 8 * w + 8; ++k) {
                unsigned char c = k < left ? static_cast<unsigned char>(name[depth + k]) : 0u;
                if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
                word = (word << 8) | c;
            }
            rec.head[w] = word;
        }
        rec.rest = static_cast<std::uint32_t>(std::min(left, kBytes + 1));
    };
    auto less = [](const Record& a, const Record& b) {
        for (std::size_t w = 0; w < kWords; ++w)
            if (a.head[w] != b.head[w]) return a.head[w] < b.head[w];
        if (a.rest != b.rest) return a.rest < b.rest;
        return a.index < b.index;
    };
    auto tie = [](const Record& a, const Record& b) {
        return a.rest == b.rest && std::equal(a.head, a.head + kWords, b.head);
    };

    std::vector<Record> records(n), scratch;
    for (std::size_t i = 0; i < n; ++i) {
        records[i].index = static_cast<std::uint32_t>(i);
        fill(records[i], 0);
    }
    std::vector<std::size_t> counts(256);
    struct Group {
        std::size_t begin, end, depth;
    };
    std::vector<Group> groups;
    if (n > 1) groups.push_back({0, n, 0});
    while (!groups.empty()) {
        const Group g = groups.back();
        groups.pop_back();
        const auto first = records.begin() + static_cast<std::ptrdiff_t>(g.begin);
        const auto last = records.begin() + static_cast<std::ptrdiff_t>(g.end);
        if (g.depth > 0)
            for (auto r = first; r != last; ++r) fill(*r, g.depth);
        if (g.end - g.begin < 64) {
            std::sort(first, last, less);
        } else {
            // Stable byte-wise passes, least significant first: rest, then
            // the head's bytes from the last to the first. A pass whose byte
            // is the same in every record moves nothing and is skipped.
            scratch.resize(n);
            for (int pass = -1; pass < static_cast<int>(kBytes); ++pass) {
                auto digit = [pass](const Record& rec) -> std::size_t {
                    if (pass < 0) return rec.rest;
                    const std::size_t byte = kBytes - 1 - static_cast<std::size_t>(pass);
                    return static_cast<std::size_t>((rec.head[byte / 8] >> (8 * (7 - byte % 8))) & 0xFF);
                };
                std::fill(counts.begin(), counts.end(), 0);
                for (auto r = first; r != last; ++r) ++counts[digit(*r)];
                if (counts[digit(*first)] == g.end - g.begin) continue;
                std::size_t at = g.begin;
                for (std::size_t& c : counts) {
                    const std::size_t k = c;
                    c = at;
                    at += k;
                }
                for (auto r = first; r != last; ++r) scratch[counts[digit(*r)]++] = *r;
                std::copy(scratch.begin() + static_cast<std::ptrdiff_t>(g.begin),
                          scratch.begin() + static_cast<std::ptrdiff_t>(g.end), first);
            }
        }
        // Runs that tie on the whole head and go on past it are sorted by
        // their next bytes.
        for (std::size_t a = g.begin; a < g.end;) {
            std::size_t b = a + 1;
            while (b < g.end && tie(records[b], records[a])) ++b;
            if (b - a > 1 && records[a].rest > kBytes) groups.push_back({a, b, g.depth + kBytes});
            a = b;
        }
    }
    std::vector<std::uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = records[i].index;
    return order;
}

}  // namespace

bool IsMapArchiveName(const std::string& fileName) {
    std::string_view part(fileName);
    const size_t slash = part.rfind('/');
    if (slash != std::string_view::npos) part.remove_prefix(slash + 1);
    const size_t dot = part.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ext = part.substr(dot);
    if (ext.size() > 4) return false;
    char lower[4] = {};
    for (size_t i = 0; i < ext.size(); ++i) {
        const char c = ext[i];
        lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view e(lower, ext.size());
    return e == ".sd7" || e == ".sdz" || e == ".sdd" || e == ".sdp" || e == ".7z";
}

void AppendUrlEncoded(std::string& out, std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (IsUrlPlain(c)) {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
}

std::string UrlEncode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    AppendUrlEncoded(out, text);
    return out;
}

void AssignPercentDecoded(std::string& out, std::string_view text) {
    out.clear();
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
}

std::string PercentDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    AssignPercentDecoded(out, text);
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
    TakenNames taken(names);
    const std::string_view text(page);
    const size_t n = text.size();
    std::string name;
    size_t r = 0;
    while (n - r >= 5) {
        const size_t i = text.find('h', r);
        if (i == std::string_view::npos || i + 4 >= n) break;
        if (text.compare(i, 5, "href=") != 0) {
            r = i + 1;
            continue;
        }
        const size_t v = i + 5;
        if (v == n) break;
        std::string_view value;
        if (text[v] == '"' || text[v] == '\'') {
            const size_t start = v + 1;
            if (start == n) break;
            const size_t close = text.find(text[v], start);
            if (close == std::string_view::npos) break;
            value = text.substr(start, close - start);
            r = close + 1;
        } else {
            const size_t end = text.find_first_of("\t\n\r >", v);
            if (end == std::string_view::npos) break;
            value = text.substr(v, end - v);
            r = end + 1;
        }
        if (!ArchiveNameOfLink(value, name)) continue;
        names.push_back(name);
        if (!taken.Take(names.size() - 1)) {
            names.pop_back();
            continue;
        }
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

namespace {

// The index entries of names; the file names moved out of names unless
// they are const. The entries are written in the names' order, each to its sorted place:
// the names are read one after the other as they lie in memory, and only
// the writes jump (reading the names in sorted order instead costs a cache
// miss per name once the list outgrows the caches).
template <class Names>
std::vector<MirrorMapEntry> BuildIndexEntries(Names& names, const std::string& mirrorUrl) {
    const std::string base = MirrorBase(mirrorUrl);
    const std::vector<std::uint32_t> order = LowerCaseNameOrder(names);
    std::vector<std::uint32_t> place(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) place[order[k]] = static_cast<std::uint32_t>(k);
    std::vector<MirrorMapEntry> entries(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto& name = names[i];
        MirrorMapEntry& entry = entries[place[i]];
        std::size_t encoded = 0;
        for (char c : name) encoded += IsUrlPlain(c) ? 1 : 3;
        entry.url.reserve(base.size() + 1 + encoded);
        entry.url += base;
        entry.url += '/';
        AppendUrlEncoded(entry.url, name);
        if constexpr (std::is_const_v<Names>)
            entry.fileName = name;
        else
            entry.fileName = std::move(name);
    }
    return entries;
}

}  // namespace

std::vector<MirrorMapEntry> BuildMirrorIndex(const std::vector<std::string>& names, const std::string& mirrorUrl) {
    return BuildIndexEntries(names, mirrorUrl);
}

std::vector<MirrorMapEntry> BuildMirrorIndex(std::vector<std::string>&& names, const std::string& mirrorUrl) {
    return BuildIndexEntries(names, mirrorUrl);
}

void RunMapIndexRefresh(DownloadManager* manager, Settings settings) {
    const std::string& url = settings.map_mirror_url;
    manager->UpdateCurrentJob({DownloadState::Running, "map mirror refresh started: " + url, false});
    const std::string curl = FindTool(settings.curl_executable, {"curl"});
    const std::string wget = FindTool(settings.wget_executable, {"wget"});
    std::vector<std::string> log;
    std::vector<std::string> names = ScanMapMirrorIndex(url, curl, wget, log);
    for (const std::string& line : log) manager->UpdateCurrentJob({DownloadState::Running, line, false});
    if (names.empty()) {
        manager->FinishIndexRefresh(
            false, {},
            DownloadJobEvent{DownloadState::Failed, "map mirror refresh failed: no archive links found at " + url,
                             false});
        return;
    }
    // Built whole before the old index is dropped.
    const std::size_t maps = names.size();
    std::vector<MirrorMapEntry> index = BuildMirrorIndex(std::move(names), url);
    manager->FinishIndexRefresh(
        true, std::move(index),
        DownloadJobEvent{DownloadState::Complete, "map mirror refresh complete: " + std::to_string(maps) + " maps",
                         false});
}

}  // namespace springlobby
