// The Log and Chat pages, and the Room page's battle-chat lines.
#include <algorithm>
#include <cmath>
#include <deque>
#include <string>

#include "app/util/Text.h"
#include "app/util/Utf8.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/views/TextFit.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

const GLColor kRowHighlight(0.08f, 0.15f, 0.08f, 1.0f);
const GLColor kPaneFill(0.01f, 0.018f, 0.026f, 0.54f);
const GLColor kPaneLine(0.045f, 0.12f, 0.145f, 1.0f);

constexpr int kChatTextSize = 13;

bool HasLink(const std::string& text) {
    return text.find("http://") != std::string::npos || text.find("https://") != std::string::npos;
}

// A piece of a link drawn whole: the text in the link colour, underlined,
// with a click region of action 29 that carries the link. A link that may
// not be opened is plain text in the line's colour.
void DrawWholeLink(SpringLobbyView& view, const std::string& text, const std::string& link, double x, double y,
                   const GLColor& plain = ThemeBrightGreen) {
    if (!IsOpenableLink(link)) {
        DrawPageText(text, kChatTextSize, plain, x, y);
        return;
    }
    const double w = MeasureUiText(text, kChatTextSize).width;
    DrawPageText(text, kChatTextSize, ThemePurple, x, y);
    DrawUiLine(ThemePurple, x, y - 0.013, x + w, y - 0.013, 1.0);
    view.AddClickRegion(x, std::max(y + 0.014, UiTextTop(y, kChatTextSize) + 0.002), x + w,
                        std::min(y - 0.016, UiTextBottom(y, kChatTextSize) - 0.002), 29, 0, link);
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
    const std::size_t kept = cache.lineCount;
    for (std::uint64_t i = from; i < end; ++i) {
        const springlobby::ChatMessage& m = list[static_cast<std::size_t>(i - first)];
        const std::string prefix =
            withPrefix ? (priv ? "[PM] " : "[" + ShownName(m.channel) + "] ") + ShownName(m.sender) + ": "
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

void SpringLobbyView::DrawChatTab(double x1, double top, double x2, double bottom) {
    SpringLobbyWindow& w = *window;
    textRegions.clear();
    nextTextRegionId = 0;
    const std::string& current = w.state.currentChannel;
    // The left column is at least as wide as its widest heading,
    // "Channels " and three digits after the toggle.
    // "Channels " and three digits after the toggle, and, where the page has
    // room, a name of 20 characters and " game" (at most a third of it).
    const PageMetrics m = CurrentPageMetrics();
    const double Xc = x1 + std::max({std::clamp(0.26 * (x2 - x1), 0.22, 0.34), 0.046 + m.Width("Channels 999"),
                                     std::min(0.34 * (x2 - x1), 0.006 + 0.012 + m.Width("12345678901234567890 game"))});
    // Text keeps its pixel size: rows are at least a line of text apart,
    // highlights and click regions reach over their capitals, texts are cut
    // at their column's edge, and offsets from the bottom stretch in a low
    // window.
    const double v = VerticalStretch();
    const auto step = [](double usual) { return TextRowStep(usual, kChatTextSize); };
    const auto above = [](double y, double usual) { return std::max(y + usual, UiTextTop(y, kChatTextSize) + 0.002); };
    const auto below = [](double y, double usual) {
        return std::min(y - usual, UiTextBottom(y, kChatTextSize) - 0.002);
    };
    const double rowRight = Xc - 0.012;
    const double hintY = bottom + 0.02 * v;

    // A row of the left column whose click makes its key the current channel;
    // the current one is highlighted. Returns whether it is the current one.
    // Its click region reaches over its text, and as far as reach where the
    // rows pitch apart leave room: at most halfway to the next row's text.
    const double cap = UiTextCapHeight(kChatTextSize);
    const auto selectableRow = [&](const std::string& key, double y, double reach, double right, double pitch) {
        const bool on = key == current;
        const double half = (pitch - cap) / 2;
        const double up = std::max(0.4 * cap + 0.002, std::min(reach, 0.4 * cap + half));
        const double down = std::max(0.6 * cap + 0.002, std::min(reach, 0.6 * cap + half));
        if (on)
            FillUiRect(kRowHighlight, x1 - 0.004, std::max(y + std::min(0.013, up), UiTextTop(y, kChatTextSize)),
                       right, std::min(y - std::min(0.013, down), UiTextBottom(y, kChatTextSize)));
        AddClickRegion(x1, y + up, right, y - down, 26, 0, key);
        return on;
    };

    // ---- private chats ----
    // Only the rows shown are read: the page costs the same however many
    // channels the server lists.
    const springlobby::NameIndex& privates = w.state.PrivateChats();
    const springlobby::NameIndex& publics = w.state.PublicChannels();
    DrawFittedText("Private", 15, ThemeYellow, x1, top - 0.012, rowRight);
    double y = top - 0.012 - step(0.032);
    for (std::size_t i = 0; i < privates.size() && i < 6 && y >= bottom + 0.28 * v; ++i, y -= step(0.028)) {
        const std::string& key = privates[i];
        const bool on = selectableRow(key, y, 0.015, rowRight, step(0.028));
        std::string label = "@";
        label += ShownName(PrivateMessagePeer(key));
        DrawFittedText(label, 13, on ? ThemeYellow : ThemeBrightGreen, x1 + 0.006, y, rowRight, TextCut::Middle);
    }
    if (privates.size() > 6) {
        DrawFittedText("+" + std::to_string(privates.size() - 6) + " private", 12, ThemeGreen, x1 + 0.006, y,
                       rowRight);
        y -= step(0.028);
    }

    // ---- online users ----
    const std::size_t userCount = w.state.users.size();
    DrawFittedText("Online " + std::to_string(userCount), 13, ThemeGreen, x1, y - 0.012, rowRight);
    y -= 0.012 + step(0.03);
    std::size_t shown = 0;
    for (const springlobby::LobbyUser& user : w.state.users) {
        if (shown >= 10 || y < bottom + 0.22 * v) break;
        const bool on = selectableRow("pm:" + user.name, y, 0.016, rowRight, step(0.026));
        // A cut keeps the name's end and its state.
        std::string label = ShownName(user.name);
        if (user.inGame) label += " game";
        if (user.away) label += " away";
        DrawFittedText(label, 13, on ? ThemeYellow : user.away ? ThemeGreen : ThemeBrightGreen, x1 + 0.006, y,
                       rowRight, TextCut::Middle);
        ++shown;
        y -= step(0.026);
    }
    if (shown < userCount) {
        DrawFittedText("+" + std::to_string(userCount - shown) + " online", 12, ThemeGreen, x1 + 0.006, y, rowRight);
        y -= step(0.028);
    }

    // ---- channel toggle ----
    // The box as wide as its sign, "Channels" right of it; the box and the
    // row's click region reach over their texts.
    const double u = y - 0.012;
    const double signY = u - 0.003, toggleRight = std::max(x1 + 0.026, x1 + 0.01 + MeasureUiText("+", 14).width);
    const double boxTop = std::max(u + 0.014, UiTextTop(signY, 14) + 0.001);
    const double boxBottom = std::min(u - 0.012, UiTextBottom(signY, 14) - 0.001);
    FillUiRect(chatChannelsCollapsed ? ThemeButton : ThemeButtonHover, x1, boxTop, toggleRight, boxBottom);
    DrawUiLine(ThemeAccent, x1, boxTop, toggleRight, boxTop, 1.0);
    DrawUiLine(ThemeAccent, x1, boxBottom, toggleRight, boxBottom, 1.0);
    DrawPageText(chatChannelsCollapsed ? "+" : "-", 14, ThemeYellow, x1 + 0.008, signY);
    DrawFittedText("Channels " + std::to_string(publics.size()), 15, ThemeYellow,
                   std::max(x1 + 0.034, toggleRight + 0.008), u - 0.001, rowRight);
    const double toggleBottom = std::min(u - 0.018, UiTextBottom(signY, 15) - 0.002);
    AddClickRegion(x1, std::max(u + 0.018, UiTextTop(u - 0.001, 15) + 0.002), rowRight, toggleBottom, 27);

    // ---- channel list ----
    // Down to the hint line, which runs under the column.
    ScrollArea& cs = chatChannelScroll;
    const double listBottom = UiTextTop(hintY, 13) + 0.004;
    if (chatChannelsCollapsed) {
        cs.position = cs.maximum = 0;
        chatChannelRect = UiRect{};
    } else {
        const int channels = static_cast<int>(publics.size());
        const double pitch = step(0.028), first = u - step(0.036);
        const double lowest = std::max(0.6 * cap + 0.002, std::min(0.015, 0.6 * cap + (pitch - cap) / 2));
        const int visible = std::max(0, static_cast<int>(std::floor((first - lowest - listBottom) / pitch)) + 1);
        cs.maximum = std::max(0, channels - visible);
        cs.position = std::clamp(cs.position, 0, cs.maximum);
        const double right = cs.maximum > 0 ? Xc - 0.032 : rowRight;
        const double trackTop = std::min(u - 0.022, toggleBottom);
        chatChannelRect = UiRect{x1 - 0.004, trackTop, rowRight, listBottom};
        double ry = first;
        for (int i = cs.position; i < channels && i < cs.position + visible; ++i, ry -= pitch) {
            const std::string& name = publics[static_cast<std::size_t>(i)];
            const springlobby::ChatChannel* found = w.state.channels.Find(name);
            if (found == nullptr) continue;
            const springlobby::ChatChannel& c = *found;
            const bool on = selectableRow(c.name, ry, 0.015, right, pitch);
            // The members the server sent for a channel the client is in,
            // else the users its channel list counted; channels the client
            // is not in are dimmer.
            const std::size_t users =
                c.joined || c.listedUsers < 0 ? c.members.size() : static_cast<std::size_t>(c.listedUsers);
            DrawFittedText("#" + ShownName(c.name) + " (" + std::to_string(users) + ")", 13,
                           on ? ThemeYellow : c.joined ? ThemeBrightGreen : ThemeGreen, x1 + 0.006, ry, right,
                           TextCut::Middle);
        }
        if (cs.maximum > 0) {
            cs.trackX0 = Xc - 0.026;
            cs.trackX1 = Xc - 0.014;
            cs.trackTop = trackTop;
            cs.trackBottom = listBottom;
            DrawScrollBar(cs, visible, channels, ScrollBarLook{});
        }
    }

    // ---- messages ----
    // The pane starts under the title and ends over the input; its lines
    // stay inside it.
    const bool priv = IsPrivateMessageKey(current);
    const double textX = Xc + 0.026;
    const double titleY = top - 0.01;
    const springlobby::ChatChannel* channel = w.state.channels.Find(current);
    DrawChatTitle(channel, textX, titleY, x2);
    // Only the channel's own lines: one without a record (not joined, its
    // join on the way or refused) has none yet.
    static const springlobby::MessageLog kNoLines;
    UpdateChatWrap(chatWrap, current, channel, kNoLines, std::max(0.0, x2 - 0.022 - textX));

    // The input's place first: the pane ends a pad above the message field.
    const double hintTop = UiTextTop(hintY, 13) + 0.008;
    const double fieldTop = std::max(bottom + 0.08 * v, hintTop + TextFieldHeight());
    const double paneTop = std::min(top - 0.024, UiTextBottom(titleY, 16) - 0.002);
    const double paneBottom = std::max(bottom + 0.1 * v, fieldTop + m.pad);
    FillUiRect(kPaneFill, Xc + 0.02, paneTop, x2, paneBottom);
    DrawUiLine(kPaneLine, Xc + 0.02, paneTop, x2, paneTop, 1.0);
    DrawUiLine(kPaneLine, Xc + 0.02, paneBottom, x2, paneBottom, 1.0);
    chatMessagePane = UiRect{Xc + 0.02, paneTop, x2, paneBottom};

    ScrollArea& ms = chatMessageScroll;
    const int lineCount = static_cast<int>(chatWrap.lineCount);
    const double lineStep = step(0.03);
    // The newest line's descenders stay inside the pane.
    const double newestY = paneBottom + std::max(0.012, 0.002 - UiTextLowest(0, kChatTextSize));
    const double highestY = std::min(top - 0.042, paneTop - 0.4 * UiTextCapHeight(kChatTextSize) - 0.002);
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
        textRegions.push_back(
            TextRegion{nextTextRegionId++, Xc + 0.02, above(ly, 0.014), x2 - 0.018, below(ly, 0.016), textX, line.text});
        DrawSelection(textRegions.back());
        if (!line.link.empty())
            DrawWholeLink(*this, line.text, line.link, textX, ly);
        else if (HasLink(line.text))
            DrawLinkedText(*this, line.text, kChatTextSize, ThemeBrightGreen, localLower, textX, ly);
        else  // cut where a prefix wider than the pane leaves no room, keeping its end
            DrawFittedText(line.text, kChatTextSize, ThemeBrightGreen, textX, ly, x2 - 0.018, TextCut::Middle);
    }

    // Scroll bar; position 0 (the newest lines) puts the thumb at the bottom,
    // as in the Room page's battle chat.
    ms.trackX0 = x2 - 0.014;
    ms.trackX1 = x2 - 0.004;
    ms.trackTop = std::min(top - 0.03, paneTop - 0.006);
    ms.trackBottom = paneBottom + 0.006;
    DrawScrollBar(ms, visible, lineCount, ScrollBarLook{.wholeFillInset = 0.004, .newestAtBottom = true});

    // ---- input ----
    // Send as wide as its label; the field up to it.
    // Both keep above the hint line, which runs under them.
    const double sendLeft = x2 - std::max(0.1, MeasureUiText("Send", 20).width + 0.018);
    DrawTextField("Message", w.chatInput, false, 9, textX, fieldTop, sendLeft - 0.01);
    DrawButton("Send", 24, 0, sendLeft, fieldTop, x2, std::max(bottom + 0.036 * v, hintTop));
    // Why the last line was not sent, in its place; else why the channel
    // on show would not let the client in.
    const auto refused = w.refusedChannels.find(current);
    if (!w.chatNotice.empty() && (w.chatNoticeChannel.empty() || w.chatNoticeChannel == current))
        DrawFittedText(w.chatNotice, 13, ThemeRed, x1, hintY, x2);
    else if (refused != w.refusedChannels.end())
        DrawFittedText(EscapeControlBytes("Could not join #" + current + ": " + refused->second), 13, ThemeRed, x1,
                       hintY, x2);
    else
        DrawFittedText(priv ? "Enter sends private message to @" + ShownName(PrivateMessagePeer(current)) + "."
                            : "Enter sends to #" + ShownName(current) + ".",
                       13, ThemeGreen, x1, hintY, x2);
    if (linkMenuOpen) DrawLinkMenu();
}

void SpringLobbyView::DrawChatTitle(const springlobby::ChatChannel* channel, double x, double y, double limit) {
    const SpringLobbyWindow& w = *window;
    const std::string& current = w.state.currentChannel;
    std::string& title = chatTitle;
    if (IsPrivateMessageKey(current)) {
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
            DrawWholeLink(*layout.view, body, line.link, x, y, colour);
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
        DrawWholeLink(*layout.view, body, line.link, x, y, colour);
    } else {
        // Links, and the local user's name in red.
        DrawLinkedText(*layout.view, body, kChatTextSize, colour, layout.localNameLower, x, y);
    }
}
