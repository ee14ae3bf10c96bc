/*
 * Judges a downloaded file by its size and its first bytes, and returns an empty string for a good
 * file or a reason for a bad one. A map file must begin like a zip or 7-Zip file and must then
 * also open in the map archive reader. An engine file is not opened as an archive: its signature
 * is compared with the kind that the claimed name's ending calls for. Both checks share the same
 * words for what was found instead.
 */
#include "lobby/downloads/ArchiveCheck.h"

#include <array>
#include <cstring>
#include <fstream>

#include "app/util/Text.h"
#include "lobby/mapview/MapArchive.h"

namespace fs = std::filesystem;

namespace springlobby {

namespace {

constexpr unsigned char kZip[] = {'P', 'K'};
constexpr unsigned char kSevenZip[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr unsigned char kGzip[] = {0x1F, 0x8B};
constexpr unsigned char kXz[] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
constexpr unsigned char kBzip2[] = {'B', 'Z', 'h'};

// The first bytes of a file; empty when it cannot be read or is empty.
std::string Head(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::array<char, 512> buffer{};
    in.read(buffer.data(), buffer.size());
    // A file shorter than the buffer makes the read fail, but gcount still tells how many bytes
    // arrived, so a short file gives its real content without the buffer's zero padding.
    return std::string(buffer.data(), static_cast<std::size_t>(in.gcount()));
}

template <std::size_t N>
bool StartsWith(const std::string& head, const unsigned char (&magic)[N]) {
    // The size is tested first so that memcmp does not read past a short head.
    return head.size() >= N && std::memcmp(head.data(), magic, N) == 0;
}

// A web page: after a byte order mark and blanks, "<" (an HTML or XML
// document, "<!DOCTYPE", "<html", an error page's markup).
bool LooksLikeWebPage(const std::string& head) {
    // With start position 0, rfind can match at the very beginning only, which makes this a prefix
    // test.
    std::size_t i = head.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n')) ++i;
    return i < head.size() && head[i] == '<';
}

// Why a file without the wanted signature is not one: empty, a web page,
// or something else.
std::string WhatItIs(const std::string& head, std::error_code sizeError, std::uintmax_t size) {
    // The error comes first because the size means nothing when reading it failed.
    if (sizeError) return "the download cannot be read";
    if (size == 0 || head.empty()) return "the download is empty";
    if (LooksLikeWebPage(head)) return "the mirror sent a web page";
    return "no archive signature";
}

}  // namespace

std::string MapArchiveProblem(const fs::path& file) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    const std::string head = ec ? std::string() : Head(file);
    if (ec || size == 0 || !(StartsWith(head, kZip) || StartsWith(head, kSevenZip)))
        return "not a map archive (" + WhatItIs(head, ec, size) + ")";
    std::string error;
    if (!MapArchiveOpens(file, error)) return "not a map archive (" + EscapeControlBytes(error) + ")";
    return {};
}

// The ending of claimedName picks the signature, not the path of the file. A zip file claimed as
// "engine.7z" is refused although it is an archive; under a name with none of the known endings,
// 7-Zip, zip and gzip content passes, but xz and bzip2 content does not.
std::string EngineArchiveProblem(const fs::path& file, const std::string& claimedName) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    const std::string head = ec ? std::string() : Head(file);
    const std::string name = ToLower(claimedName);
    const auto endsWith = [&name](const char* suffix) {
        const std::size_t n = std::strlen(suffix);
        return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
    };
    bool ok = false;
    if (endsWith(".7z")) ok = StartsWith(head, kSevenZip);
    else if (endsWith(".zip")) ok = StartsWith(head, kZip);
    else if (endsWith(".tar.gz") || endsWith(".tgz")) ok = StartsWith(head, kGzip);
    else if (endsWith(".tar.xz")) ok = StartsWith(head, kXz);
    else if (endsWith(".tar.bz2")) ok = StartsWith(head, kBzip2);
    else ok = StartsWith(head, kSevenZip) || StartsWith(head, kZip) || StartsWith(head, kGzip);
    if (!ec && size > 0 && ok) return {};
    return "not an engine archive (" + WhatItIs(head, ec, size) + ")";
}

}  // namespace springlobby
