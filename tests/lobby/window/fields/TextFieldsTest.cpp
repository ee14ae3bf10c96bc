// The lobby's text fields under Xvfb: a table of key events per focused
// field (typed bytes, Backspace, Delete, Home, End, the arrows, Ctrl+V and
// Shift+Insert from the X clipboard that xclip holds, Enter, Tab, Escape),
// whole UTF-8 characters at every limit, the chat history, the shortcuts
// and the modal dialog's keys.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "lobby/core/Settings.h"
#include "lobby/core/UserFolders.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "tests/lobby/window/LobbyTestSupport.h"
#include "tests/support/XClipboard.h"
#include "tests/support/TestSupport.h"

namespace {

using lobbytest::HasLine;

using testsupport::XClipboard;

// One input event: typed bytes (each through the view's text input, as the
// keyboard hands them over), a key, or a paste through the X clipboard.
struct Step {
    // Type and the two pastes use text; Key uses key and shift. The unused members keep their
    // defaults.
    enum Kind { Type, Key, CtrlV, ShiftInsert } kind = Type;
    std::string text;
    unsigned key = 0;
    bool shift = false;
};
// These four short makers keep a row of the case table readable as a sequence of inputs.
Step T(std::string bytes) { return {Step::Type, std::move(bytes)}; }
Step K(unsigned key, bool shift = false) { return {Step::Key, {}, key, shift}; }
Step V(std::string clip) { return {Step::CtrlV, std::move(clip)}; }
Step Ins(std::string clip) { return {Step::ShiftInsert, std::move(clip)}; }

// A field's text; the chat input with "|" at its caret.
std::string FieldValue(const SpringLobbyWindow& w, int id) {
    // The ids are the ones FocusTextField takes, and SetField must use the same numbers. An
    // unknown id gives an empty text.
    switch (id) {
        case 1: return w.ServerAddressFieldText();
        case 2: return w.settings.server_host;
        case 3: return std::to_string(w.settings.server_port);
        case 4: return w.settings.username;
        case 5: return w.settings.password;
        case 6: return w.settings.registration_email;
        case 7: return w.verificationCode;
        case 8: return w.topButtonsText;
        // The caret is a byte offset, so the text is cut there and the bar put between the halves:
        // "ab" with the caret at 1 reads "a|b".
        case 9: return w.chatInput.substr(0, w.chatCursor) + "|" + w.chatInput.substr(w.chatCursor);
        case 10: return w.downloadsSearch;
        default: return {};
    }
}

// Sets the value directly, without key events, in the form FieldValue returns. An id without a
// case changes nothing.
void SetField(SpringLobbyWindow& w, int id, const std::string& value) {
    switch (id) {
        // The address field has no plain member to write to: its text stands for host and port
        // together, so it goes through the window's own function.
        case 1: w.ApplyServerAddress(value); break;
        case 2: w.settings.server_host = value; break;
        // The text must be a number; std::stoi throws on an empty or non-numeric one.
        case 3: w.settings.server_port = std::stoi(value); break;
        case 4: w.settings.username = value; break;
        case 5: w.settings.password = value; break;
        case 6: w.settings.registration_email = value; break;
        case 7: w.verificationCode = value; break;
        case 8: w.topButtonsText = value; break;
        case 9: {
            // The value must contain a bar. It marks the caret and is taken out of the text:
            // "a|bc" gives "abc" with the caret at 1.
            const std::size_t bar = value.find('|');
            w.chatInput = value.substr(0, bar) + value.substr(bar + 1);
            w.chatCursor = static_cast<int>(bar);
            break;
        }
        case 10: w.downloadsSearch = value; break;
    }
}

// One row of the table: before and after are in FieldValue's form, and focusAfter is the id that
// must have the focus at the end, 0 for none.
struct Case {
    const char* name;
    int field;
    std::string before;
    std::vector<Step> steps;
    std::string after;
    int focusAfter;
};

// 63 bytes leave one free in the user name. A two-byte character is then refused whole, "v" still
// fits, and "w" finds no room.
const std::string k63(63, 'u');
const std::string kEuro = "\xE2\x82\xAC";
const std::string kAUml = "\xC3\xA4";

// Fields without a caret work at their end, so Delete erases the last character there just as
// Backspace does; only the chat tells them apart. Typed bytes of one character may come in
// separate steps: E2 82, then AC, gives a euro sign. A port beyond the range becomes the highest
// one: 8200 and a typed 5 would be 82005, so 65535 is set.
std::vector<Case> Cases() {
    // A paste is cut before the first character that does not fit: after 62 bytes of code "a" goes
    // in, the euro sign does not, and the "b" behind it is not taken either. Line breaks after
    // text become one blank, so "a\r\n\r\nb" gives "a b", while leading breaks and other control
    // bytes are dropped. The chat stops at 480 bytes.
    return {
        // The "Lobby" field keeps what is typed while it reads as the server.
        {"address typed", 1, "", {T("127.0.0.1:8201")}, "127.0.0.1:8201", 1},
        {"address of IPv6 typed", 1, "", {T("[::1]:82")}, "[::1]:82", 1},
        {"address erased", 1, "ab:1", {K(SDLK_BACKSPACE), K(SDLK_BACKSPACE), K(SDLK_DELETE), K(SDLK_BACKSPACE),
                                       K(SDLK_BACKSPACE)}, "", 1},
        {"address pasted", 1, "", {V(" lobby://host.example:8300/x\n")}, " lobby://host.example:8300/x ", 1},
        // User name: whole characters typed and erased.
        {"user types and erases characters", 4, "", {T("al" + kAUml + "x"), K(SDLK_BACKSPACE), K(SDLK_BACKSPACE),
                                                     K(SDLK_DELETE)}, "a", 4},
        {"user limit keeps whole characters", 4, k63, {T(kAUml), T("v"), T("w")}, k63 + "v", 4},
        {"user drops malformed typed bytes", 4, "", {T("a\x80" "b\xC3" "c\xE2\x82"), T("\xAC")}, "abc" + kEuro, 4},
        {"user takes no control bytes", 4, "a", {T("\x1b\t\x7f" "b")}, "ab", 4},
        {"user ignores caret keys", 4, "ab", {K(SDLK_HOME), K(SDLK_LEFT), K(SDLK_UP), T("z")}, "abz", 4},
        {"user Escape leaves the field", 4, "ab", {K(SDLK_ESCAPE), T("z")}, "ab", 0},
        // Host.
        {"host types UTF-8", 2, "", {T("h\xC3\xB6st"), K(SDLK_BACKSPACE), K(SDLK_BACKSPACE), K(SDLK_BACKSPACE)}, "h", 2},
        // Port: digits only, five at most, 0 .. 65535.
        {"port 8200 and 5", 3, "8200", {T("5")}, "65535", 3},
        {"port full drops a digit", 3, "12345", {T("6")}, "12345", 3},
        {"port 0 and 7", 3, "0", {T("7")}, "7", 3},
        {"port 0 drops letters", 3, "0", {T("x9")}, "9", 3},
        {"port Backspace to 0", 3, "8", {K(SDLK_BACKSPACE), K(SDLK_BACKSPACE)}, "0", 3},
        {"port paste takes digits", 3, "0", {V("1a2 3\n45678")}, "12345", 3},
        {"port paste limits the value", 3, "8200", {V("9")}, "65535", 3},
        // Password, e-mail and code: pasted text cleaned and cut whole.
        {"password paste cleans", 5, "", {V("pa\xC3\x9F w\x01\x7f" "ord\r\n")}, "pa\xC3\x9F word ", 5},
        {"password paste drops malformed bytes", 5, "", {V("a\xC3" "b\xFF" "c\xED\xA0\x80" "d")}, "abcd", 5},
        {"email paste joins lines", 6, "", {V("a\r\n\r\nb")}, "a b", 6},
        {"email paste drops a leading break", 6, "", {V("\n bob@example.org")}, " bob@example.org", 6},
        {"email paste of control bytes only", 6, "x", {V("\x01\x02\n\t")}, "x", 6},
        {"email Shift+Insert pastes", 6, "bob", {Ins("@example.org")}, "bob@example.org", 6},
        {"code paste cut before a character", 7, std::string(62, 'x'), {V("a" + kEuro + "b")}, std::string(62, 'x') + "a",
         7},
        {"code paste with no room", 7, std::string(63, 'x'), {V(kEuro + "ab")}, std::string(63, 'x'), 7},
        // Battle chat: the caret moves and edits by whole characters.
        {"chat Backspace then Delete", 9, "a|bc", {K(SDLK_BACKSPACE), K(SDLK_DELETE)}, "|c", 9},
        {"chat Backspace at the start", 9, "|ab", {K(SDLK_BACKSPACE)}, "|ab", 9},
        {"chat Delete at the end", 9, "ab|", {K(SDLK_DELETE)}, "ab|", 9},
        {"chat arrows over characters", 9, "a" + kAUml + "b|", {K(SDLK_LEFT), K(SDLK_LEFT), K(SDLK_DELETE)}, "a|b", 9},
        {"chat Right over a character", 9, "|" + kEuro + "b", {K(SDLK_RIGHT), K(SDLK_BACKSPACE)}, "|b", 9},
        {"chat Home and End", 9, "a|b", {K(SDLK_HOME), T("x"), K(SDLK_END), T("y")}, "xaby|", 9},
        {"chat typing inserts at the caret", 9, "a|b", {T(kEuro)}, "a" + kEuro + "|b", 9},
        {"chat paste at the caret", 9, "a|b", {V("x\ny")}, "ax y|b", 9},
        {"chat paste of 600 bytes", 9, "|", {V(std::string(600, 'p')), T("q")}, std::string(480, 'p') + "|", 9},
        {"chat limit keeps whole characters", 9, std::string(479, 'c') + "|", {T(kAUml)}, std::string(479, 'c') + "|",
         9},
        // Tab and Shift+Tab cycle through the Login page's fields.
        {"Tab from the code", 7, "", {K(SDLK_TAB)}, "", 2},
        {"Shift+Tab from the host", 2, "h", {K(SDLK_TAB, true)}, "h", 1},
        {"Tab from the chat", 9, "|", {K(SDLK_TAB)}, "|", 2},
        // Enter in the search field leaves it.
        {"search Enter", 10, "", {T("tiny"), K(SDLK_RETURN)}, "tiny", 0},
        {"search keypad Enter", 10, "x", {K(SDLK_KP_ENTER)}, "x", 0},
    };
}

// Gives each test a fresh window and a clipboard holder. SDL's video part is started once for the
// suite, since the key and paste events need a display.
class LobbyTextFields : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
    static void TearDownTestSuite() { SDL_Quit(); }
    void SetUp() override {
        // Written before Init, so the window starts with an empty user name and port 1 whatever an
        // earlier test left in the file. Some tests below count on these values.
        lobbytest::WriteSettings({{"username", ""}, {"server_host", "127.0.0.1"}, {"server_port", 1}});
        ASSERT_TRUE(window_.Init());
    }
    void Run(const Step& step) {
        switch (step.kind) {
            case Step::Type:
                // One byte per call, so a character of several bytes reaches the field in pieces
                // and has to be put together there.
                for (const char c : step.text) window_.view->EventTextInput(c);
                break;
            case Step::Key:
                // The window must report the key as taken, even when it changes nothing, such as
                // Home in the user name. Keys that are meant to be refused call EventKey directly
                // instead.
                EXPECT_TRUE(window_.EventKey(step.key, step.shift, false, false));
                break;
            case Step::CtrlV:
            case Step::ShiftInsert:
                // The clipboard must hold the text before the key arrives, because the paste reads
                // it at that moment.
                ASSERT_TRUE(clipboard_.Hold(step.text));
                // The three flags of EventKey are Shift, Ctrl and Alt, in this order.
                EXPECT_TRUE(step.kind == Step::CtrlV ? window_.EventKey(SDLK_v, false, true, false)
                                                     : window_.EventKey(SDLK_INSERT, true, false, false));
                break;
        }
    }
    SpringLobbyWindow window_{1};
    XClipboard clipboard_;
};

