// The lobby as the client knows it: connection, users, channels and chat,
// open battles, the Log page's lines and the battle room's members; and the
// battle list that the pages show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "lobby/core/ServerLine.h"

namespace springlobby {

// Hash and equality that also take a string_view for a string key.
struct TransparentHash {
    using is_transparent = void;
    template <class K>
    std::size_t operator()(const K& key) const {
        if constexpr (std::is_convertible_v<const K&, std::string_view>) {
            return std::hash<std::string_view>{}(std::string_view(key));
        } else {
            return std::hash<K>{}(key);
        }
    }
};
struct TransparentEqual {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        return a == b;
    }
};

// An ordered list whose elements carry a key, with look-up by key through an
// index. It behaves like a list in insertion order: iteration, size, operator[]
// by position, front and back; an update replaces an element in place and a
// removal keeps the order of the others. Look-up, append, update and removal
// by key take constant time whatever the length, so a server with ten
// thousand users stays cheap.
//
// Every element lives in its own allocation: a reference or pointer to an
// element stays valid until that element is removed (or the list cleared or
// assigned). Iterators are invalidated by any change of the list and by
// operator[] after a removal.
//
// Do not change the key of an element in place: remove it and add it again.
template <class T, class KeyOf>
class KeyedList {
public:
    using value_type = T;
    using key_type = typename KeyOf::Key;
    using size_type = std::size_t;
    using reference = T&;
    using const_reference = const T&;

private:
    struct Node {
        T value;
        std::size_t slot;
    };
    using Slots = std::vector<std::unique_ptr<Node>>;


public:
    template <bool Const>
    class Iter {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const T*, T*>;
        using reference = std::conditional_t<Const, const T&, T&>;

        Iter() = default;
        reference operator*() const { return (*slots_)[pos_]->value; }
        pointer operator->() const { return &(*slots_)[pos_]->value; }
        Iter& operator++() {
            ++pos_;
            Skip();
            return *this;
        }
        Iter operator++(int) {
            Iter old = *this;
            ++*this;
            return old;
        }
        bool operator==(const Iter& other) const { return pos_ == other.pos_; }
        operator Iter<true>() const { return Iter<true>(slots_, pos_); }

    private:
        friend class KeyedList;
        template <bool>
        friend class Iter;
        Iter(const Slots* slots, std::size_t pos) : slots_(slots), pos_(pos) { Skip(); }
        void Skip() {
            while (pos_ < slots_->size() && !(*slots_)[pos_]) {
                ++pos_;
            }
        }
        const Slots* slots_ = nullptr;
        std::size_t pos_ = 0;
    };
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    KeyedList() = default;
    KeyedList(const KeyedList& other) { CopyFrom(other); }
    KeyedList& operator=(const KeyedList& other) {
        if (this != &other) {
            clear();
            CopyFrom(other);
        }
        return *this;
    }
    KeyedList(KeyedList&&) noexcept = default;
    KeyedList& operator=(KeyedList&&) noexcept = default;

    size_type size() const { return live_; }
    bool empty() const { return live_ == 0; }

