// Queueing, expiry, fading and the layout of the notification stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/Notifications.h"

namespace {

Notification Make(int kind, std::string title, std::string text, std::uint64_t start, std::uint64_t duration) {
    Notification n;
    n.Kind = kind;
    n.Title = std::move(title);
    n.Text = std::move(text);
    n.Start = start;
    n.Duration = duration;
    return n;
}

TEST(NotificationColours, FourKindsAndOthersAsInformation) {
    struct Case {
        int kind;
        GLColor accent, background;
    };
    const Case cases[] = {
        {0, {0.28f, 0.62f, 0.96f, 1}, {0.08f, 0.11f, 0.16f, 1}},
        {1, {0.22f, 0.8f, 0.46f, 1}, {0.08f, 0.14f, 0.11f, 1}},
        {2, {0.95f, 0.7f, 0.18f, 1}, {0.17f, 0.12f, 0.05f, 1}},
        {3, {0.92f, 0.3f, 0.3f, 1}, {0.18f, 0.08f, 0.08f, 1}},
        {4, {0.28f, 0.62f, 0.96f, 1}, {0.08f, 0.11f, 0.16f, 1}},
        {-1, {0.28f, 0.62f, 0.96f, 1}, {0.08f, 0.11f, 0.16f, 1}},
    };
    for (const Case& c : cases) {
        const NotificationColours got = NotificationKindColours(c.kind);
        SCOPED_TRACE(c.kind);
        EXPECT_FLOAT_EQ(got.accent.r, c.accent.r);
        EXPECT_FLOAT_EQ(got.accent.g, c.accent.g);
        EXPECT_FLOAT_EQ(got.accent.b, c.accent.b);
        EXPECT_FLOAT_EQ(got.background.r, c.background.r);
        EXPECT_FLOAT_EQ(got.background.g, c.background.g);
        EXPECT_FLOAT_EQ(got.background.b, c.background.b);
    }
}

TEST(NotificationText, TruncateWithEllipsis) {
    struct Case {
        const char* text;
        int max;
        const char* want;
    };
    const Case cases[] = {
        {"abcdef", 6, "abcdef"}, {"abcdefg", 6, "abc..."}, {"abcdef", 3, "abc"},
        {"abcdef", 2, "ab"},     {"abcdef", 0, ""},        {"", 12, ""},
        // Counted in cells, cut at whole characters: é one cell, 日 and 本 two.
        {"caf\xC3\xA9s", 5, "caf\xC3\xA9s"},
        {"caf\xC3\xA9 au lait", 7, "caf\xC3\xA9..."},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE6\x97\xA5", 6, "\xE6\x97\xA5\xE6\x9C\xAC\xE6\x97\xA5"},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE6\x97\xA5", 5, "\xE6\x97\xA5..."},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE6\x97\xA5", 3, "\xE6\x97\xA5"},
    };
    for (const Case& c : cases) EXPECT_EQ(TruncateWithEllipsis(c.text, c.max), c.want) << c.text << " " << c.max;
}

