// The Log and Chat pages, and the Room page's battle-chat lines.
#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <string>

#include "app/util/Text.h"
#include "app/util/Utf8.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/views/TextFit.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

const GLColor kRowHighlight(0.08f, 0.15f, 0.08f, 1.0f);
const GLColor kPaneLine(0.045f, 0.12f, 0.145f, 1.0f);

constexpr int kChatTextSize = 13;

bool HasLink(const std::string& text) {
    return text.find("http://") != std::string::npos || text.find("https://") != std::string::npos;
}

// A line that holds a piece of a link broken over lines: the piece (at the
// line's end on its first line, the whole line after it) drawn as the whole
// link, what comes before it (the message's prefix and words) as plain
// text in the line's colour, the local name in red. A link that may not be
// opened is plain text.
void DrawWholeLink(SpringLobbyView& view, const std::string& text, const std::string& link, double x, double y,
                   const std::string& localLower, const GLColor& plain = ThemeBrightGreen) {
    static thread_local std::string before, piece;
    const std::size_t at = text.rfind(link.substr(0, std::min<std::size_t>(link.size(), 8)));
    const std::size_t from = at != std::string::npos && link.compare(0, text.size() - at, text, at) == 0 ? at : 0;
    before.assign(text, 0, from);
    piece.assign(text, from);
    if (!before.empty()) {
        DrawLinkedText(view, before, kChatTextSize, plain, localLower, x, y);
        x += MeasureUiText(before, kChatTextSize).width;
    }
    if (IsOpenableLink(link))
        DrawLink(view, piece, link, kChatTextSize, x, y);
    else
        DrawPageText(piece, kChatTextSize, plain, x, y);
}

// The messages the Chat page (or, without their prefix and at the Log
// page's text size, the Log page's lines) shows, brought into the wrap cache: while the same list only gained
// new messages at its end and lost old ones at its start, the lost ones'
// lines are dropped and the new ones wrapped onto the end; otherwise all of
// them are wrapped again. Returns how many lines were wrapped onto the end
// of those kept (0 when all were wrapped again).
std::size_t UpdateChatWrap(ChatWrapCache& cache, const std::string& source, const springlobby::ChatChannel* channel,
                           const springlobby::MessageLog& chatLog, double width, bool withPrefix = true,
                           int size = kChatTextSize) {
    const springlobby::MessageLog& list = channel ? channel->messages : chatLog;
    const std::uint64_t first = list.Dropped();
    const std::uint64_t end = first + list.size();
    const std::uint64_t revision = channel ? channel->revision : end;
    const std::uint64_t serial = channel ? channel->serial : 0;
    const std::uint64_t cachedEnd = cache.firstMessage + cache.messageCount;
    const std::int64_t widthKey = std::llround(width * 1000);
    const double cell = MeasureUiText("M", size).cell;
    const bool sameList = cache.source == source && cache.fromChannel == (channel != nullptr) &&
                          cache.serial == serial && cache.widthKey == widthKey && cache.cell == cell;
    const bool onlyAppended = sameList && first >= cache.firstMessage && end >= cachedEnd &&
                              revision - cache.revision == end - cachedEnd;
    if (onlyAppended && first == cache.firstMessage && end == cachedEnd) return 0;
    std::uint64_t from = cachedEnd;
    if (onlyAppended) {
        // The lines of the messages the list no longer holds.
        while (cache.firstMessage < first && !cache.messages.empty()) {
            cache.DropFirst();
            ++cache.firstMessage;
        }
        from = std::max(from, first);
    } else {
        cache.Clear();
        from = first;
    }
    cache.firstMessage = first;
    const bool priv = IsPrivateMessageKey(source);
    const bool server = source == springlobby::kServerConversation;
    const std::size_t kept = cache.lineCount;
    for (std::uint64_t i = from; i < end; ++i) {
        const springlobby::ChatMessage& m = list[static_cast<std::size_t>(i - first)];
        const std::string prefix = withPrefix ? (priv     ? std::string("[PM] ")
                                                 : server ? std::string("[Server] ")
                                                          : "[" + ShownName(m.channel) + "] ") +
                                                    ShownName(m.sender) + ": "
                                              : std::string();
        cache.Append(WrapChatText(prefix, m.text, size, 0, width), m.fromServer);
    }
    cache.source = source;
    cache.fromChannel = channel != nullptr;
    cache.messageCount = static_cast<std::size_t>(end - first);
    cache.revision = revision;
    cache.serial = serial;
    cache.widthKey = widthKey;
    cache.cell = cell;
    return onlyAppended ? cache.lineCount - kept : 0;
}

}  // namespace