    iterator begin() { return iterator(&slots_, 0); }
    iterator end() { return iterator(&slots_, slots_.size()); }
    const_iterator begin() const { return const_iterator(&slots_, 0); }
    const_iterator end() const { return const_iterator(&slots_, slots_.size()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // Position counts only the elements present, as in a plain list.
    T& operator[](size_type pos) { return Slot(pos); }
    const T& operator[](size_type pos) const { return Slot(pos); }
    T& at(size_type pos) {
        CheckPos(pos);
        return Slot(pos);
    }
    const T& at(size_type pos) const {
        CheckPos(pos);
        return Slot(pos);
    }
    T& front() { return *begin(); }
    const T& front() const { return *begin(); }
    T& back() { return Last(); }
    const T& back() const { return Last(); }

    void clear() {
        slots_.clear();
        index_.clear();
        live_ = 0;
        duplicates_ = false;
    }

    // Appends whatever the key (a second element with the same key is
    // allowed; look-ups find the first).
    T& push_back(T value) {
        auto node = std::make_unique<Node>(Node{std::move(value), slots_.size()});
        Node* raw = node.get();
        slots_.push_back(std::move(node));
        ++live_;
        if (!index_.try_emplace(KeyOf::Get(raw->value), raw).second) {
            duplicates_ = true;
        }
        return raw->value;
    }

    // The first element with that key, or null.
    template <class K>
    T* Find(const K& key) {
        Node* node = FindNode(key);
        return node ? &node->value : nullptr;
    }
    template <class K>
    const T* Find(const K& key) const {
        Node* node = FindNode(key);
        return node ? &node->value : nullptr;
    }
    template <class K>
    bool Contains(const K& key) const {
        return FindNode(key) != nullptr;
    }
    // The position of the first element with that key, or size() when none.
    template <class K>
    size_type IndexOf(const K& key) const {
        if (slots_.size() != live_) {
            Compact();
        }
        Node* node = FindNode(key);
        return node ? node->slot : live_;
    }

    // Replaces the first element with the value's key, in its place, or
    // appends the value when there is none.
    T& Upsert(T value) {
        if (Node* node = FindNode(KeyOf::Get(value))) {
            node->value = std::move(value);
            return node->value;
        }
        return push_back(std::move(value));
    }

    // Removes every element with that key; returns how many.
    template <class K>
    size_type Remove(const K& key) {
        if (duplicates_) {
            return RemoveIf([&key](const T& item) { return KeyOf::Get(item) == key; });
        }
        Node* node = FindNode(key);
        if (node == nullptr) {
            return 0;
        }
        const auto it = index_.find(key);
        index_.erase(it);
        Vacate(node->slot);
        return 1;
    }

    // Removes every element for which the predicate holds; returns how many.
    template <class Pred>
    size_type RemoveIf(Pred pred) {
        size_type removed = 0;
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if (slots_[i] && pred(std::as_const(slots_[i]->value))) {
                slots_[i].reset();
                --live_;
                ++removed;
            }
        }
        if (removed > 0) {
            Compact();
            RebuildIndex();
        }
        return removed;
    }

    // Removes one element; returns the iterator to the element after it.
    iterator erase(const_iterator pos) {
        const std::size_t slot = pos.pos_;
        Node* node = slots_[slot].get();
        const auto it = index_.find(KeyOf::Get(node->value));
        const bool indexed = it != index_.end() && it->second == node;
        if (indexed) {
            index_.erase(it);
        }
        slots_[slot].reset();
        --live_;
        if (duplicates_ && indexed) {
            RebuildIndex();  // a later element with that key becomes the first
        }
        return iterator(&slots_, slot + 1);
    }

    friend bool operator==(const KeyedList& a, const KeyedList& b) {
        if (a.size() != b.size()) {
            return false;
        }
        auto j = b.begin();
        for (const T& item : a) {
            if (!(item == *j)) {
                return false;
            }
            ++j;
        }
        return true;
    }

    template <class Pred>
    friend size_type erase_if(KeyedList& list, Pred pred) {
        return list.RemoveIf(std::move(pred));
    }

private:
    template <class K>
    Node* FindNode(const K& key) const {
        auto it = index_.find(key);
        if (it == index_.end()) {
            return nullptr;
        }
        if (!(KeyOf::Get(it->second->value) == key)) {
            // An element's key was changed in place: look again from scratch.
            RebuildIndex();
            it = index_.find(key);
            if (it == index_.end()) {
                return nullptr;
            }
        }
        return it->second;
    }

    void Vacate(std::size_t slot) {
        slots_[slot].reset();
        --live_;
        const std::size_t vacant = slots_.size() - live_;
        if (vacant > 32 && vacant > live_) {
            Compact();
        }
    }

    // Closes the gaps left by removals; elements keep their order and their
    // addresses.
    void Compact() const {
        std::size_t out = 0;
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if (slots_[i]) {
                if (out != i) {
                    slots_[out] = std::move(slots_[i]);
                }
                slots_[out]->slot = out;
                ++out;
            }
        }
        slots_.resize(out);
    }