TEST(NotificationText, LinesSplitAtEveryNewline) {
    EXPECT_EQ(SplitNotificationLines(""), std::vector<std::string>{""});
    EXPECT_EQ(SplitNotificationLines("a\n"), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(SplitNotificationLines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
}

TEST(NotificationQueue, FifthPushesOutTheOldestAndDurationHasAFloor) {
    std::vector<Notification> list;
    for (int i = 0; i < 5; ++i) {
        Notification n = Make(0, "t" + std::to_string(i), "", 100, 100);
        n.Id = static_cast<std::uint64_t>(i + 1);
        QueueNotification(list, n);
    }
    ASSERT_EQ(list.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(list[i].Id, i + 2);
        EXPECT_EQ(list[i].Duration, 250u);
    }
}

TEST(NotificationTiming, VisibilityOpacityAndExpiry) {
    const Notification n = Make(0, "t", "x", 1000, 1000);
    struct Case {
        std::uint64_t now;
        bool visible;
        double alpha;
        bool expired;
    };
    const Case cases[] = {
        {999, false, 0, false},       // before its start (clock read earlier)
        {1000, false, 0, false},      // not in the millisecond it was queued
        {1070, true, 0.5, false},     // half way through the fade-in
        {1140, true, 1, false},       // fully in
        {1500, true, 1, false},
        {1870, true, 0.5, false},     // 130 ms left of the 260 ms fade-out
        {1999, true, 1.0 / 260, false},
        {2000, false, 0, false},      // elapsed equals duration: hidden, still queued
        {2001, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        EXPECT_EQ(NotificationVisibleAt(n, c.now), c.visible);
        EXPECT_NEAR(NotificationOpacity(n, c.now), c.alpha, 1e-9);
        std::vector<Notification> list{n};
        ExpireNotificationList(list, c.now);
        EXPECT_EQ(list.empty(), c.expired);
    }
}

TEST(NotificationLayout, OneShortNotificationAt1600x900) {
    const std::vector<Notification> list{Make(1, "Saved", "Layout written", 0, 5000)};
    const auto boxes = LayoutNotifications(list, 1600, 900, 1000);
    ASSERT_EQ(boxes.size(), 1u);
    const NotificationBox& b = boxes[0];
    EXPECT_EQ(b.titleSize, 22);
    EXPECT_EQ(b.bodySize, 18);
    EXPECT_DOUBLE_EQ(b.right, 1582);
    EXPECT_DOUBLE_EQ(b.top, 882);
    EXPECT_DOUBLE_EQ(b.x, 1582 - 560);  // the minimum width
    EXPECT_DOUBLE_EQ(b.y, 882 - (26 + 20 + 30));
    EXPECT_DOUBLE_EQ(b.textX, 1052);
    EXPECT_DOUBLE_EQ(b.titleTop, 872);
    ASSERT_EQ(b.lineTops.size(), 1u);
    EXPECT_DOUBLE_EQ(b.lineTops[0], 842);
    EXPECT_DOUBLE_EQ(b.alpha, 1);
}

// The text of a box's lines, joined without blanks.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        for (const char c : line)
            if (c != ' ') text += c;
    return text;
}

std::string WithoutBlanks(const std::string& text) {
    std::string out;
    for (const char c : text)
        if (c != ' ' && c != '\n') out += c;
    return out;
}

TEST(NotificationLayout, LinesWrapInsideTheBox) {
    struct Case {
        const char* name;
        std::string title, text;
        int W;
        double width;  // of the box; 0: not looked at
        std::size_t titleLines, lines;
        bool whole = true;  // the text is shown whole
    };
    const std::string longText(300, 'x');
    std::string words;
    for (int i = 0; i < 40; ++i) words += "word" + std::to_string(i) + " ";
    // At 1600 pixels: 1100 wide at most, lines of 95 title and 116 body
    // cells (the reference cell: 11 and 9 pixels).
    const Case cases[] = {
        {"medium line", "T", std::string(60, 'm'), 1600, 60 * 9 + 48, 1, 1},
        {"long line", "T", longText, 1600, 116 * 9 + 48, 1, 3},
        {"long title", longText, "", 1600, 95 * 11 + 48, 4, 1},
        {"words", "T", words, 1600, 115 * 9 + 48, 1, 3},
        {"trailing newline", "T", "a\n", 1600, 560, 1, 2},
        {"narrow window", "T", "a b c d", 100, 64, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto boxes = LayoutNotifications({Make(0, c.title, c.text, 0, 5000)}, c.W, 900, 10);
        ASSERT_EQ(boxes.size(), 1u);
        const NotificationBox& b = boxes[0];
        if (c.width > 0) EXPECT_DOUBLE_EQ(b.right - b.x, c.width);
        EXPECT_EQ(b.titleLines.size(), c.titleLines);
        EXPECT_EQ(b.lines.size(), c.lines);
        EXPECT_DOUBLE_EQ(b.top - b.y, static_cast<double>(c.titleLines) * 30 + static_cast<double>(c.lines) * 26 + 20);
        // In the window, every line inside the box, the text whole.
        EXPECT_GE(b.x, 18);
        EXPECT_LE(b.right, c.W - 18);
        for (const std::string& line : b.titleLines) EXPECT_LE(b.textX + line.size() * b.titleCell, b.right) << line;
        for (const std::string& line : b.lines) EXPECT_LE(b.textX + line.size() * b.bodyCell, b.right) << line;
        if (c.whole) {
            EXPECT_EQ(Joined(b.titleLines), WithoutBlanks(c.title));
            EXPECT_EQ(Joined(b.lines), WithoutBlanks(c.text));
        }
        EXPECT_EQ(b.title, b.titleLines.front());
        ASSERT_EQ(b.titleTops.size(), b.titleLines.size());
        ASSERT_EQ(b.lineTops.size(), b.lines.size());
        for (std::size_t i = 1; i < b.titleTops.size(); ++i) EXPECT_DOUBLE_EQ(b.titleTops[i - 1] - b.titleTops[i], 30);
    }
    // Words are not split where they fit a line.
    const auto boxes = LayoutNotifications({Make(0, "T", words, 0, 5000)}, 1600, 900, 10);
    for (const std::string& line : boxes[0].lines) {
        EXPECT_NE(line.back(), ' ');
        EXPECT_EQ(line.rfind("word", 0), 0u) << line;
    }
}

TEST(NotificationLayout, NewestOnTopHiddenTakeNoSpaceAndTheStackStaysInTheWindow) {
    std::vector<Notification> list{
        Make(0, "oldest", "", 0, 5000),
        Make(2, "hidden", "", 500, 100),  // over at tick 1000
        Make(3, "newest", "", 0, 5000),
    };
    auto boxes = LayoutNotifications(list, 1600, 900, 1000);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].index, 2u);
    EXPECT_EQ(boxes[0].kind, 3);
    EXPECT_EQ(boxes[1].index, 0u);
    EXPECT_DOUBLE_EQ(boxes[1].top, boxes[0].y - 12);

    // Tall notifications in a short window: each is 20 lines (570 px); the
    // second would start at 900 - 18 - 570 - 12 = 300 and reach below the
    // window's margin: it waits until it fits.
    const std::string tall(19, '\n');
    list = {Make(0, "c", tall, 0, 5000), Make(0, "b", tall, 0, 5000), Make(0, "a", tall, 0, 5000)};
    boxes = LayoutNotifications(list, 1600, 900, 1000);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "a");
    EXPECT_GE(boxes[0].y, 18);
}