void ChatWrapCache::Clear() {
    messages.clear();
    lineCount = 0;
}

void ChatWrapCache::Append(const std::vector<WrappedLine>& lines, bool marked) {
    WrappedMessage& m = messages.emplace_back();
    m.marked = marked;
    std::size_t bytes = 0;
    for (const WrappedLine& line : lines) bytes += line.text.size();
    m.text.reserve(bytes);
    m.ends.reserve(lines.size());
    for (const WrappedLine& line : lines) {
        if (!line.link.empty()) m.links.emplace_back(static_cast<std::uint32_t>(m.ends.size()), line.link);
        m.text += line.text;
        m.ends.push_back(static_cast<std::uint32_t>(m.text.size()));
    }
    lineCount += lines.size();
    ++wraps;
}

void ChatWrapCache::DropFirst() {
    lineCount -= messages.front().ends.size();
    messages.pop_front();
}

std::vector<WrappedLine> ChatWrapCache::Lines(std::size_t first, std::size_t last) const {
    std::vector<WrappedLine> out;
    if (first > last || last >= lineCount) return out;
    // The message holding the last line, counted from the end.
    std::size_t m = messages.size();
    std::size_t start = lineCount;  // the first line of message m
    while (m > 0 && start > last) start -= messages[--m].ends.size();
    // Back to the message holding the first line.
    while (start > first) start -= messages[--m].ends.size();
    out.reserve(last - first + 1);
    for (std::size_t line = start; line <= last; ++m) {
        const WrappedMessage& message = messages[m];
        for (std::size_t k = 0; k < message.ends.size() && line <= last; ++k, ++line) {
            if (line < first) continue;
            const std::size_t from = k ? message.ends[k - 1] : 0;
            WrappedLine& shown = out.emplace_back();
            shown.text.assign(message.text, from, message.ends[k] - from);
            shown.marked = message.marked;
            for (const auto& [at, url] : message.links)
                if (at == k) shown.link = url;
        }
    }
    return out;
}

void SpringLobbyView::DrawLogTab(double x1, double top, double x2, double bottom) {
    // The console lines, each wrapped at the page's width, a line of text
    // apart; the newest ones that fit, or, scrolled back (wheel, PageUp and
    // PageDown, the scroll bar at the right), older ones. Scrolled back, the
    // lines shown stay while new ones arrive.
    const springlobby::MessageLog& console = window->state.console;
    const double step = TextRowStep(0.03, 20);
    const double lowest = bottom + std::max(0.02, 0.6 * UiTextCapHeight(20));
    const int rows = std::max(0, static_cast<int>(std::floor((top - lowest) / step + 1e-9)) + 1);
    constexpr double kTrack = 0.012, kTrackGap = 0.008;
    const double textRight = x2 - kTrack - kTrackGap;
    const std::size_t added = UpdateChatWrap(logWrap, std::string(), nullptr, console, textRight - x1, false, 20);
    const int count = static_cast<int>(std::min<std::size_t>(logWrap.lineCount, 1u << 30));
    ScrollArea& s = logScroll;
    if (s.position > 0) s.position += static_cast<int>(std::min<std::size_t>(added, 1u << 30));
    s.maximum = std::max(0, count - rows);
    s.position = std::clamp(s.position, 0, s.maximum);
    logVisibleLines = rows;
    logRect = UiRect{x1, top + 0.4 * UiTextCapHeight(20), x2, bottom};
    const int last = count - 1 - s.position;
    const int first = std::max(0, last - rows + 1);
    const std::vector<WrappedLine> lines =
        last >= first ? logWrap.Lines(static_cast<std::size_t>(first), static_cast<std::size_t>(last))
                      : std::vector<WrappedLine>();
    for (std::size_t k = 0; k < lines.size(); ++k)
        DrawFittedText(lines[k].text, 20, lines[k].marked ? ThemeBrightGreen : ThemeYellow, x1,
                       top - step * static_cast<double>(k), textRight);
    if (rows < 1) return;
    s.trackX0 = x2 - kTrack;
    s.trackX1 = x2;
    s.trackTop = top + 0.4 * UiTextCapHeight(20);
    s.trackBottom = bottom;
    DrawScrollBar(s, rows, count, ScrollBarLook{.wholeFillInset = 0.004, .newestAtBottom = true});
}

