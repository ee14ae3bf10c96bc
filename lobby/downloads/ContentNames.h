// Checks on the names of maps, games and engines that come from outside (a
// server line, the map mirror's page, the engine release feed) before a tool
// is run with them or a path is built from them.
#pragma once

#include <string>
#include <string_view>

namespace springlobby {

// Not empty, not "." or "..", and without "/", "\", NUL or another control
// byte (below 32, or 127).
bool IsSafeContentName(std::string_view name);

// A safe name made only of ASCII letters, digits and ". _ + -", 1 to 128
// characters.
bool IsSafeEngineVersion(const std::string& version);

// The name as it may stand in a message: control bytes removed, at most 160
// bytes (a longer name ends in "...").
std::string ShownName(const std::string& name);

}  // namespace springlobby
