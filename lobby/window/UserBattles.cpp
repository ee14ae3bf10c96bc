/*
 * Keeps track of which battle each user is in, with one map from user to battle and one from
 * battle to its users. Set, Erase and EraseBattle change both together, so a user is in one battle
 * at most and a battle without users has no entry.
 */
#include "lobby/window/UserBattles.h"

const int* UserBattleTable::Find(std::string_view user) const {
    const auto it = battleOf_.find(user);
    return it == battleOf_.end() ? nullptr : &it->second;
}

void UserBattleTable::Set(const std::string& user, int battleId) {
    // The size and name checks apply to new users only; a known one can still change battle in a
    // full table.
    if (!battleOf_.contains(user) &&
        (battleOf_.size() >= springlobby::kMaxUsers || !springlobby::LobbyState::IsHoldableName(user)))
        return;
    const auto [it, added] = battleOf_.try_emplace(user, battleId);
    if (!added) {
        if (it->second == battleId) return;
        Unlink(user, it->second);
        it->second = battleId;
    }
    usersOf_[battleId].push_back(user);
}

bool UserBattleTable::Erase(std::string_view user) {
    const auto it = battleOf_.find(user);
    if (it == battleOf_.end()) return false;
    // Unlinked first, because the name passed lives in the entry erased next.
    Unlink(it->first, it->second);
    battleOf_.erase(it);
    return true;
}

void UserBattleTable::EraseBattle(int battleId) {
    const auto users = usersOf_.find(battleId);
    if (users == usersOf_.end()) return;
    for (const std::string& user : users->second) battleOf_.erase(user);
    usersOf_.erase(users);
}

const springlobby::NameIndex* UserBattleTable::UsersIn(int battleId) const {
    const auto it = usersOf_.find(battleId);
    return it == usersOf_.end() ? nullptr : &it->second;
}

void UserBattleTable::clear() {
    battleOf_.clear();
    usersOf_.clear();
}

void UserBattleTable::Unlink(const std::string& user, int battleId) {
    const auto users = usersOf_.find(battleId);
    if (users == usersOf_.end()) return;
    users->second.Remove(user);
    if (users->second.empty()) usersOf_.erase(users);
}
