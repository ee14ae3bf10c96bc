// Chat, private messages and the ring.
#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "app/Core.h"
#include "lobby/core/Protocol.h"
#include "lobby/core/Utf8.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "render/Velloc.h"

namespace {

// How long the Chat tab blinks after a private message arrives unseen.
constexpr double kChatBlinkSeconds = 4.0;
// The least time between two rings, and between two tones.
constexpr double kRingThrottleSeconds = 2.0;
constexpr std::uint64_t kNotificationMs = 7000;

// "sender: " and the start of the text, at most 96 bytes of it, cut between
// characters and with control bytes escaped.
std::string NoticeText(const springlobby::ChatMessage& message) {
    const std::size_t cut = springlobby::Utf8PrefixWithin(message.text, 96);
    return ShownName(message.sender) + ": " + EscapeControlBytes(message.text.substr(0, cut));
}

// A notice; a click on one with an action (a private chat's key) opens it
// (SpringLobbyWindow::TakeNoticeClicks).
void ShowNotice(const std::string& title, const std::string& text, const std::string& action = std::string()) {
    if (g_Core && g_Core->velloc) g_Core->velloc->ShowNotification(0, title, text, kNotificationMs, action);
}

bool IsRingWord(std::string_view word) {
    static constexpr std::array<std::string_view, 6> kWords = {"ring", "!ring", "rings", "ringing", "rang", "rung"};
    for (const std::string_view ring : kWords)
        if (word == ring) return true;
    return false;
}

bool IsWordByte(unsigned char c) { return std::isalnum(c) || c == '!'; }

}  // namespace

std::string SpringLobbyWindow::ChatInputConversation() const {
    if (activeTab == kTabRoom) return "battle";
    return state.currentChannel.empty() ? std::string("main") : state.currentChannel;
}

void SpringLobbyWindow::FollowChatConversation() {
    const std::string key = ChatInputConversation();
    if (key == chatInputOwner) return;
    if (!chatInputOwner.empty()) {
        // Put aside what the field holds (the text being typed, not a line
        // of the history shown over it), then take up the other's.
        ChatDraft aside;
        aside.input = historyIndex >= 0 ? std::move(savedChatInput) : std::move(chatInput);
        aside.cursor = historyIndex >= 0 ? static_cast<int>(aside.input.size()) : chatCursor;
        aside.history = std::move(chatHistory);
        if (aside.input.empty() && aside.history.empty())
            chatDrafts.erase(chatInputOwner);
        else
            chatDrafts[chatInputOwner] = std::move(aside);
        ChatDraft taken;
        if (const auto it = chatDrafts.find(key); it != chatDrafts.end()) {
            taken = std::move(it->second);
            chatDrafts.erase(it);
        }
        chatInput = std::move(taken.input);
        chatCursor = std::clamp(taken.cursor, 0, static_cast<int>(chatInput.size()));
        chatHistory = std::move(taken.history);
    }
    savedChatInput.clear();
    historyIndex = -1;
    chatInputOwner = key;
}

