// Checks that the texts and controls a page drew do not run into each other,
// for the display-free tests of the pages, and the window sizes they are
// tried at.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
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