// ---- the Chat page ----

namespace {

// The Chat page's places and sizes, offsets in the window's units; rows are
// a line of text apart where that is more.
// The left column: its headings under the top of their stretch, each list's
// first row under its heading, the rows' pitch, their texts' inset, where
// they end short of the column's edge (and short of a scroll bar, which
// runs from kTrackLeft to kTrackRight left of that edge).
constexpr double kHeadingDrop = 0.012;
constexpr double kFirstPrivate = 0.032, kFirstUser = 0.03, kFirstChannel = 0.036;
constexpr double kRowPitch = 0.028, kRowInset = 0.006, kRowEnd = 0.012;
constexpr double kTrackLeft = 0.026, kTrackRight = 0.014, kRowEndBeforeTrack = 0.032;
// The channel toggle's box, right of the column's left edge.
constexpr double kToggleWidth = 0.026, kToggleLabel = 0.034;
// The message pane right of the column, its text inset, and the title over it.
constexpr double kPaneGap = 0.02, kTextGap = 0.026, kTitleDrop = 0.01;
// The hint line's and the input's offsets from the page's bottom (stretched
// in a low window), the Send button's usual width.
constexpr double kHintRise = 0.02, kFieldRise = 0.08, kPaneRise = 0.1, kSendRise = 0.036, kSendWidth = 0.1;

}  // namespace

struct SpringLobbyView::ChatPlaces : PageFrame {
    double Xc = 0;            // the left column's right edge
    double textX = 0;         // the messages' text
    double rowRight = 0;      // the left column's rows
    double hintY = 0;         // the hint line under everything
    double listBottom = 0;    // the left column's lists end above the hint
    double pitch = 0;         // the left column's rows apart
    double cap = 0;           // the capitals' height of the rows' text
    double v = 1;             // VerticalStretch
    std::string current;      // the current channel
};

struct SpringLobbyView::ChatRowDrawer {
    std::function<void(int index, double y, double right)> draw;
};

namespace {

// A row of the left column whose click makes its key the current channel;
// the current one is highlighted. Returns whether it is the current one. Its
// click region reaches over its text, and as far as the row's pitch leaves
// room: at most halfway to the next row's text.
bool ChatRow(SpringLobbyView& view, const SpringLobbyView::ChatPlaces& g, const std::string& key, double y,
             double right) {
    const bool on = key == g.current;
    const double half = (g.pitch - g.cap) / 2;
    const double up = std::max(0.4 * g.cap + 0.002, std::min(0.015, 0.4 * g.cap + half));
    const double down = std::max(0.6 * g.cap + 0.002, std::min(0.015, 0.6 * g.cap + half));
    if (on)
        FillUiRect(kRowHighlight, g.x1 - 0.004, std::max(y + std::min(0.013, up), UiTextTop(y, kChatTextSize)), right,
                   std::min(y - std::min(0.013, down), UiTextBottom(y, kChatTextSize)));
    view.AddClickRegion(g.x1, y + up, right, y - down, 26, 0, key);
    return on;
}

// How many rows each list of the left column shows, of the rows there are
// room for: the private chats and the channels all of theirs up to a third
// each, the online users the rest; rows the users leave go back to the
// private chats, then the channels.
struct ColumnRows {
    int privates = 0, users = 0, channels = 0;
};
ColumnRows ShareColumnRows(int room, int privates, int users, int channels) {
    room = std::max(room, 0);
    const int third = std::max(1, room / 3);
    ColumnRows r;
    r.privates = std::min({privates, third, room});
    r.channels = std::min({channels, third, room - r.privates});
    r.users = std::min(users, room - r.privates - r.channels);
    const int back = std::min(privates - r.privates, room - r.privates - r.channels - r.users);
    r.privates += back;
    r.channels += std::min(channels - r.channels, room - r.privates - r.channels - r.users);
    return r;
}

// The message field's top: over the hint line, or as usual.
double ChatFieldTop(const SpringLobbyView::ChatPlaces& g) {
    return std::max(g.bottom + kFieldRise * g.v, UiTextTop(g.hintY, 13) + 0.008 + TextFieldHeight());
}

// The scroll position that shows row index among visible rows from pos.
int ScrollShowing(int pos, int index, int visible) {
    return std::clamp(pos, index - std::max(visible, 1) + 1, index);
}

}  // namespace

