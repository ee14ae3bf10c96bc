// The lobby's text fields and keys: typing, pasting and the editing keys of
// the focused field, the battle-chat input's caret and history, and the
// window's keyboard shortcuts.
//
// Fields hold whole UTF-8 characters: typed bytes are gathered until their
// character is complete, Backspace and Delete remove a character, and a
// length limit never keeps the first bytes of a character without the rest.
#include <SDL2/SDL_clipboard.h>
#include <SDL2/SDL_keycode.h>
#include <SDL2/SDL_stdinc.h>

#include <algorithm>

#include "app/util/Utf8.h"

#include "lobby/core/ServerAddress.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

// The order of the values matters: FocusTextField takes 1 to 7 as the fields of the login page,
// Tab steps from one number to the next, and TypeCharacter accepts nothing above kDownloadsSearch.
enum Field : int {
    kNoField = 0,
    kServerAddress = 1,
    kServerHost = 2,
    kServerPort = 3,
    kUserName = 4,
    kPassword = 5,
    kEmail = 6,
    kVerificationCode = 7,
    kTopButtons = 8,
    kBattleChat = 9,
    kDownloadsSearch = 10,
};

// Enough for 65535, and short enough that std::stol in PortValue cannot overflow on the digits
// typed.
constexpr std::size_t kPortDigits = 5;

// Limits count bytes, not characters. An id without a field gets 0, so nothing can be added to it.
std::size_t FieldLimit(int id) {
    switch (id) {
        case kServerAddress: return 180;
        case kServerHost: return 128;
        case kServerPort: return kPortDigits;
        case kUserName: return 64;
        case kPassword: return 256;
        case kEmail: return 160;
        case kVerificationCode: return 64;
        case kTopButtons: return 320;
        case kBattleChat: return 480;
        case kDownloadsSearch: return 128;
        default: return 0;
    }
}

// The text that a field edits in place; null for the address, the port and
// the battle chat, which have rules of their own.
std::string* PlainFieldText(SpringLobbyWindow& w, int id) {
    switch (id) {
        case kServerHost: return &w.settings.server_host;
        case kUserName: return &w.settings.username;
        case kPassword: return &w.settings.password;
        case kEmail: return &w.settings.registration_email;
        case kVerificationCode: return &w.verificationCode;
        case kTopButtons: return &w.topButtonsText;
        case kDownloadsSearch: return &w.downloadsSearch;
        default: return nullptr;
    }
}

// The lobby state follows the host, port and user name fields.
void CopyIntoState(SpringLobbyWindow& w, int id) {
    if (id == kServerHost) w.state.host = w.settings.server_host;
    if (id == kServerPort) w.state.port = w.settings.server_port;
    if (id == kUserName) w.state.userName = w.settings.username;
}

// The port's digits as the field shows them: "0" counts as no digit.
std::string PortDigits(std::int32_t port) { return port == 0 ? std::string() : std::to_string(port); }

