// Selectable text regions of the view: the lookups from a pointer position,
// the selection over several lines and the shared small text functions.
// Without a display every character is one cell of 0.01.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "tests/lobby/views/ViewFixture.h"

namespace {

class TextRegions : public ViewFixture {
protected:
    TextRegions() : ViewFixture({.screen = false}) {}

    // Lines 0.04 apart from y 0.5 down, text from x 0.
    void AddLines(const std::vector<std::string>& lines) {
        view_->textRegions.clear();
        view_->nextTextRegionId = 0;
        double y = 0.5;
        for (const std::string& text : lines) {
            view_->textRegions.push_back({view_->nextTextRegionId++, -0.05, y + 0.02, 0.9, y - 0.02, 0.0, text});
            y -= 0.04;
        }
    }
    void Select(int anchorId, int anchorIndex, int focusId, int focusIndex) {
        view_->anchorRegion = anchorId;
        view_->anchorIndex = anchorIndex;
        view_->focusRegion = focusId;
        view_->focusIndex = focusIndex;
    }
};

TEST_F(TextRegions, PointerLookups) {
    AddLines({"first line", "second", "third line here"});
    EXPECT_EQ(view_->TextRegionAt(0.1, 0.5), 0);
    EXPECT_EQ(view_->TextRegionAt(0.1, 0.42), 2);
    EXPECT_EQ(view_->TextRegionAt(0.95, 0.5), -1);
    EXPECT_EQ(view_->TextRegionAt(0.1, 0.6), -1);
    // Overlapping regions: the one registered last.
    view_->textRegions.push_back({7, -1, 1, 1, -1, 0.0, "over"});
    EXPECT_EQ(view_->TextRegionAt(0.1, 0.5), 7);
    view_->textRegions.pop_back();

    // Character indexes: rounded to the nearest cell boundary, kept within the text.
    EXPECT_EQ(view_->CharIndexAt(1, -0.04), 0);
    EXPECT_EQ(view_->CharIndexAt(1, 0.024), 2);
    EXPECT_EQ(view_->CharIndexAt(1, 0.026), 3);
    EXPECT_EQ(view_->CharIndexAt(1, 0.85), 6);
    EXPECT_EQ(view_->CharIndexAt(9, 0.02), 0);  // no such region
}

TEST_F(TextRegions, IndexesSelectionAndCopyByWholeCharacters) {
    // "a", a two-cell character, "b" and an accented letter: bytes 0, 1-3, 4, 5-6.
    const std::string line = "a\xE6\x97\xA5" "b\xC3\xA9";
    AddLines({line, "next"});
    struct Hit {
        double x;
        int index;
    };
    // A pointer on a character's right half (a wide one's second cell) gives
    // the index after it.
    for (const Hit& h : {Hit{0.004, 0}, {0.006, 1}, {0.019, 1}, {0.021, 4}, {0.034, 4}, {0.036, 5}, {0.046, 7}})
        EXPECT_EQ(view_->CharIndexAt(0, h.x), h.index) << h.x;
    Select(0, 1, 0, 4);
    EXPECT_EQ(view_->SelectedText(), "\xE6\x97\xA5");
    Select(0, 5, 1, 2);
    EXPECT_EQ(view_->SelectedText(), "\xC3\xA9\nne");
    // An index kept from an earlier frame that falls inside a character now
    // goes back to that character's start.
    Select(0, 2, 0, 6);
    EXPECT_EQ(view_->SelectedText(), "\xE6\x97\xA5" "b");
}

TEST_F(TextRegions, SelectedTextAcrossLines) {
    AddLines({"alpha beta", "gamma", "delta epsilon"});
    EXPECT_EQ(view_->SelectedText(), "");  // none yet
    EXPECT_FALSE(view_->CopySelection());

    // Dragged from the middle of the third line up to the middle of the first.
    Select(2, 5, 0, 6);
    EXPECT_EQ(view_->SelectedText(), "beta\ngamma\ndelta");
    Select(0, 6, 2, 5);  // the other direction: the same text
    EXPECT_EQ(view_->SelectedText(), "beta\ngamma\ndelta");

    struct Case {
        int anchorId, anchorIndex, focusId, focusIndex;
        std::string text;
    };
    const std::vector<Case> cases = {
        {1, 4, 1, 1, "amm"},                   // one line, backwards
        {1, -3, 1, 99, "gamma"},               // indexes kept within the line
        {0, 10, 1, 2, "ga"},                   // a leading empty part adds no line feed
        {0, 3, 1, 0, "ha beta\n"},            // an empty last part after a non-empty one
        {1, 2, 1, 2, ""},                      // anchor and focus on one character
        {-1, 0, 1, 3, ""},                     // no selection
        {0, 0, 2, 13, "alpha beta\ngamma\ndelta epsilon"},
    };
    for (const Case& c : cases) {
        Select(c.anchorId, c.anchorIndex, c.focusId, c.focusIndex);
        EXPECT_EQ(view_->SelectedText(), c.text) << c.anchorId << ":" << c.anchorIndex << " " << c.focusId << ":"
                                                 << c.focusIndex;
    }
    // An empty selection copies nothing.
    Select(1, 2, 1, 2);
    EXPECT_FALSE(view_->CopySelection());
    Select(1, 0, 1, 3);
    EXPECT_TRUE(view_->CopySelection());  // no display: the text is still taken
}

TEST(TextFunctions, TeamSizesAndSmallHelpers) {
    const auto member = [](const std::string& name, int ally, bool spectator) {
        springlobby::RoomMember m;
        m.name = name;
        m.ally = ally;
        m.spectator = spectator;
        return m;
    };
    springlobby::RoomMemberList members;
    EXPECT_EQ(TeamSizeLabel(members), "0");
    members.push_back(member("a", 1, false));
    members.push_back(member("b", 0, false));
    members.push_back(member("c", 1, false));
    members.push_back(member("d", 0, true));
    members.push_back(member("e", -1, false));
    EXPECT_EQ(TeamSizeLabel(members), "1v2");
    springlobby::RoomMemberList spectators;
    spectators.push_back(member("s", 0, true));
    EXPECT_EQ(TeamSizeLabel(spectators), "0");

    std::string text = "ab";
    AppendWithinLimit(text, ".....", 5);
    EXPECT_EQ(text, "ab...");
    text = "abcdef";
    AppendWithinLimit(text, ".....", 5);
    EXPECT_EQ(text, "abcdef");
    text = "a";
    AppendWithinLimit(text, "bc", 5);
    EXPECT_EQ(text, "abc");
    text = "abc";  // a character that does not fit whole is left out
    AppendWithinLimit(text, "d\xE6\x97\xA5", 5);
    EXPECT_EQ(text, "abcd");

    EXPECT_EQ(JoinComma({}), "");
    EXPECT_EQ(JoinComma({"one"}), "one");
    EXPECT_EQ(JoinComma({"one", "two", "three"}), "one, two, three");
    EXPECT_EQ(JoinComma({"", "two"}), ", two");

    const std::string texts[] = {"", "", "third", "fourth"};
    EXPECT_EQ(FirstNonEmpty(texts, 4), "third");
    EXPECT_EQ(FirstNonEmpty(texts, 2), "");
}

}  // namespace