void SpringLobbyView::DrawChatList(ScrollArea& scroll, UiRect& rect, int count, int visible, double first,
                                   const ChatPlaces& g, const ChatRowDrawer& row) {
    scroll.maximum = std::max(0, count - visible);
    scroll.position = std::clamp(scroll.position, 0, scroll.maximum);
    const double right = scroll.maximum > 0 ? g.Xc - kRowEndBeforeTrack : g.rowRight;
    double y = first;
    for (int i = scroll.position; i < count && i < scroll.position + visible; ++i, y -= g.pitch) row.draw(i, y, right);
    // The list's stretch, for the wheel: its rows' click regions.
    const double last = first - (visible - 1) * g.pitch;
    rect = visible > 0 ? UiRect{g.x1 - 0.004, first + g.pitch / 2, g.rowRight, last - g.pitch / 2} : UiRect{};
    if (scroll.maximum <= 0) return;
    scroll.trackX0 = g.Xc - kTrackLeft;
    scroll.trackX1 = g.Xc - kTrackRight;
    scroll.trackTop = rect.top;
    scroll.trackBottom = rect.bottom;
    DrawScrollBar(scroll, visible, count, ScrollBarLook{});
}

void SpringLobbyView::DrawChatColumn(const ChatPlaces& g) {
    SpringLobbyWindow& w = *window;
    const auto step = [](double usual) { return TextRowStep(usual, kChatTextSize); };
    // Only the rows shown are read: the page costs the same however many
    // channels and users the server lists.
    const springlobby::NameIndex& privates = w.state.PrivateChats();
    const springlobby::NameIndex& publics = w.state.ListedChannels();
    const springlobby::UserList& users = w.state.users;
    // The server's words head the private chats once it has said any.
    const std::string serverKey(springlobby::kServerConversation);
    const int serverRows = w.state.channels.Contains(serverKey) ? 1 : 0;
    const int privateCount = static_cast<int>(privates.size()) + serverRows,
              userCount = static_cast<int>(users.size());
    const int channelCount = chatChannelsCollapsed ? 0 : static_cast<int>(publics.size());
    // The rows there is room for between the headings, down to the lists'
    // bottom (the channel toggle's box is the last thing while collapsed).
    const double lowest = std::max(0.6 * g.cap + 0.002, std::min(0.015, 0.6 * g.cap + (g.pitch - g.cap) / 2));
    const double headings = 3 * kHeadingDrop + step(kFirstPrivate) + step(kFirstUser) +
                            (chatChannelsCollapsed ? 0.018 : step(kFirstChannel) + lowest - g.pitch);
    const int room = static_cast<int>(std::floor((g.top - g.listBottom - headings) / g.pitch + 1e-9));
    const ColumnRows rows = ShareColumnRows(room, privateCount, userCount, channelCount);

    // ---- private chats; a new one, and one opened elsewhere, in view ----
    DrawFittedText("Private", 15, ThemeYellow, g.x1, g.top - kHeadingDrop, g.rowRight);
    if (!privates.empty() && privates.back() != chatNewestPrivate) {
        chatNewestPrivate = privates.back();
        chatPrivateScroll.position = privateCount;
    }
    if (g.current != chatShownChannel) {
        chatShownChannel = g.current;
        if (g.current == serverKey) chatPrivateScroll.position = 0;
        for (int i = 0; i < static_cast<int>(privates.size()) && IsPrivateMessageKey(g.current); ++i)
            if (privates[static_cast<std::size_t>(i)] == g.current)
                chatPrivateScroll.position = ScrollShowing(chatPrivateScroll.position, i + serverRows, rows.privates);
    }
    // The names a list shows, each cut apart from the others there
    // (CutApartInto): from its first row shown on.
    static thread_local std::vector<std::string> names;
    static thread_local std::vector<SharedEnds> shared;
    int shownFrom = 0;
    const auto showNames = [&](const ScrollArea& scroll, int count, int visible, const auto& nameOf) {
        shownFrom = std::clamp(scroll.position, 0, std::max(0, count - visible));
        names.clear();
        for (int i = shownFrom; i < count && i < shownFrom + visible; ++i) names.push_back(nameOf(i));
        SharedEndsOf(names, shared);
    };
    double y = g.top - kHeadingDrop - step(kFirstPrivate);
    // The server's row heads the list; the peers' rows follow it.
    showNames(chatPrivateScroll, privateCount, rows.privates, [&](int i) {
        if (i < serverRows) return std::string("Server");
        return "@" + ShownName(PrivateMessagePeer(privates[static_cast<std::size_t>(i - serverRows)]));
    });
    DrawChatList(chatPrivateScroll, chatPrivateRect, privateCount, rows.privates, y, g,
                 {[&](int i, double ry, double right) {
                      if (i < serverRows) {
                          const bool on = ChatRow(*this, g, serverKey, ry, right);
                          DrawFittedText("Server", 13, on ? ThemeYellow : ThemeBrightGreen, g.x1 + kRowInset, ry,
                                         right);
                          return;
                      }
                      const std::string& key = privates[static_cast<std::size_t>(i - serverRows)];
                      const bool on = ChatRow(*this, g, key, ry, right);
                      const auto k = static_cast<std::size_t>(i - shownFrom);
                      DrawApartText(names[k], shared[k], 13, on ? ThemeYellow : ThemeBrightGreen, g.x1 + kRowInset, ry,
                                    right);
                  }});
    y -= rows.privates * g.pitch;

    // ---- online users ----
    DrawFittedText("Online " + std::to_string(userCount), 13, ThemeGreen, g.x1, y - kHeadingDrop, g.rowRight);
    y -= kHeadingDrop + step(kFirstUser);
    showNames(chatUserScroll, userCount, rows.users,
              [&](int i) { return ShownName(users[static_cast<std::size_t>(i)].name); });
    DrawChatList(chatUserScroll, chatUserRect, userCount, rows.users, y, g,
                 {[&](int i, double ry, double right) {
                      const springlobby::LobbyUser& user = users[static_cast<std::size_t>(i)];
                      const bool on = ChatRow(*this, g, "pm:" + user.name, ry, right);
                      const GLColor& colour = on ? ThemeYellow : user.away ? ThemeGreen : ThemeBrightGreen;
                      // The state beside the name, never in its place: the
                      // name cut apart in the room the state leaves it; the
                      // state in letters ("G", "A") where its words would
                      // leave the name too little, whole in a tooltip.
                      static thread_local std::string state;
                      state.clear();
                      if (user.inGame) state += " game";
                      if (user.away) state += " away";
                      const auto k = static_cast<std::size_t>(i - shownFrom);
                      const double x = g.x1 + kRowInset;
                      const double apart = static_cast<double>(ApartCells(names[k], shared[k])) * MeasureUiText("M", 13).cell;
                      if (!state.empty() && x + apart + MeasureUiText(state, 13).width > right + 1e-9) {
                          OfferCutTooltip(names[k] + state, x, ry + g.pitch / 2, right, ry - g.pitch / 2);
                          state.assign(user.inGame ? " G" : "");
                          if (user.away) state += " A";
                      }
                      const double nameRight = std::max(x, right - MeasureUiText(state, 13).width);
                      DrawApartText(names[k], shared[k], 13, colour, x, ry, nameRight);
                      if (!state.empty())
                          DrawFittedText(state, 13, ThemeYellow,
                                         std::min(x + MeasureUiText(names[k], 13).width, nameRight), ry, right);
                  }});
    y -= rows.users * g.pitch;

    // ---- channel toggle: the box as wide as its sign, "Channels" right of
    // it; the box and the row's click region reach over their texts ----
    const double u = y - kHeadingDrop;
    const double signY = u - 0.003, toggleRight = std::max(g.x1 + kToggleWidth, g.x1 + 0.01 + MeasureUiText("+", 14).width);
    const double boxTop = std::max(u + 0.014, UiTextTop(signY, 14) + 0.001);
    const double boxBottom = std::min(u - 0.012, UiTextBottom(signY, 14) - 0.001);
    FillUiRect(chatChannelsCollapsed ? ThemeButton : ThemeButtonHover, g.x1, boxTop, toggleRight, boxBottom);
    DrawUiLine(ThemeAccent, g.x1, boxTop, toggleRight, boxTop, 1.0);
    DrawUiLine(ThemeAccent, g.x1, boxBottom, toggleRight, boxBottom, 1.0);
    DrawPageText(chatChannelsCollapsed ? "+" : "-", 14, ThemeYellow, g.x1 + 0.008, signY);
    DrawFittedText("Channels " + std::to_string(publics.size()), 15, ThemeYellow,
                   std::max(g.x1 + kToggleLabel, toggleRight + 0.008), u - 0.001, g.rowRight);
    const double toggleBottom = std::min(u - 0.018, UiTextBottom(signY, 15) - 0.002);
    AddClickRegion(g.x1, std::max(u + 0.018, UiTextTop(u - 0.001, 15) + 0.002), g.rowRight, toggleBottom, 27);
    if (chatChannelsCollapsed) {
        chatChannelScroll.position = chatChannelScroll.maximum = 0;
        chatChannelRect = UiRect{};
        return;
    }
    DrawChatList(chatChannelScroll, chatChannelRect, channelCount, rows.channels, u - step(kFirstChannel), g,
                 {[&](int i, double ry, double right) {
                      const springlobby::ChatChannel* found = w.state.channels.Find(publics[static_cast<std::size_t>(i)]);
                      if (found == nullptr) return;
                      const springlobby::ChatChannel& c = *found;
                      const bool on = ChatRow(*this, g, c.name, ry, right);
                      // The members the server sent for a channel the client
                      // is in, else the users its channel list counted;
                      // channels the client is not in are dimmer.
                      const std::size_t members =
                          c.joined || c.listedUsers < 0 ? c.members.size() : static_cast<std::size_t>(c.listedUsers);
                      DrawFittedText("#" + ShownName(c.name) + " (" + std::to_string(members) + ")", 13,
                                     on ? ThemeYellow : c.joined ? ThemeBrightGreen : ThemeGreen, g.x1 + kRowInset, ry,
                                     right, TextCut::Middle);
                  }});
}