// The rows share one window, so each sets its own field first and gives the focus back at the end.
// The row's name in the trace tells which one failed.
TEST_F(LobbyTextFields, KeyTablePerField) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // The value is set before the focus, and for the chat that includes the caret. Focusing
        // must therefore leave the caret where it is.
        SetField(window_, c.field, c.before);
        window_.FocusTextField(c.field);
        for (const Step& step : c.steps) Run(step);
        EXPECT_EQ(FieldValue(window_, c.field), c.after);
        EXPECT_EQ(window_.focusedField, c.focusAfter);
        // Without this a row that leaves its field focused would carry that focus into the next
        // one.
        window_.FocusTextField(0);
    }
}

// Editing host, port or user name must show in the lobby state at once, without a connect in
// between.
TEST_F(LobbyTextFields, StateFollowsHostPortAndUser) {
    SetField(window_, 2, "");
    window_.FocusTextField(2);
    Run(T("lobby.example.org"));
    window_.FocusTextField(3);
    // The port starts as 1 from SetUp: Backspace makes it 0, and the typed 1 replaces that 0, so
    // it ends at 1 again.
    Run(K(SDLK_BACKSPACE));
    Run(T("1"));
    window_.FocusTextField(4);
    // The pasted line feed becomes a blank at the end, and the Backspace takes that blank away
    // again, leaving "alice".
    Run(V("alice\n"));
    Run(K(SDLK_BACKSPACE));
    EXPECT_EQ(window_.state.host, "lobby.example.org");
    EXPECT_EQ(window_.state.port, 1);
    EXPECT_EQ(window_.state.userName, "alice");
    EXPECT_EQ(window_.activeTab, kTabLogin);
    // Edits stay in memory until a connect or login saves them.
    window_.FlushSettings();
    // Reads the file, not the window: it still holds the empty user name that SetUp wrote.
    EXPECT_EQ(springlobby::LoadSettings().username, "");
}

