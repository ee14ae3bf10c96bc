#include "app/util/ChildEnvironment.h"

#include <cstdlib>
#include <cstring>
#include <map>

extern char** environ;

namespace {

// The variables that children never see.
constexpr const char* kSecretVariables[] = {"SPRING_LOBBY_PASSWORD"};

// Filled once, before any thread starts; read-only afterwards.
std::map<std::string, std::string>& WithdrawnSecrets() {
    static std::map<std::string, std::string> secrets;
    return secrets;
}

}  // namespace

bool IsSecretEnvironmentEntry(const char* entry) {
    for (const char* name : kSecretVariables) {
        const std::size_t n = std::strlen(name);
        if (std::strncmp(entry, name, n) == 0 && entry[n] == '=') return true;
    }
    return false;
}

std::vector<std::string> ChildEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (!IsSecretEnvironmentEntry(*e)) env.emplace_back(*e);
    return env;
}

void WithdrawSecretsFromEnvironment() {
    for (const char* name : kSecretVariables) {
        if (const char* value = std::getenv(name)) {
            WithdrawnSecrets()[name] = value;
            unsetenv(name);
        }
    }
}

const char* SecretEnvironmentValue(const char* name) {
    const auto& secrets = WithdrawnSecrets();
    if (auto it = secrets.find(name); it != secrets.end()) return it->second.c_str();
    return std::getenv(name);
}
