// The lobby state at the size of a large server: 10,000 users, 1,000
// battles, 50 channels and 100,000 chat lines (and a tenth of that for
// comparison). Every operation should cost the same at both sizes: none may
// grow with the number of users or battles.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "lobby/core/LobbyState.h"

using namespace springlobby;

namespace {

// Index 0 is "main", so the numbered channels run from channel1 to channel49. The index arithmetic
// in Server relies on that split.
constexpr int kChannels = 50;

std::string UserName(int i) { return "Player_" + std::to_string(i); }
std::string ChannelName(int i) { return i == 0 ? "main" : "channel" + std::to_string(i); }

// Only the id, founder and title depend on the argument; the remaining fields are the same for
// each battle.
BattleInfo MakeBattle(int id) {
    BattleInfo b;
    b.id = id;
    b.founder = "Host_" + std::to_string(id);
    b.title = "Team battle " + std::to_string(id) + " | all welcome";
    b.engineName = "recoil";
    b.engineVersion = "2025.01.6";
    b.map = "Supreme Isthmus v2.1";
    b.game = "Beyond All Reason test-27000-abcdef";
    b.ip = "10.0.0.1";
    b.port = 8452;
    b.maxPlayers = 16;
    b.scriptTags["game/modoptions/startmetal"] = "1000";
    return b;
}

// users users, users / 10 battles, 50 channels holding users * 10 lines; every
// user is in "main" and in two other channels; the room holds users / 50.
struct Server {
    // Fills the state before a benchmark's timed loop begins, so this work is not measured. The
    // names and ids are computed from indices, which lets the benchmarks rebuild the key of a
    // stored entry instead of looking it up.
    explicit Server(int users) : userCount(users) {
        for (int i = 0; i < users; ++i) {
            LobbyUser u;
            u.name = UserName(i);
            u.rank = i % 8;
            state.UpsertUser(u);
            state.AddChannelUser("main", u.name);
            // The remainder is 0 to 48, and adding 1 keeps it clear of "main".
            state.AddChannelUser(ChannelName(1 + i % (kChannels - 1)), u.name);
            // Multiplying by 7 before taking the remainder by 49 leaves multiples of 7, so these
            // second memberships gather in seven channels: 1, 8, 15 and so on up to 43. User 10
            // joins channel11 above and channel22 here (70 % 49 = 21, plus 1).
            state.AddChannelUser(ChannelName(1 + (i * 7) % (kChannels - 1)), u.name);
        }
        // Ids run without gaps from 0 to users / 10 - 1; BM_UpsertBattle_Update counts on this to
        // hit existing battles.
        for (int id = 0; id < users / 10; ++id) state.UpsertBattle(MakeBattle(id));
        ChatMessage m;
        m.text = "glhf, anyone up for a 8v8 on isthmus?";
        m.time = "20:15:00";
        // Each user sends ten lines, and each channel is given users / 5 of them: 200 at 1,000
        // users, 2,000 at 10,000.
        for (int i = 0; i < users * 10; ++i) {
            m.channel = ChannelName(i % kChannels);
            m.sender = UserName(i % users);
            state.AddChannelMessage(m);
        }
        for (int i = 0; i < users / 50; ++i) {
            RoomMember r;
            r.name = UserName(i * 50);
            state.UpsertRoomMember(r);
        }
    }
    int userCount;
    LobbyState state;
};

void Sizes(benchmark::internal::Benchmark* b) { b->Arg(1000)->Arg(10000); }

// Times updates of users already present, so the user count stays fixed. The records are built
// beforehand to keep string construction out of the loop; taking each seventh user gives 143 of
// them at the small size and 1,429 at the large one.
void BM_UpsertUser_Update(benchmark::State& st) {
    Server server(static_cast<int>(st.range(0)));
    std::vector<LobbyUser> updates;
    for (int i = 0; i < server.userCount; i += 7) {
        LobbyUser u;
        u.name = UserName(i);
        u.inGame = true;
        u.rank = 3;
        updates.push_back(u);
    }
    std::size_t next = 0;
    for (auto _ : st) {
        server.state.UpsertUser(updates[next]);
        next = next + 1 == updates.size() ? 0 : next + 1;
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_UpsertUser_Update)->Apply(Sizes);

// Users arriving (ADDUSER) and leaving (REMOVEUSER): the server keeps its
// size; removal also takes the user out of every channel and the room.
void BM_UpsertUser_New(benchmark::State& st) {
    Server server(static_cast<int>(st.range(0)));
    constexpr int kBatch = 1000;
    // Never reset, so a name is not reused after its batch has been removed and each timed call is
    // an insertion.
    int serial = 0;
    std::vector<LobbyUser> batch(kBatch);
    auto refill = [&] {
        for (LobbyUser& u : batch) u.name = "Newcomer_" + std::to_string(serial++);
    };
    refill();
    int next = 0;
    for (auto _ : st) {
        server.state.UpsertUser(batch[next]);
        if (++next == kBatch) {
            st.PauseTiming();
            // Removal has to come before refill, which overwrites the names needed to find these
            // users. Between pauses the server grows by up to 1,000 users.
            for (const LobbyUser& u : batch) server.state.RemoveUser(u.name);
            refill();
            next = 0;
            st.ResumeTiming();
        }
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_UpsertUser_New)->Apply(Sizes);

void BM_RemoveUser(benchmark::State& st) {
    Server server(static_cast<int>(st.range(0)));
    constexpr int kBatch = 1000;
    std::vector<std::string> names;
    // 9973 shares no factor with 1,000 or 10,000, so the 1,000 names are distinct and scattered: i
    // = 2 gives user 946 at the small size and 9946 at the large one. At 1,000 users a batch
    // therefore removes the entire population.
    for (int i = 0; i < kBatch; ++i) names.push_back(UserName((i * 9973) % server.userCount));
    int next = 0;
    for (auto _ : st) {
        server.state.RemoveUser(names[next]);
        if (++next == kBatch) {
            st.PauseTiming();
            // The names must exist again before the next pass, or it would time removals of absent
            // users. Those put back join "main" and channel7, not their earlier channels.
            for (const std::string& name : names) {
                LobbyUser u;
                u.name = name;
                server.state.UpsertUser(u);
                server.state.AddChannelUser("main", name);
                server.state.AddChannelUser(ChannelName(7), name);
            }
            next = 0;
            st.ResumeTiming();
        }
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_RemoveUser)->Apply(Sizes);

void BM_UpsertBattle_Update(benchmark::State& st) {
    Server server(static_cast<int>(st.range(0)));
    const int battles = server.userCount / 10;
    std::vector<BattleInfo> updates;
    for (int id = 0; id < battles; id += 3) {
        BattleInfo b = MakeBattle(id);
        b.map = "Red Comet Remake 1.8";
        updates.push_back(b);
    }
    std::size_t next = 0;
    for (auto _ : st) {
        server.state.UpsertBattle(updates[next]);
        next = next + 1 == updates.size() ? 0 : next + 1;
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_UpsertBattle_Update)->Apply(Sizes);

// Battles opening (new ids appended) and closing again in batches.
void BM_UpsertBattle_New(benchmark::State& st) {
    Server server(static_cast<int>(st.range(0)));
    constexpr int kBatch = 500;
    // Starts far above the ids the Server constructor hands out (999 at most), so an upsert here
    // adds a battle instead of replacing one.
    int serial = 1000000;
    std::vector<BattleInfo> batch;
    for (int i = 0; i < kBatch; ++i) batch.push_back(MakeBattle(0));
    auto refill = [&] {
        for (BattleInfo& b : batch) b.id = serial++;
    };
    refill();
    int next = 0;
    for (auto _ : st) {
        server.state.UpsertBattle(batch[next]);
        if (++next == kBatch) {
            st.PauseTiming();
            // The batch still holds the ids just inserted; refill replaces them, so it must run
            // afterwards.
            for (const BattleInfo& b : batch) server.state.battles.Remove(b.id);
            refill();
            next = 0;
            st.ResumeTiming();
        }
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_UpsertBattle_New)->Apply(Sizes);

void BM_AddChannelMessage(benchmark::State& st) {
    Server server(static_cast<int>(st.range(0)));
    std::vector<ChatMessage> lines;
    // With 997 lines, fewer than the smaller user count, each prepared line has a different
    // sender, while the channels rotate through all 50. Nothing is removed between passes.
    for (int i = 0; i < 997; ++i) {
        ChatMessage m;
        m.channel = ChannelName(i % kChannels);
        m.sender = UserName(i % server.userCount);
        m.text = "gg wp " + std::to_string(i);
        m.time = "21:00:00";
        lines.push_back(m);
    }
    std::size_t next = 0;
    for (auto _ : st) {
        server.state.AddChannelMessage(lines[next]);
        next = next + 1 == lines.size() ? 0 : next + 1;
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_AddChannelMessage)->Apply(Sizes);

// Battle-status updates of known room members (CLIENTBATTLESTATUS).
void BM_UpsertRoomMember(benchmark::State& st) {
    Server server(static_cast<int>(st.range(0)));
    std::vector<RoomMember> updates;
    // Copying the stored members keeps their names, so the timed calls address existing entries.
    // There are 20 at 1,000 users and 200 at 10,000, so updates is not empty when the loop indexes
    // it.
    for (const RoomMember& known : server.state.roomMembers) {
        RoomMember r = known;
        // The size before the push serves as the running index: teams cycle from 0 to 15 and the
        // ally follows the team's parity, so team 5 gets ally 1.
        r.team = static_cast<int>(updates.size() % 16);
        r.ally = r.team % 2;
        r.side = 1;
        r.ready = true;
        updates.push_back(r);
    }
    std::size_t next = 0;
    for (auto _ : st) {
        server.state.UpsertRoomMember(updates[next]);
        next = next + 1 == updates.size() ? 0 : next + 1;
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_UpsertRoomMember)->Apply(Sizes);

}  // namespace
