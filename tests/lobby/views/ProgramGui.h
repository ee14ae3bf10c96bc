// The fixture and helpers of the tests that run the program under Xvfb
// (guitest.sh gl-exec) against the lobby server stand-in and look at its
// 1600 x 900 window: points in normalised units, the info log, the title,
// clicks and keys, and screenshots taken until a check holds.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lobby/core/Protocol.h"
#include "lobby/views/RoomLayout.h"
#include "tests/support/GuiProgram.h"
#include "tests/support/LobbyServerStandIn.h"
#include "tests/support/TestSupport.h"

namespace programgui {

using testsupport::Near;
using testsupport::Rgb;
using testsupport::Screenshot;

constexpr int kW = 1600, kH = 900;
// Where the pages of a 1600 x 900 window end: above the frame-rate box in
// the bottom right corner (its top at -0.922), which reaches into them.
constexpr double kPageBottom = -0.898;
// Rows and lines of lobby text: a line of the 20-pixel font apart.
constexpr double kTextLine = 20 * 2.0 / kH;
// The Chat page's left column in the 1600 x 900 window ends at kChatColumnRight:
// as wide as a 20-character name, " game away" and the lists' scroll bar
// with their margins (the font's cell is 15 pixels), at most two fifths of
// the page (-0.956 to 0.516); its message text starts at kChatTextX.
constexpr double kChatColumnRight = -0.956 + std::min(0.4 * (0.516 + 0.956), 0.006 + 0.032 + 30 * 15 * 2.0 / kW);
constexpr double kChatTextX = kChatColumnRight + 0.026;
// The Room page's battle chat with the split at its start ratio: its first
// line where the page puts it under the split, the lines after it a line of
// text apart; their text starts at -0.948.
constexpr double kRoomSplit = kPageBottom + 0.48 * (0.899 - kPageBottom);
inline double RoomChatLineY(int line) { return RoomChatFirstLineY(kRoomSplit, 1.0, kTextLine) - kTextLine * line; }

// The pixel of a point in normalised units.
inline int Px(double x) { return static_cast<int>(std::lround((x + 1) / 2 * kW)); }
inline int Py(double y) { return static_cast<int>(std::lround((1 - y) / 2 * kH)); }

// Makes a Spring data folder of real content in data with
// make-spring-folder.sh (the Debian engine as "106.0", the map "Tiny Test
// 1.0" packed as "Tiny Test 1.0.sd7" and "Tiny Zip.sdz", the game "Mini
// Game 1"); work is its scratch folder.
inline testsupport::CommandResult MakeSpringFolder(const std::string& data, const std::string& work) {
    const std::string script = (testsupport::SourceDir() / "tests/lobby/window/scan/make-spring-folder.sh").string();
    return testsupport::RunShell("sh " + testsupport::ShellQuote(script) + " " + testsupport::ShellQuote(data) + " " +
                                 testsupport::ShellQuote(work));
}

inline std::string InfoLog() {
    const char* data = std::getenv("XDG_DATA_HOME");
    return std::string(data ? data : "") + "/Quenmar/logs/infolog.txt";
}

inline std::string Log() { return testsupport::ReadFile(InfoLog()); }

// Waits until the info log holds count lines matching the regex.
inline bool WaitForLog(const std::string& regex, int seconds = 90, int count = 1) {
    return testsupport::GuiTest("wait-count " + testsupport::ShellQuote(InfoLog()) + " " +
                                testsupport::ShellQuote(regex) + " " + std::to_string(count) + " " +
                                std::to_string(seconds))
               .status == 0;
}

inline std::string WindowTitle() {
    std::string title = testsupport::RunShell("xdotool search --name '^Quenmar' getwindowname %@ | head -n1").output;
    while (!title.empty() && (title.back() == '\n' || title.back() == '\r')) title.pop_back();
    return title;
}

// Waits up to 90 seconds for a title that passes the check; last gets the
// last title read.
inline bool WaitForTitleThat(const std::function<bool(const std::string&)>& check, std::string* last) {
    for (int i = 0; i < 360; ++i) {
        *last = WindowTitle();
        if (check(*last)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return false;
}

// A title that starts with the prefix.
inline bool WaitForTitle(const std::string& prefix, std::string* last) {
    return WaitForTitleThat([&](const std::string& title) { return title.rfind(prefix, 0) == 0; }, last);
}

// A title that is the text, all of it.
inline bool WaitForExactTitle(const std::string& text, std::string* last) {
    return WaitForTitleThat([&](const std::string& title) { return title == text; }, last);
}

// A click, after which the pointer leaves for a place without hover
// colours (the bottom middle unless the page has something there).
inline void ClickAt(int x, int y, int awayX = 800, int awayY = 880) {
    testsupport::GuiTest("click " + std::to_string(x) + " " + std::to_string(y));
    testsupport::GuiTest("xdo mousemove " + std::to_string(awayX) + " " + std::to_string(awayY));
}

// The tab bar beside the side panel: tab i's middle.
inline void ClickTab(int i) { ClickAt(Px(-0.966 + (i + 0.5) * 0.1865), Py(0.94)); }

// Typing into the focused widget, and keys as xdotool names them.
inline void Type(const std::string& text) { testsupport::GuiTest("type " + testsupport::ShellQuote(text)); }
inline void Key(const std::string& keys) { testsupport::GuiTest("key " + keys); }
// A field's text erased: Backspace as often as it could have characters.
inline void Erase(int count) { Key("--delay 20 --repeat " + std::to_string(count) + " BackSpace"); }

// With QUENMAR_KEEP_SHOTS set, keeps the screenshot there as name.png.
using testsupport::KeepShot;

inline std::string CurrentTestName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

// Takes screenshots until the check holds, for at most two minutes (frames
// of the software renderer on a loaded machine can be slow). With
// QUENMAR_KEEP_SHOTS set, every last look is kept, numbered in the test.
inline bool ShotUntil(Screenshot& shot, const std::function<bool(const Screenshot&)>& check) {
    const bool ok = testsupport::ShotWithin(shot, check, 120);
    static std::map<std::string, int> looks;
    const std::string test = CurrentTestName();
    KeepShot(shot, test + "-" + std::to_string(++looks[test]));
    return ok;
}

// Whether any pixel of the box (corners included) passes the test.
inline bool Any(const Screenshot& shot, int x0, int y0, int x1, int y1, const std::function<bool(Rgb)>& test) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (test(shot.At(x, y))) return true;
    return false;
}

// Whether any pixel of the box is near the colour.
inline bool Shows(const Screenshot& shot, int x0, int y0, int x1, int y1, Rgb colour, int tolerance) {
    return Any(shot, x0, y0, x1, y1, [&](Rgb c) { return Near(c, colour, tolerance); });
}

// The same over a rectangle in normalised units: left, top, right, bottom.
inline bool AnyIn(const Screenshot& shot, double x0, double top, double x1, double bottom,
                  const std::function<bool(Rgb)>& test) {
    return Any(shot, Px(x0), Py(top), Px(x1), Py(bottom), test);
}
inline bool ShowsIn(const Screenshot& shot, double x0, double top, double x1, double bottom, Rgb colour,
                    int tolerance) {
    return Shows(shot, Px(x0), Py(top), Px(x1), Py(bottom), colour, tolerance);
}

inline std::string Show(Rgb c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// A word tesseract read on the screen, as it read it, and its box in the
// window's pixels from the top left; words of one line read have the same
// line.
struct ScreenWord {
    std::string text;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int line = 0;
};

// The words tesseract reads in a box of the window (pixels from the top
// left), taken now into $TMPDIR/name.png: made grey by the brightest of its
// colours, enlarged, then black on white at a threshold and read. Text lies
// on fills of several brightnesses: it is read at up to three thresholds,
// and the readings are put together; once enough holds for the words read
// so far, no further threshold is read.
inline std::vector<ScreenWord> ReadScreenWords(const std::string& name, int x, int y, int width, int height,
                                               const std::function<bool(const std::vector<ScreenWord>&)>& enough = {}) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp ? tmp : "/tmp";
    const std::string shot = dir + "/" + name + ".png", grey = dir + "/" + name + "-grey.png",
                      part = dir + "/" + name + "-part.png";
    testsupport::GuiTest("shot " + testsupport::ShellQuote(shot));
    testsupport::RunShell("convert " + testsupport::ShellQuote(shot) + " -crop " + std::to_string(width) + "x" +
                          std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                          " +repage -separate -evaluate-sequence max -resize 200% " + testsupport::ShellQuote(grey));
    std::vector<ScreenWord> words;
    int line = 0;
    for (const char* threshold : {"40%", "55%", "70%"}) {
        if (enough && !words.empty() && enough(words)) break;
        testsupport::RunShell("convert " + testsupport::ShellQuote(grey) + " -threshold " + threshold + " -negate " +
                              testsupport::ShellQuote(part));
        // One thread: tesseract's worker threads crawl on a busy machine.
        // Its table's columns: level, page, block, paragraph, line, word,
        // left, top, width, height, confidence, text; level 5 is a word.
        const std::string table = testsupport::RunShell("OMP_THREAD_LIMIT=1 tesseract " +
                                                        testsupport::ShellQuote(part) + " - --psm 6 tsv 2>/dev/null")
                                      .output;
        std::istringstream rows(table);
        std::string row, lastLine;
        while (std::getline(rows, row)) {
            std::vector<std::string> fields;
            std::istringstream cells(row);
            for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
            if (fields.size() < 12 || fields[0] != "5" || fields[11].find_first_not_of(" \r") == std::string::npos)
                continue;
            if (fields[11].back() == '\r') fields[11].pop_back();
            const std::string lineKey = fields[2] + "." + fields[3] + "." + fields[4];
            if (lineKey != lastLine) ++line;
            lastLine = lineKey;
            const int left = std::atoi(fields[6].c_str()), top = std::atoi(fields[7].c_str());
            const int w = std::atoi(fields[8].c_str()), h = std::atoi(fields[9].c_str());
            words.push_back({fields[11], x + left / 2, y + top / 2, x + (left + w) / 2, y + (top + h) / 2, line});
        }
        ++line;
    }
    return words;
}

// The words as text: a line of it per line read.
inline std::string ScreenText(const std::vector<ScreenWord>& words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : words[i].line != words[i - 1].line ? "\n" : " ") + words[i].text;
    return words.empty() ? text : text + "\n";
}

// The text tesseract reads in a box of the window, at all three thresholds
// (see ReadScreenWords).
inline std::string ReadScreenText(const std::string& name, int x, int y, int width, int height) {
    return ScreenText(ReadScreenWords(name, x, y, width, height));
}

// Reads the box of the screen (pixels from the top left) until a word read
// is the word, for at most a minute; true with the middle of that word.
inline bool FindScreenWord(const std::string& name, int x, int y, int width, int height, const std::string& word,
                           int& wordX, int& wordY) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto has = [&](const std::vector<ScreenWord>& read) {
            for (const ScreenWord& w : read)
                if (w.text == word) {
                    wordX = (w.x0 + w.x1) / 2;
                    wordY = (w.y0 + w.y1) / 2;
                    return true;
                }
            return false;
        };
        if (has(ReadScreenWords(name, x, y, width, height, has))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
}

// Lower case, every run of other characters one blank: what tesseract reads,
// for finding words in it.
inline std::string SimplifiedText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '.' || c == ':') {
            out += static_cast<char>(std::tolower(u));
        } else if (!out.empty() && out.back() != ' ') {
            out += ' ';
        }
    }
    return out;
}

