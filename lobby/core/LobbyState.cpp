#include "lobby/core/LobbyState.h"

#include "lobby/core/Utf8.h"

#include <algorithm>
#include <ctime>

namespace springlobby {

namespace {

std::string LocalTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    if (::localtime_r(&now, &local) == nullptr) {
        return "00:00:00";
    }
    char text[16];
    const std::size_t n = std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return std::string(text, n);
}

}  // namespace

std::string CutLongText(std::string text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    const std::size_t keep = Utf8PrefixWithin(text, maxBytes);
    const std::size_t cut = text.size() - keep;
    text.resize(keep);
    text += " [... " + std::to_string(cut) + " bytes cut]";
    return text;
}

void MessageLog::push_back(ChatMessage message) {
    if (message.text.size() > kMaxMessageBytes + kCutMarkRoom) message.text = CutLongText(std::move(message.text));
    if (message.sender.size() > kMaxMessageBytes + kCutMarkRoom) message.sender = CutLongText(std::move(message.sender));
    messages_.push_back(std::move(message));
    while (messages_.size() > limit_) {
        messages_.pop_front();
        ++dropped_;
    }
}

void MessageLog::clear() {
    dropped_ += messages_.size();
    messages_.clear();
}

void LobbyState::UpsertUser(const LobbyUser& user) { users.Upsert(user); }

void LobbyState::RemoveUser(std::string_view name) {
    users.Remove(name);
    if (const auto it = channelsOfUser_.find(name); it != channelsOfUser_.end()) {
        for (const std::string& channelName : it->second) {
            if (ChatChannel* channel = channels.Find(channelName)) {
                channel->members.names_.Remove(name);
            }
        }
        channelsOfUser_.erase(it);
    }
    roomMembers.Remove(name);
}

std::int32_t LobbyState::UserRank(std::string_view name) const {
    const LobbyUser* user = users.Find(name);
    return user ? user->rank : -1;
}

void LobbyState::ClearUsers() {
    users.clear();
    for (ChatChannel& channel : channels) {
        channel.members.clear();
    }
    channelsOfUser_.clear();
    roomMembers.clear();
}

ChatChannel& LobbyState::GetOrAddChannel(std::string_view name) {
    if (ChatChannel* channel = channels.Find(name)) {
        return *channel;
    }
    ChatChannel fresh;
    fresh.name = std::string(name);
    return channels.push_back(std::move(fresh));
}

void LobbyState::AddChannelUser(std::string_view channel, std::string_view user) {
    ChatChannel& c = GetOrAddChannel(channel);
    if (c.members.Contains(user)) {
        return;
    }
    c.members.names_.push_back(std::string(user));
    auto it = channelsOfUser_.find(user);
    if (it == channelsOfUser_.end()) {
        it = channelsOfUser_.emplace(std::string(user), std::vector<std::string>()).first;
    }
    std::vector<std::string>& joined = it->second;
    if (std::find(joined.begin(), joined.end(), channel) == joined.end()) {
        joined.emplace_back(channel);
    }
}

void LobbyState::RemoveChannelUser(std::string_view channel, std::string_view user) {
    ChatChannel* c = channels.Find(channel);
    if (c == nullptr) {
        return;
    }
    c->members.names_.Remove(user);
    if (const auto it = channelsOfUser_.find(user); it != channelsOfUser_.end()) {
        std::vector<std::string>& joined = it->second;
        joined.erase(std::remove(joined.begin(), joined.end(), channel), joined.end());
        if (joined.empty()) {
            channelsOfUser_.erase(it);
        }
    }
}

void LobbyState::AddChannelMessage(const ChatMessage& message) {
    ChatChannel& c = GetOrAddChannel(message.channel);
    c.messages.push_back(message);
    ++c.revision;
}

void LobbyState::AppendConsoleMessage(std::string_view text, bool fromServer) {
    ChatMessage line;
    line.channel = "server";
    line.sender = fromServer ? "server" : "client";
    line.text = std::string(text);
    line.fromServer = fromServer;
    line.time = LocalTimeText();
    console.push_back(std::move(line));
}

void LobbyState::UpsertRoomMember(const RoomMember& member) {
    RoomMember* known = roomMembers.Find(member.name);
    if (known == nullptr) {
        roomMembers.push_back(member);
        return;
    }
    const bool carriesStatus = member.team >= 0 || member.ally >= 0 || member.side >= 0 || member.ready;
    if (!carriesStatus) {
        return;
    }
    known->name = member.name;
    known->spectator = member.spectator;
    known->team = member.team;
    known->ally = member.ally;
    known->side = member.side;
    known->sync = member.sync;
    known->ready = member.ready;
    if (member.rank >= 0) {
        known->rank = member.rank;
    }
    if (member.skill >= 0) {
        known->skill = member.skill;
    }
    if (member.handicap >= 0) {
        known->handicap = member.handicap;
    }
    if (member.colour >= 0) {
        known->colour = member.colour;
    }
}

void LobbyState::RemoveRoomMember(std::string_view name) { roomMembers.Remove(name); }

void LobbyState::UpsertBattle(const BattleInfo& battle) { battles.Upsert(battle); }

void BattleList::SetBattles(const std::vector<BattleInfo>& list) {
    battles = list;
    ++revision;
    KeepSelectionWithin(battles.size());
}

void BattleList::SetBattles(const BattleTable& list) {
    battles.assign(list.begin(), list.end());
    ++revision;
    KeepSelectionWithin(battles.size());
}

void BattleList::KeepSelectionWithin(std::size_t count) {
    if (count == 0) {
        selected = -1;
    } else if (selected < 0) {
        selected = 0;
    } else if (static_cast<std::size_t>(selected) >= count) {
        selected = static_cast<std::int32_t>(count - 1);
    }
}

const BattleInfo* BattleList::At(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= battles.size()) {
        return nullptr;
    }
    return &battles[static_cast<std::size_t>(index)];
}

BattleInfo* BattleList::At(std::int32_t index) {
    return const_cast<BattleInfo*>(std::as_const(*this).At(index));
}

}  // namespace springlobby