    void RebuildIndex() const {
        index_.clear();
        duplicates_ = false;
        for (const auto& node : slots_) {
            if (node && !index_.try_emplace(KeyOf::Get(node->value), node.get()).second) {
                duplicates_ = true;
            }
        }
    }

    T& Slot(size_type pos) const {
        if (slots_.size() != live_) {
            Compact();
        }
        return slots_[pos]->value;
    }
    T& Last() const {
        if (slots_.size() != live_) {
            Compact();
        }
        return slots_.back()->value;
    }
    void CheckPos(size_type pos) const {
        if (pos >= live_) {
            throw std::out_of_range("KeyedList::at");
        }
    }
    void CopyFrom(const KeyedList& other) {
        slots_.reserve(other.live_);
        for (const T& item : other) {
            push_back(item);
        }
    }

    // Mutable: reading by position closes the gaps of earlier removals.
    mutable Slots slots_;
    mutable std::unordered_map<key_type, Node*, TransparentHash, TransparentEqual> index_;
    std::size_t live_ = 0;
    mutable bool duplicates_ = false;
};

// One online user.
struct LobbyUser {
    std::string name;  // the key of the users list
    std::string info;  // free text the server gave with the user
    bool inGame = false;
    bool away = false;
    std::int32_t rank = -1;  // -1 unknown

    bool operator==(const LobbyUser&) const = default;
};

// One chat message, or one line of the Log page (channel "server").
struct ChatMessage {
    std::string channel;
    std::string sender;  // a user, "system" for the client's notices, "server"/"client" on the Log page
    std::string text;
    bool fromServer = false;  // Log page: line came from the server; chat: a system notice
    std::string time;         // local time of day, "%H:%M:%S"

    bool operator==(const ChatMessage&) const = default;
};

// How much chat and log the lobby keeps: a channel, a private chat and the
// battle chat keep their newest kChatMessageLimit messages, the Log page its
// newest kConsoleLineLimit lines; a longer text than kMaxMessageBytes is cut.
inline constexpr std::size_t kChatMessageLimit = 5000;
inline constexpr std::size_t kConsoleLineLimit = 20000;
inline constexpr std::size_t kMaxMessageBytes = 16384;
// Room for the mark of a cut text: a text cut once is not cut again.
inline constexpr std::size_t kCutMarkRoom = 64;
// The same lists in bytes (MessageBytes): a flood of long lines keeps fewer
// of them. All channels together keep kAllChannelsBytesLimit: past it the
// oldest messages of the channels the user has not made his own go first.
inline constexpr std::size_t kChannelBytesLimit = std::size_t{16} << 20;
inline constexpr std::size_t kConsoleBytesLimit = std::size_t{16} << 20;
inline constexpr std::size_t kAllChannelsBytesLimit = std::size_t{48} << 20;

// How many channels, private chats, channel members and users the lobby
// keeps (a server lists a few hundred channels and some thousands of users).
// A new channel or private chat past its limit takes the place of the oldest
// one that is not the user's own (LobbyState::KeepChannel); a member or a
// user past its limit is not listed.
inline constexpr std::size_t kMaxChannels = 1000;  // every channel but the private chats
inline constexpr std::size_t kMaxPrivateChats = 200;
inline constexpr std::size_t kMaxChannelMembers = 10000;
inline constexpr std::size_t kMaxAllChannelMembers = 100000;
inline constexpr std::size_t kMaxUsers = 50000;
// A user or channel name longer than this is none the lobby keeps (a
// server's names are a few dozen bytes at most); a user's info is cut to
// kMaxUserInfoBytes.
inline constexpr std::size_t kMaxNameBytes = 256;
inline constexpr std::size_t kMaxUserInfoBytes = 512;

// How many open battles the lobby keeps (a server lists some hundreds), and
// how long each text of a battle may be: a new battle past kMaxBattles is not
// listed, and a title, map, game, engine text, address, map hash, password or
// channel longer than kMaxBattleTextBytes (and kCutMarkRoom) is cut
// (CutLongText). A battle whose founder is a name too long to hold is not
// kept.
inline constexpr std::size_t kMaxBattles = 10000;
inline constexpr std::size_t kMaxBattleTextBytes = 256;

