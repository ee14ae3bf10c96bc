// The status panel's pointer handling and the actions of its menu.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "app/AppBase.h"
#include "app/Core.h"
#include "app/util/RuntimeConfig.h"
#include "render/StatusPanel.h"
#include "render/Velloc.h"
#include "widgets/GLWindow.h"

namespace {

// The result points into L, so it is valid only while that layout exists unchanged. Gaps between
// buttons give null.
const PanelTaskButton* TaskButtonAt(const PanelLayout& L, double x, double y) {
    for (const PanelTaskButton& b : L.firstRowTasks)
        if (b.rect.Contains(x, y)) return &b;
    for (const PanelTaskButton& b : L.otherRowTasks)
        if (b.rect.Contains(x, y)) return &b;
    return nullptr;
}

}  // namespace

// A press hides the window only if it is shown, active, not iconified and focused. In any other
// state it is activated, so a window without focus takes two presses to hide.
void Velloc::ToggleTaskWindow(std::uint64_t id) {
    GLWindow* w = FindWindow(id);
    if (!w) return;
    if (w->Visible && w->Active && !w->Iconified && w->Focused) {
        w->Visible = false;
        ClearAllFocus();
        return;
    }
    ActivateWindow(id, true, true, false);
}

void Velloc::AutosaveTopPanel() {
    // Without an app there is nothing to save to, and the call does nothing.
    if (!g_Core || !g_Core->app) return;
    std::string error;
    // A failure is logged only when Autosave supplies a text for it.
    if (!g_Core->app->Autosave(&error) && !error.empty())
        g_Core->Log("(WW) Top panel autosave failed: %s\n", error.c_str());
}

// Takes the action ids that BuildPanelMenu hands out. An id that matches no branch, such as a
// separator's empty one, does nothing.
void Velloc::RunPanelAction(const std::string& action) {
    auto setRows = [this](int rows) {
        // At either end of the range the count stays the same, and then there is no notice and no
        // save.
        if (rows == TopPanelRows) return;
        TopPanelRows = rows;
        ShowNotification(0, "Top Panel", "Rows: " + std::to_string(rows), 1500);
        // Comes after TopPanelRows is set, so the save can see the new count.
        AutosaveTopPanel();
    };
    if (action == "help") {
        ToggleHelpWindow();
    } else if (action == "save_state") {
        if (SaveWindowState(RuntimeConfig::WindowStateFile()))
            ShowNotification(1, "Window State", "Saved window state", 1800);
        else
            ShowNotification(3, "Window State", "Failed to save window state", 3200);
    } else if (action == "load_state") {
        if (LoadWindowState(RuntimeConfig::WindowStateFile()))
            ShowNotification(1, "Window State", "Loaded window state", 1800);
        else
            ShowNotification(3, "Window State", "Failed to load window state", 3200);
    } else if (action == "toggle_transform") {
        SetTransformEditMode(!TransformEdit, true);
    } else if (action == "reset_pan") {
        ResetPanZoom();
    } else if (action == "panel_rows_up") {
        // Six rows is the upper limit that the panel's height and metrics use as well.
        setRows(std::min(TopPanelRows + 1, 6));
    } else if (action == "panel_rows_down") {
        // Raising the count to 2 before subtracting keeps the result at 1 or more: 3 gives 2, and
        // 1 gives 1.
        setRows(std::max(TopPanelRows, 2) - 1);
    } else if (action.compare(0, 7, "window:") == 0) {
        const char* digits = action.c_str() + 7;
        char* end = nullptr;
        // strtoul reports overflow through errno but does not reset it on success, so an old value
        // would make a good id look bad.
        errno = 0;
        const unsigned long id = std::strtoul(digits, &end, 10);
        // Text without digits names no window.
        if (end != digits && errno == 0) ActivateWindow(id, true, true, true);
    }
}

// Returns true when the panel has used the event, so the caller should not pass it on. Menu items
// are laid out only while the menu is open.
bool Velloc::OnPanelAction(bool pressed, double x, double y) {
    if (!g_Core || !g_Core->coreSDL || !g_Core->rend) return false;
    const PanelLayout L = BuildPanelLayout(PanelMenuOpen);
    const bool inPanel = L.panel.Contains(x, y);
    if (PanelMenuOpen) {
        // While the menu is open the panel takes every pointer run.
        SetCursor(0, false);
        if (!pressed) return true;
        // With the menu open, a second press on the start button closes it.
        if (L.start.Contains(x, y)) {
            PanelMenuOpen = false;
            return true;
        }
        for (const PanelMenuItem& item : L.menuItems) {
            if (item.separator || !item.rect.Contains(x, y)) continue;
            // The item belongs to the local layout L, so an action that changes the rows or the
            // windows does not disturb it. The return right after ends the walk through the items.
            RunPanelAction(item.actionId);
            PanelMenuOpen = false;
            return true;
        }
        // Task buttons keep working under an open menu, and pressing one closes it.
        if (const PanelTaskButton* b = TaskButtonAt(L, x, y)) {
            ToggleTaskWindow(b->windowId);
            PanelMenuOpen = false;
            return true;
        }
        // A press on a separator, a margin or an empty part of the panel leaves the menu open.
        if (inPanel || L.menu.Contains(x, y)) return true;
        PanelMenuOpen = false;  // a press elsewhere closes it and goes no further
        return true;
    }
    if (!inPanel) return false;
    SetCursor(0, false);
    if (!pressed) return true;
    if (L.start.Contains(x, y)) {
        PanelMenuOpen = true;
        return true;
    }
    // Presses between the buttons are used up as well and do not reach what lies behind the panel.
    if (const PanelTaskButton* b = TaskButtonAt(L, x, y)) ToggleTaskWindow(b->windowId);
    return true;
}
