#include "lobby/downloads/StartScript.h"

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
    static const char kForbidden[] = {';', '{', '}', '[', ']', '\r', '\n', '\0'};
    return value.find_first_of(kForbidden, 0, sizeof kForbidden) == std::string::npos;
}

std::filesystem::path LobbyTempFolder(std::error_code& ec) {
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) return {};
    return temp / "velloc-spring-lobby";
}

}  // namespace springlobby