// Five digits can still exceed a port: "70000" becomes 65535. Leading zeros are lost, as only the
// number is stored.
std::int32_t PortValue(const std::string& digits) {
    if (digits.empty()) return 0;
    long value = std::stol(digits);  // at most five digits
    return static_cast<std::int32_t>(std::clamp(value, 0L, 65535L));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The chat caret, limited to the input.
std::size_t ChatCaret(const SpringLobbyWindow& w) {
    // The caret is a byte offset and may lie past the end once the text is replaced by a shorter
    // one: with 5 bytes of input, a caret of 9 counts as 5.
    return static_cast<std::size_t>(std::clamp(w.chatCursor, 0, static_cast<int>(w.chatInput.size())));
}

// The "Lobby" field keeps the text as typed: the address it reads as would
// not give back a text being typed ("127.0.0.1:" reads as the host
// "127.0.0.1:" and the old port, which reads back as "[127.0.0.1:]:8200").
void EditServerAddress(SpringLobbyWindow& w, const std::string& text) {
    w.typedServerAddress = text;
    w.ApplyServerAddress(text);
}

// Adds whole characters (typed or pasted, already cleaned) to the focused
// field, cut at its limit.
void AddToField(SpringLobbyWindow& w, const std::string& chars) {
    const int id = w.focusedField;
    const std::size_t limit = FieldLimit(id);
    if (id == kServerAddress) {
        // Editing starts from the text the field shows, which is the settings' address when the
        // typed text no longer matches it.
        std::string text = w.ServerAddressFieldText();
        AppendWithinLimit(text, chars, limit);
        EditServerAddress(w, text);
    } else if (id == kServerPort) {
        std::string digits = PortDigits(w.settings.server_port);
        // Other characters are skipped rather than ending the paste: "82" in the field and "0-0"
        // pasted give 8200.
        for (const char c : chars)
            if (IsDigit(c) && digits.size() < limit) digits.push_back(c);
        w.settings.server_port = PortValue(digits);
        CopyIntoState(w, id);
    } else if (id == kBattleChat) {
        // Adding text ends the browsing, so a recalled line that is edited becomes the current
        // input and the saved draft is dropped.
        w.ResetChatHistoryBrowsing();
        // Without this return the unsigned subtraction below would wrap to a huge number for an
        // input longer than the limit.
        if (w.chatInput.size() >= limit) return;
        // Only whole characters that fit are inserted: at 479 bytes one byte is left, so a
        // two-byte character is left out entirely.
        const std::size_t n = Utf8PrefixWithin(chars, limit - w.chatInput.size());
        const std::size_t at = ChatCaret(w);
        w.chatInput.insert(at, chars, 0, n);
        w.chatCursor = static_cast<int>(at + n);
    } else if (std::string* text = PlainFieldText(w, id)) {
        AppendWithinLimit(*text, chars, limit);
        CopyIntoState(w, id);
    }
}

// Removes the last character of a field other than the battle chat.
void RemoveLastCharacter(SpringLobbyWindow& w, int id) {
    if (id == kServerAddress) {
        std::string text = w.ServerAddressFieldText();
        if (text.empty()) return;
        text.erase(Utf8PreviousBoundary(text, text.size()));
        EditServerAddress(w, text);
    } else if (id == kServerPort) {
        // Works on the decimal text of the number: 8200 becomes 820, and removing the last digit
        // of 8 stores 0, which the field shows as empty.
        std::string digits = PortDigits(w.settings.server_port);
        if (!digits.empty()) digits.pop_back();
        w.settings.server_port = PortValue(digits);
        CopyIntoState(w, id);
    } else if (std::string* text = PlainFieldText(w, id)) {
        if (!text->empty()) text->erase(Utf8PreviousBoundary(*text, text->size()));
        CopyIntoState(w, id);
    }
}

// Splits the field at line breaks, commas and semicolons into trimmed names, so "a, b;;c" gives a,
// b and c. When no name is left, the stored list stays and the field is filled from it again.
void ApplyTopButtons(SpringLobbyWindow& w) {
    std::vector<std::string> pieces;
    std::string piece;
    auto flush = [&] {
        std::string trimmed = Trim(piece);
        if (!trimmed.empty()) pieces.push_back(std::move(trimmed));
        piece.clear();
    };
    for (const char c : w.topButtonsText) {
        if (c == '\n' || c == '\r' || c == ',' || c == ';')
            flush();
        else
            piece.push_back(c);
    }
    // The last piece has no separator behind it; without this call "a,b" would lose b.
    flush();
    if (pieces.empty()) {
        w.topButtonsText = JoinComma(w.settings.lobby_top_buttons);
        w.LogLine("lobby top buttons unchanged: field is empty", false);
    } else {
        w.settings.lobby_top_buttons = std::move(pieces);
        w.SaveSettings();
        w.LogLine("updated lobby top buttons", false);
    }
    w.focusedField = kNoField;
}

}  // namespace

