// The text a failed content sync ends with, which the lobby shows in its
// failure dialog: the reasons first, then the lines that tell of failures,
// each line once.
#pragma once

#include <string>
#include <vector>

namespace springlobby {

// The reasons the tools' lines give, each once: first "not a map archive
// (...)", "not an engine archive (...)" and "refused: larger than the
// download limit of ...", then "connection refused", then
// "HTTP <code>" (curl's "returned error: <code>", wget's "ERROR <code>"),
// each kind in the order first met.
std::vector<std::string> FailureReasons(const std::vector<std::string>& log);

// "sync failed", then (when the map failed, every reason was an HTTP 404 and
// no archive was refused) "map not found on the mirror: " + map, then the
// reasons, then up to six distinct log lines that hold "failed", "not found"
// or "unavailable"; with none of these, a line that no working source was
// found. Lines are separated by line feeds.
std::string SyncFailureText(const std::vector<std::string>& log, bool mapFailed, const std::string& map);

}  // namespace springlobby
