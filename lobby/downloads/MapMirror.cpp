#include "lobby/downloads/MapMirror.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <functional>

#include "app/util/Text.h"
#include "lobby/downloads/ContentNames.h"
#include "lobby/downloads/DownloadBodies.h"
#include "lobby/downloads/FailureSummary.h"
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

// text with its %XX escapes decoded, appended to out; a '%' without two
// hex digits after it is kept as it is.
void AppendPercentDecoded(std::string& out, std::string_view text) {
    if (text.find('%') == std::string_view::npos) {
        out.append(text);
        return;
    }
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

// The archive name of a link value, percent-decoded and appended to text;
// false (text as it was) when the value names none.
bool AppendArchiveNameOfLink(std::string_view value, std::string& text) {
    value = value.substr(0, value.find_first_of("?#"));
    if (value.empty()) return false;
    const size_t slash = value.rfind('/');
    if (slash != std::string_view::npos) value.remove_prefix(slash + 1);
    if (value.empty()) return false;
    const std::size_t from = text.size();
    AppendPercentDecoded(text, value);
    const std::string_view name(text.data() + from, text.size() - from);
    if (IsSafeContentName(name) && IsMapArchiveName(name)) return true;
    text.resize(from);
    return false;
}

// The names taken so far, for telling a repeated link: open addressing over
// places in the name list, each slot 8 bytes (a part of the name's hash and
// the place), so that a page of many links costs one probe of a compact
// table per link. Names are offered in batches whose slots are fetched into
// the cache before any of them is probed: a large table's probes then wait
// for memory side by side instead of one after the other.
class TakenNames {
public:
    explicit TakenNames(std::vector<std::string>& names) : names_(names), slots_(256) {}

    // A name that the next Flush appends to the names unless it was taken.
    void Offer(std::string_view name) {
        const std::uint64_t hash = std::hash<std::string_view>()(name);
        batch_.push_back({name, hash});
        __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
    }
    bool Full() const { return batch_.size() == kBatch; }

    // Appends the offered names not taken before, in the order offered, and
    // takes them; stops after the name that makes the names more than limit.
    void Flush(std::size_t limit) {
        for (const Offered& offered : batch_) {
            if (names_.size() > limit) break;
            if (2 * (names_.size() + 1) > slots_.size()) Grow();
            if (Take(offered.name, offered.hash)) names_.emplace_back(offered.name);
        }
        batch_.clear();
    }

    static constexpr std::size_t kBatch = 16;

private:
    struct Slot {
        std::uint32_t key = 0;  // the low half of the name's hash
        std::uint32_t place = 0;  // the name's place + 1; 0 for an empty slot
    };
    struct Offered {
        std::string_view name;
        std::uint64_t hash;
    };

    // Whether name was not taken; takes it at the next place in the names.
    bool Take(std::string_view name, std::uint64_t hash) {
        const std::size_t mask = slots_.size() - 1;
        const auto key = static_cast<std::uint32_t>(hash);
        for (std::size_t i = key & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.place == 0) {
                slot = {key, static_cast<std::uint32_t>(names_.size() + 1)};
                return true;
            }
            if (slot.key == key && names_[slot.place - 1] == name) return false;
        }
    }
    // Twice the slots; a slot's key is its home in any table of up to 2^32
    // slots, so the names are not read again.
    void Grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.place == 0) continue;
            std::size_t i = slot.key & mask;
            while (slots_[i].place != 0) i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::vector<std::string>& names_;
    std::vector<Slot> slots_;
    std::vector<Offered> batch_;
};