// Makes pasted text fit a one-line field in a single pass. A run of tabs and line breaks becomes
// one space, or nothing at the very start, and other control bytes are dropped: "\r\na\t\nb" gives
// "a b".
std::string CleanPastedText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // True while the last thing written is the space for a run. Dropped control bytes leave it
    // set, so a run they interrupt still gives one space; an ordinary space resets it like any
    // other character.
    bool blankForRun = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        if (c == '\t' || c == '\n' || c == '\r') {
            if (!out.empty() && !blankForRun) {
                out.push_back(' ');
                blankForRun = true;
            }
            ++pos;
            continue;
        }
        if (c < 0x20 || c == 0x7F) {
            ++pos;
            continue;
        }
        // The character is kept only when the distance to the next boundary equals the length its
        // first byte announces, so a sequence cut short is skipped instead of reaching a field.
        const std::size_t next = Utf8NextBoundary(text, pos);
        if (next - pos == Utf8SequenceLength(c)) {
            out.append(text, pos, next - pos);
            blankForRun = false;
        }
        pos = next;
    }
    return out;
}

// Shows the typed text as long as it still reads as the server in the settings. The parse starts
// from the settings' host and port, so a part the text leaves out does not count as a difference.
// Once the host or port is changed elsewhere, the settings' address is shown instead.
std::string SpringLobbyWindow::ServerAddressFieldText() const {
    std::string host = settings.server_host;
    std::int32_t port = settings.server_port;
    springlobby::ParseServerAddress(typedServerAddress, host, port);
    if (host == settings.server_host && port == settings.server_port) return typedServerAddress;
    // No server at all (an emptied field): nothing, not ":0".
    return settings.server_host.empty() && settings.server_port == 0 ? std::string() : ServerAddress();
}

void SpringLobbyWindow::FocusTextField(int id) {
    focusedField = id;
    // Bytes of an unfinished character belong to the field that had the focus before; kept, they
    // would mix with the first byte typed here.
    typedBytes.clear();
    if (id == kTopButtons) {
        SetActiveTab(kTabSettings);
    } else if (id == kBattleChat) {
        FollowChatConversation();
        // Limited after the call above, so the caret fits the input that is current by then.
        chatCursor = std::clamp(chatCursor, 0, static_cast<int>(chatInput.size()));
    } else if (id >= kServerAddress && id <= kVerificationCode) {
        SetActiveTab(kTabLogin);
    }
}

// Takes one byte of typed text. For "é" the first call only stores 0xC3 in typedBytes, and the
// second, with 0xA9, hands both bytes to AddToField. The result tells whether the byte was taken,
// not whether the text changed: a character that does not fit also gives true.
bool SpringLobbyWindow::TypeCharacter(int code) {
    const unsigned char b = static_cast<unsigned char>(code & 0xFF);
    if (focusedField <= kNoField || focusedField > kDownloadsSearch || b < 0x20 || b == 0x7F) return false;
    if (focusedField == kBattleChat) FollowChatConversation();

    std::string character;
    if (GatherUtf8Byte(typedBytes, b, &character)) AddToField(*this, character);
    return true;
}

bool SpringLobbyWindow::PasteClipboard() {
    if (focusedField == kNoField) return false;
    char* clip = SDL_GetClipboardText();
    // SDL hands over memory that the caller must release with SDL_free, so the text is copied
    // first; the check keeps a null pointer out of std::string.
    const std::string text = clip ? clip : "";
    if (clip) SDL_free(clip);
    return PasteText(text);
}

// With a field focused the paste counts as handled even when cleaning leaves nothing to add.
bool SpringLobbyWindow::PasteText(const std::string& text) {
    if (focusedField == kNoField) return false;
    typedBytes.clear();
    if (focusedField == kBattleChat) FollowChatConversation();
    const std::string cleaned = CleanPastedText(text);
    if (!cleaned.empty()) AddToField(*this, cleaned);
    return true;
}