// Reads the box of the screen until its text holds every phrase (as
// SimplifiedText gives it), for at most a minute; read gets the last
// reading, so simplified.
inline bool ScreenSays(const std::string& name, int x, int y, int width, int height,
                       const std::vector<std::string>& phrases, std::string* read) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        *read = SimplifiedText(ReadScreenText(name, x, y, width, height));
        bool all = true;
        for (const std::string& phrase : phrases) all = all && read->find(phrase) != std::string::npos;
        if (all) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
}

// Writes the lobby settings with an account on the stand-in and the map
// mirror (none by default).
inline void WriteAccountSettings(int port, const std::string& user, const std::string& password,
                                 const std::string& mirror = "") {
    const char* home = std::getenv("HOME");
    const nlohmann::json settings = {{"server_host", "127.0.0.1"}, {"server_port", port}, {"username", user},
                                     {"password", password},       {"map_mirror_url", mirror}};
    testsupport::WriteFile(std::string(home ? home : "") + "/.config/velloc/quenmar.json", settings.dump() + "\n");
}

// The program's window size for its next start (its quenmar.ini).
inline void WriteWindowSize(int width, int height) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    testsupport::WriteFile(std::string(config ? config : "") + "/Quenmar/quenmar.ini",
                           "[Quenmar]\nwindow_width=" + std::to_string(width) +
                               "\nwindow_height=" + std::to_string(height) + "\nrate=75\n");
}