// The places of the names in CaseInsensitiveLess order, equal keys in the
// order given. A radix sort of compact records that carry 24 key bytes
// each, most significant byte first: names that share long beginnings (a
// mirror's "Some_Map_v1", "Some_Map_v2", ...) cost one pass to find what
// they share and a pass for each byte where they part, instead of a string
// comparison at every step of a comparison sort; each split leaves smaller
// groups whose records stay in the caches for the next bytes. The names
// themselves are read again only where 24 bytes tie.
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
    // Digit p of a record: its head's byte p, and for p == kBytes its rest.
    auto digit = [](const Record& rec, std::size_t p) -> std::size_t {
        if (p == kBytes) return rec.rest;
        return static_cast<std::size_t>((rec.head[p / 8] >> (8 * (7 - p % 8))) & 0xFF);
    };

    std::vector<Record> records(n), scratch(n);
    for (std::size_t i = 0; i < n; ++i) {
        records[i].index = static_cast<std::uint32_t>(i);
        fill(records[i], 0);
    }
    // Sorts records [begin, end), which tie on the digits before p, keeping
    // the order of equal records (the order of their places).
    std::size_t counts[kBytes + 1][256];
    auto sortFrom = [&](auto& self, std::size_t begin, std::size_t end, std::size_t p) -> void {
        if (end - begin < 64) {
            std::sort(records.begin() + static_cast<std::ptrdiff_t>(begin),
                      records.begin() + static_cast<std::ptrdiff_t>(end), less);
            return;
        }
        // The digits all records share are passed over in one reading.
        const Record& first = records[begin];
        std::size_t shared = kBytes + 1;
        for (std::size_t r = begin + 1; r < end && shared > p; ++r) {
            const Record& rec = records[r];
            std::size_t same = kBytes;
            for (std::size_t w = 0; w < kWords; ++w)
                if (const std::uint64_t x = rec.head[w] ^ first.head[w]) {
                    same = 8 * w + static_cast<std::size_t>(__builtin_clzll(x)) / 8;
                    break;
                }
            if (same == kBytes && rec.rest == first.rest) same = kBytes + 1;
            shared = std::min(shared, same);
        }
        p = std::max(p, shared);
        if (p > kBytes) return;
        std::size_t* count = counts[p];
        std::fill(count, count + 256, 0);
        for (std::size_t r = begin; r < end; ++r) ++count[digit(records[r], p)];
        std::size_t bounds[257];
        bounds[0] = begin;
        for (std::size_t d = 0; d < 256; ++d) bounds[d + 1] = bounds[d] + count[d];
        for (std::size_t d = 0; d < 256; ++d) count[d] = bounds[d];
        for (std::size_t r = begin; r < end; ++r) scratch[count[digit(records[r], p)]++] = records[r];
        std::copy(scratch.begin() + static_cast<std::ptrdiff_t>(begin),
                  scratch.begin() + static_cast<std::ptrdiff_t>(end),
                  records.begin() + static_cast<std::ptrdiff_t>(begin));
        if (p == kBytes) return;
        for (std::size_t d = 0; d < 256; ++d)
            if (bounds[d + 1] - bounds[d] > 1) self(self, bounds[d], bounds[d + 1], p + 1);
    };

    struct Group {
        std::size_t begin, end, depth;
    };
    std::vector<Group> groups;
    if (n > 1) groups.push_back({0, n, 0});
    while (!groups.empty()) {
        const Group g = groups.back();
        groups.pop_back();
        if (g.depth > 0)
            for (std::size_t r = g.begin; r < g.end; ++r) fill(records[r], g.depth);
        sortFrom(sortFrom, g.begin, g.end, 0);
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

bool IsMapArchiveName(std::string_view fileName) {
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
    AppendPercentDecoded(out, text);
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
    // The decoded names of a batch of links, side by side.
    std::string batch;
    batch.reserve(TakenNames::kBatch * 256);
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    spans.reserve(TakenNames::kBatch);
    const auto flush = [&] {
        for (const auto& [from, size] : spans) taken.Offer(std::string_view(batch).substr(from, size));
        taken.Flush(kMaxMirrorLinks);
        spans.clear();
        batch.clear();
    };
    const std::string_view text(page);
    const size_t n = text.size();
    size_t r = 0;
    while (n - r >= 5 && names.size() <= kMaxMirrorLinks) {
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
        const std::size_t from = batch.size();
        if (!AppendArchiveNameOfLink(value, batch)) continue;
        spans.emplace_back(from, batch.size() - from);
        if (spans.size() == TakenNames::kBatch) flush();
    }
    flush();
    return names;
}

std::string PageFetchFailure(const std::string& output, int exitCode, bool curl) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < output.size() && lines.size() < 200) {
        const std::size_t end = std::min(output.find('\n', start), output.size());
        lines.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    const std::string reason = FailureReason(lines);
    if (!reason.empty()) return reason;
    if (!curl) {
        // wget -q says nothing; its exit status says what kind of failure.
        switch (exitCode) {
            case 3: return "wget: file I/O error";
            case 4: return "wget: network failure";
            case 5: return "wget: SSL verification failure";
            case 6: return "wget: authentication failure";
            case 7: return "wget: protocol error";
            case 8: return "wget: the server answered with an error";
            default: break;
        }
    }
    return std::string(curl ? "curl" : "wget") + " exit " + std::to_string(exitCode);
}

