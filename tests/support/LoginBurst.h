// The lines a busy lobby server sends right after "ACCEPTED", in the real
// server's order (users, then each battle with its update and its joined
// users, then the users' statuses), and a local content database of the
// size a player keeps, so that some battles' content is found and some not.
#pragma once

#include <string>
#include <vector>

#include "lobby/content/LocalContent.h"

namespace testsupport {

struct LoginBurstSize {
    int users = 5000;
    int battles = 1000;
    int joinedPerBattle = 3;  // JOINEDBATTLE lines per battle, founders not counted
};

inline std::string BurstUser(int i) { return "[T" + std::to_string(i % 37) + "]Player_" + std::to_string(i); }

inline std::string BurstMap(int i) { return "Map Number " + std::to_string(i) + " v" + std::to_string(i % 4) + ".0"; }

inline std::string BurstGame(int i) { return "Test Game test-" + std::to_string(27000 + i % 60); }

// users ADDUSER, battles BATTLEOPENED and UPDATEBATTLEINFO, battles *
// joinedPerBattle JOINEDBATTLE (the last one left out, so that the default
// size gives 15,000 lines), users CLIENTSTATUS and LOGININFOEND.
inline std::vector<std::string> LoginBurstLines(const LoginBurstSize& size = {}) {
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(size.users * 2 + size.battles * (2 + size.joinedPerBattle) + 1));
    for (int i = 0; i < size.users; ++i)
        lines.push_back("ADDUSER " + BurstUser(i) + " " + (i % 3 ? "DE" : "??") + " " + std::to_string(1000 + i) +
                        " Fernclient 0.27" + (i % 5 ? "" : " (win32)"));
    int next = size.battles;  // users after the founders join battles
    for (int b = 0; b < size.battles; ++b) {
        const int id = 100 + b;
        const std::string founder = BurstUser(b % size.users);
        lines.push_back("BATTLEOPENED " + std::to_string(id) + " 0 0 " + founder + " 10.0.0." +
                        std::to_string(b % 250) + " 8452 " + std::to_string(2 + b % 15) + " " +
                        std::to_string(b % 7 == 0) + " 0 " + std::to_string(100000 + b) + " recoil\t" +
                        (b % 4 ? "2025.01.6" : "105.1.1-2511-g747f18b") + "\t" + BurstMap(b * 7 % 400) +
                        "\tTeam battle " + std::to_string(b) + " | all welcome\t" + BurstGame(b));
        lines.push_back("UPDATEBATTLEINFO " + std::to_string(id) + " " + std::to_string(b % 3) + " " +
                        std::to_string(b % 11 == 0) + " " + std::to_string(200000 + b) + " " + BurstMap(b * 7 % 400));
        for (int j = 0; j < size.joinedPerBattle; ++j) {
            if (b == size.battles - 1 && j == size.joinedPerBattle - 1) break;
            lines.push_back("JOINEDBATTLE " + std::to_string(id) + " " + BurstUser(next % size.users));
            ++next;
        }
    }
    for (int i = 0; i < size.users; ++i)
        lines.push_back("CLIENTSTATUS " + BurstUser(i) + " " + std::to_string((i % 8) * 4 + (i % 13 == 0) + 2 * (i % 17 == 0)));
    lines.push_back("LOGININFOEND");
    return lines;
}

// Two engines, 300 of the 400 maps the battles use, and 40 of their 60 games.
inline springlobby::LocalContentDatabase LoginBurstContent() {
    springlobby::LocalContentDatabase db;
    for (const char* version : {"2025.01.6", "105.1.1-2511-g747f18b"}) {
        springlobby::LocalEngine engine;
        engine.version = version;
        engine.executable = std::string("/opt/engines/") + version + "/spring";
        engine.platform = static_cast<int>(springlobby::EnginePlatform::Linux);
        db.engines.push_back(engine);
    }
    for (int i = 0; i < 300; ++i) {
        springlobby::LocalMap map;
        map.name = BurstMap(i);
        map.fileName = map.name + ".sd7";
        db.maps.push_back(map);
    }
    for (int i = 0; i < 40; ++i) {
        springlobby::LocalGame game;
        game.name = game.displayName = BurstGame(i);
        game.archiveName = game.name + ".sdz";
        db.games.push_back(game);
    }
    return db;
}

}  // namespace testsupport