void SpringLobbyWindow::SendChat() {
    FollowChatConversation();
    std::string line = chatInput;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line.empty()) return;
    // The conversation whose input it is, and only it.
    std::string target = chatInputOwner;
    if (!state.connected || !state.loggedIn) {
        // The reason as it is: a lost session being restored, or none at all.
        const std::string reason = restoringSession ? "lobby is reconnecting"
                                   : state.connected ? "not logged in"
                                                     : "not connected";
        LogLine("chat blocked: " + reason, false);
        ShowChatNotice("", "Not sent: " + reason + ".");
        return;
    }
    // The server's own words are nobody's to answer: the text stays.
    if (target == springlobby::kServerConversation) {
        LogLine("chat line not sent: the server's messages take no answer", false);
        ShowChatNotice(target, "Not sent: the server's messages take no answer.");
        return;
    }
    // A battle's channel is the battle room's chat wherever it is typed in:
    // it goes out as battle chat, never as a channel line, and only to the
    // room of that battle (not one left or closed).
    const bool battle = IsBattleChannel(target);
    if (battle && !IsRoomChatChannel(target)) {
        LogLine("room chat blocked: not joined to a battle room yet", false);
        ShowChatNotice(target, "Not sent: not in a battle room.");
        return;
    }
    // The server drops a private message to a user who is not online
    // without a word: it is not sent, and the text stays.
    if (IsPrivateMessageKey(target) && !state.users.Find(PrivateMessagePeer(target))) {
        const std::string peer = PrivateMessagePeer(target);
        LogLine("private message to " + peer + " not sent: not online", false);
        ShowChatNotice(target, ShownName(peer) + " is not online; not sent");
        return;
    }
    // A channel the server would not let the client into.
    if (const auto refused = refusedChannels.find(target); refused != refusedChannels.end() && !battle) {
        LogLine("chat line to #" + target + " not sent: the join was refused: " + refused->second, false);
        ShowChatNotice(target, "Not sent to #" + target + ": " + refused->second);
        return;
    }
    chatNotice.clear();
    chatNoticeChannel.clear();
    if (chatHistory.empty() || chatHistory.back() != line) chatHistory.push_back(line);
    historyIndex = -1;
    savedChatInput.clear();
    if (battle) target = "battle";
    state.KeepChannel(target);
    state.GetOrAddChannel(target);

    if (IsPrivateMessageKey(target)) {
        client.Send(springlobby::BuildSayPrivateCommand(PrivateMessagePeer(target), line));
        springlobby::ChatMessage message;
        message.channel = target;
        message.sender = LocalUserName();
        message.text = line;
        message.fromServer = false;
        message.time = CurrentTimeText();
        OnPrivateMessage(message, false);
    } else if (!battle) {
        // A channel the client is not in is joined first: the server takes
        // the lines in order, so the line goes to the channel just joined.
        AskToJoinChannel(target);
        client.Send(springlobby::BuildSayCommand(target, line));
        AwaitEcho(target, line);
    } else {
        client.Send(springlobby::BuildSayBattleCommand(line));
        AwaitEcho("battle", line);
        const std::string words = NormalizeContentName(line);
        if (words.rfind("start", 0) == 0 || words.rfind("forcestart", 0) == 0) {
            if (IsBattleRunning()) {
                LogLine("start command sent while battle is running; launching locally", false);
                if (!IsLocalUserInGame()) LaunchBattle();
            } else {
                awaitingAutohostStart = true;
                LogLine(
                    "start command sent; waiting for SPADS start confirmation "
                    "before launching",
                    false);
            }
        }
        if (IsAutobalanceOnLine(line)) {
            autobalanceOn = true;
            LogLine("autobalance marked enabled; team/ally editing disabled", false);
        } else if (IsAutobalanceOffLine(line)) {
            autobalanceOn = false;
            LogLine("autobalance marked disabled; team/ally editing enabled", false);
        }
        ObserveSpadsOptionCommand(line);
        PreviewSplitCommand(line);
    }
    chatInput.clear();
    chatCursor = 0;
}

void SpringLobbyWindow::SelectChatChannel(const std::string& channel) {
    if (channel.empty()) return;
    if (IsPrivateMessageKey(channel) && PrivateMessagePeer(channel) == LocalUserName()) return;
    // A battle's chat is the Room page's, not a conversation of the Chat page.
    if (IsBattleChannel(channel)) {
        if (IsRoomChatChannel(channel)) SetActiveTab(kTabRoom);
        return;
    }
    state.currentChannel = channel;
    state.KeepChannel(channel);
    state.GetOrAddChannel(channel);
    activeTab = kTabChat;
    FollowChatConversation();
    // A channel chosen is a channel to talk in: the client joins it (one
    // that refused the client before is asked again).
    refusedChannels.erase(channel);
    AskToJoinChannel(channel);
}

void SpringLobbyWindow::AskToJoinChannel(const std::string& channel) {
    if (!IsLobbyChannel(channel) || !state.connected || !state.loggedIn) return;
    const springlobby::ChatChannel* known = state.channels.Find(channel);
    if ((known && known->joined) || channelJoinsAsked.count(channel) || refusedChannels.count(channel)) return;
    channelJoinsAsked.insert(channel);
    client.Send(springlobby::BuildJoinCommand(channel));
}

void SpringLobbyWindow::RejoinChannels() {
    std::vector<std::string> rejoin;
    for (springlobby::ChatChannel& channel : state.channels) {
        const bool wanted = channel.joined || channelJoinsAsked.count(channel.name) || channel.name == state.currentChannel;
        // This connection has joined nothing yet.
        channel.joined = false;
        if (wanted && channel.name != "main" && IsLobbyChannel(channel.name) && !refusedChannels.count(channel.name))
            rejoin.push_back(channel.name);
    }
    channelJoinsAsked.clear();
    channelJoinsAsked.insert("main");
    for (const std::string& channel : rejoin) AskToJoinChannel(channel);
}

