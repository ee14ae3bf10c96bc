#include "app/Keyboard.h"

#include "app/AppBase.h"
#include "app/Core.h"
#include "render/Velloc.h"
#include "widgets/GLWindow.h"

namespace {

bool VisibleAndActive(const GLWindow* w) { return w && w->Visible && w->Active; }

// The window's own EventKey, then each of its widgets until one takes it.
bool OfferToWindow(GLWindow* w, unsigned key, bool shift, bool ctrl, bool alt) {
    if (w->EventKey(key, shift, ctrl, alt)) return true;
    for (auto& [id, child] : w->Children)
        if (child && child->HandleKey(key, shift, ctrl, alt)) return true;
    return false;
}

bool OfferTextToWidgets(GLWindow* w, char c) {
    for (auto& [id, child] : w->Children)
        if (child && child->HandleTextInput(c)) return true;
    return false;
}

SDL_Keycode MapMediaKey(const SDL_Keysym& sym) {
    switch (sym.scancode) {
        case SDL_SCANCODE_VOLUMEUP:
        case SDL_SCANCODE_VOLUMEDOWN:
        case SDL_SCANCODE_AUDIONEXT:
        case SDL_SCANCODE_AUDIOPREV:
        case SDL_SCANCODE_AUDIOSTOP:
        case SDL_SCANCODE_AUDIOPLAY:
        case SDL_SCANCODE_AUDIOMUTE:
        case SDL_SCANCODE_AUDIOREWIND:
        case SDL_SCANCODE_AUDIOFASTFORWARD:
            return SDL_SCANCODE_TO_KEYCODE(sym.scancode);
        default:
            return sym.sym;
    }
}

}  // namespace

SDL_Keymod KeyModifiers() {
    return g_Core && g_Core->keyboard ? g_Core->keyboard->Modifiers() : SDL_GetModState();
}

void Keyboard::ProcessKeyEvent(const SDL_KeyboardEvent& event) {
    const Uint16 mod = event.keysym.mod;
    modifiers = static_cast<SDL_Keymod>(mod);
    // The text a shortcut's key-down asked to drop comes right after it,
    // before any other key event.
    dropNextText_ = false;
    if (event.type != SDL_KEYDOWN) {
        if (event.keysym.sym == shortcutKey_) shortcutKey_ = SDLK_UNKNOWN;
        return;
    }
    const SDL_Keycode key = event.keysym.sym;
    const bool ctrl = mod & KMOD_CTRL;
    const bool alt = mod & KMOD_ALT;
    const bool repeat = event.repeat != 0;
    // A key with Ctrl or Alt that someone takes is a shortcut, and so are
    // the repeats of it while it is held: SDL also sends the character of
    // the key (Ctrl+= types "="), which must not reach a focused field.
    const bool heldShortcut = repeat && key == shortcutKey_;
    const bool taken = DispatchKey(event);
    const bool shortcut = (ctrl || alt) && (taken || heldShortcut);
    shortcutKey_ = shortcut ? key : SDLK_UNKNOWN;
    dropNextText_ = shortcut;
}

bool Keyboard::DispatchKey(const SDL_KeyboardEvent& event) {
    const Uint16 mod = event.keysym.mod;
    const SDL_Keycode key = event.keysym.sym;
    const bool shift = mod & KMOD_SHIFT;
    const bool ctrl = mod & KMOD_CTRL;
    const bool alt = mod & KMOD_ALT;
    const bool repeat = event.repeat != 0;
    if (repeat && ctrl && (key == SDLK_a || key == SDLK_c || key == SDLK_v || key == SDLK_x)) return true;
    const SDL_Keycode mapped = MapMediaKey(event.keysym);

    Velloc* velloc = g_Core ? g_Core->velloc : nullptr;
    GLWindow* focused = velloc ? velloc->FindFocusedWindow() : nullptr;
    if (!VisibleAndActive(focused)) focused = nullptr;

    if (focused) {
        const auto m = static_cast<unsigned>(mapped);
        for (auto& [id, child] : focused->Children) {
            if (!child || !child->Visible || !child->Active) continue;
            if (child->WantsPriorityKey(m, shift, ctrl, alt) && child->HandleKey(m, shift, ctrl, alt)) return true;
        }
    }
    if (g_Core && g_Core->app && g_Core->app->KeyPressed(mapped, shift, ctrl, alt, repeat)) return true;

    const auto k = static_cast<unsigned>(key);
    if (focused && OfferToWindow(focused, k, shift, ctrl, alt)) return true;
    if (velloc) {
        for (auto& [id, w] : velloc->Windows) {
            if (w == focused || !VisibleAndActive(w)) continue;
            if (OfferToWindow(w, k, shift, ctrl, alt)) return true;
        }
        // One line per press: a held key's auto-repeats are not logged again.
        if (!repeat) velloc->LogUnhandledKey(key);
    } else if (g_Core && !repeat) {
        g_Core->Log("Key Input: KeySym not taken\n");
    }
    return false;
}

void Keyboard::ProcessTextInput(const char* text) {
    if (!text) return;
    if (dropNextText_) {
        // The character of a shortcut's key (see ProcessKeyEvent).
        dropNextText_ = false;
        return;
    }
    Velloc* velloc = g_Core ? g_Core->velloc : nullptr;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        bool taken = false;
        if (velloc) {
            GLWindow* focused = velloc->FindFocusedWindow();
            if (!VisibleAndActive(focused)) focused = nullptr;
            if (focused) taken = OfferTextToWidgets(focused, c);
            for (auto it = velloc->Windows.begin(); !taken && it != velloc->Windows.end(); ++it) {
                GLWindow* w = it->second;
                if (w == focused || !VisibleAndActive(w)) continue;
                taken = OfferTextToWidgets(w, c);
            }
            if (!taken) velloc->LogUnhandledTextInput(c);
        } else if (g_Core) {
            g_Core->Log("Key Input: character not taken\n");
        }
    }
}