// An area the application keeps free: the stack inside it, as wide as it at
// most, the newest shortened to its height with "..." at its last line.
TEST(NotificationLayout, TheStackKeepsToItsArea) {
    NotificationArea area;
    area.left = 1100;
    area.right = 1580;
    area.top = 700;
    area.bottom = 400;
    std::string text;
    for (int i = 0; i < 150; ++i) text += "word" + std::to_string(i) + " ";
    const std::vector<Notification> list{Make(0, "older", "short", 0, 5000), Make(3, "newest", text, 0, 5000)};
    auto boxes = LayoutNotifications(list, 1600, 900, 1000, {}, area);
    ASSERT_EQ(boxes.size(), 1u);  // the newest fills the area: the older one waits
    const NotificationBox& b = boxes[0];
    EXPECT_DOUBLE_EQ(b.right, 1580);
    EXPECT_GE(b.x, 1100);
    EXPECT_DOUBLE_EQ(b.top, 700);
    EXPECT_GE(b.y, 400);
    ASSERT_FALSE(b.lines.empty());
    EXPECT_EQ(b.lines.back().substr(b.lines.back().size() - 3), "...");
    for (const std::string& line : b.lines) EXPECT_LE(b.textX + line.size() * b.bodyCell, b.right) << line;

    // Room for both: the older one below the newest, in the area too.
    area.bottom = 20;
    boxes = LayoutNotifications({Make(0, "older", "short", 0, 5000), Make(3, "newest", "a short one", 0, 5000)}, 1600,
                                900, 1000, {}, area);
    ASSERT_EQ(boxes.size(), 2u);
    for (const NotificationBox& box : boxes) {
        EXPECT_GE(box.x, 1100);
        EXPECT_LE(box.right, 1580);
        EXPECT_LE(box.top, 700);
        EXPECT_GE(box.y, 20);
    }
    EXPECT_EQ(boxes[1].title, "older");
}