TEST_F(LobbyTextFields, TheLobbyFieldSetsHostAndPortAsTyped) {
    SetField(window_, 1, "");
    window_.FocusTextField(1);
    struct Stage {
        // An empty string stands for two Backspaces, not for typing nothing.
        std::string typed;
        std::string field, host;
        int port;
    };
    // Every stage of typing an address: the field shows it as typed.
    const Stage stages[] = {
        {"[::1", "[::1", "[::1", 0},     {"]", "[::1]", "::1", 0},      {":", "[::1]:", "::1", 0},
        {"8201", "[::1]:8201", "::1", 8201}, {"", "[::1]:82", "::1", 82},
    };
    // The stages build on one text, so their order matters. While the bracket is open the host is
    // "[::1" as typed; once closed it is "::1", and the port stays 0 until digits follow the
    // colon.
    for (const Stage& stage : stages) {
        SCOPED_TRACE(stage.field);
        if (stage.typed.empty()) {
            // Takes the last two digits off "[::1]:8201", which leaves port 82.
            Run(K(SDLK_BACKSPACE));
            Run(K(SDLK_BACKSPACE));
        }
        Run(T(stage.typed));
        EXPECT_EQ(window_.ServerAddressFieldText(), stage.field);
        EXPECT_EQ(window_.settings.server_host, stage.host);
        EXPECT_EQ(window_.settings.server_port, stage.port);
        EXPECT_EQ(window_.state.host, stage.host);
        EXPECT_EQ(window_.state.port, stage.port);
    }
    // Changed elsewhere, the field shows the address that is set.
    window_.FocusTextField(3);
    // Typed into the port field, the 7 makes 82 into 827. The address field then has to drop its
    // kept text and build a new one, with the brackets put back around the IPv6 host.
    Run(T("7"));
    EXPECT_EQ(window_.ServerAddressFieldText(), "[::1]:827");
    window_.SelectLobbySource(1);
    // Choosing a source replaces the whole address, so nothing of the typed text may remain in the
    // field.
    EXPECT_EQ(window_.ServerAddressFieldText(), window_.ServerAddress());
    EXPECT_EQ(window_.ServerAddress(), LobbySourceAddress(1));
}

