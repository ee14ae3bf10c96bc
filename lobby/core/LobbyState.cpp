/*
 * Keeps the lobby's users, chat channels, room members and battles in memory within fixed bounds,
 * and keeps a battle list's selection on the same battle while rows change. Incoming names are
 * checked and long texts cut before storage; when space runs out, old messages or channels give
 * way, while new users, members and battles are refused. Running totals and reverse indexes
 * (bytes, members, channels per user, battle per founder) sit beside the main tables, so each
 * change must update both. Reconcile rebuilds the channel totals when channels was altered
 * directly. In BattleList, a change to the rows runs between NoteSelection and PlaceSelection.
 */
#include "lobby/core/LobbyState.h"

#include "app/util/Text.h"
#include "lobby/core/Utf8.h"

#include <algorithm>
#include <ctime>

namespace springlobby {

namespace {

// Falls back to a fixed "00:00:00" when the time cannot be converted, so a message's time is never
// empty. The text needs 8 characters and a terminator, which the 16-byte buffer holds.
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

// wholeSize lets a caller that passes an already shortened text have the mark count from the
// original size; the larger of the two sizes decides. With a whole of 5000 and 4096 bytes kept,
// the mark says 904 bytes cut. The mark comes on top of maxBytes, so a cut result can be longer
// than maxBytes.
std::string CutLongText(std::string text, std::size_t maxBytes, std::size_t wholeSize) {
    const std::size_t whole = std::max(wholeSize, text.size());
    if (whole <= maxBytes) {
        ReleaseSpareCapacity(text);
        return text;
    }
    const std::size_t keep = Utf8PrefixWithin(text, maxBytes);
    const std::string mark = " [... " + std::to_string(whole - keep) + " bytes cut]";
    // A new string: the cut one would keep the memory of the whole.
    std::string out;
    out.reserve(keep + mark.size());
    out.append(text, 0, keep);
    out += mark;
    return out;
}

std::string CutLongEscapedText(std::string_view text, std::size_t maxBytes) {
    std::string out;
    out.reserve(std::min(text.size(), maxBytes) + 32);
    // kept counts bytes of the source text, not of the escaped output, so the difference below is
    // the number of source bytes left out even when escapes made the output longer.
    const std::size_t kept = EscapeControlBytesInto(text, out, maxBytes);
    if (kept < text.size()) out += " [... " + std::to_string(text.size() - kept) + " bytes cut]";
    ReleaseSpareCapacity(out);
    return out;
}

// Tolerates slack of a quarter of the size plus 32 bytes, so that small differences cause no
// reallocation: a text of 1000 bytes is shrunk only when its capacity exceeds 1282.
void ReleaseSpareCapacity(std::string& text) {
    if (text.capacity() > text.size() + text.size() / 4 + 32) text.shrink_to_fit();
}

// Counts capacity, not size, because the log's limit is about memory held. DropOldest measures the
// message again when it leaves, so a stored message must not be changed in place or bytes_ drifts.
std::size_t MessageBytes(const ChatMessage& message) {
    return sizeof(ChatMessage) + message.channel.capacity() + message.sender.capacity() + message.text.capacity() +
           message.time.capacity();
}

void MessageLog::push_back(ChatMessage message) {
    // The extra kCutMarkRoom lets a text that was cut earlier and carries its mark pass without
    // being cut a second time.
    if (message.text.size() > kMaxMessageBytes + kCutMarkRoom) message.text = CutLongText(std::move(message.text));
    if (message.sender.size() > kMaxMessageBytes + kCutMarkRoom) message.sender = CutLongText(std::move(message.sender));
    for (std::string* text : {&message.channel, &message.sender, &message.text, &message.time})
        ReleaseSpareCapacity(*text);
    // Measured after cutting and shrinking, so that bytes_ grows by what the stored message really
    // holds.
    bytes_ += MessageBytes(message);
    messages_.push_back(std::move(message));
    std::size_t over = messages_.size() > limit_ ? messages_.size() - limit_ : 0;
    // The newest message stays whatever its size.
    for (std::size_t kept = bytes_; kept > byteLimit_ && over + 1 < messages_.size(); ++over)
        kept -= MessageBytes(messages_[over]);
    DropOldest(over);
}

// A count above the size empties the log. The subtraction is capped at bytes_ so the unsigned
// total cannot wrap below zero. dropped_ keeps running, so dropped_ plus the current size stays
// the number of messages ever added, which clear preserves too.
void MessageLog::DropOldest(std::size_t count) {
    count = std::min(count, messages_.size());
    for (std::size_t i = 0; i < count; ++i) {
        bytes_ -= std::min(bytes_, MessageBytes(messages_.front()));
        messages_.pop_front();
    }
    dropped_ += count;
}

void MessageLog::clear() {
    dropped_ += messages_.size();
    messages_.clear();
    messages_.shrink_to_fit();
    bytes_ = 0;
}

// The limit is in bytes, so a name with multi-byte characters reaches it with fewer characters.
bool LobbyState::IsHoldableName(std::string_view name) { return !name.empty() && name.size() <= kMaxNameBytes; }

// Returns false, with nothing stored, for an unusable name or a new user when the table is full. A
// known user is still updated at the limit, and the whole record is replaced, not merged.
bool LobbyState::UpsertUser(LobbyUser user) {
    if (!IsHoldableName(user.name)) return false;
    LobbyUser* known = users.Find(user.name);
    if (known == nullptr && users.size() >= kMaxUsers) return false;
    user.info = CutLongText(std::move(user.info), kMaxUserInfoBytes);
    if (known) {
        *known = std::move(user);
    } else {
        users.push_back(std::move(user));
    }
    return true;
}

// channelsOfUser_ tells which channels to visit, so the others need no search. A hint for a
// channel that no longer exists is skipped. name is read again after users.Remove, so it must not
// be a view into the removed record.
void LobbyState::RemoveUser(std::string_view name) {
    users.Remove(name);
    if (const auto it = channelsOfUser_.find(name); it != channelsOfUser_.end()) {
        for (const std::string& channelName : it->second) {
            if (ChatChannel* channel = channels.Find(channelName)) {
                memberCount_ -= channel->members.names_.Remove(name);
            }
        }
        channelsOfUser_.erase(it);
    }
    roomMembers.Remove(name);
}

// Gives -1 for a user who is not listed.
std::int32_t LobbyState::UserRank(std::string_view name) const {
    const LobbyUser* user = users.Find(name);
    return user ? user->rank : -1;
}

// Channels and their messages stay; only the people go. Member lists, the hints per user and
// memberCount_ have to be emptied together, since each is derived from the same memberships.
void LobbyState::ClearUsers() {
    users.clear();
    for (ChatChannel& channel : channels) {
        channel.members.names_.clear();
    }
    channelsOfUser_.clear();
    memberCount_ = 0;
    roomMembers.clear();
}

void LobbyState::ClearChannels() {
    channels.clear();
    channelsOfUser_.clear();
    keptChannels_.clear();
    currentChannel = "main";
    // With channels now empty, this also empties the name lists and sets the byte and member
    // totals to zero.
    Reconcile();
}

// The private and public lists together hold one name per channel, so a sum that differs from
// channels.size() shows that channels was changed directly. The count is the only sign looked at.
// channelsOfUser_ is not rebuilt here.
void LobbyState::Reconcile() const {
    if (channels.size() == privateChats_.size() + publicChannels_.size()) return;
    privateChats_.clear();
    publicChannels_.clear();
    listedChannels_.clear();
    channelBytes_ = memberCount_ = 0;
    for (const ChatChannel& c : channels) {
        (IsPrivateChatKey(c.name) ? privateChats_ : publicChannels_).push_back(c.name);
        if (IsListedChannel(c.name)) listedChannels_.push_back(c.name);
        channelBytes_ += c.messages.Bytes();
        memberCount_ += c.members.size();
    }
}

// May remove another channel to make room, so pointers or references to other channels taken
// before the call must not be used after it.
ChatChannel& LobbyState::GetOrAddChannel(std::string_view name) {
    Reconcile();
    if (ChatChannel* channel = channels.Find(name)) {
        return *channel;
    }
    MakeRoomForChannel(name);
    ChatChannel fresh;
    fresh.name = std::string(name);
    // A channel that is removed and later made again under the same name gets a new serial, which
    // tells the two apart.
    fresh.serial = ++channelsMade_;
    (IsPrivateChatKey(name) ? privateChats_ : publicChannels_).push_back(fresh.name);
    if (IsListedChannel(name)) listedChannels_.push_back(fresh.name);
    return channels.push_back(std::move(fresh));
}

// Private chats and public channels are bounded separately, so a flood of one kind cannot push out
// the other. When no candidate qualifies, nothing is removed and the new channel is added over the
// bound.
void LobbyState::MakeRoomForChannel(std::string_view name) {
    const bool isPrivate = IsPrivateChatKey(name);
    const NameIndex& kind = isPrivate ? privateChats_ : publicChannels_;
    if (kind.size() < (isPrivate ? kMaxPrivateChats : kMaxChannels)) return;
    // The oldest that is not kept; when all are, the oldest that is not on
    // show (the kept ones are the user's own choices, few of them).
    const std::string* victim = nullptr;
    for (const std::string& candidate : kind) {
        if (!IsKeptChannel(candidate)) {
            victim = &candidate;
            break;
        }
    }
    if (victim == nullptr) {
        for (const std::string& candidate : kind) {
            if (candidate != currentChannel && candidate != "battle") {
                victim = &candidate;
                break;
            }
        }
    }
    // Passes a copy because victim points into the very name list from which RemoveChannel erases
    // the name.
    if (victim != nullptr) RemoveChannel(std::string(*victim));
}

// The totals and member hints are settled first, while the channel's messages and members can
// still be read. keptChannels_ is left alone, so a kept name is still kept if the channel is made
// again.
void LobbyState::RemoveChannel(std::string_view name) {
    ChatChannel* channel = channels.Find(name);
    if (channel == nullptr) return;
    channelBytes_ -= channel->messages.Bytes();
    for (const std::string& user : channel->members) ForgetMemberHint(user, name);
    memberCount_ -= channel->members.size();
    (IsPrivateChatKey(name) ? privateChats_ : publicChannels_).Remove(name);
    listedChannels_.Remove(name);
    channels.Remove(name);
}

void LobbyState::ForgetMemberHint(std::string_view user, std::string_view channel) {
    const auto it = channelsOfUser_.find(user);
    if (it == channelsOfUser_.end()) return;
    std::vector<std::string>& joined = it->second;
    joined.erase(std::remove(joined.begin(), joined.end(), channel), joined.end());
    // A user without channels loses the whole entry, so the map does not fill up with people who
    // have left.
    if (joined.empty()) channelsOfUser_.erase(it);
}

void LobbyState::KeepChannel(std::string_view name) {
    // The user's own choices; a bound all the same.
    if (IsKeptChannel(name) || keptChannels_.size() >= kMaxChannels + kMaxPrivateChats) return;
    keptChannels_.emplace(name);
}

// A channel counts as kept while it is on show, is "battle", was chosen through KeepChannel or is
// marked joined. Eviction and trimming both turn to other channels first.
bool LobbyState::IsKeptChannel(std::string_view name) const {
    if (name == currentChannel || name == "battle" || keptChannels_.find(name) != keptChannels_.end()) return true;
    const ChatChannel* channel = channels.Find(name);
    return channel != nullptr && channel->joined;
}

void LobbyState::AddChannelUser(std::string_view channel, std::string_view user) {
    if (!IsHoldableName(user) || !IsHoldableName(channel)) {
        return;
    }
    Reconcile();
    ChatChannel& c = GetOrAddChannel(channel);
    // Two bounds apply, one per channel and one over all channels. A member refused here is
    // dropped silently, though the channel itself has been created by then.
    if (c.members.Contains(user) || c.members.size() >= kMaxChannelMembers || memberCount_ >= kMaxAllChannelMembers) {
        return;
    }
    c.members.names_.push_back(std::string(user));
    ++memberCount_;
    auto it = channelsOfUser_.find(user);
    if (it == channelsOfUser_.end()) {
        it = channelsOfUser_.emplace(std::string(user), std::vector<std::string>()).first;
    }
    std::vector<std::string>& joined = it->second;
    // The hint is checked on its own, since it can already be there when the member list does not
    // hold the user.
    if (std::find(joined.begin(), joined.end(), channel) == joined.end()) {
        joined.emplace_back(channel);
    }
}

void LobbyState::RemoveChannelUser(std::string_view channel, std::string_view user) {
    ChatChannel* c = channels.Find(channel);
    if (c == nullptr) {
        return;
    }
    memberCount_ -= c->members.names_.Remove(user);
    ForgetMemberHint(user, channel);
}

// Unlike RemoveChannelUser, this creates the channel when it is unknown. The hints go first, while
// the member list still tells whose they are.
void LobbyState::ClearChannelUsers(std::string_view channel) {
    ChatChannel& c = GetOrAddChannel(channel);
    for (const std::string& user : c.members) ForgetMemberHint(user, channel);
    memberCount_ -= c.members.size();
    c.members.names_.clear();
}

void LobbyState::AddChannelMessage(const ChatMessage& message) {
    const std::string_view key = message.channel;
    // The three-byte prefix of a private chat key does not count toward the name limit.
    if (!IsHoldableName(IsPrivateChatKey(key) ? key.substr(3) : key)) return;
    ChatChannel& c = GetOrAddChannel(message.channel);
    // Adding one message can drop several older ones, so the total moves by the log's difference:
    // a log going from 900 to 700 bytes lowers channelBytes_ by 200.
    const std::size_t before = c.messages.Bytes();
    c.messages.push_back(message);
    channelBytes_ += c.messages.Bytes();
    channelBytes_ -= before;
    ++c.revision;
    if (channelBytes_ > kAllChannelsBytesLimit) TrimChannelMessages();
}

void LobbyState::TrimChannelMessages() {
    // Half of the fullest channel at a time, the ones not kept first: a
    // flood spread over many channels ends up with a few messages in each.
    const std::size_t target = kAllChannelsBytesLimit - kAllChannelsBytesLimit / 8;
    while (channelBytes_ > target) {
        ChatChannel* fullest = nullptr;
        bool fullestKept = true;
        for (ChatChannel& c : channels) {
            if (c.messages.empty()) continue;
            const bool kept = IsKeptChannel(c.name);
            // A channel that is not kept beats any kept one, whatever their sizes; between two of
            // the same standing the one with more bytes wins.
            if (fullest == nullptr || (fullestKept && !kept) ||
                (kept == fullestKept && c.messages.Bytes() > fullest->messages.Bytes())) {
                fullest = &c;
                fullestKept = kept;
            }
        }
        if (fullest == nullptr) break;
        const std::size_t before = fullest->messages.Bytes();
        // At least one message goes each turn: half of a single message rounds down to 0, and the
        // loop would never end.
        fullest->messages.DropOldest(std::max<std::size_t>(1, fullest->messages.size() / 2));
        channelBytes_ -= before - fullest->messages.Bytes();
    }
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
    // A record with negative team, ally and side and no ready flag says nothing about status, so
    // it must not overwrite what is known of the member.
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
    // For rank, skill, handicap and colour a negative value means not given: a known rank of 5
    // survives an update that carries -1.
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

// A founder name that is too long is refused, not cut, as a cut name would no longer match its
// user. At the limit, battles already listed can still be updated.
bool LobbyState::UpsertBattle(BattleInfo battle) {
    if (battle.founder.size() > kMaxNameBytes) return false;
    if (battles.size() >= kMaxBattles && !battles.Contains(battle.id)) return false;
    CutBattleTexts(battle);
    if (!battle.founder.empty()) {
        // Entries of founders whose battles are gone pile up in the index, so it is rebuilt once
        // it far outgrows the table: with 100 battles, at more than 264 entries. The rebuild must
        // come before the new battle's own entry is set below, since the table does not hold that
        // battle yet.
        if (battleOfFounder_.size() > 2 * battles.size() + 64) {
            battleOfFounder_.clear();
            for (const BattleInfo& listed : battles)
                if (!listed.founder.empty()) battleOfFounder_[listed.founder] = listed.id;
        }
        battleOfFounder_[battle.founder] = battle.id;
    }
    battles.Upsert(std::move(battle));
    return true;
}

// The index may be out of date, so the battle found is checked against the founder before it is
// returned; null means no current battle.
BattleInfo* LobbyState::BattleOfFounder(std::string_view founder) {
    if (founder.empty()) return nullptr;
    const auto it = battleOfFounder_.find(founder);
    if (it == battleOfFounder_.end()) return nullptr;
    BattleInfo* battle = battles.Find(it->second);
    return battle && battle->founder == founder ? battle : nullptr;
}

void LobbyState::CutBattleTexts(BattleInfo& battle) {
    for (std::string* text : {&battle.title, &battle.engineName, &battle.map, &battle.game, &battle.engineVersion,
                              &battle.ip, &battle.mapHash, &battle.scriptPassword, &battle.hashCode, &battle.channel})
        if (text->size() > kMaxBattleTextBytes + kCutMarkRoom)
            *text = CutLongText(std::move(*text), kMaxBattleTextBytes);
}

void BattleList::SetBattles(const std::vector<BattleInfo>& list) {
    // Must run before the rows change, because a row number chosen from outside refers to the old
    // rows.
    NoteSelection();
    battles.clear();
    for (const BattleInfo& battle : list) battles.push_back(battle);
    ++revision;
    PlaceSelection(nullptr);
}

void BattleList::SetBattles(const BattleTable& list) {
    NoteSelection();
    battles = list;
    ++revision;
    PlaceSelection(nullptr);
}

void BattleList::ApplyChanges(const BattleTable& list, const std::vector<BattleChange>& changes) {
    NoteSelection();
    for (const BattleChange& change : changes) {
        // The change only names an id; the content comes from list. An id that list no longer
        // holds is removed even when the change is not marked as removed.
        const BattleInfo* now = change.removed ? nullptr : list.Find(change.id);
        if (now == nullptr) {
            battles.Remove(change.id);
        } else if (BattleInfo* shown = battles.Find(change.id)) {
            *shown = *now;
        } else {
            battles.push_back(*now);
        }
    }
    ++revision;
    PlaceSelection(&changes);
}

// An index outside the list means deliberately no selection, which later updates leave at -1.
void BattleList::Select(std::int32_t index) {
    if (index >= 0 && static_cast<std::size_t>(index) < battles.size()) {
        PickRow(index);
    } else {
        pick_ = Pick::None;
        selected = -1;
    }
    placed_ = selected;
}

// Keeps the picked founder and title but stops relying on the id, so the selection lands on that
// battle once it is listed again.
void BattleList::AwaitSelection() {
    NoteSelection();
    if (pick_ == Pick::Battle) pick_ = Pick::Awaited;
}

// Setting placed_ along with selected keeps NoteSelection from taking the -1 for an outside
// choice. The next placement then goes to the first row.
void BattleList::ForgetSelection() {
    pick_ = Pick::First;
    selected = placed_ = -1;
}

// Applies only while no particular battle is picked: with count 5, a selection of 7 becomes 4 and
// -1 becomes 0.
void BattleList::KeepSelectionWithin(std::size_t count) {
    NoteSelection();
    if (pick_ != Pick::First) return;
    selected = count == 0 ? -1 : std::clamp(selected, 0, static_cast<std::int32_t>(count) - 1);
    placed_ = selected;
}

// index must be a valid row. Founder and title are copied so that the battle can still be
// recognised after its row or id is gone.
void BattleList::PickRow(std::int32_t index) {
    const BattleInfo& battle = battles[static_cast<std::size_t>(index)];
    pick_ = Pick::Battle;
    pickId_ = battle.id;
    pickFounder_ = battle.founder;
    pickTitle_ = battle.title;
    selected = index;
}

bool BattleList::IsPicked(const BattleInfo& battle) const {
    return battle.founder == pickFounder_ && battle.title == pickTitle_;
}

void BattleList::NoteSelection() {
    // placed_ is the row this class set last; a different value in selected means that other code
    // wrote it.
    if (selected == placed_) return;
    // A row chosen from outside: the battle at it, or, outside the list,
    // the first or last row of whatever the list holds next.
    if (selected >= 0 && static_cast<std::size_t>(selected) < battles.size()) {
        PickRow(selected);
    } else {
        pick_ = Pick::First;
    }
    placed_ = selected;
}

// Turns the remembered pick back into a row number after the rows changed. changed limits the
// search for an awaited battle to those entries; null searches the whole list.
void BattleList::PlaceSelection(const std::vector<BattleChange>* changed) {
    const std::int32_t count = static_cast<std::int32_t>(battles.size());
    const auto row = [&](std::size_t index) { return static_cast<std::int32_t>(index); };
    // The battle of the founder and title, looked for among the changed
    // battles (or all of them); -1 when none.
    const auto reopened = [&](const std::vector<BattleChange>* changed) -> std::int32_t {
        if (changed) {
            for (const BattleChange& change : *changed) {
                if (change.removed) continue;
                const std::size_t at = battles.IndexOf(change.id);
                if (at < battles.size() && IsPicked(battles[at])) return row(at);
            }
            return -1;
        }
        for (std::size_t at = 0; at < battles.size(); ++at)
            if (IsPicked(battles[at])) return row(at);
        return -1;
    };
    switch (pick_) {
    case Pick::First:
        selected = count == 0 ? -1 : std::clamp(selected, 0, count - 1);
        break;
    case Pick::Battle: {
        const std::size_t at = battles.IndexOf(pickId_);
        if (at < battles.size() && battles[at].founder == pickFounder_) {
            selected = row(at);
            // The title may change while the battle stays open, so the latest one is remembered
            // for finding it if it reopens.
            pickTitle_ = battles[at].title;
            break;
        }
        // Gone from its id: reopened by its founder under another id, else
        // closed. (A founder hosts one battle at a time.)
        const std::int32_t again = reopened(nullptr);
        if (again >= 0) {
            PickRow(again);
        } else {
            pick_ = Pick::None;
            selected = -1;
        }
        break;
    }
    case Pick::Awaited: {
        // Listed since it was awaited: among the changes.
        const std::int32_t again = reopened(changed);
        // When it is not found, pick_ stays Awaited, so later updates go on looking while no row
        // is selected.
        if (again >= 0) PickRow(again);
        else selected = -1;
        break;
    }
    case Pick::None:
        selected = -1;
        break;
    }
    placed_ = selected;
}

// Null when the index is outside the list, including the -1 of no selection. The pointer refers
// into battles, so do not hold it across a change of the list.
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
