// Links in drawn text: how a line is cut into text and addresses, which
// addresses may be opened, and the click regions that drawing registers.
// Without a display every character is one cell of 0.01.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "lobby/views/SpringLobbyView.h"
#include "lobby/views/TextFit.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "tests/lobby/views/ViewFixture.h"

namespace {

// The segments written as "text" and "[link]".
std::string Cut(const std::string& line) {
    // Text goes in quotes and a link in brackets, so segment borders show too: two neighbouring
    // text segments would read 'a''b' and fail a case that expects them joined.
    std::string out;
    for (const LinkSegment& s : SplitLinks(line)) out += s.link ? "[" + s.text + "]" : "'" + s.text + "'";
    return out;
}

TEST(SplitLinks, AddressesAndTheTextAroundThem) {
    const struct {
        std::string line, cut;
    } cases[] = {
        {"", ""},
        {"no links here", "'no links here'"},
        {"see http://a.org/x.", "'see '[http://a.org/x]'.'"},
        {"(https://a.org/wiki_(x))", "'('[https://a.org/wiki_(x]'))'"},
        {"go https://a.org/?!.,;:]}) now", "'go '[https://a.org/]'?!.,;:]}) now'"},
        {"http://", "[http://]"},
        {"https://!", "[https://]'!'"},
        {"<http://a.org>", "'<'[http://a.org]'>'"},
        {"http://a.org http://b.org", "[http://a.org]' '[http://b.org]"},
        {"tab\thttp://a.org\tend", "'tab\t'[http://a.org]'\tend'"},
        {"xhttps://a.orgy", "'x'[https://a.orgy]"},
        {"ftp://a.org and HTTP://A.ORG", "'ftp://a.org and HTTP://A.ORG'"},
        // Addresses that may not be opened are text, joined with their neighbours.
        {"see http://bücher.de/x now", "'see http://bücher.de/x now'"},
        {"a http://a.org/\x7f b", "'a http://a.org/\x7f b'"},
        {"a http://a.org/\x01z b http://ok.org", "'a http://a.org/\x01z b '[http://ok.org]"},
    };
    for (const auto& c : cases) EXPECT_EQ(Cut(c.line), c.cut) << c.line;
}

// The scheme must stand in lower case at the very first byte, so even a leading space refuses the
// address. After it, one space, control byte, 0x7f or non-ASCII byte anywhere is enough to refuse
// the whole.
TEST(SplitLinks, OnlyPrintableAsciiWebAddressesOpen) {
    for (const char* ok : {"http://a.org", "https://a.org/p?q=1&r=%20#f", "http://"})
        EXPECT_TRUE(IsOpenableLink(ok)) << ok;
    for (const char* bad : {"", "file:///etc/passwd", "javascript:alert(1)", "HTTP://A.ORG", "http:/a.org",
                            "http://a.org/ x", "http://a.org/\x1b[0m", "http://bücher.de", "http://a.org/\x7f",
                            " http://a.org", "-http://a.org"})
        EXPECT_FALSE(IsOpenableLink(bad)) << bad;
}

class LinkedText : public ViewFixture {
protected:
    // With no screen the cell width is fixed, so each expected x below is the start plus the
    // number of characters before the link times 0.01.
    LinkedText() : ViewFixture({.screen = false}) {}
};

TEST_F(LinkedText, EveryOpenableAddressIsOneClickRegion) {
    // "at " is 3 characters and the first address 12, so it spans cells 3 to 15; " and (" adds 6,
    // which puts the second at cell 21. The third address is drawn as text and registers nothing.
    DrawLinkedText(*view_, "at http://a.org and (https://b.org/x). http://bücher.de", 13, ThemeBrightGreen, "", 0.1,
                   0.5);
    ASSERT_EQ(view_->clickRegions.size(), 2u);
    const ClickRegion& a = view_->clickRegions[0];
    EXPECT_EQ(a.action, 29);
    EXPECT_EQ(a.argument, 0);
    EXPECT_EQ(a.text, "http://a.org");
    EXPECT_NEAR(a.x0, 0.1 + 3 * 0.01, 1e-9);
    EXPECT_NEAR(a.x1, 0.1 + 15 * 0.01, 1e-9);
    // The region reaches over the link's capitals and its underline.
    EXPECT_GE(a.top, std::max(0.514, UiTextTop(0.5, 13)));
    // Heights grow upwards, so the bottom must be at or below the lower of the two limits. The
    // next check keeps the region under two text lines high.
    EXPECT_LE(a.bottom, std::min(0.484, UiTextBottom(0.5, 13)));
    EXPECT_LT(a.top - a.bottom, 2 * UiTextLineHeight(13));
    const ClickRegion& b = view_->clickRegions[1];
    EXPECT_EQ(b.text, "https://b.org/x");
    EXPECT_NEAR(b.x0, 0.1 + 21 * 0.01, 1e-9);

    // A highlight word does not move the links.
    view_->clickRegions.clear();
    // "ALICE: " takes 7 cells, so the link has to start at 0.07.
    DrawLinkedText(*view_, "ALICE: http://a.org alice", 13, ThemeBrightGreen, "alice", 0.0, 0.0);
    ASSERT_EQ(view_->clickRegions.size(), 1u);
    EXPECT_NEAR(view_->clickRegions[0].x0, 0.07, 1e-9);

    view_->clickRegions.clear();
    DrawLinkedText(*view_, "", 13, ThemeBrightGreen, "alice", 0.0, 0.0);
    EXPECT_TRUE(view_->clickRegions.empty());
}

// A battle-chat line that is a piece of a broken address: clickable as the
// whole address only when that may be opened.
TEST_F(LinkedText, APieceOfABrokenAddressIsALinkOnlyWhenTheAddressOpens) {
    // The visible piece would be openable by itself, so the refused cases show that the whole
    // address decides, not the part on this line.
    const std::string head = "https://a.org/" + std::string(20, 'x');
    const struct {
        std::string link;
        bool region;
    } cases[] = {{head + "yz", true}, {head + "\xc3\xbc", false}, {head + "\x1b[2J", false}};
    for (const auto& c : cases) {
        view_->clickRegions.clear();
        // The prefix "[10:00:00] bob: " is 16 characters, hence the link's start at cell 16.
        const RoomChatRow row{"[10:00:00] bob: ", "10:00:00", "bob", "[10:00:00] bob: " + head, c.link};
        DrawChatLine(ChatLineLayout{0.1, view_.get(), ""}, row, 0.5);
        ASSERT_EQ(view_->clickRegions.size(), c.region ? 1u : 0u) << c.link;
        if (c.region) {
            EXPECT_EQ(view_->clickRegions[0].action, 29);
            EXPECT_EQ(view_->clickRegions[0].text, c.link);
            EXPECT_NEAR(view_->clickRegions[0].x0, 0.1 + 16 * 0.01, 1e-9);
        }
    }
}

TEST_F(LinkedText, AClickOnAnAddressThatMayNotOpenDoesNothing) {
    for (const char* bad : {"file:///etc/passwd", "http://a.org/\x1b[2J", "http://bücher.de"}) {
        view_->linkMenuOpen = true;
        // The action is run directly, because drawing registers no region for such an address. The
        // menu closing shows that the action was handled; the log then shows that opening was not
        // even attempted, as neither a success nor a failure is written.
        view_->RunAction(ClickRegion{0, 0, 0, 0, 29, 0, bad});
        EXPECT_FALSE(view_->linkMenuOpen);
    }
    const std::string log = fixture_->InfoLogText();
    EXPECT_EQ(log.find("opened URL"), std::string::npos) << log;
    EXPECT_EQ(log.find("failed to open URL"), std::string::npos) << log;
}

}  // namespace
