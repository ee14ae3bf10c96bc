// A new user's first start of the program under Xvfb, driven only by
// xdotool clicks and typing, against the lobby server stand-in: no settings
// file; the content scan finds the engine and the maps of the Spring folder
// and the title counts them; the user types the server address, a user name,
// a password (shown masked) and an e-mail on the Login page, registers,
// confirms the e-mailed code after the server's agreement, is logged in,
// has the settings file written 0600 with what was typed (the failed map
// mirror refresh at start opens no dialog that would take the first clicks;
// the agreement comes in its dialog, which shows the server's refusals of
// the code and closes once it is accepted); a wrong password
// later brings the server's refusal; a map added and "Scan Local" counts it.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lobby/core/Protocol.h"
#include "tests/lobby/views/ProgramGui.h"
#include "tests/support/LobbyServerStandIn.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace programgui;
using testsupport::LobbyServerStandIn;

constexpr const char* kUser = "newbie";
constexpr const char* kPassword = "hunter";  // as many characters as the user name
constexpr const char* kEmail = "newbie@example.org";
constexpr const char* kWrongPassword = "Wr0ngPw";  // one character more

// The Login page's top-left corner in the 1600 x 900 window.
constexpr double kPageX = -0.956, kPageTop = 0.899;

// The page's measures in the 1600 x 900 window, where a cell of the font is
// 15 pixels (0.01875) and its capitals 0.0333 high: the field boxes start
// right of the widest label ("Password", 8 cells, and 0.012), are 0.0457
// high (the text's capitals and descenders) and lie 0.0557 apart.
constexpr double kCell = 15 * 2.0 / 1600, kBoxHeight = 0.015 + 0.8 * 0.75 * 20 * 2.0 / 900 + 0.004;
constexpr double kFieldStep = kBoxHeight + 0.01, kLabels = 8 * kCell + 0.012;

// A text field's box, from the label column to the field's right end, from
// the field's top.
struct FieldBox {
    double top, right;  // offsets from the page's corner
    double left = kLabels;
    int X0() const { return Px(kPageX + left) + 3; }
    int X1() const { return Px(kPageX + right) - 3; }
    // The whole height: the edges' colours are not ink.
    int Y0() const { return Py(kPageTop - top); }
    int Y1() const { return Py(kPageTop - top - kBoxHeight); }
    int Cx() const { return (Px(kPageX + left) + Px(kPageX + right)) / 2; }
    int Cy() const { return (Py(kPageTop - top) + Py(kPageTop - top - kBoxHeight)) / 2; }
};
// The boxes end at one edge, the Lobby field's usual 0.52.
const FieldBox kLobby{0, 0.52}, kHost{kFieldStep, 0.52}, kPort{2 * kFieldStep, 0.52}, kUserField{3 * kFieldStep, 0.52},
    kPasswordField{4 * kFieldStep, 0.52}, kEmailField{5 * kFieldStep, 0.52}, kCode{6 * kFieldStep, 0.52};

// A button's centre, in offsets from the page's corner. The buttons are as
// wide as their captions (and 0.016), 0.012 apart; the rows lie under the
// status line.
struct Button {
    double x0, x1, y0, y1;
    int Cx() const { return Px(kPageX + (x0 + x1) / 2); }
    int Cy() const { return Py(kPageTop - (y0 + y1) / 2); }
};
constexpr double kRow1 = 0.46, kRow2 = 0.526, kButtonHeight = 0.045;
constexpr double kConnectRight = 11 * kCell + 0.016, kLoginRight = kConnectRight + 0.012 + 9 * kCell + 0.016,
                 kLogoutRight = kLoginRight + 0.012 + 6 * kCell + 0.016;
const Button kLogin{kConnectRight + 0.012, kLoginRight, kRow1, kRow1 + kButtonHeight},
    kLogout{kLoginRight + 0.012, kLogoutRight, kRow1, kRow1 + kButtonHeight},
    kScanLocal{kLogoutRight + 0.012, kLogoutRight + 0.012 + 14 * kCell + 0.016, kRow1, kRow1 + kButtonHeight},
    kRegister{0, 8 * kCell + 0.016, kRow2, kRow2 + kButtonHeight};