// The text unchanged when it has at most maxBytes bytes; else its first whole
// characters within maxBytes followed by a mark that tells how many bytes
// were cut. The result holds no more memory than its text needs. A text that
// is only the start of one of wholeSize bytes counts the rest as cut.
std::string CutLongText(std::string text, std::size_t maxBytes = kMaxMessageBytes, std::size_t wholeSize = 0);

// EscapeControlBytes and CutLongText at once, without going over what is
// cut (a line of a megabyte costs what it keeps); the mark counts the bytes
// of the text that are not shown.
std::string CutLongEscapedText(std::string_view text, std::size_t maxBytes = kMaxMessageBytes);

// Lets go of the memory a kept text does not use (a text cut in place keeps
// the memory of the whole).
void ReleaseSpareCapacity(std::string& text);

// The memory a kept message takes, counted for the limits in bytes.
std::size_t MessageBytes(const ChatMessage& message);

// Messages, oldest first, of which only the newest are kept: at most `limit`
// of them and at most byteLimit bytes (MessageBytes), the newest always.
// Adding one more drops the oldest; a text longer than kMaxMessageBytes and
// kCutMarkRoom is cut (CutLongText) and every text keeps only the memory it
// uses. Dropped() counts the messages dropped so far, so that Dropped() +
// size() numbers every message ever added.
class MessageLog {
public:
    using const_iterator = std::deque<ChatMessage>::const_iterator;
    using iterator = std::deque<ChatMessage>::iterator;

    explicit MessageLog(std::size_t limit = kChatMessageLimit, std::size_t byteLimit = kChannelBytesLimit)
        : limit_(limit < 1 ? 1 : limit), byteLimit_(byteLimit) {}

    void push_back(ChatMessage message);
    std::size_t size() const { return messages_.size(); }
    bool empty() const { return messages_.empty(); }
    const ChatMessage& operator[](std::size_t pos) const { return messages_[pos]; }
    ChatMessage& operator[](std::size_t pos) { return messages_[pos]; }
    const ChatMessage& front() const { return messages_.front(); }
    const ChatMessage& back() const { return messages_.back(); }
    ChatMessage& back() { return messages_.back(); }
    const_iterator begin() const { return messages_.begin(); }
    const_iterator end() const { return messages_.end(); }
    iterator begin() { return messages_.begin(); }
    iterator end() { return messages_.end(); }
    // Drops every message (they count as dropped).
    void clear();
    // Drops the oldest count messages (they count as dropped).
    void DropOldest(std::size_t count);
    std::size_t Limit() const { return limit_; }
    std::uint64_t Dropped() const { return dropped_; }
    // The memory the messages take (MessageBytes of each).
    std::size_t Bytes() const { return bytes_; }

    bool operator==(const MessageLog& other) const { return messages_ == other.messages_; }

private:
    std::deque<ChatMessage> messages_;
    std::size_t limit_;
    std::size_t byteLimit_;
    std::size_t bytes_ = 0;
    std::uint64_t dropped_ = 0;
};

struct UserNameKey {
    using Key = std::string;
    static const std::string& Get(const LobbyUser& u) { return u.name; }
};
struct TextKey {
    using Key = std::string;
    static const std::string& Get(const std::string& s) { return s; }
};

using NameIndex = KeyedList<std::string, TextKey>;

// The names of a channel's users, in the order they were added, each listed
// once. Read it like a list; it changes only through LobbyState's channel
// operations (which keep track of each user's channels, so that removing a
// user does not have to search every channel, and count the members of all
// channels).
class MemberList {
public:
    using const_iterator = NameIndex::const_iterator;
    using iterator = const_iterator;

    std::size_t size() const { return names_.size(); }
    bool empty() const { return names_.empty(); }
    const_iterator begin() const { return names_.begin(); }
    const_iterator end() const { return names_.end(); }
    const std::string& operator[](std::size_t pos) const { return names_[pos]; }
    const std::string& at(std::size_t pos) const { return names_.at(pos); }
    const std::string& front() const { return names_.front(); }
    const std::string& back() const { return names_.back(); }
    bool Contains(std::string_view name) const { return names_.Contains(name); }

