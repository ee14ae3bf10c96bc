#include "lobby/downloads/StartScript.h"

#include <utility>

#include "app/util/SafeFile.h"
#include "lobby/core/ServerLine.h"
#include "lobby/core/Settings.h"
#include "lobby/core/UserFolders.h"

namespace springlobby {

std::string StartScriptText(const std::string& hostIp, int hostPort, const std::string& playerName,
                            const std::string& scriptPassword) {
    std::string text = "[GAME]\n{\n";
    text += "\tHostIP=" + hostIp + ";\n";
    text += "\tHostPort=" + std::to_string(hostPort) + ";\n";
    text += "\tMyPlayerName=" + playerName + ";\n";
    if (!scriptPassword.empty()) text += "\tMyPasswd=" + scriptPassword + ";\n";
    text += "\tIsHost=0;\n";
    text += "\tCamMode=1;\n";
    text += "}\n";
    return text;
}

bool IsSafeStartScriptValue(const std::string& value) {
    static const char kForbidden[] = {';', '{', '}', '\r', '\n', '\0'};
    return value.find_first_of(kForbidden, 0, sizeof kForbidden) == std::string::npos;
}

std::filesystem::path LobbyTempFolder(std::error_code& ec) {
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) return {};
    return temp / "velloc-spring-lobby";
}


std::filesystem::path StartScriptWriter::Write(const BattleInfo& battle, const Settings& settings,
                                               std::string& error) const {
    namespace fs = std::filesystem;
    // The script holds the player's password: it goes into a folder that
    // only this user may enter, as a file only this user may read. Our own
    // folder is made so; a folder the user chose is only checked.
    const fs::path defaultFolder = DefaultScriptDir();
    const fs::path folder = settings.script_directory.empty() ? defaultFolder : settings.script_directory;
    const bool configured = folder.lexically_normal() != defaultFolder.lexically_normal();
    const PrivateFolderCheck check = EnsurePrivateFolder(folder, configured);
    if (!check.ok) {
        error = (check.refused ? "start script folder refused: " : "failed to create script directory: ") + check.error;
        return {};
    }
    const std::string id = std::to_string(battle.id);
    const fs::path path = folder / ("script-battle-" + id + ".txt");
    if (battle.ip.empty() || battle.port <= 0) {
        error = "battle launch blocked: missing host IP/port for battle " + id;
        return {};
    }
    // Values from the server or the settings must not end their line or
    // open or close sections of their own in the script. "[" and "]" are
    // plain bytes inside a value (clan tags such as "[ABC]Bob").
    const std::pair<const char*, const std::string*> values[] = {
        {"host IP", &battle.ip}, {"player name", &settings.username}, {"script password", &battle.scriptPassword}};
    for (const auto& [what, value] : values) {
        if (!IsSafeStartScriptValue(*value)) {
            error = std::string("battle launch blocked: ") + what + " of battle " + id +
                    " holds a character that a start script cannot carry";
            return {};
        }
    }
    // A new file renamed into place: a link or file someone put under the
    // script's name is replaced, never followed or written through.
    if (!WriteFileAtomic(path.string(), StartScriptText(battle.ip, battle.port, settings.username,
                                                        battle.scriptPassword),
                         0600)) {
        error = "failed to write " + path.string();
        return {};
    }
    return path;
}

}  // namespace springlobby