// Returns whether the key means something to the focused field. EventKey ignores the result and
// consumes the key either way.
bool SpringLobbyWindow::EditFocusedField(int key, bool shift) {
    const int id = focusedField;
    typedBytes.clear();
    if (id == kBattleChat) FollowChatConversation();
    switch (key) {
        case SDLK_BACKSPACE:
        case SDLK_DELETE:
            // Only the battle chat has a caret; elsewhere Backspace and Delete both remove the
            // last character.
            if (id != kBattleChat) {
                RemoveLastCharacter(*this, id);
                return true;
            }
            ResetChatHistoryBrowsing();
            if (key == SDLK_BACKSPACE) {
                if (chatCursor <= 0) {
                    chatCursor = 0;
                    return true;
                }
                const std::size_t at = ChatCaret(*this);
                // With "aé" and the caret at 3, the character starts at 1: two bytes go and the
                // caret moves to 1.
                const std::size_t from = Utf8PreviousBoundary(chatInput, at);
                chatInput.erase(from, at - from);
                chatCursor = static_cast<int>(from);
            } else {
                const std::size_t at = ChatCaret(*this);
                // Delete leaves the caret in place but stores it limited; at the end of the input
                // there is nothing to remove.
                chatCursor = static_cast<int>(at);
                if (at < chatInput.size()) chatInput.erase(at, Utf8NextBoundary(chatInput, at) - at);
            }
            return true;
        case SDLK_TAB: {
            // Forward from kVerificationCode the step lands on kTopButtons and wraps to
            // kServerHost; backward from kServerAddress it reaches 0 and wraps to
            // kVerificationCode.
            int next = shift ? id - 1 : id + 1;
            if (next <= 0) next = kVerificationCode;
            if (next >= kTopButtons) next = kServerHost;
            focusedField = next;
            SetActiveTab(kTabLogin);
            return true;
        }
        case SDLK_ESCAPE:
            focusedField = kNoField;
            return true;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            if (id >= kServerAddress && id <= kEmail) {
                focusedField = kNoField;
                if (state.connected)
                    Login();
                else
                    Connect();
            } else if (id == kVerificationCode) {
                focusedField = kNoField;
                RequestConfirmation();
            } else if (id == kTopButtons) {
                ApplyTopButtons(*this);
            } else if (id == kBattleChat) {
                SendChat();
            } else {
                focusedField = kNoField;
            }
            return true;
        case SDLK_HOME:
        case SDLK_END:
        case SDLK_LEFT:
        case SDLK_RIGHT:
        case SDLK_UP:
        case SDLK_DOWN:
            if (id != kBattleChat) return false;
            if (key == SDLK_HOME) chatCursor = 0;
            if (key == SDLK_END) chatCursor = static_cast<int>(chatInput.size());
            if (key == SDLK_LEFT) chatCursor = static_cast<int>(Utf8PreviousBoundary(chatInput, ChatCaret(*this)));
            if (key == SDLK_RIGHT) chatCursor = static_cast<int>(Utf8NextBoundary(chatInput, ChatCaret(*this)));
            if (key == SDLK_UP) StepChatHistory(-1);
            if (key == SDLK_DOWN) StepChatHistory(1);
            return true;
        default:
            return false;
    }
}

// historyIndex is -1 while the user's own draft is shown, otherwise the index of the recalled
// line. With three lines, Up shows 2, then 1; Down shows 2 again, and the next Down reaches 3,
// past the end, and brings the draft back. At the oldest line Up stays on 0.
void SpringLobbyWindow::StepChatHistory(int step) {
    FollowChatConversation();
    const int n = static_cast<int>(chatHistory.size());
    if (n == 0) return;
    if (historyIndex == -1) {
        // Saved before the input is overwritten below, as this is the only copy of the draft while
        // browsing.
        savedChatInput = chatInput;
        if (step >= 0) return;
        historyIndex = n - 1;
    } else {
        const int i = std::max(historyIndex + step, 0);
        if (i >= n) {
            historyIndex = -1;
            chatInput = savedChatInput;
            chatCursor = static_cast<int>(chatInput.size());
            savedChatInput.clear();
            return;
        }
        historyIndex = i;
    }
    chatInput = chatHistory[static_cast<std::size_t>(historyIndex)];
    chatCursor = static_cast<int>(chatInput.size());
}