    bool operator==(const MemberList&) const = default;

private:
    friend struct LobbyState;
    NameIndex names_;
};

// A chat channel, a private chat ("pm:" + the other user) or the battle
// room's chat ("battle").
struct ChatChannel {
    std::string name;  // the key of the channels list
    MemberList members;
    MessageLog messages;  // the newest, oldest first; appending never moves the others
    // Counts the messages added through LobbyState::AddChannelMessage; pages
    // compare it with the value they last saw.
    std::uint64_t revision = 0;
    // The server has this client in the channel: its JOIN came and no LEFT
    // of the local user since.
    bool joined = false;
    // How many users the server's channel list (CHANNEL) counted in it; -1
    // while it has not said.
    std::int32_t listedUsers = -1;
    // Tells this channel from one of the same name made after it was
    // removed (LobbyState::ClearChannels): never the same twice in a state.
    std::uint64_t serial = 0;

    bool operator==(const ChatChannel&) const = default;
};

// A member of the battle room; negative numbers mean not known where noted.
struct RoomMember {
    std::string name;  // the key of the room members
    bool spectator = false;
    std::int32_t team = -1;  // -1 not known
    std::int32_t ally = -1;  // -1 not known
    std::int32_t side = -1;  // -1 not known
    std::int32_t rank = -1;  // -1 not known
    double skill = -1;       // -1 not known
    std::int32_t handicap = 0;
    std::int32_t sync = 0;
    std::int32_t colour = -1;  // -1 not known
    bool ready = false;

    bool operator==(const RoomMember&) const = default;
};

struct ChannelNameKey {
    using Key = std::string;
    static const std::string& Get(const ChatChannel& c) { return c.name; }
};
struct RoomMemberKey {
    using Key = std::string;
    static const std::string& Get(const RoomMember& m) { return m.name; }
};
struct BattleIdKey {
    using Key = std::int32_t;
    static const std::int32_t& Get(const BattleInfo& b) { return b.id; }
};

using UserList = KeyedList<LobbyUser, UserNameKey>;
using ChannelList = KeyedList<ChatChannel, ChannelNameKey>;
using RoomMemberList = KeyedList<RoomMember, RoomMemberKey>;
using BattleTable = KeyedList<BattleInfo, BattleIdKey>;

// The conversation of the server's own words (its broadcasts, message
// boxes and messages to this user): a name no channel of a server has, as
// a protocol word holds no blank.
inline constexpr std::string_view kServerConversation = "server messages";

// All names compare exactly: whole text, byte for byte, case-sensitive. The
// lists are bounded as the limits above say. Main thread only.
struct LobbyState {
    bool connected = false;
    bool loggedIn = false;
    std::string host;
    std::int32_t port = 8200;
    std::string userName;
    std::string currentChannel = "main";
    UserList users;
    // In order of creation. Changed through the operations below, which keep
    // the channels' bounds and indexes (a list cleared or assigned directly
    // is taken as it is at the next operation).
    ChannelList channels;
    BattleTable battles;   // battle ids are unique
    MessageLog console{kConsoleLineLimit, kConsoleBytesLimit};  // Log page lines, the newest, oldest first
    RoomMemberList roomMembers;

    // Whether a user or channel name (a private chat's key without its
    // "pm:") is one the lobby keeps: not empty, at most kMaxNameBytes.
    static bool IsHoldableName(std::string_view name);
    static bool IsPrivateChatKey(std::string_view key) { return key.substr(0, 3) == "pm:"; }
    // The battle room's chat ("battle") or a battle's channel as the server
    // names it ("__battle__" and more).
    static bool IsBattleChatName(std::string_view name) {
        return name == "battle" || (name.size() >= 10 && name.substr(0, 10) == "__battle__");
    }
    // A channel the player can talk in as a channel: not a private chat, not
    // a battle's chat (the Room page's), not the server's words.
    static bool IsListedChannel(std::string_view name) {
        return !IsPrivateChatKey(name) && !IsBattleChatName(name) && name != kServerConversation;
    }