// A text of a megabyte without a blank: the notice keeps its first bytes
// and shows its first lines, the last ending in "..."; a cut never leaves a
// line that is only the mark, even where the lines end in an empty one.
TEST(NotificationLayout, ALongTextShowsItsFirstLinesAndAMark) {
    std::vector<Notification> list;
    QueueNotification(list, Make(0, std::string(1000000, 't'), std::string(1000000, 'x'), 0, 5000));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_LE(list[0].Title.size(), kMaxNotificationTitleBytes);
    EXPECT_LE(list[0].Text.size(), kMaxNotificationTextBytes);
    EXPECT_EQ(list[0].Text.substr(list[0].Text.size() - 3), "...");
    for (const int W : {1024, 1600, 2560}) {
        SCOPED_TRACE(W);
        const auto boxes = LayoutNotifications(list, W, 900, 1000);
        ASSERT_EQ(boxes.size(), 1u);
        const NotificationBox& b = boxes[0];
        EXPECT_LE(b.titleLines.size(), kMaxNotificationTitleLines);
        EXPECT_LE(b.lines.size(), kMaxNotificationLines);
        ASSERT_FALSE(b.lines.empty());
        EXPECT_EQ(b.lines.back().substr(b.lines.back().size() - 3), "...");
        EXPECT_EQ(b.titleLines.back().substr(b.titleLines.back().size() - 3), "...");
        for (const std::string& line : b.lines) EXPECT_LE(b.textX + line.size() * b.bodyCell, b.right) << line;
        EXPECT_GE(b.y, 18);
    }

    // Paragraphs with empty lines between them, cut by the line bound and
    // by a low area.
    std::string paragraphs;
    for (int i = 0; i < 30; ++i) paragraphs += "paragraph" + std::to_string(i) + "\n\n";
    NotificationArea low;
    low.left = 600;
    low.right = 1580;
    low.top = 880;
    low.bottom = 880 - (30 + 20 + 4 * 26 + 13);  // the title and 4 lines
    for (const NotificationArea& area : {NotificationArea{}, low}) {
        const auto boxes = LayoutNotifications({Make(0, "T", paragraphs, 0, 5000)}, 1600, 900, 1000, {}, area);
        ASSERT_EQ(boxes.size(), 1u);
        const NotificationBox& b = boxes[0];
        ASSERT_FALSE(b.lines.empty());
        EXPECT_EQ(b.lines.back().rfind("paragraph", 0), 0u) << b.lines.back();
        EXPECT_EQ(b.lines.back().substr(b.lines.back().size() - 3), "...");
        for (const std::string& line : b.lines) EXPECT_NE(line, "...");
    }
}

// A side column too narrow for a sender's name at the usual size: the
// notice keeps to the column and its text is drawn a size smaller, so that
// the name is never broken ("NewPmSe|nder029"); short words keep the usual
// size.
TEST(NotificationLayout, ANameIsNeverBrokenWhereASmallerSizeHoldsIt) {
    NotificationArea column;
    column.left = 800;
    column.right = 1006;
    column.top = 490;
    column.bottom = 100;
    NotificationMetrics metrics;
    metrics.titleCell = 0.6 * 22;
    metrics.bodyCell = 0.6 * 18;
    metrics.cellAt = [](int size) { return 0.6 * size; };
    const auto boxes = LayoutNotifications(
        {Make(0, "Private message", "NewPmSender029: are you there? the battle starts in five minutes", 0, 5000)},
        1024, 640, 1000, metrics, column);
    ASSERT_EQ(boxes.size(), 1u);
    const NotificationBox& b = boxes[0];
    EXPECT_GE(b.x, 800);
    EXPECT_EQ(b.right, 1006);
    EXPECT_LT(b.bodySize, 18);
    EXPECT_GE(b.bodySize, 12);
    EXPECT_DOUBLE_EQ(b.bodyCell, 0.6 * b.bodySize);
    ASSERT_FALSE(b.lines.empty());
    EXPECT_EQ(b.lines[0].rfind("NewPmSender029:", 0), 0u) << b.lines[0];
    for (const std::string& line : b.lines) EXPECT_LE(b.textX + line.size() * b.bodyCell, b.right) << line;
    for (const std::string& line : b.titleLines) EXPECT_LE(b.textX + line.size() * b.titleCell, b.right) << line;
    ASSERT_EQ(b.lineTops.size(), b.lines.size());
    for (std::size_t i = 1; i < b.lineTops.size(); ++i) EXPECT_DOUBLE_EQ(b.lineTops[i - 1] - b.lineTops[i], b.bodySize + 8);

    const auto plain = LayoutNotifications({Make(0, "Chat", "the battle starts in five minutes", 0, 5000)}, 1024,
                                           640, 1000, metrics, column);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].bodySize, 18);
}

}  // namespace