std::vector<std::string> ScanMapMirrorIndex(const std::string& mirrorUrl, const std::string& curl,
                                            const std::string& wget, std::vector<std::string>& log,
                                            std::string* failure) {
    const auto fail = [&](const std::string& why) {
        if (failure) *failure = why;
        return std::vector<std::string>();
    };
    if (curl.empty() && wget.empty()) {
        log.push_back("sync: cannot read the map mirror index: neither curl nor wget was found");
        return fail("neither curl nor wget was found");
    }
    const std::vector<std::string> args = PageFetchCommand(curl, wget, mirrorUrl + "/");
    log.push_back("sync: scanning map mirror index for exact filename casing");
    const PageFetchResult result = FetchPage(args);
    if (const std::string why = PageLimitReason(result, "the index"); !why.empty()) {
        log.push_back("sync: failed to read map mirror index: " + why);
        return fail(why);
    }
    if (result.exitCode != 0) {
        const std::string why = PageFetchFailure(result.output, result.exitCode, !curl.empty());
        log.push_back("sync: failed to read map mirror index: " + why);
        return fail(why);
    }
    std::vector<std::string> names = ExtractMirrorLinks(result.output);
    if (names.size() > kMaxMirrorLinks) {
        log.push_back("sync: map mirror index has more than " + std::to_string(kMaxMirrorLinks) + " archive links");
        log.push_back("sync: failed to read map mirror index");
        return fail("the index has more than " + std::to_string(kMaxMirrorLinks) + " archive links");
    }
    log.push_back("sync: mirror index returned " + std::to_string(names.size()) + " archive links");
    if (names.empty() && failure) *failure = "no archive links found";
    return names;
}

std::vector<MirrorMapEntry> BuildMirrorIndex(const std::vector<std::string>& names, const std::string& mirrorUrl) {
    // The entries are written one after the other in sorted order, each
    // with its own copy of the name and its URL made as it is: the index's
    // strings then lie in memory in the order it is read in and dropped in
    // (names moved over from the page's order would be freed jumping
    // across a large index's memory). The names are read at jumping places,
    // fetched into the cache some entries ahead.
    const std::string base = MirrorBase(mirrorUrl);
    const std::size_t n = names.size();
    const std::vector<std::uint32_t> order = LowerCaseNameOrder(names);
    constexpr std::size_t kAhead = 16;
    std::vector<MirrorMapEntry> entries;
    entries.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        if (k + kAhead < n) __builtin_prefetch(&names[order[k + kAhead]]);
        if (k + kAhead / 2 < n) __builtin_prefetch(names[order[k + kAhead / 2]].data());
        const std::string& name = names[order[k]];
        MirrorMapEntry& entry = entries.emplace_back();
        entry.fileName = name;
        std::size_t encoded = 0;
        for (char c : name) encoded += IsUrlPlain(c) ? 1 : 3;
        entry.url.reserve(base.size() + 1 + encoded);
        entry.url += base;
        entry.url += '/';
        AppendUrlEncoded(entry.url, name);
    }
    return entries;
}

void RunMapIndexRefresh(DownloadManager* manager, Settings settings) {
    const std::string& url = settings.map_mirror_url;
    manager->UpdateCurrentJob({DownloadState::Running, "map mirror refresh started: " + url, false});
    const std::string curl = FindTool(settings.curl_executable, {"curl"});
    const std::string wget = FindTool(settings.wget_executable, {"wget"});
    std::vector<std::string> log;
    std::string failure;
    std::vector<std::string> names = ScanMapMirrorIndex(url, curl, wget, log, &failure);
    for (const std::string& line : log) manager->UpdateCurrentJob({DownloadState::Running, line, false});
    if (names.empty()) {
        // The tool's own reason, so that the screen says what went wrong.
        manager->FinishIndexRefresh(false, {},
                                    SubjectEnded({DownloadSubject::Kind::Index, url, -1}, true, failure,
                                                 "map mirror refresh failed: " + failure + " at " + url));
        return;
    }
    // Built whole before the old index is dropped.
    const std::size_t maps = names.size();
    std::vector<MirrorMapEntry> index = BuildMirrorIndex(names, url);
    names = {};
    manager->FinishIndexRefresh(true, std::move(index),
                                SubjectEnded({DownloadSubject::Kind::Index, url, -1}, false, "",
                                             "map mirror refresh complete: " + std::to_string(maps) + " maps"));
}

}  // namespace springlobby