    // Replaces every field of the user of that name, or appends the user;
    // the info is cut to kMaxUserInfoBytes. A name that is not holdable, or
    // a new user past kMaxUsers, is not kept: the result is false.
    bool UpsertUser(LobbyUser user);
    // Removes the user from users, from every channel's members and from the
    // room members.
    void RemoveUser(std::string_view name);
    // The user's rank, -1 for an unknown user.
    std::int32_t UserRank(std::string_view name) const;
    // Forgets every user: the users list, every channel's members and the
    // room members; the channels and their messages stay.
    void ClearUsers();

    // The channel of that name, created empty when missing. A new one past
    // kMaxChannels (kMaxPrivateChats for a private chat) takes the place of
    // the oldest of its kind that is not kept (KeepChannel), else of the
    // oldest that is neither the current channel nor the battle chat. The
    // reference stays valid while the channel is in the list. Callers give
    // holdable names only.
    ChatChannel& GetOrAddChannel(std::string_view name);
    // Adds the user to the channel's members unless listed; creates the
    // channel. Nothing for a name that is not holdable, and no member past
    // kMaxChannelMembers in the channel or kMaxAllChannelMembers in all.
    void AddChannelUser(std::string_view channel, std::string_view user);
    // Removes the user from an existing channel; a missing one is not created.
    void RemoveChannelUser(std::string_view channel, std::string_view user);
    // Empties the members of the channel, created when missing.
    void ClearChannelUsers(std::string_view channel);
    // Forgets every channel, private chat and the battle chat, with their
    // members and messages; the current channel becomes "main" again.
    void ClearChannels();
    // Appends a copy of the message to its channel (created when missing) and
    // counts the channel's revision up by one; nothing for a channel name
    // that is not holdable. Past kAllChannelsBytesLimit the oldest messages
    // go, first of the channels that are not kept.
    void AddChannelMessage(const ChatMessage& message);
    // Appends a Log page line: channel "server", sender "server" or "client",
    // stamped with the local time.
    void AppendConsoleMessage(std::string_view text, bool fromServer);

    // The user made the channel or private chat his own: chose it, joined it
    // or wrote in it. Kept channels (and the current one, and the battle
    // chat) are the last to give way when the lists are full.
    void KeepChannel(std::string_view name);
    bool IsKeptChannel(std::string_view name) const;
    // The names of the private chats, and of the other channels, each in
    // order of creation: a page reads the rows it shows without going
    // through the rest.
    const NameIndex& PrivateChats() const {
        Reconcile();
        return privateChats_;
    }
    const NameIndex& PublicChannels() const {
        Reconcile();
        return publicChannels_;
    }
    // Of those, the channels the Chat page lists (IsListedChannel).
    const NameIndex& ListedChannels() const {
        Reconcile();
        return listedChannels_;
    }
    // What all channels' messages take (MessageBytes), and their members.
    std::size_t ChannelMessageBytes() const {
        Reconcile();
        return channelBytes_;
    }
    std::size_t ChannelMemberCount() const {
        Reconcile();
        return memberCount_;
    }

    // A newcomer is appended as given. A known member is updated only when the
    // given one carries battle status (team, ally or side 0 or more, or
    // ready): name, spectator, team, ally, side, sync and ready are taken as
    // given, rank, skill, handicap and colour only when 0 or more.
    void UpsertRoomMember(const RoomMember& member);
    void RemoveRoomMember(std::string_view name);

    // Replaces the battle with that id in its place, or appends it, its
    // texts cut to kMaxBattleTextBytes (CutBattleTexts). A new battle past
    // kMaxBattles, or one whose founder is longer than kMaxNameBytes, is not
    // kept: the result is false.
    bool UpsertBattle(BattleInfo battle);
    // The battle that the founder opened last, when it is still listed under
    // that founder; null for an empty name. Constant time however many
    // battles there are.
    BattleInfo* BattleOfFounder(std::string_view founder);
    // Each text of the battle cut to kMaxBattleTextBytes.
    static void CutBattleTexts(BattleInfo& battle);

private:
    // The indexes and sums made anew from the channels when the list was
    // changed past the operations (a channel list cleared or assigned).
    void Reconcile() const;
    void RemoveChannel(std::string_view name);
    // Makes room for one more channel of the kind of name.
    void MakeRoomForChannel(std::string_view name);
    // Drops the oldest messages until all channels keep at most 7/8 of
    // kAllChannelsBytesLimit.
    void TrimChannelMessages();
    void ForgetMemberHint(std::string_view user, std::string_view channel);

