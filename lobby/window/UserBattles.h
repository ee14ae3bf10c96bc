// The battle each user is in, as the server reported it, with the users of
// each battle in the order they came: the room's members and a battle's head
// count are read per battle, without walking every user on the server.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lobby/core/LobbyState.h"

class UserBattleTable {
public:
    using Map = std::unordered_map<std::string, int, springlobby::TransparentHash, springlobby::TransparentEqual>;

    std::size_t size() const { return battleOf_.size(); }
    bool empty() const { return battleOf_.empty(); }
    Map::const_iterator begin() const { return battleOf_.begin(); }
    Map::const_iterator end() const { return battleOf_.end(); }

    // The user's battle, or null.
    const int* Find(std::string_view user) const;
    // Puts the user into the battle (out of the one it was in). Bounded as
    // the users list is: a name too long to hold, or a new user past
    // kMaxUsers, is not listed.
    void Set(const std::string& user, int battleId);
    // Forgets the user; false when it was not listed.
    bool Erase(std::string_view user);
    // Forgets every user of the battle.
    void EraseBattle(int battleId);
    // The users of a battle in the order they came; null when it has none.
    const springlobby::NameIndex* UsersIn(int battleId) const;
    void clear();

private:
    void Unlink(const std::string& user, int battleId);

    Map battleOf_;
    std::unordered_map<int, springlobby::NameIndex> usersOf_;
};
