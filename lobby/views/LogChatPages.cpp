// The Log and Chat pages, and the Room page's battle-chat lines.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/util/Text.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

const GLColor kRowHighlight(0.08f, 0.15f, 0.08f, 1.0f);
const GLColor kTrackFill(0.018f, 0.032f, 0.042f, 1.0f);
const GLColor kPaneFill(0.01f, 0.018f, 0.026f, 0.54f);
const GLColor kPaneLine(0.045f, 0.12f, 0.145f, 1.0f);

constexpr int kChatTextSize = 13;

// The first n bytes of a text.
std::string Head(const std::string& text, std::size_t n) { return text.substr(0, std::min(text.size(), n)); }

bool HasLink(const std::string& text) {
    return text.find("http://") != std::string::npos || text.find("https://") != std::string::npos;
}

// A piece of a link drawn whole: the text in the link colour, underlined,
// with a click region of action 29 that carries the link. A link that may
// not be opened is plain text in the line's colour.
void DrawWholeLink(SpringLobbyView& view, const std::string& text, const std::string& link, double x, double y,
                   const GLColor& plain = ThemeBrightGreen) {
    if (!IsOpenableLink(link)) {
        DrawUiText(text, kChatTextSize, plain, x, y);
        return;
    }
    const double w = MeasureUiText(text, kChatTextSize).width;
    DrawUiText(text, kChatTextSize, ThemePurple, x, y);
    DrawUiLine(ThemePurple, x, y - 0.013, x + w, y - 0.013, 1.0);
    view.AddClickRegion(x, y + 0.014, x + w, y - 0.016, 29, 0, link);
}

// A thumb of height h whose top lies at fraction f of the free track from
// the track's top.
void PlaceThumb(ScrollArea& s, double h, double f) {
    const double free = std::max(s.trackTop - s.trackBottom - h, 0.0);
    s.thumbTop = s.trackTop - free * std::clamp(f, 0.0, 1.0);
    s.thumbBottom = s.thumbTop - h;
}

// The messages the Chat page shows, brought into the wrap cache: wrapped
// onto its end while only new messages came to the same list, else all of
// them wrapped again.
void UpdateChatWrap(ChatWrapCache& cache, const std::string& source, const springlobby::ChatChannel* channel,
                    const std::vector<springlobby::ChatMessage>& chatLog, double width) {
    const std::size_t count = channel ? channel->messages.size() : chatLog.size();
    const std::uint64_t revision = channel ? channel->revision : 0;
    const std::int64_t widthKey = std::llround(width * 1000);
    const double cell = MeasureUiText("M", kChatTextSize).cell;
    const bool sameList = cache.source == source && cache.fromChannel == (channel != nullptr) &&
                          cache.widthKey == widthKey && cache.cell == cell;
    const bool onlyAppended =
        sameList && count >= cache.messageCount && revision - cache.revision == count - cache.messageCount;
    if (onlyAppended && count == cache.messageCount) return;
    std::size_t from = cache.messageCount;
    if (!onlyAppended) {
        cache.lines.clear();
        from = 0;
    }
    const bool priv = IsPrivateMessageKey(source);
    for (std::size_t i = from; i < count; ++i) {
        const springlobby::ChatMessage& m = channel ? channel->messages[i] : chatLog[i];
        const std::string prefix = (priv ? "[PM] " : "[" + m.channel + "] ") + m.sender + ": ";
        for (WrappedLine& line : WrapChatText(prefix, m.text, kChatTextSize, 0, width))
            cache.lines.push_back(std::move(line));
    }
    cache.source = source;
    cache.fromChannel = channel != nullptr;
    cache.messageCount = count;
    cache.revision = revision;
    cache.widthKey = widthKey;
    cache.cell = cell;
}

}  // namespace

void SpringLobbyView::DrawLogTab(double x1, double top, double, double bottom) {
    const std::deque<springlobby::ChatMessage>& console = window->state.console;
    const int rows = std::max(0, static_cast<int>(std::floor((top - (bottom + 0.02)) / 0.03)) + 1);
    const std::size_t first = console.size() > static_cast<std::size_t>(rows) ? console.size() - rows : 0;
    for (std::size_t i = first; i < console.size(); ++i) {
        const springlobby::ChatMessage& line = console[i];
        DrawUiText(Head(line.text, 150), 20, line.fromServer ? ThemeBrightGreen : ThemeYellow, x1,
                   top - 0.03 * static_cast<double>(i - first));
    }
}

