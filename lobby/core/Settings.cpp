#include "lobby/core/Settings.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <type_traits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/util/ChildEnvironment.h"
#include "app/util/JsonFile.h"
#include "app/util/RuntimeConfig.h"
#include "app/util/SafeFile.h"
#include "app/util/Text.h"
#include "lobby/core/UserFolders.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace springlobby {

namespace {

// ---- reading the document ----

// Each reader takes a present key: true when its type fits (the field is
// then set), false for a wrong type (the field is left as it is).
bool ReadText(const json& value, std::string& field) {
    if (!value.is_string()) {
        return false;
    }
    field = value.get<std::string>();
    return true;
}

bool ReadPath(const json& value, fs::path& field) {
    if (!value.is_string()) {
        return false;
    }
    field = fs::path(value.get<std::string>());
    return true;
}

std::int32_t ClampToInt32(long double v) {
    if (v <= static_cast<long double>(INT32_MIN)) {
        return INT32_MIN;
    }
    if (v >= static_cast<long double>(INT32_MAX)) {
        return INT32_MAX;
    }
    return static_cast<std::int32_t>(v);
}

bool ReadInt(const json& value, std::int32_t& field) {
    if (value.is_boolean()) {
        field = value.get<bool>() ? 1 : 0;
    } else if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        field = v > static_cast<std::uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(v);
    } else if (value.is_number_integer()) {
        field = ClampToInt32(static_cast<long double>(value.get<std::int64_t>()));
    } else if (value.is_number_float()) {
        field = ClampToInt32(std::trunc(static_cast<long double>(value.get<double>())));
    } else {
        return false;
    }
    return true;
}

bool ReadFlag(const json& value, bool& field) {
    if (!value.is_boolean()) {
        return false;
    }
    field = value.get<bool>();
    return true;
}

// A list key that is not an array leaves the list as it is; items that are
// not strings are skipped, each named in wrong (key + "/" + its index).
template <class Item>
bool ReadList(const json& value, std::vector<Item>& field, const char* key, std::vector<std::string>& wrong) {
    if (!value.is_array()) {
        return false;
    }
    field.clear();
    for (std::size_t i = 0; i < value.size(); ++i) {
        const json& item = value[i];
        if (item.is_string()) {
            field.emplace_back(item.get<std::string>());
        } else {
            wrong.push_back(std::string(key) + "/" + std::to_string(i));
        }
    }
    return true;
}

// A map key that is not an object leaves the map as it is; entries whose
// values have another type are skipped, each named in wrong (key + "/" +
// the entry's name).
template <class Value>
bool ReadMap(const json& value, std::map<std::string, Value>& field, const char* key, std::vector<std::string>& wrong) {
    if (!value.is_object()) {
        return false;
    }
    field.clear();
    for (auto it = value.begin(); it != value.end(); ++it) {
        const json& item = it.value();
        bool fits = false;
        if constexpr (std::is_same_v<Value, bool>) {
            fits = item.is_boolean();
        } else {
            fits = item.is_string();
        }
        if (fits) {
            field[it.key()] = item.get<Value>();
        } else {
            wrong.push_back(std::string(key) + "/" + it.key());
        }
    }
    return true;
}

// ---- files ----

// Read: bytes hold the file. CannotOpen: nothing there, or a file that may
// not be read. NotUsable: something that is no regular file (a pipe, a
// device, a folder), or a file over kMaxSettingsBytes.
enum class ReadResult { Read, CannotOpen, NotUsable };

ReadResult ReadSettingsFile(const fs::path& path, std::string& bytes) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) {
        return ReadResult::CannotOpen;
    }
    bool cut = false;
    if (ReadRegularFile(path.string(), kMaxSettingsBytes, bytes, &cut)) {
        return cut ? ReadResult::NotUsable : ReadResult::Read;
    }
    // A regular file that could not be read (no permission) counts as
    // missing; a link to nothing too.
    const fs::file_status target = fs::status(path, ec);
    if (ec || fs::is_regular_file(target)) {
        return ReadResult::CannotOpen;
    }
    return ReadResult::NotUsable;
}

// Creates every missing folder of the path with mode 0700; folders that are
// there already are left as they are.
void CreatePrivateFolders(const fs::path& dir) {
    if (dir.empty()) {
        return;
    }
    fs::path partial;
    for (const fs::path& part : dir) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            return;  // the write below then fails and reports it
        }
    }
}

// ---- environment ----

