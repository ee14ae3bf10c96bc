// The lobby state model: users, channels and chat, the Log page, the battle
// room's members, the open battles, and the battle list with its selection.
#include <gtest/gtest.h>

#include <random>
#include <tuple>
#include <string>
#include <vector>

#include "lobby/core/LobbyState.h"

using namespace springlobby;

namespace springlobby {
void PrintTo(const RoomMember& m, std::ostream* os) {
    *os << "{" << m.name << " spec=" << m.spectator << " team=" << m.team << " ally=" << m.ally
        << " side=" << m.side << " rank=" << m.rank << " skill=" << m.skill << " handicap=" << m.handicap
        << " sync=" << m.sync << " colour=" << m.colour << " ready=" << m.ready << "}";
}
}  // namespace springlobby

namespace {

LobbyUser User(const std::string& name, int rank = -1, const std::string& info = "") {
    LobbyUser u;
    u.name = name;
    u.rank = rank;
    u.info = info;
    return u;
}

ChatMessage Message(const std::string& channel, const std::string& sender, const std::string& text) {
    ChatMessage m;
    m.channel = channel;
    m.sender = sender;
    m.text = text;
    m.time = "12:00:00";
    return m;
}

RoomMember Member(const std::string& name) {
    RoomMember m;
    m.name = name;
    return m;
}

BattleInfo Battle(int id, const std::string& title = "") {
    BattleInfo b;
    b.id = id;
    b.title = title;
    return b;
}

std::vector<std::string> Names(const UserList& users) {
    std::vector<std::string> names;
    for (const LobbyUser& u : users) names.push_back(u.name);
    return names;
}

std::vector<std::string> Names(const MemberList& list) { return {list.begin(), list.end()}; }

std::vector<std::string> Names(const RoomMemberList& members) {
    std::vector<std::string> names;
    for (const RoomMember& m : members) names.push_back(m.name);
    return names;
}

std::vector<int> Ids(const BattleTable& battles) {
    std::vector<int> ids;
    for (const BattleInfo& b : battles) ids.push_back(b.id);
    return ids;
}

TEST(LobbyState, StartsEmpty) {
    const LobbyState s;
    EXPECT_FALSE(s.connected || s.loggedIn);
    EXPECT_EQ(s.host, "");
    EXPECT_EQ(s.port, 8200);
    EXPECT_EQ(s.userName, "");
    EXPECT_EQ(s.currentChannel, "main");
    EXPECT_TRUE(s.users.empty() && s.channels.empty() && s.battles.empty() && s.console.empty() &&
                s.roomMembers.empty());
}

TEST(LobbyState, UpsertUserReplacesInPlaceAndNamesAreCaseSensitive) {
    LobbyState s;
    s.UpsertUser(User("alice", 1, "first"));
    s.UpsertUser(User("bob", 2));
    s.UpsertUser(User("Alice", 3));
    LobbyUser second = User("alice", 5, "second");
    second.inGame = second.away = true;
    s.UpsertUser(second);
    EXPECT_EQ(Names(s.users), (std::vector<std::string>{"alice", "bob", "Alice"}));
    EXPECT_EQ(s.users[0], second);
    EXPECT_EQ(s.UserRank("alice"), 5);
    EXPECT_EQ(s.UserRank("Alice"), 3);
    EXPECT_EQ(s.UserRank("ALICE"), -1);
    EXPECT_EQ(s.UserRank("alice "), -1);
    EXPECT_EQ(s.UserRank(""), -1);
}

TEST(LobbyState, RemoveUserLeavesUsersChannelsAndRoom) {
    LobbyState s;
    for (const char* name : {"a", "b", "c", "B"}) s.UpsertUser(User(name));
    for (const char* channel : {"main", "dev", "other"}) {
        s.AddChannelUser(channel, "a");
        s.AddChannelUser(channel, "B");
    }
    s.AddChannelUser("main", "b");
    s.AddChannelUser("dev", "b");
    s.UpsertRoomMember(Member("a"));
    s.UpsertRoomMember(Member("b"));
    s.UpsertRoomMember(Member("c"));

    const LobbyState before = s;
    s.RemoveUser("nobody");
    s.RemoveUser("");
    EXPECT_EQ(Names(s.users), Names(before.users));
    EXPECT_EQ(Names(s.roomMembers), Names(before.roomMembers));
    EXPECT_EQ(s.channels, before.channels);

    s.RemoveUser("b");
    EXPECT_EQ(Names(s.users), (std::vector<std::string>{"a", "c", "B"}));
    EXPECT_EQ(Names(s.channels[0].members), (std::vector<std::string>{"a", "B"}));
    EXPECT_EQ(Names(s.channels[1].members), (std::vector<std::string>{"a", "B"}));
    EXPECT_EQ(Names(s.channels[2].members), (std::vector<std::string>{"a", "B"}));
    EXPECT_EQ(Names(s.roomMembers), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(s.channels.size(), 3u);
    // Order is kept and the user can come back at the end.
    s.UpsertUser(User("b"));
    EXPECT_EQ(Names(s.users), (std::vector<std::string>{"a", "c", "B", "b"}));
}

// Channels and members emptied by their users, then filled again: removing a
// user still finds every channel the user is in.
TEST(LobbyState, RemoveUserAfterChannelsWereEmptied) {
    LobbyState s;
    s.AddChannelUser("main", "u");
    s.AddChannelUser("dev", "u");
    s.ClearChannelUsers("main");
    s.AddChannelUser("main", "u");
    s.RemoveChannelUser("dev", "u");
    s.AddChannelUser("dev", "u");
    s.RemoveUser("u");
    EXPECT_TRUE(s.channels[0].members.empty());
    EXPECT_TRUE(s.channels[1].members.empty());

    s.AddChannelUser("main", "v");
    s.ClearChannels();
    s.AddChannelUser("other", "v");
    s.AddChannelUser("main", "v");
    s.RemoveUser("v");
    EXPECT_EQ(s.channels.size(), 2u);
    EXPECT_TRUE(s.channels[0].members.empty());
    EXPECT_TRUE(s.channels[1].members.empty());

    const LobbyState copy = [] {
        LobbyState t;
        t.AddChannelUser("c", "w");
        return t;
    }();
    LobbyState again = copy;
    again.RemoveUser("w");
    EXPECT_TRUE(again.channels[0].members.empty());
    EXPECT_EQ(Names(copy.channels[0].members), std::vector<std::string>{"w"});
}

TEST(LobbyState, ChannelMembers) {
    LobbyState s;
    s.RemoveChannelUser("ghost", "a");
    EXPECT_TRUE(s.channels.empty());

    s.AddChannelUser("main", "a");
    s.AddChannelUser("main", "b");
    s.AddChannelUser("main", "a");
    s.AddChannelUser("main", "A");
    EXPECT_EQ(s.channels.size(), 1u);
    EXPECT_EQ(Names(s.channels[0].members), (std::vector<std::string>{"a", "b", "A"}));

    s.RemoveChannelUser("main", "a");
    s.RemoveChannelUser("Main", "b");
    s.RemoveChannelUser("ghost", "b");
    EXPECT_EQ(Names(s.channels[0].members), (std::vector<std::string>{"b", "A"}));
    EXPECT_EQ(s.channels.size(), 1u);
}

TEST(LobbyState, ChannelMessagesCountTheRevision) {
    LobbyState s;
    ChatMessage first = Message("new", "a", "hello");
    first.fromServer = true;
    s.AddChannelMessage(first);
    s.AddChannelMessage(Message("new", "b", "hi"));
    s.AddChannelMessage(Message("New", "b", "other channel"));
    ASSERT_EQ(s.channels.size(), 2u);
    const ChatChannel& c = s.channels[0];
    EXPECT_EQ(c.name, "new");
    EXPECT_EQ(c.revision, 2u);
    ASSERT_EQ(c.messages.size(), 2u);
    EXPECT_EQ(c.messages[0], first);
    EXPECT_EQ(c.messages[1].text, "hi");
    EXPECT_EQ(s.channels[1].revision, 1u);
    // Members are not touched by messages, and console lines are separate.
    EXPECT_TRUE(c.members.empty());
    EXPECT_TRUE(s.console.empty());
}

// The reference from GetOrAddChannel stays usable while channels are added
// and the list is read by position.
TEST(LobbyState, ChannelReferenceStaysValid) {
    LobbyState s;
    ChatChannel& main = s.GetOrAddChannel("main");
    EXPECT_EQ(&s.GetOrAddChannel("main"), &main);
    const int more = static_cast<int>(kMaxChannels) - 1;
    for (int i = 0; i < more; ++i) s.GetOrAddChannel("channel" + std::to_string(i));
    s.AddChannelMessage(Message("main", "a", "still here"));
    ASSERT_EQ(main.messages.size(), 1u);
    EXPECT_EQ(main.revision, 1u);
    EXPECT_EQ(&s.channels[0], &main);
    EXPECT_EQ(&s.channels.front(), &main);
    EXPECT_EQ(s.channels.back().name, "channel" + std::to_string(more - 1));
    EXPECT_EQ(s.channels.size(), kMaxChannels);
}

TEST(LobbyState, ConsoleLines) {
    LobbyState s;
    s.AppendConsoleMessage("from client", false);
    s.AppendConsoleMessage("from server", true);
    ASSERT_EQ(s.console.size(), 2u);
    auto isTime = [](const std::string& t) {  // "%H:%M:%S"
        if (t.size() != 8 || t[2] != ':' || t[5] != ':') return false;
        for (int i : {0, 1, 3, 4, 6, 7}) {
            if (t[i] < '0' || t[i] > '9') return false;
        }
        return t.substr(0, 2) < "24" && t[3] < '6' && t[6] <= '6';
    };
    const std::tuple<const char*, const char*, bool> expected[] = {
        {"client", "from client", false}, {"server", "from server", true}};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& [sender, text, fromServer] = expected[i];
        EXPECT_EQ(s.console[i].channel, "server");
        EXPECT_EQ(s.console[i].sender, sender);
        EXPECT_EQ(s.console[i].text, text);
        EXPECT_EQ(s.console[i].fromServer, fromServer);
        EXPECT_TRUE(isTime(s.console[i].time)) << s.console[i].time;
    }
    EXPECT_TRUE(s.channels.empty());
}

TEST(LobbyState, UpsertRoomMemberAddsNewcomersAsGiven) {
    LobbyState s;
    RoomMember odd = Member("x");
    odd.team = -7;
    odd.skill = -3;
    odd.handicap = -1;
    s.UpsertRoomMember(odd);
    s.UpsertRoomMember(Member("X"));
    ASSERT_EQ(s.roomMembers.size(), 2u);
    EXPECT_EQ(s.roomMembers[0], odd);
    EXPECT_EQ(s.roomMembers[1], Member("X"));
}

// A known member changes only with battle status; rank, skill, handicap and
// colour are taken only when known (0 or more).
TEST(LobbyState, UpsertRoomMemberKeepsWhatItKnows) {
    RoomMember known = Member("p");
    known.spectator = false;
    known.team = 2;
    known.ally = 1;
    known.side = 1;
    known.rank = 4;
    known.skill = 25.5;
    known.handicap = 10;
    known.sync = 1;
    known.colour = 255;
    known.ready = true;

    struct Case {
        const char* what;
        RoomMember update;
        RoomMember expected;
    };
    std::vector<Case> cases;
    {
        RoomMember u = Member("p");  // no status: nothing changes, not even spectator or rank
        u.spectator = true;
        u.rank = 7;
        u.skill = 1;
        cases.push_back({"name only", u, known});
    }
    {
        RoomMember u = Member("p");
        u.team = 1;
        RoomMember e = known;
        e.team = 1;
        e.ally = -1;
        e.side = -1;
        e.sync = 0;
        e.handicap = 0;  // a handicap of 0 is a known handicap
        e.ready = false;
        cases.push_back({"team only keeps rank, skill and colour", u, e});
    }
    {
        RoomMember u = Member("p");
        u.ready = true;
        u.spectator = true;
        u.rank = 0;
        u.skill = 0;
        u.handicap = 0;
        u.colour = 0;
        RoomMember e = u;
        cases.push_back({"ready with everything known", u, e});
    }
    {
        RoomMember u = Member("p");
        u.side = 0;
        u.handicap = -1;
        u.colour = -5;
        RoomMember e = known;
        e.team = -1;
        e.ally = -1;
        e.side = 0;
        e.sync = 0;
        e.ready = false;
        cases.push_back({"side 0 counts as status", u, e});
    }
    {
        RoomMember u = Member("p");
        u.ally = 3;
        u.spectator = true;
        u.sync = 2;
        RoomMember e = known;
        e.team = -1;
        e.ally = 3;
        e.side = -1;
        e.spectator = true;
        e.sync = 2;
        e.handicap = 0;
        e.ready = false;
        cases.push_back({"ally", u, e});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LobbyState s;
        s.UpsertRoomMember(Member("first"));
        s.UpsertRoomMember(known);
        s.UpsertRoomMember(Member("last"));
        s.UpsertRoomMember(c.update);
        EXPECT_EQ(Names(s.roomMembers), (std::vector<std::string>{"first", "p", "last"}));
        EXPECT_EQ(s.roomMembers[1], c.expected);
    }
}

TEST(LobbyState, RemoveRoomMember) {
    LobbyState s;
    for (const char* name : {"a", "b", "c"}) s.UpsertRoomMember(Member(name));
    s.RemoveRoomMember("B");
    s.RemoveRoomMember("b");
    s.RemoveRoomMember("zzz");
    EXPECT_EQ(Names(s.roomMembers), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(s.roomMembers[1].name, "c");
}

TEST(LobbyState, UpsertBattleByIdKeepsItsPlace) {
    LobbyState s;
    s.UpsertBattle(Battle(5, "five"));
    s.UpsertBattle(Battle(-1, "no id"));
    s.UpsertBattle(Battle(9, "nine"));
    BattleInfo again = Battle(5, "five again");
    again.map = "Map";
    again.scriptTags["game/x"] = "1";
    s.UpsertBattle(again);
    EXPECT_EQ(Ids(s.battles), (std::vector<int>{5, -1, 9}));
    EXPECT_EQ(s.battles[0].title, "five again");
    EXPECT_EQ(s.battles[0].map, "Map");
    EXPECT_EQ(s.battles[0].scriptTags.at("game/x"), "1");
    EXPECT_EQ(s.battles.Find(9)->title, "nine");
    EXPECT_EQ(s.battles.Find(7), nullptr);
}

// A founder's battle is found by its index whatever happened to the
// battles since: removed directly, or its id taken by another founder's;
// the index holds no more names than the battles need, however many came.
TEST(LobbyState, BattleOfFounderFollowsTheBattles) {
    LobbyState s;
    const auto opened = [&](int id, const std::string& founder) {
        BattleInfo b = Battle(id, "t");
        b.founder = founder;
        return s.UpsertBattle(b);
    };
    ASSERT_TRUE(opened(1, "a"));
    ASSERT_TRUE(opened(2, "b"));
    EXPECT_EQ(s.BattleOfFounder("a")->id, 1);
    EXPECT_EQ(s.BattleOfFounder(""), nullptr);
    s.battles.Remove(1);
    EXPECT_EQ(s.BattleOfFounder("a"), nullptr);
    ASSERT_TRUE(opened(2, "c"));
    EXPECT_EQ(s.BattleOfFounder("b"), nullptr);
    EXPECT_EQ(s.BattleOfFounder("c")->id, 2);
    // Founders come and go by the thousand; the battles stay few.
    for (int i = 0; i < 100000; ++i) {
        ASSERT_TRUE(opened(10 + i % 3, "f" + std::to_string(i)));
        s.battles.Remove(10 + (i + 1) % 3);
    }
    EXPECT_EQ(s.BattleOfFounder("f99999")->id, 10 + 99999 % 3);
    EXPECT_EQ(s.BattleOfFounder("f5"), nullptr);
    // A founder's name longer than any server's is none the lobby keeps.
    EXPECT_FALSE(opened(3, std::string(springlobby::kMaxNameBytes + 1, 'f')));
    EXPECT_FALSE(s.battles.Contains(3));
}

// At most kMaxBattles battles: a new one past them is not kept, one already
// listed still changes; every text is kept cut.
TEST(LobbyState, BattlesStayWithinTheirBounds) {
    LobbyState s;
    for (std::size_t i = 0; i < springlobby::kMaxBattles; ++i)
        ASSERT_TRUE(s.UpsertBattle(Battle(static_cast<int>(i), "t")));
    EXPECT_FALSE(s.UpsertBattle(Battle(-5, "one too many")));
    BattleInfo wide = Battle(7, std::string(1 << 20, 'w'));
    wide.map = wide.game = wide.engineName = wide.engineVersion = wide.mapHash = wide.ip = wide.title;
    EXPECT_TRUE(s.UpsertBattle(wide));
    const BattleInfo& kept = *s.battles.Find(7);
    for (const std::string* text : {&kept.title, &kept.map, &kept.game, &kept.engineName, &kept.engineVersion,
                                    &kept.mapHash, &kept.ip})
        EXPECT_EQ(*text, springlobby::CutLongText(wide.title, springlobby::kMaxBattleTextBytes));
    EXPECT_EQ(s.battles.size(), springlobby::kMaxBattles);
}

// The lists may also be changed directly by their users, as plain lists.
TEST(LobbyState, ListsWorkAsPlainListsAfterDirectChanges) {
    LobbyState s;
    for (int id = 1; id <= 6; ++id) s.UpsertBattle(Battle(id));
    EXPECT_EQ(erase_if(s.battles, [](const BattleInfo& b) { return b.id % 2 == 0; }), 3u);
    EXPECT_EQ(Ids(s.battles), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(s.battles[2].id, 5);
    s.battles.erase(s.battles.begin());
    EXPECT_EQ(Ids(s.battles), (std::vector<int>{3, 5}));
    s.UpsertBattle(Battle(3, "updated"));
    s.UpsertBattle(Battle(1, "back"));
    EXPECT_EQ(Ids(s.battles), (std::vector<int>{3, 5, 1}));
    EXPECT_EQ(s.battles[0].title, "updated");
    s.battles.clear();
    s.UpsertBattle(Battle(3));
    EXPECT_EQ(Ids(s.battles), std::vector<int>{3});

    // A plain append of a name already listed: look-ups find the first, and
    // removal takes every copy.
    s.users.push_back(User("twin", 1));
    s.users.push_back(User("twin", 2));
    s.users.push_back(User("solo", 3));
    EXPECT_EQ(s.UserRank("twin"), 1);
    s.UpsertUser(User("twin", 9));
    EXPECT_EQ(s.users[0].rank, 9);
    EXPECT_EQ(s.users[1].rank, 2);
    s.RemoveUser("twin");
    EXPECT_EQ(Names(s.users), std::vector<std::string>{"solo"});
}

// Many removals between reads: order, positions and look-ups stay right.
TEST(LobbyState, ManyRemovalsKeepOrderAndLookups) {
    LobbyState s;
    for (int i = 0; i < 500; ++i) s.UpsertUser(User("u" + std::to_string(i), i));
    for (int i = 0; i < 500; i += 3) s.RemoveUser("u" + std::to_string(i));
    std::vector<std::string> expected;
    for (int i = 0; i < 500; ++i) {
        if (i % 3 != 0) expected.push_back("u" + std::to_string(i));
    }
    EXPECT_EQ(Names(s.users), expected);
    ASSERT_EQ(s.users.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); i += 37) EXPECT_EQ(s.users[i].name, expected[i]);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(s.UserRank("u" + std::to_string(i)), i % 3 ? i : -1);
    const LobbyState copy = s;
    EXPECT_EQ(Names(copy.users), expected);
    EXPECT_EQ(copy.UserRank("u1"), 1);
}

TEST(BattleList, SetBattlesKeepsTheSelectionInside) {
    std::vector<BattleInfo> three = {Battle(1), Battle(2), Battle(3)};
    const std::tuple<std::vector<BattleInfo>, int, int> cases[] = {
        {{}, 2, -1}, {{}, -1, -1}, {three, -1, 0}, {three, 7, 2}, {three, 3, 2}, {three, 1, 1},
        {three, -5, 0}, {{Battle(4)}, 2, 0},
    };
    for (const auto& [list, before, after] : cases) {
        BattleList l;
        l.selected = before;
        l.SetBattles(list);
        EXPECT_EQ(l.selected, after) << "size " << list.size() << " selected " << before;
        EXPECT_EQ(l.battles.size(), list.size());
    }
}

TEST(BattleList, SetBattlesCopiesTheStatesBattles) {
    LobbyState s;
    s.UpsertBattle(Battle(10, "a"));
    s.UpsertBattle(Battle(20, "b"));
    BattleList l;
    l.SetBattles(s.battles);
    s.UpsertBattle(Battle(10, "changed later"));
    ASSERT_EQ(l.battles.size(), 2u);
    EXPECT_EQ(l.battles[0].title, "a");
    EXPECT_EQ(l.battles[1].id, 20);
    EXPECT_EQ(l.selected, 0);
}

// Changes replayed on the list give the list a whole copy would give, in
// the same order, whatever the changes: battles added, changed in place,
// removed, removed and added again, changed and then removed.
TEST(BattleList, ApplyChangesGivesWhatACopyGives) {
    std::mt19937 random(49);
    LobbyState s;
    BattleList copied, changed;
    for (int round = 0; round < 300; ++round) {
        std::vector<BattleChange> changes;
        const int count = static_cast<int>(random() % 12);
        for (int k = 0; k < count; ++k) {
            const int id = static_cast<int>(random() % 40);
            switch (random() % 3) {
            case 0:
                s.UpsertBattle(Battle(id, "round " + std::to_string(round)));
                changes.push_back({id, false});
                break;
            case 1:
                if (BattleInfo* b = s.battles.Find(id)) {
                    b->players = round;
                    changes.push_back({id, false});
                }
                break;
            default:
                if (s.battles.Remove(id) > 0) changes.push_back({id, true});
                break;
            }
        }
        copied.selected = changed.selected = static_cast<int>(random() % 50) - 5;
        copied.SetBattles(s.battles);
        changed.ApplyChanges(s.battles, changes);
        const auto fields = [](const BattleTable& battles) {
            std::vector<std::tuple<int, std::string, int>> out;
            for (const BattleInfo& b : battles) out.emplace_back(b.id, b.title, b.players);
            return out;
        };
        ASSERT_EQ(fields(changed.battles), fields(s.battles)) << "round " << round;
        ASSERT_EQ(changed.selected, copied.selected);
    }
}

BattleInfo Hosted(int id, const std::string& founder, const std::string& title) {
    BattleInfo b = Battle(id, title);
    b.founder = founder;
    return b;
}

// The selection is a battle, not a row: it stays on its battle as others
// come and go, follows it when its founder reopens it under another id (a
// rehost, a restarted server), and is none once it closed; no battle is
// selected for it then, also when others are listed later.
TEST(BattleList, TheSelectionIsABattleNotARow) {
    BattleList l;
    l.SetBattles({Hosted(1, "ann", "Ann's"), Hosted(2, "bob", "Bob's"), Hosted(3, "cid", "Cid's")});
    EXPECT_EQ(l.selected, 0);  // nothing chosen yet: the first
    l.Select(1);
    ASSERT_EQ(l.At(l.selected)->founder, "bob");
    // Others come and go.
    l.SetBattles({Hosted(2, "bob", "Bob's"), Hosted(3, "cid", "Cid's")});
    EXPECT_EQ(l.At(l.selected)->founder, "bob");
    l.ApplyChanges([] {
        BattleTable t;
        t.push_back(Hosted(2, "bob", "Bob's"));
        t.push_back(Hosted(3, "cid", "Cid's"));
        t.push_back(Hosted(4, "dan", "Dan's"));
        return t;
    }(), {{4, false}});
    EXPECT_EQ(l.At(l.selected)->founder, "bob");
    // Rehosted by bob as battle 9.
    l.SetBattles({Hosted(3, "cid", "Cid's"), Hosted(4, "dan", "Dan's"), Hosted(9, "bob", "Bob's")});
    ASSERT_NE(l.At(l.selected), nullptr);
    EXPECT_EQ(l.At(l.selected)->id, 9);
    // A restart: the list is emptied by the new login, ids start anew, and
    // a stranger's battle gets bob's old id.
    l.AwaitSelection();
    l.SetBattles(std::vector<BattleInfo>{});
    EXPECT_EQ(l.selected, -1);
    l.SetBattles({Hosted(9, "eve", "Stranger battle")});
    EXPECT_EQ(l.selected, -1);
    l.SetBattles({Hosted(9, "eve", "Stranger battle"), Hosted(1, "bob", "Bob's")});
    ASSERT_NE(l.At(l.selected), nullptr);
    EXPECT_EQ(l.At(l.selected)->id, 1);
    EXPECT_EQ(l.At(l.selected)->founder, "bob");
    // Closed: none, and none later.
    l.SetBattles({Hosted(9, "eve", "Stranger battle")});
    EXPECT_EQ(l.selected, -1);
    l.SetBattles({Hosted(9, "eve", "Stranger battle"), Hosted(5, "fay", "Fay's")});
    EXPECT_EQ(l.selected, -1);
    // Chosen again by the player; none chosen by the player stays none.
    l.Select(1);
    EXPECT_EQ(l.At(l.selected)->founder, "fay");
    l.Select(-1);
    l.SetBattles({Hosted(9, "eve", "Stranger battle"), Hosted(5, "fay", "Fay's")});
    EXPECT_EQ(l.selected, -1);
    // Forgotten (logged out): the first battle listed is selected again.
    l.ForgetSelection();
    l.SetBattles({Hosted(9, "eve", "Stranger battle")});
    EXPECT_EQ(l.selected, 0);
}

TEST(BattleList, AtGivesNoneOutsideTheList) {
    BattleList l;
    EXPECT_EQ(l.At(0), nullptr);
    l.SetBattles({Battle(1), Battle(2)});
    EXPECT_EQ(l.At(-1), nullptr);
    EXPECT_EQ(l.At(2), nullptr);
    ASSERT_NE(l.At(1), nullptr);
    EXPECT_EQ(l.At(1)->id, 2);
    EXPECT_EQ(l.At(0), &l.battles[0]);
    EXPECT_EQ(l.selected, 0);
}

// A flood of chat or log lines keeps only the newest of each list: channels
// (private chats and the battle chat are channels too) their newest 5,000
// messages, the Log page its newest 20,000 lines; the messages are numbered
// on through the drops.
TEST(LobbyStateCaps, ListsKeepTheirNewestMessages) {
    LobbyState s;
    const std::size_t over = 7;
    for (const char* channel : {"main", "pm:bob", "battle"}) {
        SCOPED_TRACE(channel);
        for (std::size_t i = 0; i < kChatMessageLimit + over; ++i)
            s.AddChannelMessage(Message(channel, "bob", "m" + std::to_string(i)));
        const ChatChannel& c = *s.channels.Find(channel);
        EXPECT_EQ(c.messages.size(), kChatMessageLimit);
        EXPECT_EQ(c.messages.front().text, "m" + std::to_string(over));
        EXPECT_EQ(c.messages.back().text, "m" + std::to_string(kChatMessageLimit + over - 1));
        EXPECT_EQ(c.messages.Dropped(), over);
        EXPECT_EQ(c.revision, kChatMessageLimit + over);
    }
    for (std::size_t i = 0; i < kConsoleLineLimit + over; ++i) s.AppendConsoleMessage("l" + std::to_string(i), true);
    EXPECT_EQ(s.console.size(), kConsoleLineLimit);
    EXPECT_EQ(s.console.front().text, "l" + std::to_string(over));
    EXPECT_EQ(s.console.Dropped(), over);
}

// A text longer than the cap is cut at a whole character, with a mark that
// says how much was cut; shorter texts stay as they are.
TEST(LobbyStateCaps, OverLongTextsAreCutWithAMark) {
    const std::string euro = "\xe2\x82\xac";  // three bytes
    const struct {
        std::string text;
        std::size_t cap;
        std::string expected;
    } cases[] = {
        {"short", 16, "short"},
        {std::string(16, 'a'), 16, std::string(16, 'a')},
        {std::string(20, 'a'), 16, std::string(16, 'a') + " [... 4 bytes cut]"},
        {std::string(15, 'a') + euro + "b", 16, std::string(15, 'a') + " [... 4 bytes cut]"},
    };
    for (const auto& c : cases) EXPECT_EQ(CutLongText(c.text, c.cap), c.expected);

    LobbyState s;
    s.AddChannelMessage(Message("main", "bob", std::string(1u << 20, 'x')));
    const std::string& kept = s.channels.Find("main")->messages.back().text;
    EXPECT_TRUE(kept == std::string(kMaxMessageBytes, 'x') + " [... " +
                            std::to_string((1u << 20) - kMaxMessageBytes) + " bytes cut]");
    // A text that was cut already is kept as it is.
    s.AppendConsoleMessage(kept, true);
    EXPECT_TRUE(s.console.back().text == kept);
    s.AppendConsoleMessage(std::string(kMaxMessageBytes + kCutMarkRoom + 1, 'y'), true);
    EXPECT_TRUE(s.console.back().text ==
                std::string(kMaxMessageBytes, 'y') + " [... " + std::to_string(kCutMarkRoom + 1) + " bytes cut]");
}

// What a kept text holds is what it shows: a text cut from a long line, or
// one whose string once held more, lets go of the rest.
TEST(LobbyStateCaps, KeptTextsHoldOnlyWhatTheyShow) {
    const std::string huge((1u << 20) - 100, 'x');
    const std::string cut = CutLongText(huge);
    EXPECT_LT(cut.capacity(), kMaxMessageBytes + 2 * kCutMarkRoom);

    std::string roomy = "short text";
    roomy.reserve(1u << 20);
    LobbyState s;
    s.AddChannelMessage(Message("main", "bob", huge));
    ChatMessage spacious = Message("main", "bob", roomy);
    spacious.sender.reserve(1u << 16);
    s.AddChannelMessage(spacious);
    s.AppendConsoleMessage(huge, true);
    s.UpsertUser(User("bob", 1, huge));
    s.UpsertUser(User("carol", 1, roomy));
    const struct {
        const char* what;
        const std::string& text;
        std::size_t most;
    } kept[] = {
        {"cut message", s.channels.Find("main")->messages[0].text, kMaxMessageBytes + 2 * kCutMarkRoom},
        {"roomy message", s.channels.Find("main")->messages[1].text, 64},
        {"roomy sender", s.channels.Find("main")->messages[1].sender, 64},
        {"console line", s.console.back().text, kMaxMessageBytes + 2 * kCutMarkRoom},
        {"long info", s.users.Find("bob")->info, kMaxUserInfoBytes + 2 * kCutMarkRoom},
        {"roomy info", s.users.Find("carol")->info, 64},
    };
    for (const auto& k : kept) EXPECT_LE(k.text.capacity(), k.most) << k.what;
    EXPECT_EQ(s.users.Find("bob")->info.rfind(std::string(kMaxUserInfoBytes, 'x') + " [... ", 0), 0u);
    EXPECT_EQ(s.users.Find("carol")->info, "short text");
}

// The sums the state keeps for its bounds agree with its lists, and the two
// name indexes hold the channels in their order.
void ExpectConsistent(const LobbyState& s) {
    std::size_t members = 0, bytes = 0;
    std::vector<std::string> privates, publics, listed;
    for (const ChatChannel& c : s.channels) {
        members += c.members.size();
        bytes += c.messages.Bytes();
        (c.name.rfind("pm:", 0) == 0 ? privates : publics).push_back(c.name);
        if (c.name.rfind("pm:", 0) != 0 && c.name != "battle" && c.name.rfind("__battle__", 0) != 0 &&
            c.name != kServerConversation)
            listed.push_back(c.name);
    }
    EXPECT_EQ(s.ChannelMemberCount(), members);
    EXPECT_EQ(s.ChannelMessageBytes(), bytes);
    EXPECT_EQ(std::vector<std::string>(s.PrivateChats().begin(), s.PrivateChats().end()), privates);
    EXPECT_EQ(std::vector<std::string>(s.PublicChannels().begin(), s.PublicChannels().end()), publics);
    EXPECT_EQ(std::vector<std::string>(s.ListedChannels().begin(), s.ListedChannels().end()), listed);
    EXPECT_LE(publics.size(), kMaxChannels);
    EXPECT_LE(privates.size(), kMaxPrivateChats);
}

// A server that names ever new channels or private chats: the lists keep
// their limits, the newest come in, and the user's own (kept, current,
// battle chat) stay whatever comes.
TEST(LobbyStateCaps, ChannelsAndPrivateChatsAreBoundedAndTheUsersOwnStay) {
    LobbyState s;
    s.currentChannel = "pm:friend";
    s.KeepChannel("main");
    s.KeepChannel("pm:answered");
    s.AddChannelMessage(Message("main", "bob", "hello"));
    s.AddChannelMessage(Message("battle", "bob", "gl hf"));
    s.AddChannelMessage(Message("__battle__4", "bob", "gl hf"));
    s.AddChannelMessage(Message(std::string(kServerConversation), "broadcast", "maintenance"));
    s.AddChannelMessage(Message("pm:answered", "me", "hi"));
    s.AddChannelMessage(Message("pm:friend", "friend", "psst"));
    s.AddChannelMessage(Message("pm:stranger", "stranger", "first"));
    s.AddChannelUser("dev", "ann");
    for (int i = 0; i < 5000; ++i) {
        s.GetOrAddChannel("spray" + std::to_string(i));
        s.AddChannelMessage(Message("pm:sprayer" + std::to_string(i), "sprayer", "x"));
        s.AddChannelUser("joined" + std::to_string(i), "ann");
    }
    ExpectConsistent(s);
    EXPECT_EQ(s.PublicChannels().size(), kMaxChannels);
    EXPECT_EQ(s.PrivateChats().size(), kMaxPrivateChats);
    for (const char* own : {"main", "battle", "pm:answered", "pm:friend", "spray4999", "joined4999", "pm:sprayer4999"})
        EXPECT_NE(s.channels.Find(own), nullptr) << own;
    for (const char* gone : {"dev", "spray0", "pm:stranger", "pm:sprayer0"}) EXPECT_EQ(s.channels.Find(gone), nullptr) << gone;
    EXPECT_EQ(s.channels.Find("main")->messages.back().text, "hello");
    // ann's channels that are gone are forgotten with them.
    s.RemoveUser("ann");
    ExpectConsistent(s);
    EXPECT_EQ(s.ChannelMemberCount(), 0u);

    // When every channel is the user's own, the oldest that is not on show
    // gives way all the same.
    LobbyState own;
    own.currentChannel = "c0";
    for (std::size_t i = 0; i <= kMaxChannels; ++i) {
        own.KeepChannel("c" + std::to_string(i));
        own.GetOrAddChannel("c" + std::to_string(i));
    }
    ExpectConsistent(own);
    EXPECT_NE(own.channels.Find("c0"), nullptr);
    EXPECT_EQ(own.channels.Find("c1"), nullptr);
    EXPECT_NE(own.channels.Find("c" + std::to_string(kMaxChannels)), nullptr);
}

// A channel's members, the members of all channels, the users and their
// names are bounded; what is refused leaves the lists as they were.
TEST(LobbyStateCaps, MembersUsersAndNamesAreBounded) {
    LobbyState s;
    for (std::size_t i = 0; i < kMaxChannelMembers + 50; ++i) s.AddChannelUser("main", "u" + std::to_string(i));
    EXPECT_EQ(s.channels.Find("main")->members.size(), kMaxChannelMembers);
    EXPECT_TRUE(s.channels.Find("main")->members.Contains("u0"));
    for (std::size_t c = 1; s.ChannelMemberCount() < kMaxAllChannelMembers; ++c)
        for (std::size_t i = 0; i < kMaxChannelMembers; ++i)
            s.AddChannelUser("c" + std::to_string(c), "u" + std::to_string(i));
    s.AddChannelUser("late", "u1");
    EXPECT_EQ(s.ChannelMemberCount(), kMaxAllChannelMembers);
    EXPECT_TRUE(s.channels.Find("late")->members.empty());
    s.ClearChannelUsers("main");
    ExpectConsistent(s);
    s.AddChannelUser("late", "u1");
    EXPECT_TRUE(s.channels.Find("late")->members.Contains("u1"));
    ExpectConsistent(s);

    const std::string longName(kMaxNameBytes + 1, 'n'), longest(kMaxNameBytes, 'n');
    LobbyState names;
    EXPECT_FALSE(names.UpsertUser(User(longName)));
    EXPECT_FALSE(names.UpsertUser(User("")));
    EXPECT_TRUE(names.UpsertUser(User(longest)));
    names.AddChannelUser("main", longName);
    names.AddChannelUser(longName, "bob");
    names.AddChannelMessage(Message(longName, "bob", "x"));
    names.AddChannelMessage(Message("pm:" + longName, "bob", "x"));
    names.AddChannelMessage(Message("pm:" + longest, "bob", "x"));
    EXPECT_EQ(names.users.size(), 1u);
    ASSERT_EQ(names.channels.size(), 1u);
    EXPECT_EQ(names.channels[0].name, "pm:" + longest);

    LobbyState full;
    for (std::size_t i = 0; i < kMaxUsers; ++i) ASSERT_TRUE(full.UpsertUser(User("u" + std::to_string(i))));
    EXPECT_FALSE(full.UpsertUser(User("newcomer")));
    EXPECT_TRUE(full.UpsertUser(User("u7", 5)));
    EXPECT_EQ(full.UserRank("u7"), 5);
    full.RemoveUser("u0");
    EXPECT_TRUE(full.UpsertUser(User("newcomer")));
    EXPECT_EQ(full.users.size(), kMaxUsers);
}

// Long messages fill a channel's bytes before its count, and a flood spread
// over many channels fills all channels' bytes: the oldest go, of the
// channels that are not the user's own first, and the newest stays.
TEST(LobbyStateCaps, MessagesAreBoundedInBytes) {
    const std::string text(kMaxMessageBytes, 'x');
    LobbyState s;
    for (int i = 0; i < 2000; ++i) s.AddChannelMessage(Message("main", "bob", text + std::to_string(i)));
    const ChatChannel& main = *s.channels.Find("main");
    EXPECT_LE(main.messages.Bytes(), kChannelBytesLimit);
    EXPECT_GT(main.messages.Bytes(), kChannelBytesLimit - 2 * MessageBytes(main.messages.back()));
    EXPECT_EQ(main.messages.back().text.substr(text.size()), "1999");
    EXPECT_EQ(main.messages.Dropped() + main.messages.size(), 2000u);
    ExpectConsistent(s);

    s.KeepChannel("main");
    for (int i = 0; i < 20000; ++i) s.AddChannelMessage(Message("c" + std::to_string(i % 500), "bob", text));
    EXPECT_LE(s.ChannelMessageBytes(), kAllChannelsBytesLimit);
    EXPECT_GT(main.messages.Bytes(), kChannelBytesLimit / 2) << "the user's own channel kept its messages";
    EXPECT_FALSE(s.channels.Find("c499")->messages.empty());
    ExpectConsistent(s);

    MessageLog log(10, 1000);
    log.push_back(Message("main", "bob", std::string(5000, 'y')));
    EXPECT_EQ(log.size(), 1u) << "the newest stays whatever its size";
    log.push_back(Message("main", "bob", "z"));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(log.back().text, "z");
    EXPECT_EQ(log.Dropped(), 1u);
}

}  // namespace
