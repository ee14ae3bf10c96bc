// How the lobby reads a battle option from the battle's script tags.
#include <gtest/gtest.h>

#include "lobby/views/SpringLobbyView.h"

namespace {

std::string Water(const std::map<std::string, std::string>& tags) {
    springlobby::BattleInfo battle;
    battle.scriptTags = tags;
    return FirstScriptTagValue(battle, kWaterLevelTagKeys, 5);
}

TEST(FirstScriptTagValue, TakesTheFirstKeyOfTheListThatTheBattleCarries) {
    struct Case {
        std::map<std::string, std::string> tags;
        std::string value;
    } cases[] = {
        {{}, ""},
        {{{"game/startmetal", "1000"}}, ""},
        {{{"game/waterlevel", "3"}}, "3"},
        // The list's order decides, not the tags' order.
        {{{"game/mapoptions/waterlevel", "1"}, {"game/modoptions/waterlevel", "2"}}, "1"},
        {{{"game/modoptions/waterlevel", "2"}, {"game/waterlevel", "5"}}, "2"},
        // Keys match with capitals and without the punctuation, both ways.
        {{{"Game/MapOptions/WATERLEVEL", " 7 "}}, " 7 "},
        {{{"game/mapoptions/water_level", "8"}}, "8"},
        // An empty value is still the tag's value.
        {{{"game/mapoptions/waterlevel", ""}, {"game/waterlevel", "9"}}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Water(c.tags), c.value) << ::testing::PrintToString(c.tags);
}

TEST(FirstScriptTagValue, TwoTagsThatNormaliseAlikeGiveTheFirstInKeyOrder) {
    EXPECT_EQ(Water({{"game/mapoptions/waterLevel", "b"}, {"game/mapoptions/WaterLevel", "a"}}), "a");
}

TEST(FirstScriptTagValue, NoKeysGiveTheEmptyText) {
    springlobby::BattleInfo battle;
    battle.scriptTags = {{"game/waterlevel", "3"}};
    EXPECT_EQ(FirstScriptTagValue(battle, kWaterLevelTagKeys, 0), "");
    EXPECT_EQ(FirstScriptTagValue(battle, nullptr, 5), "");
}

}  // namespace