// Optional leading white space, an optional sign and at least one digit;
// anything after the digits is ignored. False for no digits or a value
// outside the signed 32-bit range.
bool ParsePortValue(const char* text, std::int32_t& out) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (*p < '0' || *p > '9') {
        return false;
    }
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > static_cast<long long>(INT32_MAX) + 1) {
            return false;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value < INT32_MIN || value > INT32_MAX) {
        return false;
    }
    out = static_cast<std::int32_t>(value);
    return true;
}

const char* EnvValue(const char* name) {
    const char* value = std::getenv(name);
    return (value != nullptr && value[0] != '\0') ? value : nullptr;
}

// A value as JSON text, for comparing values of any type; bytes that are
// not UTF-8 become U+FFFD (the writer refuses them otherwise).
std::string JsonText(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

const std::vector<std::string>& DefaultTopButtons() {
    static const std::vector<std::string> captions = {"Login", "Log",  "Chat",      "Battles",
                                                      "Room",  "Sync", "Downloads", "Settings"};
    return captions;
}

std::vector<std::string> from_json(const json& document, Settings& s) {
    std::vector<std::string> wrong;
    if (!document.is_object()) {
        return wrong;
    }
    auto visit = [&](const char* key, auto reader, auto& field) {
        const auto it = document.find(key);
        if (it != document.end() && !reader(*it, field, key)) {
            wrong.emplace_back(key);
        }
    };
    auto text = [](const json& v, std::string& f, const char*) { return ReadText(v, f); };
    auto number = [](const json& v, std::int32_t& f, const char*) { return ReadInt(v, f); };
    auto flag = [](const json& v, bool& f, const char*) { return ReadFlag(v, f); };
    auto folder = [](const json& v, fs::path& f, const char*) { return ReadPath(v, f); };
    auto list = [&wrong](const json& v, auto& f, const char* key) { return ReadList(v, f, key, wrong); };
    auto map = [&wrong](const json& v, auto& f, const char* key) { return ReadMap(v, f, key, wrong); };

    visit("server_host", text, s.server_host);
    visit("server_port", number, s.server_port);
    visit("username", text, s.username);
    visit("password", text, s.password);
    visit("registration_email", text, s.registration_email);
    visit("engine_executable", text, s.engine_executable);
    visit("pr_downloader_executable", text, s.pr_downloader_executable);
    visit("curl_executable", text, s.curl_executable);
    visit("wget_executable", text, s.wget_executable);
    visit("map_mirror_url", text, s.map_mirror_url);
    visit("engine_mirror_url", text, s.engine_mirror_url);
    visit("rapid_repo_source", text, s.rapid_repo_source);
    visit("rapid_repo_master_url", text, s.rapid_repo_master_url);
    visit("last_battle_id", number, s.last_battle_id);
    visit("last_script_password", text, s.last_script_password);
    visit("auto_launch_on_start", flag, s.auto_launch_on_start);
    visit("unready_on_game_end", flag, s.unready_on_game_end);
    visit("last_ready", flag, s.last_ready);
    visit("last_spectator", flag, s.last_spectator);
    visit("working_directory", folder, s.working_directory);
    visit("script_directory", folder, s.script_directory);
    visit("content_paths", list, s.content_paths);
    visit("lobby_top_buttons", list, s.lobby_top_buttons);
    visit("server_fingerprints", map, s.server_fingerprints);
    visit("plain_login_servers", map, s.plain_login_servers);
    return wrong;
}

json ToJson(const Settings& s) {
    json doc = json::object();
    doc["server_host"] = s.server_host;
    doc["server_port"] = s.server_port;
    doc["username"] = s.username;
    doc["password"] = s.password;
    doc["registration_email"] = s.registration_email;
    doc["engine_executable"] = s.engine_executable;
    doc["pr_downloader_executable"] = s.pr_downloader_executable;
    doc["curl_executable"] = s.curl_executable;
    doc["wget_executable"] = s.wget_executable;
    doc["map_mirror_url"] = s.map_mirror_url;
    doc["engine_mirror_url"] = s.engine_mirror_url;
    doc["rapid_repo_source"] = s.rapid_repo_source;
    doc["rapid_repo_master_url"] = s.rapid_repo_master_url;
    doc["last_battle_id"] = s.last_battle_id;
    doc["last_script_password"] = s.last_script_password;
    doc["auto_launch_on_start"] = s.auto_launch_on_start;
    doc["unready_on_game_end"] = s.unready_on_game_end;
    doc["last_ready"] = s.last_ready;
    doc["last_spectator"] = s.last_spectator;
    doc["working_directory"] = s.working_directory.string();
    doc["script_directory"] = s.script_directory.string();
    json paths = json::array();
    for (const fs::path& p : s.content_paths) {
        paths.push_back(p.string());
    }
    doc["content_paths"] = std::move(paths);
    doc["lobby_top_buttons"] = s.lobby_top_buttons;
    doc["server_fingerprints"] = s.server_fingerprints;
    doc["plain_login_servers"] = s.plain_login_servers;
    return doc;
}

bool Settings::operator==(const Settings& o) const {
    return server_host == o.server_host && server_port == o.server_port &&
           username == o.username && password == o.password &&
           registration_email == o.registration_email &&
           engine_executable == o.engine_executable &&
           pr_downloader_executable == o.pr_downloader_executable &&
           curl_executable == o.curl_executable && wget_executable == o.wget_executable &&
           map_mirror_url == o.map_mirror_url && engine_mirror_url == o.engine_mirror_url &&
           rapid_repo_source == o.rapid_repo_source &&
           rapid_repo_master_url == o.rapid_repo_master_url &&
           last_battle_id == o.last_battle_id && last_script_password == o.last_script_password &&
           auto_launch_on_start == o.auto_launch_on_start &&
           unready_on_game_end == o.unready_on_game_end && last_ready == o.last_ready &&
           last_spectator == o.last_spectator && working_directory == o.working_directory &&
           script_directory == o.script_directory && content_paths == o.content_paths &&
           lobby_top_buttons == o.lobby_top_buttons && server_fingerprints == o.server_fingerprints &&
           plain_login_servers == o.plain_login_servers;
}

std::string Settings::FileText(bool* otherKeysLeftOut) const {
    if (otherKeysLeftOut) *otherKeysLeftOut = false;
    try {
        json doc = ToJson(*this);
        // What only the environment set goes back to the file's value.
        for (const RunOnlyValue& value : runOnly_) {
            if (JsonText(doc[value.key]) == value.runValue) {
                doc[value.key] = json::parse(value.fileValue);
            }
        }
        if (!envContentPath_.empty()) {
            json& paths = doc["content_paths"];
            for (std::size_t i = paths.size(); i > 0; --i) {
                if (paths[i - 1] == envContentPath_.string()) {
                    paths.erase(i - 1);
                    break;
                }
            }
        }
        // Compact, so that what was read is written back within the limit;
        // bytes that are not UTF-8 become U+FFFD.
        const auto text = [](const json& d) { return JsonText(d) + "\n"; };
        std::string own = text(doc);
        if (otherKeys_.empty()) return own;
        for (const auto& [key, value] : otherKeys_) {
            if (!doc.contains(key)) doc[key] = json::parse(value);
        }
        std::string all = text(doc);
        if (all.size() <= kMaxSettingsBytes) return all;
        if (otherKeysLeftOut) *otherKeysLeftOut = true;
        return own;
    } catch (const std::exception&) {
        return std::string();
    }
}

bool WriteSettingsFile(const std::string& path, const std::string& text) {
    try {
        if (path.empty() || text.empty()) return false;
        CreatePrivateFolders(fs::path(path).parent_path());
        // The file holds the password: it is never readable by others, not
        // even for the moment between its creation and the rename.
        return WriteFileAtomic(path, text, 0600);
    } catch (const std::exception&) {
        return false;
    }
}

bool Settings::Save() const {
    try {
        return WriteSettingsFile(SettingsFilePath().string(), FileText());
    } catch (const std::exception&) {
        return false;
    }
}

Settings LoadSettings(std::vector<std::string>* warnings) {
    auto warn = [warnings](std::string line) {
        if (warnings != nullptr) {
            warnings->push_back(std::move(line));
        }
    };

    Settings s;

    // The file, else the legacy file beside it (read only, never written).
    const fs::path file = SettingsFilePath();
    fs::path source = file;
    std::string bytes;
    ReadResult read = ReadSettingsFile(source, bytes);
    if (read == ReadResult::CannotOpen) {
        source = LegacySettingsFilePath();
        read = ReadSettingsFile(source, bytes);
    }
    if (read == ReadResult::NotUsable) {
        // Set aside like a file that does not parse: the entry itself (a
        // link stays a link) moves to ".bad", and the next save writes a
        // regular file in its place.
        bytes.clear();
        const std::string what = "is not a regular file of at most " + std::to_string(kMaxSettingsBytes) + " bytes";
        s.loadProblem_ = "the file " + what;
        if (source == file) {
            fs::path aside = file;
            aside += ".bad";
            std::error_code ec;
            fs::rename(file, aside, ec);
            if (!ec) {
                s.keptCopy_ = aside;
                warn("settings file " + file.string() + " " + what + "; moved it to " + aside.string() +
                     " and using the defaults");
            } else {
                warn("settings file " + file.string() + " " + what + " and could not be moved to " + aside.string() +
                     "; using the defaults");
            }
        } else {
            warn("settings file " + source.string() + " " + what + "; using the defaults");
        }
    }
    // A file with anything this version does not understand is kept as it
    // was beside the file (the next save replaces the file), and the
    // warning says what was not understood and what is used instead.
    const auto keepCopy = [&](const std::string& what, const std::string& instead) {
        if (source != file) {
            // The legacy file is never written, so it stays as it is.
            warn("settings file " + source.string() + " " + what + "; using " + instead);
            return;
        }
        fs::path aside = file;
        aside += ".bad";
        // A new private file renamed into place: whatever was there (a
        // pipe, a link to another file) is replaced, never written through.
        if (WriteFileAtomic(aside.string(), bytes, 0600)) {
            s.keptCopy_ = aside;
            warn("settings file " + file.string() + " " + what + "; kept it as " + aside.string() + " and using " +
                 instead);
        } else {
            warn("settings file " + file.string() + " " + what + " and could not be copied to " + aside.string() +
                 "; using " + instead);
        }
    };
    if (read == ReadResult::Read) {
        // Refused before anything recurses over it (writing the unknown
        // keys back would).
        bool tooDeep = false;
        json doc = ParseJsonText(bytes, &tooDeep);
        if (tooDeep) {
            const std::string what = "nests its values deeper than " + std::to_string(kMaxJsonDepth) + " levels";
            s.loadProblem_ = "the file " + what;
            keepCopy(what, "the defaults");
        } else if (doc.is_discarded()) {
            s.loadProblem_ = "the file is not valid JSON";
            keepCopy("is not valid JSON", "the defaults");
        } else if (!doc.is_object()) {
            s.loadProblem_ = "the file is not a JSON object";
            keepCopy("is not a JSON object", "the defaults");
        } else {
            const std::vector<std::string> wrong = from_json(doc, s);
            // Keys of another version are written back as they are, while
            // they fit the file.
            const json known = ToJson(Settings());
            for (auto it = doc.begin(); it != doc.end(); ++it) {
                if (!known.contains(it.key())) s.otherKeys_.emplace_back(it.key(), JsonText(it.value()));
            }
            bool leftOut = false;
            if (!s.otherKeys_.empty() && (s.FileText(&leftOut), leftOut)) {
                const std::string count = std::to_string(s.otherKeys_.size());
                s.otherKeys_.clear();
                keepCopy("holds " + count + " keys this version does not know, more than the file can keep within " +
                             ExactSizeText(kMaxSettingsBytes),
                         "its own settings without them");
            }
            if (!wrong.empty()) {
                std::string names;
                for (const std::string& name : wrong) names += (names.empty() ? "" : ", ") + EscapeControlBytes(name);
                s.loadProblem_ = "not understood: " + names;
                keepCopy("has values this version does not understand: " + names,
                         "the defaults in their place");
            }
        }
    }
    // The values as the file gave them, for the keys that the environment
    // sets for this run only (see Save).
    const json fileDoc = ToJson(s);
    std::vector<const char*> overridden;

    // Environment overrides.
    auto overrideText = [&](const char* name, const char* key, std::string& field) {
        if (const char* value = EnvValue(name)) {
            field = value;
            overridden.push_back(key);
        }
    };
    overrideText("SPRING_LOBBY_HOST", "server_host", s.server_host);
    if (const char* port = EnvValue("SPRING_LOBBY_PORT")) {
        std::int32_t value = 0;
        if (ParsePortValue(port, value)) {
            s.server_port = value;
            overridden.push_back("server_port");
        }
    }
    overrideText("SPRING_LOBBY_USER", "username", s.username);
    if (const char* password = SecretEnvironmentValue("SPRING_LOBBY_PASSWORD");
        password != nullptr && password[0] != '\0') {
        s.password = password;
        overridden.push_back("password");
    }
    overrideText("SPRING_LOBBY_EMAIL", "registration_email", s.registration_email);
    overrideText("SPRING_ENGINE", "engine_executable", s.engine_executable);
    overrideText("PR_DOWNLOADER", "pr_downloader_executable", s.pr_downloader_executable);
    overrideText("CURL", "curl_executable", s.curl_executable);
    overrideText("WGET", "wget_executable", s.wget_executable);
    overrideText("SPRING_MAP_MIRROR_URL", "map_mirror_url", s.map_mirror_url);
    overrideText("SPRING_ENGINE_MIRROR_URL", "engine_mirror_url", s.engine_mirror_url);
    overrideText("QUENMAR_RAPID_REPO_SOURCE", "rapid_repo_source", s.rapid_repo_source);
    overrideText("QUENMAR_RAPID_REPO_MASTER", "rapid_repo_master_url", s.rapid_repo_master_url);

    // Rapid source: "fennow" with a master list, else "springrts" without.
    if (EnvValue("QUENMAR_RAPID_REPO_SOURCE") == nullptr &&
        EnvValue("QUENMAR_RAPID_REPO_MASTER") != nullptr &&
        s.rapid_repo_master_url == kDefaultRapidMasterUrl) {
        s.rapid_repo_source = kRapidSourceAlternative;
    }
    if (s.rapid_repo_source != kRapidSourceAlternative) {
        s.rapid_repo_source = kRapidSourceStandard;
        s.rapid_repo_master_url.clear();
    } else if (s.rapid_repo_master_url.empty()) {
        s.rapid_repo_master_url = kDefaultRapidMasterUrl;
    }

    // Working and script folders: never the file's values.
    bool cachePrepared = false;
    fs::path cache;
    auto cacheDir = [&]() -> const fs::path& {
        if (!cachePrepared) {
            cachePrepared = true;
            CacheDirChoice choice = PrepareCacheDir();
            if (!choice.note.empty()) {
                warn(choice.note);
            }
            cache = choice.path;
        }
        return cache;
    };
    s.working_directory = EnvValue("SPRING_LOBBY_WORKDIR") ? fs::path(EnvValue("SPRING_LOBBY_WORKDIR"))
                                                           : cacheDir();
    if (EnvValue("SPRING_LOBBY_WORKDIR") != nullptr) overridden.push_back("working_directory");
    // The scripts hold a password: by default they go to a private folder
    // of the user's own (made when the first script is written), not to the
    // shared temporary folder.
    s.script_directory = EnvValue("SPRING_LOBBY_SCRIPTDIR") ? fs::path(EnvValue("SPRING_LOBBY_SCRIPTDIR"))
                                                            : DefaultScriptDir();
    if (EnvValue("SPRING_LOBBY_SCRIPTDIR") != nullptr) overridden.push_back("script_directory");

    // An extra content folder from the environment, listed once.
    if (const char* extra = EnvValue("SPRING_CONTENT_PATH")) {
        const fs::path folder(extra);
        bool listed = false;
        for (const fs::path& p : s.content_paths) {
            listed = listed || p.native() == folder.native();
        }
        if (!listed) {
            s.content_paths.push_back(folder);
            s.envContentPath_ = folder;
        }
    }

    if (IsWindowsEngineMode()) {
        std::vector<fs::path> kept;
        for (fs::path& p : s.content_paths) {
            if (IsWindowsAbsolutePath(p)) {
                kept.push_back(std::move(p));
            }
        }
        s.content_paths = std::move(kept);
        for (fs::path* dir : {&s.working_directory, &s.script_directory}) {
            if (!dir->empty() && !IsWindowsAbsolutePath(*dir)) {
                *dir = cacheDir();
            }
        }
        for (std::string* exe : {&s.engine_executable, &s.pr_downloader_executable}) {
            if (!exe->empty() && !IsWindowsAbsolutePath(*exe)) {
                exe->clear();
            }
        }
    }

    if (s.lobby_top_buttons.empty()) {
        s.lobby_top_buttons = DefaultTopButtons();
    }

    // Both rapid keys follow from either rapid variable; each key once.
    if (EnvValue("QUENMAR_RAPID_REPO_SOURCE") != nullptr || EnvValue("QUENMAR_RAPID_REPO_MASTER") != nullptr) {
        overridden.push_back("rapid_repo_source");
        overridden.push_back("rapid_repo_master_url");
    }
    const json runDoc = ToJson(s);
    for (const char* key : overridden) {
        const std::string fileValue = JsonText(fileDoc.at(key));
        const std::string runValue = JsonText(runDoc.at(key));
        bool known = false;
        for (const Settings::RunOnlyValue& value : s.runOnly_) known = known || value.key == key;
        if (!known && fileValue != runValue) s.runOnly_.push_back({key, fileValue, runValue});
    }
    return s;
}

}  // namespace springlobby