// Runs the program for one test: started by Start, killed at the end unless
// Stop ended it; a failing test keeps a screenshot of the program's last
// window (QUENMAR_KEEP_SHOTS) and prints the info log.
class ProgramTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (HasFailure()) {
            if (pid_ > 0) KeepFailureShot();
            std::fprintf(stderr, "--- info log\n%s\n", Log().c_str());
        }
        testsupport::KillGuiProgram(pid_);
        pid_ = -1;
    }
    // Starts the program under the harness with this process's environment,
    // env's variables set over it; its standard output goes to
    // $TMPDIR/lobby-stdout.txt.
    void Start(const std::map<std::string, std::string>& env = {}) {
        const char* tmp = std::getenv("TMPDIR");
        testsupport::GuiProgramOptions options;
        options.output = std::string(tmp ? tmp : "/tmp") + "/lobby-stdout.txt";
        options.env = env;
        pid_ = testsupport::StartGuiProgram({(testsupport::BinaryDir() / "bin/QuenmarLinux").string()}, options);
        ASSERT_GE(pid_, 0);
    }
    // Ends the program as a window close does; it must exit with status 0.
    void Stop() {
        if (HasFailure()) KeepFailureShot();
        const int status = testsupport::StopGuiProgram(pid_);
        ASSERT_NE(status, -1);
        pid_ = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // bob's battle on the stand-in; the program started and logged in as
    // alice with the battle listed (defined below, after the helpers).
    void StartWithBobsBattle(testsupport::LobbyServerStandIn& server, const std::string& password);
    void KeepFailureShot() {
        Screenshot shot;
        std::string error;
        if (std::getenv("QUENMAR_KEEP_SHOTS") && shot.Take(&error)) KeepShot(shot, CurrentTestName());
    }
    pid_t pid_ = -1;
};