TEST_F(LobbyTextFields, TopButtonsApplyOnEnter) {
    // Focusing a field also opens the page it is on, here the settings.
    window_.FocusTextField(8);
    EXPECT_EQ(window_.activeTab, kTabSettings);
    // A line feed cannot be typed, and a paste makes it a blank: the text is set.
    SetField(window_, 8, "Battles; ,Chat\nLog");
    // Semicolon, comma and line feed all separate names, and the blank entry between "; ," is
    // dropped, so three buttons remain.
    Run(K(SDLK_RETURN));
    EXPECT_EQ(window_.settings.lobby_top_buttons, (std::vector<std::string>{"Battles", "Chat", "Log"}));
    window_.FlushSettings();
    // Unlike the login fields, this edit is written to disk: after the flush the file holds the
    // new list.
    EXPECT_EQ(springlobby::LoadSettings().lobby_top_buttons, window_.settings.lobby_top_buttons);
    EXPECT_TRUE(HasLine(window_, "updated lobby top buttons"));
    EXPECT_EQ(window_.focusedField, 0);
    // After a successful Enter the field keeps the text as entered and is not rewritten in a tidy
    // form.
    EXPECT_EQ(window_.topButtonsText, "Battles; ,Chat\nLog");

    window_.FocusTextField(8);
    // Separators and blanks only, so no name is left. The old buttons stay, and the field is
    // filled again from them, joined with comma and blank.
    SetField(window_, 8, " ;,\r\n");
    Run(K(SDLK_RETURN));
    EXPECT_EQ(window_.topButtonsText, "Battles, Chat, Log");
    EXPECT_TRUE(HasLine(window_, "lobby top buttons unchanged: field is empty"));
    EXPECT_EQ(window_.focusedField, 0);
}

