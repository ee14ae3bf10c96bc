// The Login, Settings, Sync, Downloads and Battles pages of the program in
// its usual 1600 x 900 window, read by tesseract: every caption, label and
// hint reads as whole words (a caption cut by its button or drawn over by
// another text does not).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/lobby/views/ProgramGui.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace programgui;

// A word as the check compares it: lower case letters and digits, with the
// letters tesseract takes for digits made one.
std::string Normalised(const std::string& word) {
    std::string out;
    for (const char c : word) {
        const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (l == '0') out += 'o';
        else if (l == '1' || l == 'i') out += 'l';
        else if (std::isalnum(static_cast<unsigned char>(l))) out += l;
    }
    return out;
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        const std::string n = Normalised(word);
        if (!n.empty()) words.push_back(n);
    }
    return words;
}

// Edits between two words, at most limit + 1 counted.
std::size_t Distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// Whether a word read is the word: the same, or (from three letters on)
// one letter misread, or the whole word with a mark of the control around
// it read as a letter or two before or after it (a column line, a check
// box).
bool Matches(const std::string& r, const std::string& word) {
    if (r == word) return true;
    if (word.size() >= 3 && r.size() + 1 >= word.size() && Distance(r, word) <= 1) return true;
    const std::size_t extra = word.size() >= 4 ? 2 : 1;
    if (r.size() <= word.size() || r.size() > word.size() + extra) return false;
    return r.compare(0, word.size(), word) == 0 || r.compare(r.size() - word.size(), word.size(), word) == 0;
}

// Whether every word of the caption was read, each whole.
bool Reads(const std::vector<std::string>& read, const std::string& caption, std::string* missing) {
    for (const std::string& word : Words(caption)) {
        const bool found =
            std::any_of(read.begin(), read.end(), [&](const std::string& r) { return Matches(r, word); });
        if (!found) {
            *missing = word;
            return false;
        }
    }
    return true;
}

// The page's part of the window (the tab bar above it and the side panel
// right of it left out), read at the next threshold only while enough does
// not hold for the words read so far.
std::vector<ScreenWord> ReadPage(const std::string& name,
                                 const std::function<bool(const std::vector<ScreenWord>&)>& enough) {
    return ReadScreenWords(name, 20, 38, Px(0.516) - 20, 840, enough);
}

struct Page {
    std::string name, key;
    std::vector<std::string> captions;
};

class PagesRead : public ProgramTest {};

TEST_F(PagesRead, EveryCaptionAsWholeWords) {
    // No password: the program does not connect; no mirror: no index.
    const fs::path settings = fs::path(std::getenv("HOME")) / ".config/velloc/quenmar.json";
    testsupport::WriteFile(settings,
                           "{\"server_host\": \"127.0.0.1\", \"server_port\": 1, \"map_mirror_url\": \"\"}\n");
    Start();
    std::string title;
    ASSERT_TRUE(WaitForTitle("Quenmar", &title)) << title;
    ASSERT_TRUE(WaitForLog("local scan: engines="));

    const std::vector<Page> pages = {
        {"login",
         "1",
         {"Lobby", "Host", "Port", "User", "Password", "Email", "Code", "Status", "disconnected", "Connect (C)",
          "Login (L)", "Logout", "Scan Local (S)", "Register", "Confirm Code", "(click to edit)",
          "Register sends an email verification code. Enter the code, then press Confirm Code.",
          "Click a field to edit. Tab changes field, Enter logs in or confirms code, Escape clears focus.",
          "SPRING_ENGINE and SPRING_CONTENT_PATH are still read from the environment for now."}},
        {"battles",
         "4",
         {"Join", "Sync Missing", "Launch", "Synced", "Joinable", "Sort: host", "Open battles:", "Showing:", "Host",
          "Map", "Game/mod", "Engine", "Players", "Sync", "No battles received yet."}},
        {"sync",
         "6",
         {"Local content", "Scanned paths:", "Engines:", "Maps:", "Games/mods:", "Rescan", "Sync missing",
          "Delete rapid;pool;cache", "Engine manager", "Default:"}},
        {"downloads",
         "7",
         {"Tamsel map downloads", "Refresh index", "Download", "Battle map", "Missing", "Search", "Map archive",
          "Local", "Source", "Sync log", "No download jobs yet.", "Press Refresh index to list maps from"}},
        {"settings",
         "8",
         {"Settings", "Server:", "Username:", "Spring binary:", "pr-downloader binary:", "Script directory:",
          "Map mirror:", "Engine mirror:", "Rapid repo:", "Rapid env:", "SpringRTS", "Fennow", "Unready on game end",
          "Settings are saved in the Quenmar user data directory.", "Tabs",
          "Tab captions, separated by commas; Enter applies them."}},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.name);
        Key(page.key);
        // Frames of the software renderer can be slow: read until every
        // caption is there, for at most a minute.
        std::string text, missing, caption;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool all = false;
        while (!all && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            const auto check = [&](const std::vector<ScreenWord>& words) {
                std::vector<std::string> read;
                for (const ScreenWord& w : words) read.push_back(Normalised(w.text));
                for (const std::string& c : page.captions)
                    if (!Reads(read, c, &missing)) {
                        caption = c;
                        return false;
                    }
                return true;
            };
            const std::vector<ScreenWord> words = ReadPage(page.name, check);
            text = ScreenText(words);
            all = check(words);
        }
        EXPECT_TRUE(all) << "'" << caption << "' (the word '" << missing << "') not read in:\n" << text;
    }
    Stop();
}

}  // namespace