// alice's account on the stand-in, and bob online with his battle 7
// (script password "777", engine 105.0, map "Map", game "Game").
inline void AddBobsBattle(testsupport::LobbyServerStandIn& server, const std::string& password) {
    server.AddAccount("alice", springlobby::PasswordDigest(password));
    server.AddBattle(7, "", "777", "bob");
    server.AddLoginInfoLine("ADDUSER bob ?? 3 SPADS");
    server.AddLoginInfoLine("BATTLEOPENED 7 0 0 bob 127.0.0.1 8452 8 0 0 0 spring\t105.0\tMap\tTitle\tGame");
}

// Waits for the started program to log in as alice and list that battle.
inline void ExpectLoggedInWithBobsBattle(testsupport::LobbyServerStandIn& server, const std::string& password) {
    ASSERT_TRUE(WaitForLog("Core\\.MainLoop\\(\\)"));
    ASSERT_TRUE(server.ExpectLine(springlobby::BuildLoginCommand("alice", password), std::chrono::seconds(90)));
    std::string title;
    ASSERT_TRUE(WaitForTitle("Quenmar | connected | logged in | battles 1 ", &title)) << title;
}

inline void ProgramTest::StartWithBobsBattle(testsupport::LobbyServerStandIn& server, const std::string& password) {
    AddBobsBattle(server, password);
    WriteAccountSettings(server.Port(), "alice", password);
    Start();
    ExpectLoggedInWithBobsBattle(server, password);
}

// Presses Ctrl+C until the clipboard holds a text that passes the check,
// for at most 30 seconds; returns the last text read.
inline std::string CopyUntil(const std::function<bool(const std::string&)>& check) {
    std::string text;
    for (int i = 0; i < 60; ++i) {
        Key("ctrl+c");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        text = testsupport::RunShell("xclip -o -selection clipboard 2>/dev/null").output;
        if (check(text)) break;
    }
    return text;
}

// The text's lines, split at each newline.
inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> out(1);
    for (const char c : text) {
        if (c == '\n')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

}  // namespace programgui
