// The start script: the small text file from which the engine joins a
// battle as a client.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace springlobby {

struct BattleInfo;
struct Settings;

// The script's bytes. A password line is written only for a non-empty
// password.
std::string StartScriptText(const std::string& hostIp, int hostPort, const std::string& playerName,
                            const std::string& scriptPassword);

// False when the value holds a byte that would end its line or open or close
// a section of the script: ';', '{', '}', CR, LF or NUL. The engine reads
// '[' and ']' inside a value as they are.
bool IsSafeStartScriptValue(const std::string& value);

// The lobby's own folder in the system temporary folder
// ("velloc-spring-lobby"); empty with ec set when there is no temporary
// folder.
std::filesystem::path LobbyTempFolder(std::error_code& ec);

class StartScriptWriter {
public:
    // Writes "script-battle-<id>.txt" into the settings' script folder (else
    // the lobby's temporary folder) and returns its path; on failure returns
    // an empty path and sets error.
    std::filesystem::path Write(const BattleInfo& battle, const Settings& settings, std::string& error) const;
};

}  // namespace springlobby
