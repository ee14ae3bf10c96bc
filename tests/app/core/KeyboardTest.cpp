// The order in which keys and typed characters are offered.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/AppBase.h"
#include "app/Keyboard.h"
#include "render/Velloc.h"
#include "tests/app/core/CoreFixture.h"
#include "widgets/GLWindow.h"

namespace {

// Shared by all tracers below. Each override appends its entry before it decides its answer, so a
// refused offer shows up too and the trace gives the full order of asking.
std::vector<std::string> g_trace;
// Compared as a whole string with each tracer's own label, so "w2c10" takes a key, "w2c10.prio"
// claims it early and "w2c10.text a" takes one character. Left empty it matches no tracer, and the
// offer runs through to the end.
std::string g_taker;  // who answers true

class TraceWidget : public GLChildWindow {
public:
    TraceWidget(std::uint64_t id, std::string name) : GLChildWindow(id), name_(std::move(name)) {}
    bool WantsPriorityKey(unsigned key, bool, bool, bool) override {
        g_trace.push_back(name_ + ".prio " + std::to_string(key));
        return g_taker == name_ + ".prio";
    }
    bool EventKey(unsigned key, bool, bool, bool) override {
        g_trace.push_back(name_ + ".key " + std::to_string(key));
        // The ".prio" taker must accept here as well: a widget that claims a key early is then
        // handed it through EventKey, as the "w2c10.prio" row of OrderOfTakers expects.
        return g_taker == name_ || g_taker == name_ + ".prio";
    }
    bool EventTextInput(char c) override {
        g_trace.push_back(name_ + ".text " + c);
        // The character is part of the label, so a widget can take one byte of a text and refuse
        // the next.
        return g_taker == name_ + ".text " + c;
    }

private:
    std::string name_;
};

// Traces keys only. Priority and text offers are recorded by TraceWidget alone, so a trace entry
// for a window always ends in its ".key" form.
class TraceWindow : public GLWindow {
public:
    TraceWindow(std::uint64_t id, std::string name) : GLWindow(id), name_(std::move(name)) {}
    bool EventKey(unsigned key, bool, bool, bool) override {
        g_trace.push_back(name_ + ".key " + std::to_string(key));
        return g_taker == name_;
    }

private:
    std::string name_;
};

// Only KeyPressed matters here; the other overrides are stubs that satisfy the interface.
class TraceApp : public AppBase {
public:
    void SetContext(const AppContext&) override {}
    AppContext GetContext() const override { return {}; }
    bool Init() override { return true; }
    bool LoadConfig() override { return true; }
    bool SaveConfig() override { return true; }
    bool SaveProject(const std::string&, std::string*) override { return false; }
    bool Autosave(std::string*) override { return true; }
    bool LoadProject(const std::string&, std::string*) override { return false; }
    void Update(double) override {}
    bool KeyPressed(int key, bool shift, bool ctrl, bool alt, bool repeat) override {
        // The suffixes have a fixed order, whatever modifiers are held: 'b' with Shift and Alt
        // gives "app 98 shift alt".
        g_trace.push_back("app " + std::to_string(key) + (shift ? " shift" : "") + (ctrl ? " ctrl" : "") +
                          (alt ? " alt" : "") + (repeat ? " repeat" : ""));
        // "app first": the application takes presses, not their repeats.
        return g_taker == "app" || (g_taker == "app first" && !repeat);
    }
    std::string ProjectPath() const override { return {}; }
};

// Window 2 is focused and on top; window 1 below; window 3 hidden.
struct Desk {
    CoreFixture f;
    // The tests feed their events to this instance, not to the one stored in core.keyboard.
    Keyboard keyboard;
    Desk() {
        // Both globals outlive a Desk, so they are reset here. A test must therefore set g_taker
        // after it builds its Desk, or the choice is wiped.
        g_trace.clear();
        g_taker.clear();
        Core& core = f.core();
        core.velloc = new Velloc();
        core.app = new TraceApp();
        core.keyboard = new Keyboard();
        auto add = [&](std::uint64_t id, const char* name) {
            auto* w = new TraceWindow(id, name);
            core.velloc->Windows[id] = w;
            w->Init();
            return w;
        };
        GLWindow* w1 = add(1, "w1");
        GLWindow* w2 = add(2, "w2");
        GLWindow* w3 = add(3, "w3");
        w2->Focused = true;
        w3->Visible = false;
        // Window 2 comes first here although window 1 has the lower id, so a trace can tell
        // drawing order from id order.
        core.velloc->DrawOrder = {2, 1, 3};
        // Child 20 is made before child 10 on purpose: the traces expect 10 first, which shows
        // that ids and not creation order decide.
        w2->CreateChild<TraceWidget>(20, "w2c20");
        w2->CreateChild<TraceWidget>(10, "w2c10");
        // A hidden child of the focused window; no expected trace contains it.
        w2->CreateChild<TraceWidget>(30, "w2c30")->Visible = false;
        w1->CreateChild<TraceWidget>(5, "w1c5");
        // This has the lowest child id of all and is not hidden itself, so it would show up early
        // if the children of a hidden window were asked.
        w3->CreateChild<TraceWidget>(1, "w3c1");
    }
    // The defaults describe a fresh press without modifiers. The unknown scancode keeps the media
    // key mapping out of tests that don't ask for it.
    void Key(SDL_Keycode sym, Uint16 mod = KMOD_NONE, bool repeat = false,
             SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN, Uint32 type = SDL_KEYDOWN) {
        SDL_KeyboardEvent e{};
        e.type = type;
        e.repeat = repeat ? 1 : 0;
        e.keysym.sym = sym;
        e.keysym.mod = mod;
        e.keysym.scancode = scancode;
        keyboard.ProcessKeyEvent(e);
    }
};

using Trace = std::vector<std::string>;

// Each row names one taker and expects the trace to stop right there. With "w2c20" that is two
// priority offers, the application, w2, w2c10 and w2c20: six entries. With no taker all eight
// appear.
TEST(KeyDispatch, OrderOfTakers) {
    const int q = 'q';
    const std::string k = std::to_string(q);
    const Trace prio = {"w2c10.prio " + k, "w2c20.prio " + k};
    auto plus = [](Trace a, const Trace& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // After the application comes the focused window, then its visible children by id, then the
    // other visible window and its child.
    const Trace afterApp = {"w2.key " + k, "w2c10.key " + k, "w2c20.key " + k, "w1.key " + k, "w1c5.key " + k};
    struct Row {
        const char* taker;
        Trace expected;
    } rows[] = {
        {"", plus(plus(prio, {"app " + k}), afterApp)},
        {"w2c10.prio", {"w2c10.prio " + k, "w2c10.key " + k}},
        {"w2c20.prio", plus(prio, {"w2c20.key " + k})},
        {"app", plus(prio, {"app " + k})},
        {"w2", plus(prio, {"app " + k, "w2.key " + k})},
        {"w2c20", plus(prio, {"app " + k, "w2.key " + k, "w2c10.key " + k, "w2c20.key " + k})},
        {"w1", plus(plus(prio, {"app " + k}), {afterApp[0], afterApp[1], afterApp[2], afterApp[3]})},
    };
    for (const Row& r : rows) {
        // The first row leaves a "not taken" message in its log, so the later rows rely on a new
        // Desk with a log of its own.
        Desk d;
        g_taker = r.taker;
        d.Key(q);
        EXPECT_EQ(g_trace, r.expected) << "taker " << r.taker;
        const bool logged = d.f.InfoLogText().find("Key Input: KeySym not taken\n") != std::string::npos;
        EXPECT_EQ(logged, std::string(r.taker).empty()) << "taker " << r.taker;
    }
}

// Two presses with five repeats each make twelve key-downs that nobody takes, yet only two log
// lines and ten traced repeats.
TEST(KeyDispatch, AHeldUnhandledKeyIsLoggedOncePerPress) {
    Desk d;
    for (int press = 0; press < 2; ++press) {
        d.Key('q');
        for (int i = 0; i < 5; ++i) d.Key('q', KMOD_NONE, true);
        d.Key('q', KMOD_NONE, false, SDL_SCANCODE_UNKNOWN, SDL_KEYUP);
    }
    std::string log = d.f.InfoLogText();
    int lines = 0;
    // Stepping one character past each match makes the next search find a later one; the loop ends
    // at npos before the step is applied.
    for (std::size_t at = 0; (at = log.find("Key Input: KeySym not taken\n", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 2) << log;
    // The repeats still reach every taker.
    EXPECT_EQ(std::count(g_trace.begin(), g_trace.end(), "app " + std::to_string('q') + " repeat"), 10);
}

TEST(KeyDispatch, NoFocusedWindowGoesFromAppToEveryWindowInIdOrder) {
    Desk d;
    // Without a focused window no priority offer is expected: the trace starts with the
    // application, and window 1 now comes before window 2.
    d.f.core().velloc->Windows.at(2)->Focused = false;
    d.Key('q');
    const std::string k = std::to_string('q');
    EXPECT_EQ(g_trace, (Trace{"app " + k, "w1.key " + k, "w1c5.key " + k, "w2.key " + k, "w2c10.key " + k,
                              "w2c20.key " + k}));
}

// Nobody takes the key in these rows, so an event that isn't dropped passes the application and
// reaches w2. Repeats of Ctrl with C, V or X are dropped, while the same repeat with B is
// delivered.
TEST(KeyDispatch, RepeatsModifiersAndMediaKeys) {
    const std::string b = std::to_string('b');
    struct Row {
        const char* name;
        SDL_Keycode sym;
        Uint16 mod;
        bool repeat;
        SDL_Scancode scancode;
        Uint32 type;
        std::string first;  // what the application sees; empty: nothing at all happens
    } rows[] = {
        {"KeyUpIgnored", 'b', KMOD_NONE, false, SDL_SCANCODE_B, SDL_KEYUP, ""},
        {"CtrlCRepeatDropped", 'c', KMOD_LCTRL, true, SDL_SCANCODE_C, SDL_KEYDOWN, ""},
        {"CtrlVRepeatDropped", 'v', KMOD_RCTRL, true, SDL_SCANCODE_V, SDL_KEYDOWN, ""},
        {"CtrlAXRepeatDropped", 'x', KMOD_LCTRL, true, SDL_SCANCODE_X, SDL_KEYDOWN, ""},
        {"CtrlBRepeatDelivered", 'b', KMOD_LCTRL, true, SDL_SCANCODE_B, SDL_KEYDOWN, "app " + b + " ctrl repeat"},
        {"CRepeatWithoutCtrl", 'c', KMOD_NONE, true, SDL_SCANCODE_C, SDL_KEYDOWN,
         "app " + std::to_string('c') + " repeat"},
        {"Modifiers", 'b', KMOD_RSHIFT | KMOD_LALT, false, SDL_SCANCODE_B, SDL_KEYDOWN, "app " + b + " shift alt"},
        {"VolumeUpMapped", 'b', KMOD_NONE, false, SDL_SCANCODE_VOLUMEUP, SDL_KEYDOWN,
         "app " + std::to_string(SDL_SCANCODE_TO_KEYCODE(SDL_SCANCODE_VOLUMEUP))},
        {"AudioPlayMapped", 'b', KMOD_NONE, false, SDL_SCANCODE_AUDIOPLAY, SDL_KEYDOWN,
         "app " + std::to_string(SDL_SCANCODE_TO_KEYCODE(SDL_SCANCODE_AUDIOPLAY))},
    };
    for (const Row& r : rows) {
        Desk d;
        // With both visible children hidden there are no priority entries, so the application is
        // at index 0 and w2 at index 1.
        d.f.core().velloc->Windows.at(2)->Children.at(10)->Visible = false;
        d.f.core().velloc->Windows.at(2)->Children.at(20)->Visible = false;
        d.Key(r.sym, r.mod, r.repeat, r.scancode, r.type);
        if (r.first.empty()) {
            EXPECT_TRUE(g_trace.empty()) << r.name;
            continue;
        }
        // Guards the two index reads below. A failure here leaves the whole test, so the remaining
        // rows are not run.
        ASSERT_GE(g_trace.size(), 2u) << r.name;
        EXPECT_EQ(g_trace[0], r.first) << r.name;
        // The windows always get the key code from the event.
        EXPECT_EQ(g_trace[1], "w2.key " + std::to_string(r.sym)) << r.name;
    }
}

// The event carries 'b' next to a volume scancode, so the number in the trace shows which of the
// two the priority widget was given.
TEST(KeyDispatch, MediaKeyReachesPriorityWidgetsMapped) {
    Desk d;
    d.Key('b', KMOD_NONE, false, SDL_SCANCODE_VOLUMEDOWN);
    ASSERT_FALSE(g_trace.empty());
    EXPECT_EQ(g_trace[0], "w2c10.prio " + std::to_string(SDL_SCANCODE_TO_KEYCODE(SDL_SCANCODE_VOLUMEDOWN)));
}

// The text is sent without a key event before it. Order is the same as for keys: the focused
// window's children by id, then w1's child, stopping at the taker.
TEST(TextDispatch, BytesGoToWidgetsOnlyInOrder) {
    struct Row {
        const char* taker;
        Trace expected;
        bool logged;
    } rows[] = {
        {"w2c10.text a", {"w2c10.text a"}, false},
        {"w2c20.text a", {"w2c10.text a", "w2c20.text a"}, false},
        {"w1c5.text a", {"w2c10.text a", "w2c20.text a", "w1c5.text a"}, false},
        {"", {"w2c10.text a", "w2c20.text a", "w1c5.text a"}, true},
    };
    for (const Row& r : rows) {
        Desk d;
        g_taker = r.taker;
        d.keyboard.ProcessTextInput("a");
        EXPECT_EQ(g_trace, r.expected) << r.taker;
        const std::string log = d.f.InfoLogText();
        EXPECT_EQ(log.find("Key Input: character not taken\n") != std::string::npos, r.logged) << r.taker;
        // A typed character never lands in the log.
        EXPECT_EQ(log.find("'a'"), std::string::npos);
    }
}

// SDL sends the character of a key after its key-down, also with Ctrl or
// Alt held (Ctrl+= types "="). A key with Ctrl or Alt that someone takes is
// a shortcut: its character, and those of its repeats while it is held,
// never reach a widget. Untaken keys with Ctrl or Alt (AltGr on some
// layouts) and keys without them type as always.
TEST(TextDispatch, AShortcutKeyTypesNothing) {
    // One key event and the text that follows it. A null text also covers a shortcut whose
    // character never arrives.
    struct Press {
        SDL_Keycode sym;
        Uint16 mod;
        bool repeat;
        Uint32 type;
        const char* text;  // sent after the key event; null: none
    };
    constexpr Uint32 kDown = SDL_KEYDOWN, kUp = SDL_KEYUP;
    // In "Ctrl+= held" the application takes the press but refuses the repeats, and their "=" must
    // still vanish; after the key-up, 'a' types normally. In the last row the suppression belongs
    // to '=' alone, so the untaken Ctrl+Z repeat still types "z".
    const struct Row {
        const char* name;
        const char* taker;
        std::vector<Press> presses;
        std::string typed;  // the characters the first widget was offered
    } rows[] = {
        {"Ctrl+= taken", "app", {{'=', KMOD_LCTRL, false, kDown, "="}, {'=', KMOD_LCTRL, false, kUp, nullptr}}, ""},
        {"Alt+x taken", "app", {{'x', KMOD_LALT, false, kDown, "x"}}, ""},
        {"Ctrl+= held", "app first",
         {{'=', KMOD_RCTRL, false, kDown, "="}, {'=', KMOD_RCTRL, true, kDown, "="}, {'=', KMOD_RCTRL, true, kDown, "="},
          {'=', KMOD_RCTRL, false, kUp, nullptr}, {'a', KMOD_NONE, false, kDown, "a"}},
         "a"},
        {"Ctrl+= not taken", "", {{'=', KMOD_LCTRL, false, kDown, "="}}, "="},
        {"plain key taken", "app", {{'=', KMOD_NONE, false, kDown, "="}, {'b', KMOD_LSHIFT, false, kDown, "B"}}, "=B"},
        {"after a shortcut", "app",
         {{'=', KMOD_LCTRL, false, kDown, nullptr}, {'=', KMOD_LCTRL, false, kUp, nullptr},
          {'q', KMOD_NONE, false, kDown, "q"}},
         "q"},
        {"the text of another key", "app first",
         {{'=', KMOD_LCTRL, false, kDown, nullptr}, {'=', KMOD_LCTRL, true, kDown, "="}, {'z', KMOD_LCTRL, true, kDown, "z"}},
         "z"},
    };
    for (const Row& r : rows) {
        Desk d;
        g_taker = r.taker;
        for (const Press& p : r.presses) {
            d.Key(p.sym, p.mod, p.repeat, SDL_SCANCODE_UNKNOWN, p.type);
            if (p.text) d.keyboard.ProcessTextInput(p.text);
        }
        // No row has a text taker and w2c10 is asked first, so its entries hold every character
        // that got through, once each. The prefix "w2c10.text " is 11 characters long, which
        // leaves just the typed one.
        std::string typed;
        for (const std::string& t : g_trace)
            if (t.rfind("w2c10.text ", 0) == 0) typed += t.substr(11);
        EXPECT_EQ(typed, r.typed) << r.name;
    }
}

// The two bytes are one UTF-8 character, but each is offered on its own. w1c5 takes the first,
// which ends that offer; the second starts again at w1c5 and, refused, goes on to both children of
// window 2.
TEST(TextDispatch, MultiByteCharacterArrivesByteByByte) {
    Desk d;
    d.f.core().velloc->Windows.at(2)->Focused = false;
    g_taker = "w1c5.text \xC3";
    d.keyboard.ProcessTextInput("\xC3\xA9");
    EXPECT_EQ(g_trace, (Trace{"w1c5.text \xC3", "w1c5.text \xA9", "w2c10.text \xA9", "w2c20.text \xA9"}));
}

}  // namespace
