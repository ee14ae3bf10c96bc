// The Login, Settings, Sync, Downloads and Battles pages of the program in
// its usual 1600 x 900 window, read by tesseract: every caption, label and
// hint reads as whole words inside its own box (a caption cut by its button
// or drawn over by another text does not, nor does the same word read
// elsewhere on the page). The boxes are where the page's layout puts the
// texts, drawn with the program's settings and font in a window of its size
// before the program starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lobby/core/Settings.h"
#include "tests/lobby/views/ProgramGui.h"
#include "tests/lobby/views/ProgramLayout.h"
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

// A rectangle of the window in pixels, from the top left.
struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Whether every word of the caption was read whole with its middle inside
// the box.
bool ReadsIn(const std::vector<ScreenWord>& read, const std::string& caption, const PixelBox& box,
             std::string* missing) {
    for (const std::string& word : Words(caption)) {
        const bool found = std::any_of(read.begin(), read.end(), [&](const ScreenWord& r) {
            const int x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
            return box.x0 <= x && x <= box.x1 && box.y0 <= y && y <= box.y1 && Matches(Normalised(r.text), word);
        });
        if (!found) {
            *missing = word;
            return false;
        }
    }
    return true;
}

// Where the page ends on the right in a 1600 x 900 window (the side panel
// beside it), and the part of the window the page is read in: the tab bar
// above it and the side panel left out.
constexpr double kPageRight = 0.516;
constexpr int kCropX = 20, kCropY = 38, kCropH = 840;

// What the page drew, under the tab bar and left of the side panel.
std::vector<DrawnItem> PageDrawn(programlayout::Frame frame) {
    std::erase_if(frame.drawn, [](const DrawnItem& t) { return t.x0 >= kPageRight || Py(t.bottom) <= kCropY; });
    return frame.drawn;
}

// The box of the caption on the page: the text drawn as it is, or holding
// it, or drawn as lines one after another (a wrapped hint); a little room
// around it for the ink below the line and a mark of its control.
std::optional<PixelBox> CaptionBox(const std::vector<DrawnItem>& drawn, const std::string& caption) {
    const DrawnItem* first = nullptr;
    const DrawnItem* last = nullptr;
    for (std::size_t i = 0; !first && i < drawn.size(); ++i)
        if (drawn[i].text == caption) first = last = &drawn[i];
    for (std::size_t i = 0; !first && i < drawn.size(); ++i)
        if (drawn[i].text.find(caption) != std::string::npos) first = last = &drawn[i];
    for (std::size_t i = 0; !first && i < drawn.size(); ++i) {
        std::string joined = drawn[i].text;
        for (std::size_t j = i; !joined.empty() && caption.rfind(joined, 0) == 0; ++j) {
            if (joined == caption) {
                first = &drawn[i];
                last = &drawn[j];
                break;
            }
            if (j + 1 >= drawn.size()) break;
            joined += " " + drawn[j + 1].text;
        }
    }
    if (!first) return std::nullopt;
    double x0 = first->x0, x1 = first->x1;
    for (const DrawnItem* t = first; t <= last; ++t) {
        x0 = std::min(x0, t->x0);
        x1 = std::max(x1, t->x1);
    }
    const int roomX = 12, roomY = 10;
    return PixelBox{Px(x0) - roomX, Py(first->top) - roomY, Px(x1) + roomX, Py(last->bottom) + roomY};
}

struct Page {
    std::string name, key;
    int tab;
    std::vector<std::string> captions;
};

class PagesRead : public ProgramTest {};

