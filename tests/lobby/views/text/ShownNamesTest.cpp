// A name with a control byte is drawn whole, with its escapes, on every page
// that draws it: a NUL in a name does not end it on screen, so one user
// cannot pass for another ("nul\0user" never shows as "nul").
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/util/Utf8.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/views/TextFit.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "tests/lobby/views/ViewFixture.h"

namespace {

const std::string kName("nul\0user", 8);
const std::string kShown = "nul\\x00user";

class ShownNames : public ViewFixture {
protected:
    ShownNames() {
        // A window where the pages' texts fit their places whole.
        SetWindowSize(3840, 2160);
        window_.settings.username = "alice";
        SetPageDrawRecorder(&drawn_);
        for (const std::string& line : std::vector<std::string>{
                 "ACCEPTED alice", "ADDUSER " + kName + " XX 0 lobby", "ADDUSER nul XX 0 lobby",
                 "SAIDPRIVATE " + kName + " psst", "SAID main " + kName + " hello",
                 "BATTLEOPENED 7 0 0 " + kName + " 1.2.3.4 8452 8 0 0 1 recoil\t2025.01.6\tMap\tTitle\tGame",
                 "JOINBATTLE 7 0", "JOINEDBATTLE 7 " + kName, "SAIDBATTLE " + kName + " gl hf"})
            window_.HandleServerCommand(line);
    }
    ~ShownNames() override { SetPageDrawRecorder(nullptr); }

    // The texts a drawing listed.
    std::vector<std::string> Texts(const std::function<void()>& draw) {
        drawn_.clear();
        draw();
        std::vector<std::string> texts;
        for (const DrawnItem& item : drawn_) texts.push_back(item.text);
        return texts;
    }

    std::vector<DrawnItem> drawn_;
};

TEST_F(ShownNames, ANameWithANulShowsWholeEverywhere) {
    // The private chat is kept under the name as the server sent it, so that
    // an answer reaches that user.
    ASSERT_NE(window_.state.channels.Find("pm:" + kName), nullptr);
    const struct {
        const char* page;
        std::function<void()> draw;
        int places;  // texts that name the user, at least
    } pages[] = {
        {"Chat page, main",
         [&] {
             window_.state.currentChannel = "main";
             view_->DrawChatTab(-0.936, 0.824, 0.1, -0.924);
         },
         3},  // private row, online row, message prefix
        {"Chat page, the private chat",
         [&] {
             window_.state.currentChannel = "pm:" + kName;
             view_->DrawChatTab(-0.936, 0.824, 0.1, -0.924);
         },
         4},  // private row, online row, title, hint
        {"Battles page", [&] { view_->DrawBattlesTab(-0.936, 0.824, 0.1, -0.924); }, 1},
        {"battle panel", [&] { view_->DrawBattlePanel(0.12, 0.824, 0.99, -0.924); }, 2},  // host, room user
        {"Room page", [&] { view_->DrawRoomTab(-0.936, 0.824, 0.99, -0.924); }, 3},  // host, member, chat
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.page);
        const std::vector<std::string> texts = Texts(page.draw);
        int places = 0;
        for (const std::string& text : texts) {
            places += text.find(kShown) != std::string::npos;
            for (const char c : text) EXPECT_FALSE(c >= 0 && c < 0x20) << "a raw control byte in: " << text;
            EXPECT_EQ(text.find("nul\\x00use"), text.find(kShown)) << "the name is cut: " << text;
        }
        EXPECT_GE(places, page.places) << ::testing::PrintToString(texts);
    }
}

// Every text of a battle (title, map, game, engine version, an option's
// value, the missing content named after them) and a download's words carry
// a NUL, an escape byte and a broken byte: every page that draws them shows
// them escaped alike, whole (a NUL ends none of them), and no drawn text
// holds a raw control byte or a byte of no UTF-8 character.
TEST_F(ShownNames, EveryServerTextIsEscapedAlikeOnEveryPage) {
    const std::string hostile("\0X\x1b[2J\xff", 7);
    const std::string shown = "\\x00X\\x1b[2J\\xff";
    const std::string fields[] = {"TitleA", "MapA", "GameA", "106.0A"};
    window_.HandleServerCommand("BATTLEOPENED 8 0 0 dave 1.2.3.5 8452 8 0 0 1 recoil\t" + fields[3] + hostile + "\t" +
                                fields[1] + hostile + "\t" + fields[0] + hostile + "\t" + fields[2] + hostile);
    window_.HandleServerCommand("JOINBATTLE 8 0");
    window_.HandleServerCommand("SETSCRIPTTAGS game/modoptions/maxunits=OptA" + hostile);
    window_.lastDownloadMessage = "map download failed: StatusA" + hostile + "\nsecond line";
    window_.battleList.selected = static_cast<int>(window_.battleList.battles.size()) - 1;
    ASSERT_EQ(window_.RoomOrSelectedBattle()->id, 8);
    ASSERT_FALSE(window_.RoomOrSelectedBattle()->missing.empty());

    const struct {
        const char* page;
        std::function<void()> draw;
        std::vector<std::string> shows;  // the texts (before their escapes) it must show
    } pages[] = {
        {"Battles page", [&] { view_->DrawBattlesTab(-0.936, 0.824, 0.1, -0.924); }, {"MapA", "GameA", "106.0A"}},
        {"battle panel", [&] { view_->DrawBattlePanel(0.12, 0.824, 0.99, -0.924); },
         {"TitleA", "MapA", "GameA", "106.0A"}},
        {"Room page", [&] { view_->DrawRoomTab(-0.936, 0.824, 0.99, -0.924); },
         {"TitleA", "MapA", "GameA", "106.0A", "OptA"}},
        {"Sync page", [&] { view_->DrawSyncTab(-0.936, 0.824, 0.99, -0.924); }, {"MapA", "StatusA"}},
        {"Downloads page", [&] { view_->DrawDownloadsTab(-0.936, 0.824, 0.99, -0.924); }, {"StatusA"}},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.page);
        const std::vector<std::string> texts = Texts(page.draw);
        for (const std::string& text : texts) {
            for (std::size_t i = 0; i < text.size();) {
                const Utf8Character c = DecodeUtf8(text, i);
                EXPECT_TRUE(c.valid && c.codePoint >= 0x20 && c.codePoint != 0x7f)
                    << "a raw byte " << static_cast<int>(static_cast<unsigned char>(text[i])) << " in: " << text;
                i += std::max<std::size_t>(c.length, 1);
            }
        }
        for (const std::string& field : page.shows) {
            int whole = 0;
            for (const std::string& text : texts) {
                const std::size_t at = text.find(field);
                if (at == std::string::npos) continue;
                // Cut to fit ("...") it may be, but never at its NUL.
                const std::string after = text.substr(at + field.size());
                EXPECT_TRUE(after.rfind(shown.substr(0, std::min(after.size(), shown.size())), 0) == 0 ||
                            after.find("...") != std::string::npos)
                    << field << " in: " << text;
                whole += after.rfind(shown, 0) == 0;
            }
            EXPECT_GE(whole, 1) << field << " is not shown whole: " << ::testing::PrintToString(texts);
        }
    }
}

}  // namespace