void SpringLobbyView::DrawChatMessages(const ChatPlaces& g) {
    SpringLobbyWindow& w = *window;
    const double titleY = g.top - kTitleDrop;
    const springlobby::ChatChannel* channel = w.state.channels.Find(g.current);
    DrawChatTitle(channel, g.textX, titleY, g.x2);
    // Only the channel's own lines: one without a record (not joined, its
    // join on the way or refused) has none yet.
    static const springlobby::MessageLog kNoLines;
    UpdateChatWrap(chatWrap, g.current, channel, kNoLines, std::max(0.0, g.x2 - 0.022 - g.textX));

    // The pane starts under the title and ends a pad above the message field.
    const double paneTop = std::min(g.top - 0.024, UiTextBottom(titleY, 16) - 0.002);
    const double paneBottom = std::max(g.bottom + kPaneRise * g.v, ChatFieldTop(g) + g.m.pad);
    const double paneX0 = g.Xc + kPaneGap;
    // The pane lies on the panels' fill (its colour, to the eye); its lines
    // set it apart.
    DrawUiLine(kPaneLine, paneX0, paneTop, g.x2, paneTop, 1.0);
    DrawUiLine(kPaneLine, paneX0, paneBottom, g.x2, paneBottom, 1.0);
    chatMessagePane = UiRect{paneX0, paneTop, g.x2, paneBottom};

    ScrollArea& ms = chatMessageScroll;
    const int lineCount = static_cast<int>(chatWrap.lineCount);
    const double lineStep = TextRowStep(0.03, kChatTextSize);
    // The newest line's descenders stay inside the pane.
    const double newestY = paneBottom + std::max(0.012, 0.002 - UiTextLowest(0, kChatTextSize));
    const double highestY = std::min(g.top - 0.042, paneTop - 0.4 * UiTextCapHeight(kChatTextSize) - 0.002);
    const int visible = std::max(0, static_cast<int>((highestY - newestY) / lineStep) + 1);
    ms.maximum = std::max(0, lineCount - visible);
    ms.position = std::clamp(ms.position, 0, ms.maximum);
    const std::string& localName = !w.state.userName.empty() ? w.state.userName : w.settings.username;
    const std::string localLower = ToLower(localName);
    // The newest line shown sits at the bottom; lines are drawn from the
    // oldest shown down, so that region ids follow the reading order.
    const int last = lineCount - 1 - ms.position;
    const int firstShown = std::max(0, last - visible + 1);
    const std::vector<WrappedLine> shownLines =
        last >= firstShown ? chatWrap.Lines(static_cast<std::size_t>(firstShown), static_cast<std::size_t>(last))
                           : std::vector<WrappedLine>();
    for (int i = firstShown; i <= last; ++i) {
        const WrappedLine& line = shownLines[static_cast<std::size_t>(i - firstShown)];
        const double ly = newestY + lineStep * (last - i);
        textRegions.push_back(TextRegion{nextTextRegionId++, paneX0,
                                         std::max(ly + 0.014, UiTextTop(ly, kChatTextSize) + 0.002), g.x2 - 0.018,
                                         std::min(ly - 0.016, UiTextBottom(ly, kChatTextSize) - 0.002), g.textX,
                                         line.text});
        DrawSelection(textRegions.back());
        if (!line.link.empty())
            DrawWholeLink(*this, line.text, line.link, g.textX, ly, localLower);
        else if (HasLink(line.text))
            DrawLinkedText(*this, line.text, kChatTextSize, ThemeBrightGreen, localLower, g.textX, ly);
        else  // cut where a prefix wider than the pane leaves no room, keeping its end
            DrawFittedText(line.text, kChatTextSize, ThemeBrightGreen, g.textX, ly, g.x2 - 0.018, TextCut::Middle);
    }

    // Scroll bar; position 0 (the newest lines) puts the thumb at the bottom,
    // as in the Room page's battle chat.
    ms.trackX0 = g.x2 - 0.014;
    ms.trackX1 = g.x2 - 0.004;
    ms.trackTop = std::min(g.top - 0.03, paneTop - 0.006);
    ms.trackBottom = paneBottom + 0.006;
    DrawScrollBar(ms, visible, lineCount, ScrollBarLook{.wholeFillInset = 0.004, .newestAtBottom = true});
}