    // The channels each user was added to; a hint that may name channels
    // the user has left, never one that is missing.
    std::unordered_map<std::string, std::vector<std::string>, TransparentHash, TransparentEqual>
        channelsOfUser_;
    std::uint64_t channelsMade_ = 0;  // the last serial given
    // Each founder's battle id as UpsertBattle last listed it: a hint that
    // may name a battle since removed or replaced (BattleOfFounder checks),
    // made anew from the battles when it holds many more names than they.
    std::unordered_map<std::string, std::int32_t, TransparentHash, TransparentEqual> battleOfFounder_;
    mutable NameIndex privateChats_, publicChannels_, listedChannels_;
    std::unordered_set<std::string, TransparentHash, TransparentEqual> keptChannels_;
    mutable std::size_t channelBytes_ = 0;
    mutable std::size_t memberCount_ = 0;
};

// One change of the state's battles, for BattleList::ApplyChanges: the
// battle of that id was added or changed, or was removed.
struct BattleChange {
    std::int32_t id = -1;
    bool removed = false;
};

// The battles as the pages show them, with the selected row. A battle the
// player selected is a battle, not a row: the selection stays on it as the
// list changes, goes with it when its founder reopens it under another id
// with the same title (a rehost, a restarted server), and is none once it
// closed. Until the player selects one, the selection is a row, the first
// battle's by default, kept inside the list as it changes.
struct BattleList {
    std::int32_t selected = -1;  // index into battles, -1 none
    BattleTable battles;
    // Counted up by every SetBattles and ApplyChanges, so that a reader can
    // keep what it derived from the list until the list changes; whoever
    // writes battles directly counts it up too.
    std::uint64_t revision = 0;

    // Takes a copy of the list; the selection stays on its battle (see
    // above). A selected row written from outside (selected set directly)
    // is the battle at that row of the list before the copy; one outside
    // that list is clamped into the new one, -1 for an empty list.
    void SetBattles(const std::vector<BattleInfo>& list);
    void SetBattles(const BattleTable& list);
    // The same result as SetBattles(list) for a list that was a copy of
    // this one before the changes, made in their order: only the battles
    // changed are copied, so that a flood of battles costs each frame what
    // it changed, not what the list holds.
    void ApplyChanges(const BattleTable& list, const std::vector<BattleChange>& changes);
    // The battle at that index, or null outside the list.
    const BattleInfo* At(std::int32_t index) const;
    BattleInfo* At(std::int32_t index);
    // The player selects the row's battle; -1 selects none (and no first
    // battle is selected for it later).
    void Select(std::int32_t index);
    // The list is about to be emptied for a new login: the battle selected
    // is selected again once a battle of its founder and title is listed
    // (a restarted server numbers its battles anew, so its id says nothing).
    void AwaitSelection();
    // Back to the start: nothing selected, the first battle listed will be.
    void ForgetSelection();
    // Until the player selected a battle: the row SetBattles would leave for
    // a list of that many battles, without copying one (the copy may follow
    // later). Nothing for a battle selected.
    void KeepSelectionWithin(std::size_t count);

private:
    enum class Pick { First, Battle, Awaited, None };
    // What the selected row is, taken before the list changes.
    void NoteSelection();
    // The row of the selected battle in the changed list; only the battles
    // of changed are looked at for one awaited (null: all of them).
    void PlaceSelection(const std::vector<BattleChange>* changed);
    void PickRow(std::int32_t index);
    bool IsPicked(const BattleInfo& battle) const;

    Pick pick_ = Pick::First;
    std::int32_t pickId_ = -1;
    std::string pickFounder_, pickTitle_;
    // The row as the list last placed it: another value in selected was
    // written from outside.
    std::int32_t placed_ = -1;
};

}  // namespace springlobby
