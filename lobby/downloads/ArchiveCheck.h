// What a finished transfer holds, judged before it is kept: a mirror (or a
// captive portal) can answer "200 OK" with a web page under an archive's
// name, and the tool then reports success.
#pragma once

#include <filesystem>
#include <string>

namespace springlobby {

// Empty when the downloaded file is a map archive: a zip or 7-Zip file, not
// empty, that the map archive reader opens and finds a map in. Otherwise the
// reason, which begins "not a map archive" (for example "not a map archive
// (the mirror sent a web page)").
std::string MapArchiveProblem(const std::filesystem::path& file);

// Empty when the downloaded file has the signature of the archive kind its
// name claims (".7z" 7-Zip, ".zip" zip, ".tar.gz"/".tgz" gzip, ".tar.xz"
// xz, ".tar.bz2" bzip2); otherwise the reason, which begins "not an engine
// archive".
std::string EngineArchiveProblem(const std::filesystem::path& file, const std::string& claimedName);

}  // namespace springlobby