// Text ink in a field box: green well above the box's dark fill (the
// focused field's yellow "_" and edges are not green).
bool Ink(Rgb c) { return c.g >= 70 && c.g > c.r + 30 && c.g > c.b + 30; }

// Per pixel column of the box, the number of ink pixels; the text begins at
// the box's left, so equal texts give equal profiles (a profile does not
// change when the text sits one pixel higher or lower).
std::vector<int> InkColumns(const Screenshot& shot, const FieldBox& box) {
    std::vector<int> columns;
    for (int x = box.X0(); x <= box.X1(); ++x) {
        int n = 0;
        for (int y = box.Y0(); y <= box.Y1(); ++y) n += Ink(shot.At(x, y)) ? 1 : 0;
        columns.push_back(n);
    }
    return columns;
}

// The columns from the first to the last with ink; 0 when none.
int InkWidth(const std::vector<int>& columns) {
    int first = -1, last = -1;
    for (int i = 0; i < static_cast<int>(columns.size()); ++i)
        if (columns[i] > 0) {
            if (first < 0) first = i;
            last = i;
        }
    return first < 0 ? 0 : last - first + 1;
}

// Whether the profile is count glyphs that look alike and stand apart, as
// a masked text's asterisks do (letters differ from each other).
bool SameGlyphs(const std::vector<int>& columns, std::size_t count) {
    std::vector<std::vector<int>> runs;
    bool inRun = false;
    for (const int n : columns) {
        if (n > 0 && !inRun) runs.emplace_back();
        if (n > 0) runs.back().push_back(n);
        inRun = n > 0;
    }
    if (runs.size() != count) return false;
    for (const std::vector<int>& run : runs) {
        if (run.size() != runs[0].size()) return false;
        for (std::size_t i = 0; i < run.size(); ++i)
            if (std::abs(run[i] - runs[0][i]) > 1) return false;
    }
    return true;
}

// Whether two profiles agree over their first columns (the smoothing of a
// text drawn at another height may differ by a pixel here and there).
bool SameStart(const std::vector<int>& a, const std::vector<int>& b, std::size_t columns) {
    if (a.size() < columns || b.size() < columns) return false;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < columns; ++i) differing += std::abs(a[i] - b[i]) > 1 ? 1 : 0;
    return differing <= 2 + columns / 20;
}

// The modal dialog's red top edge across the middle of the window.
bool DialogShown(const Screenshot& shot) {
    const int top = Py(0.39);
    for (int y = top - 3; y <= top + 3; ++y)
        if (Near(shot.At(800, y), Rgb{255, 51, 31}, 30)) return true;
    return false;
}

// The agreement dialog's yellow top edge: a row yellow across most of the
// window's middle, in its upper part.
bool AgreementShown(const Screenshot& shot) {
    for (int y = Py(0.95); y <= Py(0.5); ++y) {
        int run = 0;
        for (int x = 300; x <= 1300; x += 10) run += Near(shot.At(x, y), Rgb{255, 242, 13}, 40) ? 1 : 0;
        if (run >= 95) return true;
    }
    return false;
}

// Red text (the refusal) in the lower half of the agreement dialog.
bool RefusalShown(const Screenshot& shot) {
    return Any(shot, 250, Py(-0.3), 1350, Py(-0.72), [](Rgb c) { return Near(c, Rgb{255, 51, 31}, 40); });
}

class FirstStart : public ProgramTest {};