TEST_F(LobbyTextFields, ChatHistoryUpAndDown) {
    window_.FocusTextField(9);
    // With no history yet, Up must leave the empty input alone.
    Run(K(SDLK_UP));
    EXPECT_EQ(FieldValue(window_, 9), "|");
    // The oldest entry comes first, so the first Up shows "b" and the second "a".
    window_.chatHistory = {"a", "b"};
    // This unsent draft must survive the browsing: the last Down brings it back.
    Run(T("x"));
    const char* expected[] = {"b|", "a|", "a|", "b|", "x|"};
    // The third Up is already at the oldest entry and stays on "a" instead of wrapping round. Two
    // Downs then lead over "b" back to the draft.
    const unsigned keys[] = {SDLK_UP, SDLK_UP, SDLK_UP, SDLK_DOWN, SDLK_DOWN};
    for (int i = 0; i < 5; ++i) {
        Run(K(keys[i]));
        EXPECT_EQ(FieldValue(window_, 9), expected[i]) << i;
    }
    // An edit while browsing ends the browsing where it is.
    Run(K(SDLK_UP));
    Run(T("!"));
    // -1 means no browsing. The recalled entry with the added "!" is now the draft itself, so the
    // next Down has nothing to bring back and leaves it.
    EXPECT_EQ(window_.historyIndex, -1);
    Run(K(SDLK_DOWN));
    EXPECT_EQ(FieldValue(window_, 9), "b!|");
}

TEST_F(LobbyTextFields, WithoutFocusKeysAreShortcuts) {
    // Without a focused field a typed character is not taken, so it remains free for other use.
    EXPECT_FALSE(window_.TypeCharacter('a'));
    // The clipboard is filled on purpose: if the paste went into a field after all, there would be
    // text to show it.
    ASSERT_TRUE(clipboard_.Hold("pasted"));
    EXPECT_FALSE(window_.EventKey(SDLK_v, false, true, false));  // to the framework, which has no use for it
    EXPECT_EQ(window_.settings.username, "");
    EXPECT_TRUE(window_.EventKey(SDLK_4, false, false, false));
    EXPECT_EQ(window_.activeTab, kTabBattles);
    // Shift does not stop a digit from working as a shortcut.
    EXPECT_TRUE(window_.EventKey(SDLK_2, true, false, false));
    EXPECT_EQ(window_.activeTab, kTabLog);
    EXPECT_TRUE(window_.EventKey(SDLK_s, false, false, false));
    // The message shows that S asked for a scan while one was already waiting; the test itself has
    // queued none.
    EXPECT_TRUE(HasLine(window_, "local scan already queued"));
    EXPECT_FALSE(window_.EventKey(SDLK_q, false, false, false));
    EXPECT_FALSE(window_.EventKey(SDLK_3, false, false, true));  // Alt: the framework's
    // The refused keys before this must not have changed the page.
    EXPECT_EQ(window_.activeTab, kTabLog);

    // A focused field takes plain keys, not Alt ones.
    window_.FocusTextField(4);
    EXPECT_EQ(window_.activeTab, kTabLogin);
    // The key counts as taken, so it does not switch the page as it would without focus. The
    // character itself would come through the text input.
    EXPECT_TRUE(window_.EventKey(SDLK_3, false, false, false));
    EXPECT_EQ(window_.activeTab, kTabLogin);
    // Alt keys, and Ctrl keys without a use in the field, are passed on even while it has the
    // focus.
    EXPECT_FALSE(window_.EventKey(SDLK_x, false, false, true));
    EXPECT_FALSE(window_.EventKey(SDLK_z, false, true, false));
}

TEST_F(LobbyTextFields, TheDialogTakesEveryKey) {
    // The dialog is opened by its flag, and then a field is focused behind it, so that a key
    // slipping past the dialog would have somewhere to go.
    window_.dialogOpen = true;
    window_.dialogTitle = "Sync failed";
    window_.FocusTextField(4);
    EXPECT_TRUE(window_.EventKey(SDLK_3, false, false, false));
    EXPECT_EQ(window_.activeTab, kTabLogin);
    // Backspace is taken but does nothing: only Escape and Enter, tried below, close the dialog.
    EXPECT_TRUE(window_.EventKey(SDLK_BACKSPACE, false, false, false));
    EXPECT_TRUE(window_.dialogOpen);
    EXPECT_TRUE(window_.EventKey(SDLK_ESCAPE, false, false, false));
    EXPECT_FALSE(window_.dialogOpen);
    EXPECT_TRUE(window_.dialogTitle.empty());
    // Escape in a focused field would take the focus away, so the kept focus shows that the key
    // ended at the dialog.
    EXPECT_EQ(window_.focusedField, 4);  // the field keeps its focus
    window_.dialogOpen = true;
    EXPECT_TRUE(window_.EventKey(SDLK_RETURN, false, false, false));
    EXPECT_FALSE(window_.dialogOpen);
}

}  // namespace