void SpringLobbyView::DrawChatInput(const ChatPlaces& g) {
    SpringLobbyWindow& w = *window;
    // Send as wide as its label; the field up to it. Both keep above the
    // hint line, which runs under them.
    const double fieldTop = ChatFieldTop(g);
    const double sendLeft = g.x2 - std::max(kSendWidth, MeasureUiText("Send", 20).width + 0.018);
    DrawTextField("Message", w.chatInput, false, 9, g.textX, fieldTop, sendLeft - 0.01);
    DrawButton("Send", 24, 0, sendLeft, fieldTop, g.x2,
               std::max(g.bottom + kSendRise * g.v, UiTextTop(g.hintY, 13) + 0.008));
    // Why the last line was not sent, in its place; else why the channel
    // on show would not let the client in.
    const auto refused = w.refusedChannels.find(g.current);
    if (!w.chatNotice.empty() && (w.chatNoticeChannel.empty() || w.chatNoticeChannel == g.current))
        DrawFittedText(w.chatNotice, 13, ThemeRed, g.x1, g.hintY, g.x2);
    else if (refused != w.refusedChannels.end())
        DrawFittedText(EscapeControlBytes("Could not join #" + g.current + ": " + refused->second), 13, ThemeRed, g.x1,
                       g.hintY, g.x2);
    else
        DrawFittedText(g.current == springlobby::kServerConversation
                           ? std::string("The server's broadcasts and messages; nothing typed here is sent.")
                       : IsPrivateMessageKey(g.current)
                           ? "Enter sends private message to @" + ShownName(PrivateMessagePeer(g.current)) + "."
                           : "Enter sends to #" + ShownName(g.current) + ".",
                       13, ThemeGreen, g.x1, g.hintY, g.x2);
    if (linkMenuOpen) DrawLinkMenu();
}

