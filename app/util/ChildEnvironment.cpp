#include "app/util/ChildEnvironment.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/util/SafeFile.h"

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

namespace {

// Where the environment the process started with lies in its memory: the
// bytes /proc/PID/environ shows to whoever may read it. Empty when unknown.
struct MemoryRange {
    std::uintptr_t begin = 0, end = 0;
    bool Holds(const void* p) const {
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        return at >= begin && at < end;
    }
};

MemoryRange StartEnvironmentBlock() {
    // /proc/self/stat: "pid (name) state ..."; the name may hold blanks and
    // parentheses, the fields after the last ")" do not. env_start and
    // env_end are fields 50 and 51, the 48th and 49th after the name.
    std::string stat;
    if (!ReadRegularFile("/proc/self/stat", 4096, stat)) return {};
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    MemoryRange range;
    for (int i = 3; i <= 51 && fields >> field; ++i) {
        if (i < 50) continue;
        char* end = nullptr;
        const unsigned long long value = std::strtoull(field.c_str(), &end, 10);
        if (end == field.c_str() || *end != '\0') return {};
        (i == 50 ? range.begin : range.end) = static_cast<std::uintptr_t>(value);
    }
    if (range.end <= range.begin) return {};
    return range;
}

}  // namespace

void WithdrawSecretsFromEnvironment() {
    const MemoryRange block = StartEnvironmentBlock();
    for (const char* name : kSecretVariables) {
        // Every entry of the name (a parent may pass one twice); the value
        // kept is the one getenv gives, the first.
        std::vector<char*> entries;
        for (char** e = environ; e && *e; ++e)
            if (std::strncmp(*e, name, std::strlen(name)) == 0 && (*e)[std::strlen(name)] == '=') entries.push_back(*e);
        if (entries.empty()) continue;
        WithdrawnSecrets()[name] = entries.front() + std::strlen(name) + 1;
        unsetenv(name);
        // unsetenv only drops the pointers: the bytes stay where the kernel
        // put them, readable in /proc/PID/environ for the process's life.
        // Wiped there; an entry set later by setenv lives elsewhere, belongs
        // to the C library and is left to it.
        for (char* entry : entries) {
            if (!block.Holds(entry)) continue;
            volatile char* p = entry;
            for (std::size_t i = 0, n = std::strlen(entry); i < n && block.Holds(entry + i); ++i) p[i] = '\0';
        }
    }
}

const char* SecretEnvironmentValue(const char* name) {
    const auto& secrets = WithdrawnSecrets();
    if (auto it = secrets.find(name); it != secrets.end()) return it->second.c_str();
    return std::getenv(name);
}
