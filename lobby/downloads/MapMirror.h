// The map mirror: its index page of map archive links, and the names and
// addresses of the archives it offers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lobby/downloads/DownloadManager.h"

namespace springlobby {

// An index page with more archive links than this is refused as a whole.
inline constexpr std::size_t kMaxMirrorLinks = 200000;

// The name's extension (from the last "." of its last "/" part, unless that
// "." begins the part), lower-cased, is ".sd7", ".sdz", ".sdd", ".sdp" or ".7z".
bool IsMapArchiveName(std::string_view fileName);

// Letters, digits and "-._~" stay; every other byte becomes "%XX" (upper-case
// hexadecimal).
std::string UrlEncode(const std::string& text);
// UrlEncode of text, appended to out.
void AppendUrlEncoded(std::string& out, std::string_view text);

// Every "%" followed by two hexadecimal digits becomes that byte; anything
// else stays as it is.
std::string PercentDecode(const std::string& text);
// PercentDecode of text, in place of out's bytes.
void AssignPercentDecoded(std::string& out, std::string_view text);

// The lower-cased file names compared byte by byte.
bool CaseInsensitiveLess(const MirrorMapEntry& a, const MirrorMapEntry& b);

// The mirror address without one trailing "/".
std::string MirrorBase(const std::string& mirrorUrl);

// The archive file names that the page links to ("href=" values, quoted or
// not), each once, in the order of their first link: the last part of the
// link's path, percent-decoded; a name that then is not a safe content name
// or not a map archive name is skipped. Stops once more than kMaxMirrorLinks
// names are found.
std::vector<std::string> ExtractMirrorLinks(const std::string& page);

// Fetches mirrorUrl + "/" with curl (else wget) within the page limits
// (FetchPage) and returns the archive names it links to; empty on any
// failure. Appends "sync: " lines to log. When no name comes, failure (when
// given) gets why: the tool's own words (curl's error line; wget's exit
// status), the limit that stopped it ("the index is larger than 64 MiB",
// "the index took longer than 120 s"), "neither curl nor wget was found",
// or "no archive links found".
std::vector<std::string> ScanMapMirrorIndex(const std::string& mirrorUrl, const std::string& curl,
                                            const std::string& wget, std::vector<std::string>& log,
                                            std::string* failure = nullptr);

// What a failed page fetch of curl or wget tells: curl's own error line
// (it runs with -sS), else wget's exit status in words, else "exit N".
std::string PageFetchFailure(const std::string& output, int exitCode, bool curl);

// The index entries of the names: the URL of each is the mirror base, "/"
// and the encoded name; sorted with CaseInsensitiveLess.
std::vector<MirrorMapEntry> BuildMirrorIndex(const std::vector<std::string>& names, const std::string& mirrorUrl);

}  // namespace springlobby