void SpringLobbyView::DrawChatTab(double x1, double top, double x2, double bottom) {
    SpringLobbyWindow& w = *window;
    textRegions.clear();
    nextTextRegionId = 0;
    const std::string& current = w.state.currentChannel;
    const double Xc = x1 + std::clamp(0.26 * (x2 - x1), 0.22, 0.34);

    // A row of the left column whose click makes its key the current channel;
    // the current one is highlighted. Returns whether it is the current one.
    const auto selectableRow = [&](const std::string& key, double y, double reach, double right) {
        const bool on = key == current;
        if (on) FillUiRect(kRowHighlight, x1 - 0.004, y + 0.013, right, y - 0.013);
        AddClickRegion(x1 - 0.004, y + reach, right, y - reach, 26, 0, key);
        return on;
    };

    // ---- private chats ----
    std::vector<const springlobby::ChatChannel*> privates, publics;
    for (const springlobby::ChatChannel& c : w.state.channels)
        (c.name.rfind("pm:", 0) == 0 ? privates : publics).push_back(&c);
    DrawUiText("Private", 15, ThemeYellow, x1, top - 0.012);
    double y = top - 0.044;
    for (std::size_t i = 0; i < privates.size() && i < 6 && y >= bottom + 0.28; ++i, y -= 0.028) {
        const std::string& key = privates[i]->name;
        const bool on = selectableRow(key, y, 0.015, Xc - 0.012);
        DrawUiText("@" + Head(PrivateMessagePeer(key), 20), 13, on ? ThemeYellow : ThemeBrightGreen, x1 + 0.006, y);
    }
    if (privates.size() > 6) {
        DrawUiText("+" + std::to_string(privates.size() - 6) + " private", 12, ThemeGreen, x1 + 0.006, y);
        y -= 0.028;
    }

    // ---- online users ----
    const std::size_t userCount = w.state.users.size();
    DrawUiText("Online " + std::to_string(userCount), 13, ThemeGreen, x1, y - 0.012);
    y -= 0.042;
    std::size_t shown = 0;
    for (const springlobby::LobbyUser& user : w.state.users) {
        if (shown >= 10 || y < bottom + 0.22) break;
        const bool on = selectableRow("pm:" + user.name, y, 0.016, Xc - 0.012);
        std::string label = Head(user.name, 20);
        if (user.inGame) label += " game";
        if (user.away) label += " away";
        DrawUiText(label, 13, on ? ThemeYellow : user.away ? ThemeGreen : ThemeBrightGreen, x1 + 0.006, y);
        ++shown;
        y -= 0.026;
    }
    if (shown < userCount) {
        DrawUiText("+" + std::to_string(userCount - shown) + " online", 12, ThemeGreen, x1 + 0.006, y);
        y -= 0.028;
    }

    // ---- channel toggle ----
    const double u = y - 0.012;
    FillUiRect(chatChannelsCollapsed ? ThemeButton : ThemeButtonHover, x1, u + 0.014, x1 + 0.026, u - 0.012);
    DrawUiLine(ThemeAccent, x1, u + 0.014, x1 + 0.026, u + 0.014, 1.0);
    DrawUiLine(ThemeAccent, x1, u - 0.012, x1 + 0.026, u - 0.012, 1.0);
    DrawUiText(chatChannelsCollapsed ? "+" : "-", 14, ThemeYellow, x1 + 0.008, u - 0.003);
    DrawUiText("Channels " + std::to_string(publics.size()), 15, ThemeYellow, x1 + 0.034, u - 0.001);
    AddClickRegion(x1 - 0.004, u + 0.018, Xc - 0.012, u - 0.018, 27);

    // ---- channel list ----
    ScrollArea& cs = chatChannelScroll;
    if (chatChannelsCollapsed) {
        cs.position = cs.maximum = 0;
        chatChannelRect = UiRect{};
    } else {
        const int channels = static_cast<int>(publics.size());
        const int visible = std::max(0, static_cast<int>((u - 0.036 - (bottom + 0.02)) / 0.028) + 1);
        cs.maximum = std::max(0, channels - visible);
        cs.position = std::clamp(cs.position, 0, cs.maximum);
        const double right = cs.maximum > 0 ? Xc - 0.032 : Xc - 0.012;
        chatChannelRect = UiRect{x1 - 0.004, u - 0.022, Xc - 0.012, bottom + 0.02};
        double ry = u - 0.036;
        for (int i = cs.position; i < channels && i < cs.position + visible; ++i, ry -= 0.028) {
            const springlobby::ChatChannel& c = *publics[static_cast<std::size_t>(i)];
            const bool on = selectableRow(c.name, ry, 0.015, right);
            DrawUiText("#" + Head(c.name, 19) + " (" + std::to_string(c.members.size()) + ")", 13,
                       on ? ThemeYellow : ThemeBrightGreen, x1 + 0.006, ry);
        }
        if (cs.maximum > 0) {
            cs.trackX0 = Xc - 0.026;
            cs.trackX1 = Xc - 0.014;
            cs.trackTop = u - 0.022;
            cs.trackBottom = bottom + 0.02;
            FillUiRect(kTrackFill, cs.trackX0, cs.trackTop, cs.trackX1, cs.trackBottom);
            const double h = std::max(static_cast<double>(visible) / std::max(channels, visible) *
                                          (cs.trackTop - cs.trackBottom),
                                      0.04);
            PlaceThumb(cs, h, static_cast<double>(cs.position) / cs.maximum);
            FillUiRect(ThemeYellow, cs.trackX0, cs.thumbTop, cs.trackX1, cs.thumbBottom);
        }
    }

    // ---- messages ----
    const bool priv = IsPrivateMessageKey(current);
    const double textX = Xc + 0.026;
    DrawUiText(priv ? "Private @" + PrivateMessagePeer(current) : "Channel #" + current, 16, ThemeYellow, textX,
               top - 0.01);
    const springlobby::ChatChannel* channel = w.state.channels.Find(current);
    UpdateChatWrap(chatWrap, current, channel, w.chatLog, std::max(0.0, x2 - 0.022 - textX));
    const std::vector<WrappedLine>& lines = chatWrap.lines;

    const double paneTop = top - 0.024, paneBottom = bottom + 0.1;
    FillUiRect(kPaneFill, Xc + 0.02, paneTop, x2, paneBottom);
    DrawUiLine(kPaneLine, Xc + 0.02, paneTop, x2, paneTop, 1.0);
    DrawUiLine(kPaneLine, Xc + 0.02, paneBottom, x2, paneBottom, 1.0);
    chatMessagePane = UiRect{Xc + 0.02, paneTop, x2, paneBottom};

    ScrollArea& ms = chatMessageScroll;
    const int lineCount = static_cast<int>(lines.size());
    const int visible = std::max(0, static_cast<int>((top - 0.042 - (bottom + 0.112)) / 0.03) + 1);
    ms.maximum = std::max(0, lineCount - visible);
    ms.position = std::clamp(ms.position, 0, ms.maximum);
    const std::string& localName = !w.state.userName.empty() ? w.state.userName : w.settings.username;
    const std::string localLower = ToLower(localName);
    // The newest line shown sits at the bottom; lines are drawn from the
    // oldest shown down, so that region ids follow the reading order.
    const int last = lineCount - 1 - ms.position;
    const int firstShown = std::max(0, last - visible + 1);
    for (int i = firstShown; i <= last; ++i) {
        const WrappedLine& line = lines[static_cast<std::size_t>(i)];
        const double ly = bottom + 0.112 + 0.03 * (last - i);
        textRegions.push_back(TextRegion{nextTextRegionId++, Xc + 0.02, ly + 0.014, x2 - 0.018, ly - 0.016, textX,
                                         line.text});
        DrawSelection(textRegions.back());
        if (!line.link.empty())
            DrawWholeLink(*this, line.text, line.link, textX, ly);
        else if (HasLink(line.text))
            DrawLinkedText(*this, line.text, kChatTextSize, ThemeBrightGreen, localLower, textX, ly);
        else
            DrawUiText(line.text, kChatTextSize, ThemeBrightGreen, textX, ly);
    }

    // Scroll bar; position 0 (the newest lines) puts the thumb at the bottom,
    // as in the Room page's battle chat.
    ms.trackX0 = x2 - 0.014;
    ms.trackX1 = x2 - 0.004;
    ms.trackTop = top - 0.03;
    ms.trackBottom = bottom + 0.106;
    FillUiRect(kTrackFill, ms.trackX0, ms.trackTop, ms.trackX1, ms.trackBottom);
    if (ms.maximum < 1) {
        ms.thumbTop = ms.trackTop;
        ms.thumbBottom = ms.trackBottom;
        FillUiRect(ThemeGreen, ms.trackX0 + 0.002, ms.trackTop - 0.004, ms.trackX1 - 0.002, ms.trackBottom + 0.004);
    } else {
        const double h = std::max(static_cast<double>(visible) / std::max(lineCount, visible) *
                                      (ms.trackTop - ms.trackBottom),
                                  0.04);
        PlaceThumb(ms, h, 1.0 - static_cast<double>(ms.position) / ms.maximum);
        FillUiRect(ThemeYellow, ms.trackX0, ms.thumbTop, ms.trackX1, ms.thumbBottom);
    }

    // ---- input ----
    DrawTextField("Message", w.chatInput, false, 9, textX, bottom + 0.08, x2 - 0.11);
    DrawButton("Send", 24, 0, x2 - 0.1, bottom + 0.08, x2, bottom + 0.036);
    DrawUiText(priv ? "Enter sends private message to @" + PrivateMessagePeer(current) + "."
                    : "Enter sends to #" + current + ".",
               13, ThemeGreen, x1, bottom + 0.02);
    if (linkMenuOpen) DrawLinkMenu();
}

void DrawChatLine(const ChatLineLayout& layout, const RoomChatRow& line, double y) {
    const GLColor& colour = line.fromFounder || line.system ? ThemeYellow : ThemeBrightGreen;
    const std::string body = line.text.size() > line.prefix.size() ? line.text.substr(line.prefix.size()) : "";
    double x = layout.textX;
    const std::string stamp = "[" + line.time + "] ";
    if (layout.view) DrawLinkedText(*layout.view, stamp, kChatTextSize, ThemeBlue, std::string(), x, y);
    x += MeasureUiText(stamp, kChatTextSize).width;
    const bool mine = !layout.localNameLower.empty() && ToLower(line.sender) == layout.localNameLower;
    DrawUiText(line.sender, kChatTextSize, mine ? ThemeRed : ThemeBlue, x, y);
    x += MeasureUiText(line.sender, kChatTextSize).width;
    DrawUiText(": ", kChatTextSize, ThemeBlue, x, y);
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
