// The lobby's persistent configuration, kept in quenmar.json in the settings
// folder (see UserFolders.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace springlobby {

// Defaults chosen by this program.
inline constexpr const char* kDefaultServerHost = "lobby.springrts.com";
inline constexpr int kDefaultServerPort = 8200;
inline constexpr const char* kDefaultMapMirrorUrl = "https://files.springrts.com/files/springrts/maps";
inline constexpr const char* kDefaultEngineMirrorUrl =
    "https://github.com/beyond-all-reason/RecoilEngine/releases/download";
inline constexpr const char* kRapidSourceStandard = "springrts";
inline constexpr const char* kRapidSourceAlternative = "fennow";
// Master list of the alternative rapid source.
inline constexpr const char* kDefaultRapidMasterUrl = "https://repos.fennow.net/repos.gz";

// The captions of the tab bar, in tab order.
const std::vector<std::string>& DefaultTopButtons();

struct Settings {
    std::string server_host = kDefaultServerHost;
    std::int32_t server_port = kDefaultServerPort;
    std::string username = "guest";
    std::string password;  // as typed; the protocol sends only its digest
    std::string registration_email;
    std::string engine_executable;
    std::string pr_downloader_executable;
    std::string curl_executable;
    std::string wget_executable;
    std::string map_mirror_url = kDefaultMapMirrorUrl;
    std::string engine_mirror_url = kDefaultEngineMirrorUrl;
    std::string rapid_repo_source = kRapidSourceStandard;
    std::string rapid_repo_master_url;
    std::int32_t last_battle_id = -1;
    std::string last_script_password;
    bool auto_launch_on_start = false;
    bool unready_on_game_end = false;
    bool last_ready = false;
    bool last_spectator = false;
    std::filesystem::path working_directory;
    std::filesystem::path script_directory;
    std::vector<std::filesystem::path> content_paths;
    std::vector<std::string> lobby_top_buttons;
    // Per lobby server ("host:port" as FormatServerAddress writes it): the
    // SHA-256 fingerprint of the certificate it showed when first reached
    // over TLS, and the user's answer to logging in there without TLS when
    // it offered none.
    std::map<std::string, std::string> server_fingerprints;
    std::map<std::string, bool> plain_login_servers;

    // The settings file's text as Save writes it: the whole record and the
    // keys of other versions, compact JSON and one final newline, text that
    // is not valid UTF-8 with U+FFFD in place of the bad bytes. It is always
    // within the size the file is read at (kMaxSettingsBytes): where the keys
    // of other versions would take it past that they are left out
    // (otherKeysLeftOut, when given, tells) and the program's own settings
    // are written. Never throws.
    std::string FileText(bool* otherKeysLeftOut = nullptr) const;
    // Forgets the keys of other versions (once they no longer fit the file).
    void DropOtherKeys() { otherKeys_.clear(); }
    // Writes FileText to SettingsFilePath(): the folder is created private
    // (0700) when missing, the file is replaced atomically, flushed to disk
    // and left readable by its owner only (0600). False when it could not be
    // written; the previous file is then unchanged. Never throws.
    bool Save() const;

    // Windows-engine mode only: points the "SpringData" line of the
    // springsettings.cfg beside the content library at the data folder (the
    // first content path, else the default one) and the library's folder.
    // Does nothing outside the mode, for an empty path or when the library's
    // folder does not exist. Best effort: reports nothing.
    void WriteSpringSettingsCfg(const std::filesystem::path& libraryPath) const;

    // The settings compared (the remembered load details are not).
    bool operator==(const Settings& other) const;

    // What of the settings file the load could not use, for the Settings
    // page: "not understood: " and the names of the values of the wrong
    // type ("server_port", "content_paths/1", "server_fingerprints/host:8200"),
    // or that the whole file was not used; empty when it was read whole.
    const std::string& LoadProblem() const { return loadProblem_; }
    // Where the file as it was is kept (its name + ".bad"); empty when no
    // copy was made.
    const std::filesystem::path& KeptCopy() const { return keptCopy_; }

private:
    friend Settings LoadSettings(std::vector<std::string>* warnings);
    // What the environment set is used for the run but never written. For
    // each key it changed: the value the file gave (or the default) and the
    // value the load ended with, both as JSON text; while the field still
    // holds the load's value, saving writes the file's instead, and a value
    // the player set is written as it is.
    struct RunOnlyValue {
        std::string key;
        std::string fileValue;
        std::string runValue;
    };
    std::vector<RunOnlyValue> runOnly_;
    // The content folder that SPRING_CONTENT_PATH added (empty when none);
    // never written.
    std::filesystem::path envContentPath_;
    // The file's keys that this version does not know, with their values
    // as JSON text: written back as they were.
    std::vector<std::pair<std::string, std::string>> otherKeys_;
    std::string loadProblem_;
    std::filesystem::path keptCopy_;
};

// Copies the keys of a parsed settings document into the record, in field
// order. A key that is absent or has the wrong type leaves its field as it
// is; the keys after it are still read; a list item or map entry of the
// wrong type is skipped. A document that is not an object is not read.
// Returns the names of what had the wrong type: a key ("server_port"), a
// list item ("content_paths/1") or a map entry ("server_fingerprints/h:1").
std::vector<std::string> from_json(const nlohmann::json& document, Settings& settings);

// The whole record as the settings file holds it.
nlohmann::json ToJson(const Settings& settings);

// Replaces the settings file at path with text (Settings::FileText): its
// folder made private (0700) when missing, a new private file (0600) flushed
// to disk and renamed into place. False when it could not be written; the
// previous file is then unchanged. Callable from any thread; never throws.
bool WriteSettingsFile(const std::string& path, const std::string& text);

// The settings file is read like the ini file: a regular file only, of at
// most this many bytes; what the program writes stays within it.
inline constexpr std::size_t kMaxSettingsBytes = std::size_t{1} << 20;

// Builds the settings: the defaults, then the settings file (or the legacy
// spring_lobby.json beside it when quenmar.json cannot be opened), then the
// environment, then the fixed rules. Reports no failure: a settings file that
// does not parse, is no JSON object or has values of the wrong type is
// copied aside (its name + ".bad"; LoadProblem and KeptCopy tell) and the
// defaults are used for what was not understood; so is a file nested deeper
// than kMaxJsonDepth, before anything recurses over it. Keys this version
// does not know are kept and written back by Save, unless they would take
// the file past kMaxSettingsBytes: they are then dropped and the file as it
// was is copied aside. Lines worth logging (the broken
// file, the choice of the cache folder) are appended to warnings when given. Creates the private cache folder when
// the working or script folder falls back to it.
Settings LoadSettings(std::vector<std::string>* warnings = nullptr);

}  // namespace springlobby