void SpringLobbyView::DrawChatTab(double x1, double top, double x2, double bottom) {
    textRegions.clear();
    nextTextRegionId = 0;
    static thread_local ChatPlaces g;
    g.Take(x1, top, x2, bottom);
    g.v = VerticalStretch();
    // The left column is at least as wide as its widest heading, "Channels "
    // and three digits after the toggle, and, where the page has room, a
    // name of 20 characters, " game away" and the lists' scroll bar (at
    // most two fifths of it).
    g.Xc = x1 + std::max({std::clamp(0.26 * (x2 - x1), 0.22, 0.34), 0.046 + g.m.Width("Channels 999"),
                          std::min(0.4 * (x2 - x1), kRowInset + kRowEndBeforeTrack +
                                                        g.m.Width("12345678901234567890 game away"))});
    g.textX = g.Xc + kTextGap;
    g.rowRight = g.Xc - kRowEnd;
    g.hintY = bottom + kHintRise * g.v;
    g.listBottom = UiTextTop(g.hintY, 13) + 0.004;
    g.pitch = TextRowStep(kRowPitch, kChatTextSize);
    g.cap = UiTextCapHeight(kChatTextSize);
    g.current = window->state.currentChannel;
    DrawChatColumn(g);
    DrawChatMessages(g);
    DrawChatInput(g);
}