void SpringLobbyWindow::OnChatLineRefused(const std::string& reason) {
    const std::string why = reason.empty() ? std::string("the server refused the line") : reason;
    // The refused line: the oldest awaiting its echo, preferably one of the
    // channel the reason names ("Not present in channel x").
    auto refused = saysAwaitingEcho.begin();
    for (auto it = saysAwaitingEcho.begin(); it != saysAwaitingEcho.end(); ++it) {
        const std::string& name = it->first;
        if (why.size() > name.size() && why.compare(why.size() - name.size(), name.size(), name) == 0 &&
            why[why.size() - name.size() - 1] == ' ') {
            refused = it;
            break;
        }
    }
    if (refused == saysAwaitingEcho.end()) {
        LogLine("chat line refused: " + why, false);
        ShowChatNotice("", "Not sent: " + why);
        return;
    }
    // The server does not have the client in the channel: the next line
    // typed there joins it first.
    if (why.rfind("Not present in channel", 0) == 0)
        if (springlobby::ChatChannel* c = state.channels.Find(refused->first)) c->joined = false;
    GiveBackRefusedLine(refused, why);
}

void SpringLobbyWindow::GiveBackRefusedLine(std::deque<std::pair<std::string, std::string>>::iterator refused,
                                            const std::string& why) {
    const std::string channel = refused->first, text = refused->second;
    saysAwaitingEcho.erase(refused);
    const std::string where = channel == "battle" ? std::string("the battle room") : "#" + channel;
    LogLine("chat line to " + where + " refused: " + why, false);
    std::string notice = "Not sent to " + where + ": " + why;
    // Back into the input of the conversation it was typed in, wherever the
    // player is now, when nothing else is typed there.
    FollowChatConversation();
    std::string* input = &chatInput;
    int* cursor = &chatCursor;
    if (channel != chatInputOwner) {
        ChatDraft& draft = chatDrafts[channel];
        input = &draft.input;
        cursor = &draft.cursor;
    }
    if (input->empty()) {
        *input = text;
        *cursor = static_cast<int>(input->size());
    } else if (*input != text) {
        notice += " (the line: " + text + ")";
    }
    ShowChatNotice(channel, notice);
}

void SpringLobbyWindow::AwaitEcho(const std::string& channel, const std::string& line) {
    saysAwaitingEcho.emplace_back(channel, line);
    if (saysAwaitingEcho.size() > kSaysAwaitingEcho) saysAwaitingEcho.pop_front();
}

void SpringLobbyWindow::TakeEcho(const std::string& channel) {
    const auto sent = std::find_if(saysAwaitingEcho.begin(), saysAwaitingEcho.end(),
                                   [&](const auto& say) { return say.first == channel; });
    if (sent != saysAwaitingEcho.end()) saysAwaitingEcho.erase(sent);
}

void SpringLobbyWindow::OnChannelMessage(const springlobby::ChatMessage& message) {
    // The server's word in the channel, where the player reads it; in the
    // room's chat too when it is the room's channel.
    const bool room = IsRoomChatChannel(message.channel);
    chatLog.push_back(message);
    state.AddChannelMessage(message);
    const std::string key = room ? std::string("battle") : message.channel;
    if (room && message.channel != key) {
        springlobby::ChatMessage copy = message;
        copy.channel = key;
        state.AddChannelMessage(copy);
    }
    // The answer to a line just typed there (a muted player's): the line
    // was not said, and comes back as a refused one does.
    const auto sent = std::find_if(saysAwaitingEcho.begin(), saysAwaitingEcho.end(),
                                   [&](const auto& say) { return say.first == key; });
    if (sent != saysAwaitingEcho.end()) {
        GiveBackRefusedLine(sent, message.text);
    } else {
        LogLine("server message in " + (room ? std::string("the battle room") : "#" + message.channel) + ": " +
                    message.text,
                false);
    }
}

void SpringLobbyWindow::OnChannelJoinRefused(const std::string& channel, const std::string& reason) {
    const std::string why = reason.empty() ? std::string("the server refused") : reason;
    channelJoinsAsked.erase(channel);
    refusedChannels[channel] = why;
    LogLine("channel join refused: #" + channel + ": " + why, false);
    const std::string notice = "Could not join #" + channel + ": " + why;
    // The whole reason (a ban's remaining time, what access the channel
    // wants) in the conversation it concerns, where a line wraps.
    if (springlobby::LobbyState::IsHoldableName(channel)) {
        springlobby::ChatMessage message;
        message.channel = channel;
        message.sender = "system";
        message.text = springlobby::CutLongEscapedText(notice);
        message.fromServer = true;
        message.time = CurrentTimeText();
        chatLog.push_back(message);
        state.AddChannelMessage(message);
    }
    ShowChatNotice(channel, notice);
}

void SpringLobbyWindow::ShowChatNotice(const std::string& channel, const std::string& text) {
    chatNotice = EscapeControlBytes(text);
    chatNoticeChannel = channel;
    if (activeTab != kTabChat) ShowRefusal("Chat", chatNotice);
}