void SpringLobbyWindow::ResetChatHistoryBrowsing() {
    historyIndex = -1;
    savedChatInput.clear();
}

// The checks run from the topmost layer down: trust prompt, dialog, agreement, focused field, page
// shortcuts. Each layer keeps its keys from those below, so an "l" typed into a field does not log
// in.
bool SpringLobbyWindow::EventKey(unsigned key, bool shift, bool ctrl, bool alt) {
    // The trust dialog takes every key; Escape stays disconnected.
    // A dialog's lines that do not all fit scroll with the arrows and the
    // page keys.
    const int dialogLines = key == SDLK_UP       ? -1
                            : key == SDLK_DOWN     ? 1
                            : key == SDLK_PAGEUP   ? -10
                            : key == SDLK_PAGEDOWN ? 10
                                                   : 0;
    if (trustPrompt.Open()) {
        // Enter is taken without effect here, so a stray press accepts nothing.
        if (key == SDLK_ESCAPE) AnswerTrustPrompt(false);
        if (dialogLines != 0 && view) view->ScrollDialog(dialogLines);
        return true;
    }
    if (dialogOpen) {
        if (key == SDLK_ESCAPE || key == SDLK_RETURN) CloseDialog();
        if (dialogLines != 0 && view) view->ScrollDialog(dialogLines);
        return true;
    }
    if (agreementOpen) {
        // The terms scroll (the drawing keeps the first line in range);
        // Enter accepts; the rest edits the code when its field has the focus.
        const int lines = key == SDLK_UP       ? -1
                          : key == SDLK_DOWN     ? 1
                          : key == SDLK_PAGEUP   ? -10
                          : key == SDLK_PAGEDOWN ? 10
                                                 : 0;
        if (lines != 0) {
            agreementScroll = std::max(0, agreementScroll + lines);
            return true;
        }
        if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
            RequestConfirmation();
            return true;
        }
        // While the terms are open, keys go on to the editing code only for the verification code;
        // the page shortcuts stay out of reach.
        if (focusedField != kVerificationCode) return true;
    }
    const bool copyKey = ctrl && key == SDLK_c;
    if (focusedField != kNoField) {
        if (alt) return GLWindow::EventKey(key, shift, ctrl, alt);
        // Tested before the general Ctrl case, which would pass Ctrl+V to the base window.
        if ((ctrl && key == SDLK_v) || (shift && key == SDLK_INSERT)) return PasteClipboard();
        if (copyKey) return (view && view->CopySelection()) || GLWindow::EventKey(key, shift, ctrl, alt);
        if (ctrl) return GLWindow::EventKey(key, shift, ctrl, alt);
        // Handles editing keys only; the characters themselves arrive through TypeCharacter.
        EditFocusedField(static_cast<int>(key), shift);
        return true;
    }
    if (alt) return GLWindow::EventKey(key, shift, ctrl, alt);
    if (ctrl) {
        if (copyKey && view && view->CopySelection()) return true;
        return GLWindow::EventKey(key, shift, ctrl, alt);
    }
    // The active page's list by the page.
    if ((key == SDLK_PAGEUP || key == SDLK_PAGEDOWN) && view && view->ScrollActivePage(key == SDLK_PAGEUP ? -1 : 1))
        return true;
    if (key >= SDLK_1 && key <= SDLK_8) {
        // Tabs count from 0: key 1 opens tab 0 and key 8 opens tab 7.
        SetActiveTab(static_cast<int>(key - SDLK_1));
        return true;
    }
    // Reached only without a focused field, Ctrl or Alt, so a plain C connects while Ctrl+C
    // copies.
    switch (key) {
        case SDLK_RETURN: LaunchBattle(); return true;
        case SDLK_c: Connect(); return true;
        case SDLK_j: JoinSelectedBattle(); return true;
        case SDLK_l: Login(); return true;
        case SDLK_s: QueueLocalContentScan(); return true;
        case SDLK_y: ResyncBattle(); return true;
        default: return GLWindow::EventKey(key, shift, false, false);
    }
}