TEST_F(PagesRead, EveryCaptionAsWholeWordsInItsBox) {
    // No password: the program does not connect; no mirror: no index.
    const fs::path settings = fs::path(std::getenv("HOME")) / ".config/velloc/quenmar.json";
    testsupport::WriteFile(settings,
                           "{\"server_host\": \"127.0.0.1\", \"server_port\": 1, \"map_mirror_url\": \"\"}\n");
    // The pages as their layout puts them with the program's settings (the
    // file the program reads) and font.
    const std::vector<int> tabs = {kTabLogin, kTabBattles, kTabSync, kTabDownloads, kTabSettings};
    const std::vector<programlayout::Frame> frames =
        programlayout::FontFrames(tabs, [](SpringLobbyWindow& w) { w.settings = springlobby::LoadSettings(); });
    ASSERT_EQ(frames.size(), tabs.size()) << "the pages' layout not drawn";
    Start();
    std::string title;
    ASSERT_TRUE(WaitForTitle("Quenmar", &title)) << title;
    ASSERT_TRUE(WaitForLog("local scan: engines="));

    const std::vector<Page> pages = {
        {"login",
         "1",
         kTabLogin,
         {"Lobby", "Host", "Port", "User", "Password", "Email", "Code", "Status", "disconnected", "Connect (C)",
          "Login (L)", "Logout", "Scan Local (S)", "Register", "Confirm Code", "(click to edit)",
          "Register sends an email verification code. Enter the code, then press Confirm Code.",
          "Click a field to edit. Tab changes field, Enter logs in or confirms code, Escape clears focus.",
          "SPRING_ENGINE and SPRING_CONTENT_PATH are still read from the environment for now."}},
        {"battles",
         "4",
         kTabBattles,
         {"Join", "Sync Missing", "Launch", "Synced", "Joinable", "Sort: host", "Open battles:", "Showing:", "Host",
          "Map", "Game/mod", "Engine", "Players", "Sync", "No battles received yet."}},
        {"sync",
         "6",
         kTabSync,
         {"Local content", "Scanned paths:", "Engines:", "Maps:", "Games/mods:", "Rescan", "Sync missing",
          "Delete rapid/pool/cache", "Engine manager", "Default:"}},
        {"downloads",
         "7",
         kTabDownloads,
         {"Tamsel map downloads", "Refresh index", "Download", "Battle map", "Missing", "Search", "Map archive",
          "Local", "Source", "Sync log", "No download jobs yet.", "Press Refresh index to list maps from"}},
        {"settings",
         "8",
         kTabSettings,
         {"Settings", "Server:", "Username:", "Spring binary:", "pr-downloader binary:", "Script directory:",
          "Map mirror:", "Engine mirror:", "Rapid repo:", "Rapid env:", "SpringRTS", "Fennow", "Unready on game end",
          "Settings are saved in the Quenmar user data directory.", "Tabs",
          "Tab captions, separated by commas; Enter applies them."}},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.name);
        // Each caption's box as the layout puts it.
        const auto tab = std::find(tabs.begin(), tabs.end(), page.tab);
        ASSERT_NE(tab, tabs.end());
        const std::vector<DrawnItem> drawn = PageDrawn(frames[tab - tabs.begin()]);
        std::vector<std::pair<std::string, PixelBox>> boxes;
        for (const std::string& caption : page.captions) {
            const std::optional<PixelBox> box = CaptionBox(drawn, caption);
            EXPECT_TRUE(box) << "'" << caption << "' is not drawn on the page";
            if (box) boxes.emplace_back(caption, *box);
        }
        Key(page.key);
        // Frames of the software renderer can be slow: read until every
        // caption is there, for at most a minute.
        std::string text, missing, caption, where;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool all = false;
        while (!all && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            const auto check = [&](const std::vector<ScreenWord>& read) {
                for (const auto& [c, box] : boxes)
                    if (!ReadsIn(read, c, box, &missing)) {
                        caption = c;
                        where = std::to_string(box.x0) + ".." + std::to_string(box.x1) + " x " +
                                std::to_string(box.y0) + ".." + std::to_string(box.y1);
                        return false;
                    }
                return true;
            };
            const std::vector<ScreenWord> read =
                ReadScreenWords(page.name, kCropX, kCropY, Px(kPageRight) - kCropX, kCropH, check);
            text = ScreenText(read);
            all = check(read);
        }
        EXPECT_TRUE(all) << "'" << caption << "' (the word '" << missing << "') not read in its box " << where
                         << "; read:\n"
                         << text;
    }
    Stop();
}

}  // namespace
