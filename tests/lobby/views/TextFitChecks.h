// Checks that the texts and controls a page drew do not run into each other,
// for the display-free tests of the pages, and the window sizes they are
// tried at.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <iomanip>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "lobby/views/SpringLobbyView.h"
#include "lobby/views/TextFit.h"

namespace textfit {

// The windows users have. Without a font a cell is the pixel size over the
// width, 20 pixels, where the font's cell is 15 at the text's 20: a window
// two thirds as wide has the cells the font gives the window, so both are
// tried.
inline const std::vector<std::pair<int, int>>& WindowSizes() {
    static const std::vector<std::pair<int, int>> sizes = {
        {1024, 640},  {683, 640},   {1280, 720},  {853, 720},  {1366, 768},  {911, 768},
        {1600, 900},  {1067, 900},  {1920, 1080}, {1280, 1080}, {2560, 1440}, {1707, 1440}};
    return sizes;
}

// Lists of names that differ only in their middle, as servers have them:
// hosts of a clan numbered in the middle of their names, the autohosts of a
// cluster, engine versions of one release line (their build counts and
// hashes in the middle), and hosts of two clans beside names of their own.
struct NameSet {
    std::string name;
    std::vector<std::string> names;
};
inline const std::vector<NameSet>& MiddleDifferingNames() {
    static const std::vector<NameSet> sets = [] {
        const auto numbered = [](int count, const auto& name) {
            std::vector<std::string> names;
            for (int i = 0; i < count; ++i) names.push_back(name(i));
            return names;
        };
        // value with at least width digits (hex: base 16).
        const auto print = [](unsigned value, int width, bool hex = false) {
            std::ostringstream text;
            text << std::setfill('0') << std::setw(width) << (hex ? std::hex : std::dec) << value;
            return text.str();
        };
        const auto host = [&](int i) { return "[ABCDEFGH]Host" + print(static_cast<unsigned>(i), 4) + "Lo"; };
        std::vector<std::string> mixed = numbered(20, [&](int i) { return host(10 * i); });
        for (unsigned i = 0; i < 10; ++i) mixed.push_back("[XY]Autohost" + print(i, 2) + "EU");
        for (const char* name : {"alice", "bob", "[ABCDEFGH]Captain", "TwentyCharacterName1"}) mixed.push_back(name);
        return std::vector<NameSet>{
            {"clan hosts numbered in the middle", numbered(40, host)},
            {"clan hosts a hundred apart", numbered(40, [&](int i) { return host(100 * i); })},
            {"a cluster of autohosts",
             numbered(40, [&](int i) { return "[teh]BAR_cluster" + print(static_cast<unsigned>(i), 2) + "_EU"; })},
            {"engine versions of one release", numbered(40, [&](int i) {
                 const auto n = static_cast<unsigned>(i);
                 return "105.1.1-" + print(2449 + 37 * n, 4) + "-g" + print((n * 2654435761u) & 0xfffffffu, 7, true) +
                        " BAR105";
             })},
            {"two clans and names of their own", mixed}};
    }();
    return sets;
}

template <class A, class B>
bool Overlap(const A& a, const B& b) {
    const double e = 1e-9;
    return a.x0 < b.x1 - e && b.x0 < a.x1 - e && a.bottom < b.top - e && b.bottom < a.top - e;
}

inline bool Inside(const DrawnItem& t, const ClickRegion& r) {
    const double e = 1e-9;
    return r.x0 <= t.x0 + e && t.x1 <= r.x1 + e && r.bottom <= t.bottom + e && t.top <= r.top + e;
}

inline std::string Describe(const DrawnItem& t) {
    return "'" + t.text + "' " + std::to_string(t.x0) + ".." + std::to_string(t.x1) + " / " + std::to_string(t.top) +
           ".." + std::to_string(t.bottom);
}

// No text or box runs into another.
inline void ExpectApart(const std::vector<DrawnItem>& drawn) {
    for (std::size_t i = 0; i < drawn.size(); ++i)
        for (std::size_t j = i + 1; j < drawn.size(); ++j)
            EXPECT_FALSE(Overlap(drawn[i], drawn[j])) << Describe(drawn[i]) << " and " << Describe(drawn[j]);
}

// Each text lies inside a control (its own) or off every control.
inline void ExpectOffControls(const std::vector<DrawnItem>& drawn, const std::vector<ClickRegion>& regions) {
    for (const DrawnItem& t : drawn)
        for (const ClickRegion& r : regions)
            EXPECT_TRUE(Inside(t, r) || !Overlap(t, r)) << Describe(t) << " and the control of action " << r.action;
}

// No control runs into another.
inline void ExpectControlsApart(const std::vector<ClickRegion>& regions) {
    for (std::size_t i = 0; i < regions.size(); ++i)
        for (std::size_t j = i + 1; j < regions.size(); ++j)
            EXPECT_FALSE(Overlap(regions[i], regions[j]))
                << "actions " << regions[i].action << " and " << regions[j].action;
}

// Whether a text was drawn whole.
inline bool DrawnWhole(const std::vector<DrawnItem>& drawn, const std::string& text) {
    for (const DrawnItem& t : drawn)
        if (t.text == text) return true;
    return false;
}

// Every text cut to fit is marked with "...", and no drawn text shows a
// part of a value's word without it: a text that holds the first characters
// of one of the values' words (five, or all but one of a shorter word) but
// not the whole word is a cut without "..." (a name or a version cut by a
// count of characters, "Size 24x2" for "24x24").
inline void ExpectCutsMarked(const std::vector<DrawnItem>& drawn, const std::vector<std::string>& values) {
    std::vector<std::string> words;
    for (const std::string& value : values) {
        std::size_t start = 0;
        while (start < value.size()) {
            std::size_t end = value.find(' ', start);
            if (end == std::string::npos) end = value.size();
            if (end - start >= 5) words.push_back(value.substr(start, end - start));
            start = end + 1;
        }
    }
    for (const DrawnItem& t : drawn) {
        const bool marked = t.text.find("...") != std::string::npos;
        if (!t.whole.empty()) EXPECT_TRUE(marked) << Describe(t) << " cut from '" << t.whole << "'";
        if (marked) continue;
        for (const std::string& word : words) {
            const std::string start = word.substr(0, std::min<std::size_t>(5, word.size() - 1));
            if (t.text.find(start) == std::string::npos || t.text.find(word) != std::string::npos) continue;
            // Another of the words that begins the same way, whole, is no part.
            bool other = false;
            for (const std::string& w : words) other = other || (w.rfind(start, 0) == 0 && t.text.find(w) != std::string::npos);
            EXPECT_TRUE(other) << Describe(t) << " shows a part of '" << word << "' without \"...\"";
        }
    }
}

// Values cut from different wholes stay different: a cut keeps what tells
// them apart.
inline void ExpectCutsApart(const std::vector<DrawnItem>& drawn, const std::vector<std::string>& values) {
    const auto value = [&](const std::string& whole) {
        return std::find(values.begin(), values.end(), whole) != values.end();
    };
    for (std::size_t i = 0; i < drawn.size(); ++i)
        for (std::size_t j = i + 1; j < drawn.size(); ++j)
            if (value(drawn[i].whole) && value(drawn[j].whole) && drawn[i].whole != drawn[j].whole) {
                EXPECT_NE(drawn[i].text, drawn[j].text)
                    << "'" << drawn[i].whole << "' and '" << drawn[j].whole << "' both read '" << drawn[i].text << "'";
            }
}

}  // namespace textfit
