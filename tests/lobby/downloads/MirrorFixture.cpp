/*
 * Builds real map and engine archives for the download tests and follows a DownloadManager until
 * it reaches a state or ends. The archives come from shell scripts that RunScript starts with a
 * work folder and a target. The two wait functions poll the manager and move its events into the
 * caller's list, which Texts, HasText and Join then turn into something to compare or print.
 */
#include "tests/lobby/downloads/MirrorFixture.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace downloadtest {

using testsupport::RunShell;
using testsupport::ShellQuote;

namespace {

// Both paths must be absolute, because the script changes folder before it uses them. The sizes
// belong together: 1024 / 8 + 1 = 129. The output of mapcompile goes to mapcompile.log in the work
// folder, so look there when that step fails.
const char kMapScript[] = R"SH(
set -eu
W=$1; M=$2
cd "$W"
convert -size 1024x1024 plasma:green-yellow -seed 1 -depth 8 -type TrueColor texture.png
convert -size 129x129 radial-gradient:white-black -depth 16 -colorspace Gray heightmap.png
HOME="$W" /usr/games/mapcompile -t texture.png -h heightmap.png -maxh 300 -minh 0 -ct 1 -o tiny >mapcompile.log 2>&1
mkdir -p pack/maps "$M"
cp tiny.smf tiny.smt pack/maps/
printf 'return { name = "Tiny Test", version = "v1" }\n' > pack/mapinfo.lua
cd pack
7z a -t7z "$M/Tiny Test v1.sd7" mapinfo.lua maps >/dev/null
7z a -tzip "$M/Zip_Map.sdz" mapinfo.lua maps >/dev/null
)SH";

// The ending of the target picks the format: .tar.gz goes to tar, anything else to 7z.
const char kEngineScript[] = R"SH(
set -eu
W=$1; A=$2
mkdir -p "$W/engine-files" "$(dirname "$A")"
cp /usr/games/spring-headless "$W/engine-files/spring"
cd "$W/engine-files"
case "$A" in
  *.tar.gz) tar -czf "$A" spring ;;
  *) 7z a -mx=1 "$A" spring >/dev/null ;;
esac
)SH";

// Runs one of the scripts above with the work folder and a target.
bool RunScript(const char* script, const fs::path& work, const fs::path& target, std::string& error) {
    fs::create_directories(work);
    // The word "fixture" fills $0, so the work folder arrives as $1 and the target as $2.
    const auto r = RunShell("sh -c " + ShellQuote(script) + " fixture " + ShellQuote(work.string()) + " " +
                            ShellQuote(target.string()) + " 2>&1");
    // Filled on success too, so only the return value tells whether the script failed.
    error = r.output;
    return r.status == 0;
}

}  // namespace

bool MakeMapArchives(const fs::path& work, const fs::path& mapsDir, std::string& error) {
    return RunScript(kMapScript, work, mapsDir, error);
}

bool MakeEngineArchive(const fs::path& work, const fs::path& archive, std::string& error) {
    return RunScript(kEngineScript, work, archive, error);
}

// sha256sum prints 64 hex digits before the file name; a failed run gives an empty string.
std::string Sha256(const fs::path& file) {
    const auto r = RunShell("sha256sum " + ShellQuote(file.string()));
    return r.status == 0 && r.output.size() >= 64 ? r.output.substr(0, 64) : std::string();
}

// Used as the whole PATH, the folder hides each tool that is not linked in it. A tool found in
// none of the three places is skipped without an error.
fs::path ToolFolder(const fs::path& folder, const std::vector<std::string>& tools) {
    fs::create_directories(folder);
    for (const std::string& tool : tools) {
        std::error_code ec;
        // symlink_status looks at the link itself, so a link from an earlier call counts even if
        // its target is gone; creating it again would throw.
        if (fs::exists(fs::symlink_status(folder / tool, ec))) continue;
        for (const char* dir : {"/usr/bin/", "/bin/", "/usr/games/"}) {
            const fs::path real = fs::path(dir) / tool;
            if (fs::exists(real)) {
                fs::create_symlink(real, folder / tool);
                break;
            }
        }
    }
    return folder;
}

bool WaitForState(springlobby::DownloadManager& manager, int wanted, double seconds,
                  std::vector<springlobby::DownloadJobEvent>* events) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // The state is read before the events are taken, so what was posted before the wanted
        // state is in the list on return. A state that comes and goes between two polls is missed.
        const bool reached = manager.State() == wanted;
        if (events) {
            for (auto& e : manager.TakeEvents()) events->push_back(std::move(e));
        }
        if (reached) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Queue the job first: any state other than 1 on entry ends the wait at once. A result of 1 means
// that the time ran out.
int WaitForEnd(springlobby::DownloadManager& manager, std::vector<springlobby::DownloadJobEvent>& events,
               double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int state = manager.State();
    while (state == 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (auto& e : manager.TakeEvents()) events.push_back(std::move(e));
        state = manager.State();
    }
    // Picks up events that came between the loop's last take and the end of the job.
    for (auto& e : manager.TakeEvents()) events.push_back(std::move(e));
    return state;
}

std::string Join(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts) out += t + "\n";
    return out;
}

std::vector<std::string> Texts(const std::vector<springlobby::DownloadJobEvent>& events) {
    std::vector<std::string> texts;
    for (const auto& e : events) texts.push_back(e.text);
    return texts;
}

bool HasText(const std::vector<std::string>& texts, const std::string& text, bool prefix) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
        // Searching backwards from position 0 can only match at the start, which makes this a
        // prefix test.
        return prefix ? t.rfind(text, 0) == 0 : t == text;
    });
}

}  // namespace downloadtest
