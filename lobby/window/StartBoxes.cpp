// Start boxes and options read from battle chat: a split or option command
// changes the room's start boxes or the room battle's script tags at once,
// before the autohost confirms; its "ADDSTARTRECT" and "SETSCRIPTTAGS" lines
// later put the real values in place.
#include <algorithm>
#include <cctype>
#include <string_view>

#include "lobby/window/SpringLobbyWindow.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The integer a word begins with (an optional sign, then digits), saturated
// far beyond any size a split can use; 0 when it begins with none.
long long LeadingInteger(std::string_view word) {
    std::size_t i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
    long long value = 0;
    for (; i < word.size() && IsDigit(word[i]); ++i) value = std::min(value * 10 + (word[i] - '0'), 1000000LL);
    return negative ? -value : value;
}

// The runs of SplitDigitRuns that hold a digit: a lone minus sign is no number.
std::vector<std::string> NumbersOf(const std::string& text) {
    std::vector<std::string> numbers = SplitDigitRuns(text);
    std::erase_if(numbers, [](const std::string& run) { return std::none_of(run.begin(), run.end(), IsDigit); });
    return numbers;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

std::vector<std::string> SplitDigitRuns(const std::string& text) {
    std::vector<std::string> runs;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!IsDigit(text[i]) && text[i] != '-') {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < text.size() && IsDigit(text[end])) ++end;
        runs.push_back(text.substr(i, end - i));
        i = end + 1;  // the byte that ended the run starts none
    }
    return runs;
}

void SpringLobbyWindow::PreviewSplitCommand(const std::string& text) {
    const std::vector<std::string> words = springlobby::SplitWords(text);
    if (words.empty()) return;
    std::string command = words[0];
    if (!command.empty() && command[0] == '!') command.erase(0, 1);
    if (ToLower(command) != "split" || words.size() < 2) return;
    const std::string mode = ToLower(words[1]);
    const long long asked = words.size() >= 3 ? LeadingInteger(words[2]) : 20;
    const int size = static_cast<int>(std::clamp(asked, 1LL, 50LL));
    const int s = 2 * size;

    std::vector<springlobby::StartRect> boxes;
    if (mode == "h" || mode == "horizontal") {
        boxes = {{0, 0, 0, 200, s}, {1, 0, 200 - s, 200, 200}};
    } else if (mode == "v" || mode == "vertical") {
        boxes = {{0, 0, 0, s, 200}, {1, 200 - s, 0, 200, 200}};
    } else if (mode == "c" || mode == "corner" || mode == "corners") {
        boxes = {{0, 0, 0, s, s}, {1, 200 - s, 200 - s, 200, 200}, {2, 200 - s, 0, 200, s}, {3, 0, 200 - s, s, 200}};
    } else {
        return;
    }
    startRects = std::move(boxes);
    LogLine("start boxes preview updated from split command: " + mode + " " + std::to_string(size), false);
}

void SpringLobbyWindow::ObserveSpadsOptionCommand(const std::string& text) {
    if (roomBattleId < 0) return;
    const std::string line = text.size() > 2 && StartsWith(text, "* ") ? text.substr(2) : text;
    const std::string n = NormalizeContentName(line);
    if (n.empty()) return;
    springlobby::BattleInfo* battle = state.battles.Find(roomBattleId);
    if (battle == nullptr) return;

    bool changed = false;
    const auto set = [&](const char* key, const std::string& value) {
        auto [slot, added] = battle->scriptTags.try_emplace(key, value);
        if (added || slot->second != value) {
            slot->second = value;
            changed = true;
        }
    };
    const std::vector<std::string> numbers = NumbersOf(line);
    const auto setFromCommand = [&](const char* key) {
        if (!numbers.empty()) set(key, numbers[0]);
    };

    if (Contains(n, "maxunits") || Contains(n, "maximumunits")) setFromCommand("game/modoptions/maxunits");
    if (Contains(n, "startenergy") || Contains(n, "startingenergy")) setFromCommand("game/modoptions/startenergy");
    if (Contains(n, "startmetal") || Contains(n, "startingmetal")) setFromCommand("game/modoptions/startmetal");
    if (Contains(n, "finalboss")) setFromCommand("game/modoptions/mo_final_boss_spawn_minutes");
    if (StartsWith(n, "rc") || Contains(n, "resource")) {
        if (numbers.size() >= 1) set("game/modoptions/startmetal", numbers[0]);
        if (numbers.size() >= 2) set("game/modoptions/startenergy", numbers[1]);
    }
    if (StartsWith(n, "preset"))
        LogLine("SPADS preset command observed; option values will update from host feedback/script tags", false);
    if (changed) RefreshBattleList();
}