void SpringLobbyWindow::ClearChat() {
    state.ClearUsers();
    state.ClearChannels();
    // Nothing typed stays for conversations that are gone.
    chatDrafts.clear();
    chatInput.clear();
    chatCursor = 0;
    chatHistory.clear();
    savedChatInput.clear();
    historyIndex = -1;
    chatInputOwner.clear();
    chatLog.clear();
    channelJoinsAsked.clear();
    refusedChannels.clear();
    saysAwaitingEcho.clear();
    chatNotice.clear();
    chatNoticeChannel.clear();
}

void SpringLobbyWindow::OpenPrivateMessages(const std::string& user) {
    if (user.empty() || user == LocalUserName()) return;
    const std::string key = "pm:" + user;
    state.KeepChannel(key);
    state.GetOrAddChannel(key);
    state.currentChannel = key;
    activeTab = kTabChat;
    FollowChatConversation();
}

void SpringLobbyWindow::OnPrivateMessage(const springlobby::ChatMessage& message, bool incoming) {
    if (!IsPrivateMessageKey(message.channel)) return;
    const bool viewing = activeTab == kTabChat && state.currentChannel == message.channel;
    if (!incoming) state.KeepChannel(message.channel);
    state.AddChannelMessage(message);
    chatLog.push_back(message);
    if (incoming && !viewing) {
        chatBlinkUntil = LobbyClock() + kChatBlinkSeconds;
        PlayPrivateMessageSound();
        ShowNotice("Private message", NoticeText(message), message.channel);
        return;
    }
    state.currentChannel = message.channel;
    activeTab = kTabChat;
    FollowChatConversation();
    if (incoming) ShowNotice("Private message", NoticeText(message), message.channel);
}

void SpringLobbyWindow::TakeNoticeClicks() {
    if (!g_Core || !g_Core->velloc) return;
    for (const std::string& key : g_Core->velloc->TakeNotificationClicks())
        if (IsPrivateMessageKey(key) || key == springlobby::kServerConversation) SelectChatChannel(key);
}

void SpringLobbyWindow::OnServerWords(const std::string& kind, const std::string& text, bool box) {
    // Its own conversation, never a channel's or a user's: where the player
    // reads it now is no place for the server's words.
    springlobby::ChatMessage message;
    message.channel = std::string(springlobby::kServerConversation);
    message.sender = kind;
    message.text = springlobby::CutLongEscapedText(text);
    message.fromServer = true;
    message.time = CurrentTimeText();
    chatLog.push_back(message);
    state.KeepChannel(message.channel);
    state.AddChannelMessage(message);
    // The notice opens the conversation when clicked. It says what the
    // kept message says (a server text of a megabyte is cut there too).
    const std::string title = kind == "broadcast"     ? "Server broadcast"
                              : kind == "message box" ? "Message box from the server"
                                                      : "Server message";
    ShowNotice(title, EscapeControlBytes(springlobby::CutLongText(text)), message.channel);
    if (!box) return;
    // The box the server asks for, closed by the player; a question the
    // lobby asks in the dialog is not taken away for it.
    if (dialogOpen && confirmationDialog) return;
    dialogOpen = true;
    confirmationDialog = false;
    pendingCleanup = false;
    dialogTitle = title;
    dialogSubtitle = "The server sent this message. It is also in the Server conversation on the Chat page.";
    dialogBody = springlobby::CutLongText(text);
}

void SpringLobbyWindow::CheckRingMention(const springlobby::ChatMessage& message) {
    const std::string me = LocalUserName();
    if (me.empty() || message.sender == me) return;
    const std::string u = NormalizeContentName(me);
    if (u.empty()) return;
    bool ringWord = false, mention = false;
    const std::string& text = message.text;
    for (std::size_t i = 0; i < text.size();) {
        if (!IsWordByte(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && IsWordByte(static_cast<unsigned char>(text[end]))) ++end;
        const std::string word = ToLower(text.substr(i, end - i));
        ringWord = ringWord || IsRingWord(word);
        mention = mention || NormalizeContentName(word) == u;
        i = end;
    }
    if (!ringWord || !mention) return;
    const double now = LobbyClock();
    if (now - lastRingTime < kRingThrottleSeconds) return;
    lastRingTime = now;
    PlayPrivateMessageSound();
    const std::string notice = NoticeText(message);
    LogLine("ring notification from " + notice, false);
    ShowNotice("Ring", notice);
}

void SpringLobbyWindow::PlayPrivateMessageSound() {
    if (shutDown) return;
    // Like the ring: a burst of private messages plays one tone.
    const double now = LobbyClock();
    if (now - lastToneTime < kRingThrottleSeconds) return;
    lastToneTime = now;
    std::string error;
    if (!messageTone.Play(error)) LogLine("private message sound unavailable: " + error, false);
}