void SpringLobbyView::DrawChatTitle(const springlobby::ChatChannel* channel, double x, double y, double limit) {
    const SpringLobbyWindow& w = *window;
    const std::string& current = w.state.currentChannel;
    std::string& title = chatTitle;
    if (current == springlobby::kServerConversation) {
        title = "Server";
    } else if (IsPrivateMessageKey(current)) {
        title = "Private @" + ShownName(PrivateMessagePeer(current));
    } else {
        title = "Channel #" + ShownName(current);
        if (IsLobbyChannel(current) && w.state.loggedIn) {
            if (w.channelJoinsAsked.count(current)) {
                title += " (joining...)";
            } else if (!channel || !channel->joined) {
                title += " (not joined)";
            } else {
                // Its members as the server sent them, as many as the line
                // has room for; "..." stands for the rest.
                const std::size_t room = static_cast<std::size_t>(
                    std::max(0.0, (limit - x) / std::max(MeasureUiText("M", 16).cell, 1e-6)));
                title += " (" + std::to_string(channel->members.size()) + ")";
                const char* separator = ": ";
                std::size_t listed = 0;
                for (const std::string& name : channel->members) {
                    if (TextCells(title) > room) break;
                    title += separator;
                    title += ShownName(name);
                    separator = ", ";
                    ++listed;
                }
                if (listed < channel->members.size()) title += ", ...";
            }
        }
    }
    DrawFittedText(title, 16, ThemeYellow, x, y, limit);
}

void DrawChatLine(const ChatLineLayout& layout, const RoomChatRow& line, double y) {
    const GLColor& colour = line.fromFounder || line.system ? ThemeYellow : ThemeBrightGreen;
    // The texts keep their storage from line to line.
    static thread_local std::string body, stamp, sender;
    if (line.text.size() > line.prefix.size())
        body.assign(line.text, line.prefix.size());
    else
        body.clear();
    double x = layout.textX;
    // A message's later lines carry no prefix: its text alone.
    if (line.prefix.empty()) {
        if (!layout.view)
            DrawUiText(body, kChatTextSize, colour, x, y);
        else if (!line.link.empty())
            DrawWholeLink(*layout.view, body, line.link, x, y, layout.localNameLower, colour);
        else
            DrawLinkedText(*layout.view, body, kChatTextSize, colour, layout.localNameLower, x, y);
        return;
    }
    stamp.assign("[");
    stamp += line.time;
    stamp += "] ";
    if (layout.view) DrawLinkedText(*layout.view, stamp, kChatTextSize, ThemeBlue, std::string(), x, y);
    x += MeasureUiText(stamp, kChatTextSize).width;
    ToLowerInto(line.sender, sender);
    const bool mine = !layout.localNameLower.empty() && sender == layout.localNameLower;
    DrawPageText(line.sender, kChatTextSize, mine ? ThemeRed : ThemeBlue, x, y);
    x += MeasureUiText(line.sender, kChatTextSize).width;
    DrawPageText(": ", kChatTextSize, ThemeBlue, x, y);
    x += MeasureUiText(": ", kChatTextSize).width;
    if (!layout.view) {
        DrawUiText(body, kChatTextSize, colour, x, y);
    } else if (!line.link.empty()) {
        DrawWholeLink(*layout.view, body, line.link, x, y, layout.localNameLower, colour);
    } else {
        // Links, and the local user's name in red.
        DrawLinkedText(*layout.view, body, kChatTextSize, colour, layout.localNameLower, x, y);
    }
}
