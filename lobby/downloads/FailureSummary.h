// Why a download failed, in the tools' own words, and the text a failed
// content sync ends with, which the lobby shows in its failure dialog: the
// reasons first, then the lines that tell of failures, each line once.
#pragma once

#include <string>
#include <vector>

namespace springlobby {

// The reasons that the lines of a log (our own and the tools' output) give,
// each once, at most a few, run by run (a run's lines begin with "sync
// running: "), so that the first cause leads and the later attempts'
// reasons follow. Within a run: first what was refused or cut short ("not
// a map archive (...)", "not an engine archive (...)", "refused: larger
// than the download limit of ...", "<file>: the transfer was cut short:
// ..."), then what kept the tool from its server (curl's "curl: (N)
// message", wget's "unable to resolve host address ...", "failed: No route
// to host", pr-downloader's "[Error]" lines such as "Couldn't resolve host
// name"), then what the server answered ("HTTP <code>": curl's "returned
// error: <code>", wget's "ERROR <code>"), then the tools' other error lines
// ("No game found for ...", a line that begins "Error"), each kind in the
// order first met.
std::vector<std::string> FailureReasons(const std::vector<std::string>& log);

// The reasons of the lines joined by "; "; without any, "exit N" of the last
// "sync command failed with exit N" line; empty when there is neither.
std::string FailureReason(const std::vector<std::string>& lines);

// Whether the lines from index from on tell of a server the tool could not
// reach at all (curl's exits 5-7, wget's "unable to resolve host address"
// and "Connecting to ... failed: "), which no other name on it changes.
bool ServerUnreachable(const std::vector<std::string>& log, std::size_t from);

// "sync failed", then (when the map failed, every reason was an HTTP 404 and
// no archive was refused) "map not found on the mirror: " + map, then the
// reasons, then up to six distinct log lines that hold "failed", "not found"
// or "unavailable" and repeat none of the reasons (nor a tool's exit status
// where there are reasons: they say more); with none of these, a line that
// no working source was found. Lines are separated by line feeds.
std::string SyncFailureText(const std::vector<std::string>& log, bool mapFailed, const std::string& map);

}  // namespace springlobby