TEST_F(FirstStart, RegistersConfirmsLogsInAndScansLocalContent) {
    const fs::path home = std::getenv("HOME");
    const fs::path data = home / ".spring";
    const fs::path settingsFile = home / ".config/velloc/quenmar.json";
    ASSERT_FALSE(fs::exists(settingsFile));
    testsupport::TempDir work;
    const auto made = MakeSpringFolder(data.string(), (work.Path() / "make").string());
    ASSERT_EQ(made.status, 0) << made.output;

    LobbyServerStandIn server;
    server.SetAgreementReadTime(3s);
    const std::string port = std::to_string(server.Port());
    // No internet here: the map mirror's refresh fails at once.
    Start({{"SPRING_MAP_MIRROR_URL", "http://127.0.0.1:1/maps"}});
    ASSERT_TRUE(WaitForLog("Core\\.MainLoop\\(\\)"));

    // The scan at start finds the engine, two maps and the game.
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] local scan: engines=1 maps=2 games=1$"));
    std::string title;
    EXPECT_TRUE(WaitForExactTitle("Quenmar | disconnected | battles 0 | engines 1 maps 2 games 1", &title)) << title;

    // The refresh at start failed; nobody asked for it: no dialog, only
    // the log and a notification, and the first clicks reach the page.
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] map mirror refresh failed"));
    Screenshot shot;
    ASSERT_TRUE(shot.Take(nullptr));
    KeepShot(shot, "first-start-refresh-failed");
    EXPECT_FALSE(DialogShown(shot));

    // The empty fields show the same "(click to edit)".
    ASSERT_TRUE(ShotUntil(shot, [&](const Screenshot& s) { return InkWidth(InkColumns(s, kPasswordField)) > 0; }));
    const std::vector<int> placeholder = InkColumns(shot, kPasswordField);
    EXPECT_TRUE(SameStart(InkColumns(shot, kEmailField), placeholder, placeholder.size()));
    EXPECT_TRUE(SameStart(InkColumns(shot, kCode), placeholder, InkColumns(shot, kCode).size()));

    // The server address typed into the "Lobby" field, then the account;
    // Tab goes from the user name to the password and on to the e-mail.
    ClickAt(kLobby.Cx(), kLobby.Cy());
    Erase(60);
    Type("127.0.0.1:" + port);
    ClickAt(kUserField.Cx(), kUserField.Cy());
    Erase(12);  // the default user name
    Type(kUser);
    Key("Tab");
    Type(kPassword);
    Key("Tab");
    Type(kEmail);
    Key("Escape");

    // What was typed shows: the host both in "Lobby" and "Host", the user
    // name both in "User" and at the start of "Email"; the password as
    // asterisks: six glyphs alike, about as wide as the six letters of the name.
    const auto shows = [&](const Screenshot& s) {
        const std::vector<int> lobby = InkColumns(s, kLobby), host = InkColumns(s, kHost);
        const std::vector<int> user = InkColumns(s, kUserField), email = InkColumns(s, kEmailField);
        const int hostWidth = InkWidth(host), userWidth = InkWidth(user);
        return hostWidth > 0 && InkWidth(lobby) > hostWidth && SameStart(lobby, host, hostWidth) && userWidth > 0 &&
               InkWidth(email) > userWidth && SameStart(user, email, userWidth);
    };
    EXPECT_TRUE(ShotUntil(shot, shows));
    const int userWidth = InkWidth(InkColumns(shot, kUserField));
    const int passwordWidth = InkWidth(InkColumns(shot, kPasswordField));
    EXPECT_NEAR(passwordWidth, userWidth, userWidth / 6) << "six asterisks";
    EXPECT_TRUE(SameGlyphs(InkColumns(shot, kPasswordField), 6)) << "not masked";
    EXPECT_FALSE(SameGlyphs(InkColumns(shot, kUserField), 6));
    EXPECT_FALSE(fs::exists(settingsFile)) << "typing saves nothing";

    // Register: connect, REGISTER, the server accepts and the login brings
    // its agreement.
    ClickAt(kRegister.Cx(), kRegister.Cy());
    EXPECT_TRUE(server.ExpectLine(springlobby::BuildRegisterCommand(kUser, kPassword, kEmail), 90s));
    EXPECT_TRUE(server.ExpectLine(springlobby::BuildLoginCommand(kUser, kPassword), 90s));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] < AGREEMENT By using this server you accept its terms\\.$"));
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] server agreement complete: read it, enter the e-mailed code if it asks "
                           "for one, then accept it$"));
    const auto agreementEnd = std::chrono::steady_clock::now();
    ASSERT_TRUE(ShotUntil(shot, AgreementShown)) << "no agreement dialog";
    KeepShot(shot, "first-start-agreement");

    // After a few seconds of reading: Enter accepts with the code field as
    // it is; without the code, and with a wrong one, the server's refusal
    // shows in the dialog; the right code logs in and the dialog goes.
    std::this_thread::sleep_until(agreementEnd + 4s);
    Key("Return");
    EXPECT_TRUE(server.ExpectLine("CONFIRMAGREEMENT", 90s));
    EXPECT_TRUE(WaitForLog("\\[Quenmar\\] login/confirmation denied: Invalid verification code$"));
    EXPECT_TRUE(ShotUntil(shot, [](const Screenshot& s) { return AgreementShown(s) && RefusalShown(s); }));
    KeepShot(shot, "first-start-agreement-refused");
    Type("1111");
    Key("Return");
    EXPECT_TRUE(server.ExpectLine("CONFIRMAGREEMENT 1111", 90s));
    EXPECT_TRUE(WaitForLog("\\[Quenmar\\] login/confirmation denied: Invalid verification code$"));
    Erase(4);
    Type(LobbyServerStandIn::kNewAccountCode);
    Key("Return");
    EXPECT_TRUE(server.ExpectLine(std::string("CONFIRMAGREEMENT ") + LobbyServerStandIn::kNewAccountCode, 90s));
    EXPECT_TRUE(WaitForExactTitle("Quenmar | connected | logged in | battles 0 | engines 1 maps 2 games 1", &title))
        << title;
    EXPECT_TRUE(ShotUntil(shot, [](const Screenshot& s) { return !AgreementShown(s); }));

    // The settings file holds what was typed, readable by the user only.
    ASSERT_TRUE(fs::exists(settingsFile));
    struct stat st {};
    ASSERT_EQ(stat(settingsFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const nlohmann::json saved = nlohmann::json::parse(testsupport::ReadFile(settingsFile));
    EXPECT_EQ(saved.value("server_host", ""), "127.0.0.1");
    EXPECT_EQ(saved.value("server_port", 0), server.Port());
    EXPECT_EQ(saved.value("username", ""), kUser);
    EXPECT_EQ(saved.value("password", ""), kPassword);
    EXPECT_EQ(saved.value("registration_email", ""), kEmail);

    // A wrong password after logging out: the server's reason is shown.
    ClickAt(kLogout.Cx(), kLogout.Cy());
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] logged out$"));
    ClickAt(kPasswordField.Cx(), kPasswordField.Cy());
    Erase(12);
    Type(kWrongPassword);
    Key("Escape");
    ClickAt(kLogin.Cx(), kLogin.Cy());
    EXPECT_TRUE(server.ExpectLine(springlobby::BuildLoginCommand(kUser, kWrongPassword), 90s));
    EXPECT_TRUE(WaitForLog("\\[Quenmar\\] login/confirmation denied: Invalid username or password$"));
    EXPECT_TRUE(ShotUntil(shot, [&](const Screenshot& s) {
        // Seven asterisks now.
        return SameGlyphs(InkColumns(s, kPasswordField), 7);
    }));

    // A map added to the Spring folder; "Scan Local" counts it.
    fs::copy_file(data / "maps/Tiny Test 1.0.sd7", data / "maps/Other Map.sd7");
    ClickAt(kScanLocal.Cx(), kScanLocal.Cy());
    EXPECT_TRUE(WaitForLog("\\[Quenmar\\] local scan: engines=1 maps=3 games=1$"));
    EXPECT_TRUE(WaitForExactTitle("Quenmar | connected | not logged in | battles 0 | engines 1 maps 3 games 1", &title))
        << title;

    // The password never shows in the log (nor its digest) or the title.
    const std::string log = Log();
    for (const std::string& secret : {std::string(kPassword), std::string(kWrongPassword),
                                     springlobby::PasswordDigest(kPassword), springlobby::PasswordDigest(kWrongPassword)}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
        EXPECT_EQ(title.find(secret), std::string::npos) << secret;
    }

    Stop();
}

}  // namespace
