// Click regions, the view's per-frame mouse handling with its drags, and the
// action table that turns a click into a lobby window operation.
//
// In this file: AddClickRegion; MouseProcessing and its steps in the order
// they take the pointer (EndReleasedDrags, ViewportMouse, ContinueDrags,
// DialogMouse, TextMouse, WheelOverList, StartDrags, RegionMouse); RunAction,
// the action table; EventTextInput, the typed text.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/Core.h"
#include "app/CoreSDL.h"
#include "app/Keyboard.h"
#include "app/Mouse.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "render/Velloc.h"

namespace {

constexpr double kTanHalfFov = 0.36397023426620234;  // tan(20 degrees)
constexpr double kDoubleClickSeconds = 0.4;

Velloc* CoreVelloc() { return g_Core ? g_Core->velloc : nullptr; }

// Only sets the flag. MouseProcessing calls it on each pass that finds the pointer inside the
// view.
void CaptureMouse() {
    if (Velloc* v = CoreVelloc()) v->MouseCaptured = true;
}

// Gates the drag of the Room split and widens the area where a Battles column border can be
// grabbed from the header to the whole table.
bool LayoutEditOn() {
    Velloc* v = CoreVelloc();
    return v && v->TransformEdit;
}

// A scroll thumb whose top follows a = the wanted thumb top: the new
// position (reversed lists count back from the newest line).
void MoveThumb(ScrollArea& s, double a, bool reversed) {
    // On a track from 0.8 down to -0.2 with a thumb 0.2 high, the top can travel 0.8. A wanted top
    // of 0.6 gives t = 0.25, which with a maximum of 40 is position 10, or 30 in a reversed list.
    // The 0.001 floors avoid a division by zero when the thumb fills its track.
    const double h = std::max(s.thumbTop - s.thumbBottom, 0.001);
    a = std::max(s.trackBottom + h, a);
    const double t = std::clamp((s.trackTop - std::min(s.trackTop, a)) /
                                    std::max(s.trackTop - s.trackBottom - h, 0.001),
                                0.0, 1.0);
    const double f = reversed ? 1.0 - t : t;
    s.position = std::clamp(static_cast<int>(std::lround(f * s.maximum)), 0, std::max(s.maximum, 0));
}

// A maximum below zero counts as zero, so the position ends at 0 and clamp never gets its bounds
// the wrong way round.
void Scroll(ScrollArea& s, int step) { s.position = std::clamp(s.position + step, 0, std::max(s.maximum, 0)); }

// The scroll thumbs the mouse drags: each list's page, and whether it counts
// back from the newest line.
struct ScrollThumb {
    ScrollArea* area;
    int page;
    bool reversed;
};

// Built anew on each call, with pointers to the view's own scroll areas, so changes through them
// reach the view. A list needs an entry here for its thumb to be dragged; the wheel is handled
// apart in WheelOverList, whose step signs must agree with the reversed flag.
std::array<ScrollThumb, 9> ScrollThumbs(SpringLobbyView& v) {
    return {{{&v.roomChatScroll, kTabRoom, true},
             {&v.roomMemberScroll, kTabRoom, false},
             {&v.chatPrivateScroll, kTabChat, false},
             {&v.chatUserScroll, kTabChat, false},
             {&v.chatChannelScroll, kTabChat, false},
             {&v.chatMessageScroll, kTabChat, true},
             {&v.downloadsScroll, kTabDownloads, false},
             {&v.battlesScroll, kTabBattles, false},
             {&v.logScroll, kTabLog, true}}};
}

// Unlike OnTrack this ignores whether there is anything to scroll, so the wheel over the track of
// a short list is still taken by that list.
bool OnTrackArea(const ScrollArea& s, double x, double y) {
    return s.trackX0 <= x && x <= s.trackX1 && s.trackBottom <= y && y <= s.trackTop;
}

bool OnTrack(const ScrollArea& s, double x, double y) {
    return s.maximum >= 1 && s.trackX0 <= x && x <= s.trackX1 && s.trackBottom <= y && y <= s.trackTop;
}

}  // namespace

// Regions are kept in drawing order and searched from the back, so what is drawn later lies on
// top. Draw empties the list at its start; a click is therefore matched against what the last
// frame showed.
void SpringLobbyView::AddClickRegion(double x0, double top, double x1, double bottom, int action, int argument,
                                     const std::string& text) {
    clickRegions.push_back(ClickRegion{x0, top, x1, bottom, action, argument, text});
}

// Turns the held state of the buttons into presses and releases by comparing it with the previous
// state, then offers the result to each step in turn. Without a window or a mouse it does nothing.
void SpringLobbyView::MouseProcessing() {
    Mouse* mouse = g_Core ? g_Core->mouse : nullptr;
    if (!window || !mouse) return;
    PointerFrame p;
    p.leftHeld = mouse->B1;
    p.middleHeld = mouse->B2;
    p.rightHeld = mouse->B3;
    p.leftPress = p.leftHeld && !mouse->prevB1;
    p.middlePress = p.middleHeld && !mouse->prevB2;
    p.rightPress = p.rightHeld && !mouse->prevB3;
    p.leftRelease = !p.leftHeld && mouse->prevB1;
    p.middleRelease = !p.middleHeld && mouse->prevB2;
    // The wheel arrives as buttons 4 and 5, and only the change to pressed counts as a notch. If
    // both come at once, the steps below that scroll or zoom treat it as up.
    p.wheelUp = mouse->B4 && !mouse->prevB4;
    p.wheelDown = mouse->B5 && !mouse->prevB5;
    p.wheel = p.wheelUp || p.wheelDown;
    p.x = mouse->normX;
    p.y = mouse->normY;

    // Has to run before the test for being inside: the button may be up while the pointer is
    // elsewhere, and a drag left active would go on if the button were pressed again before the
    // pointer came back.
    EndReleasedDrags(p);
    // While a button stays held outside, its drag only pauses: the flags are kept and the drag
    // goes on when the pointer returns.
    if (!IsInside(p.x, p.y)) return;
    CaptureMouse();
    // The agreement dialog keeps the pointer from the pages below (the modal
    // dialog, drawn over it, comes first).
    if (window->agreementOpen && !window->dialogOpen) {
        AgreementMouse(p.x, p.y, p.leftPress, p.wheelUp, p.wheelDown);
        return;
    }
    // The first step that returns true ends the handling, so the order is the priority: a drag
    // under way goes on even where the pointer crosses a list or another control.
    if (ViewportMouse(p) || ContinueDrags(p) || DialogMouse(p) || TextMouse(p) || WheelOverList(p) ||
        StartDrags(p))
        return;
    RegionMouse(p);
}

// A drag or press ends with its button, wherever the pointer was when the
// button came up (a release outside the view is never seen here).
void SpringLobbyView::EndReleasedDrags(const PointerFrame& p) {
    // Tests the held state and not the release, so a release that went unseen is made good on the
    // next pass. Clearing repeatAction also stops the repeat of the rate buttons.
    if (!p.leftHeld) {
        orbiting = false;
        columnResizeActive = false;
        columnResizeIndex = -1;
        roomSplitDragging = false;
        for (const ScrollThumb& thumb : ScrollThumbs(*this)) thumb.area->dragging = false;
        selecting = false;
        repeatAction = 0;
    }
    if (!p.middleHeld) panning = false;
}

// The 3D viewport's camera: orbit with the left button, pan with the middle
// one, zoom with the wheel.
bool SpringLobbyView::ViewportMouse(const PointerFrame& p) {
    const double x = p.x, y = p.y;
    const bool hasMesh = mapViewer.terrain.loaded && mapViewer.indexCount > 0;
    int W = 1, H = 1;
    if (g_Core->coreSDL) {
        W = std::max(g_Core->coreSDL->width, 1);
        H = std::max(g_Core->coreSDL->height, 1);
    }
    // Offsets in pixels from the middle of the viewport: at a width of 1920, x = 0.1 gives 96.
    // Only differences between two such values are used.
    const int px = static_cast<int>(std::lround(W * x / 2)), py = static_cast<int>(std::lround(H * y / 2));
    const bool overViewport = hasMesh && viewport.Contains(x, y);
    if (!p.leftRelease) {
        if (p.middleRelease) panning = false;
        // Does not ask whether the pointer is still over the viewport, so an orbit goes on beyond
        // its edge until the button comes up.
        if (p.leftHeld && orbiting && hasMesh) {
            const int dx = px - lastPointerX, dy = py - lastPointerY;
            lastPointerX = px;
            lastPointerY = py;
            // 0.28 degrees a pixel: a drag of 100 pixels upward lowers the pitch by 28. The limit
            // of 80 degrees keeps the camera from tipping over the vertical.
            cameraPitch = std::clamp(cameraPitch - 0.28 * dy, -80.0, 80.0);
            // The same sideways drag turns the opposite way in the upper half: 50 pixels to the
            // right add 14 degrees below the middle and take off 14 above it.
            const bool upperHalf = y > (viewport.top + viewport.bottom) / 2;
            cameraYaw += (upperHalf ? -0.28 : 0.28) * dx;
            return true;
        }
    } else {
        orbiting = false;
    }
    if (p.middleHeld && panning && hasMesh) {
        const int dx = px - lastPointerX, dy = py - lastPointerY;
        lastPointerX = px;
        lastPointerY = py;
        const double hp = std::max(1.0, static_cast<double>(std::lround((viewport.top - viewport.bottom) / 2 * H)));
        // World units a pixel covers at the target's distance: the visible height there, 2 *
        // distance * tan(half the field of view), over the viewport's height in pixels. At a
        // distance of 1000 and 500 pixels that is about 1.46, so the ground keeps pace with the
        // pointer at any zoom.
        const double scale = cameraDistance * 2 * kTanHalfFov / hp;
        const double yaw = cameraYaw * M_PI / 180.0;
        const double c = std::cos(yaw), s = std::sin(yaw);
        // The drag is turned by the yaw, so that it follows the screen's axes and not the map's.
        cameraTargetX -= (c * dx + s * dy) * scale;
        cameraTargetZ -= (s * dx - c * dy) * scale;
        return true;
    }
    if (!p.wheel && overViewport && (p.leftPress || p.middlePress)) {
        (p.leftPress ? orbiting : panning) = true;
        // Storing the press position makes the first movement count from here; otherwise the
        // camera would jump by the distance from the last drag's end.
        lastPointerX = px;
        lastPointerY = py;
        dropDownOpen = false;
        return true;
    }
    if (p.wheel && overViewport) {
        // The upper bound is never let below the lower one, since std::clamp is undefined for
        // reversed bounds.
        cameraDistance = std::clamp(cameraDistance + (p.wheelUp ? -cameraZoomStep : cameraZoomStep),
                                    cameraMinDistance, std::max(cameraMinDistance, cameraMaxDistance));
        return true;
    }
    return false;
}

// Drags of the left button under way: a Battles column border, the Room
// split and the scroll thumbs.
bool SpringLobbyView::ContinueDrags(const PointerFrame& p) {
    const int tab = window->activeTab;
    // Border i lies between columns i and i + 1, so the index stops at 5 to keep i + 1 within the
    // seven columns.
    if (columnResizeActive && p.leftHeld && tab == kTabBattles && columnResizeIndex >= 0 && columnResizeIndex <= 5) {
        const int i = columnResizeIndex;
        double before = 0;
        for (int k = 0; k < i; ++k) before += columnWidths[k];
        const double pair = columnWidths[i] + columnWidths[i + 1];
        // The pointer's share of the table's width, less the columns to the left. With widths 0.2,
        // 0.3 and 0.1 and border 1 dragged to 0.45 of the table, column 1 becomes 0.25 and column
        // 2 takes the remaining 0.15 of their 0.4. Their sum stays the same, so no other border
        // moves.
        const double t = (p.x - tableX0) / std::max(tableX1 - tableX0, 0.001) - before;
        columnWidths[i] = std::clamp(t, 0.045, std::max(0.045, pair - 0.045));
        columnWidths[i + 1] = pair - columnWidths[i];
        return true;
    }
    // Reached when any condition above fails, such as a change of page while dragging; the resize
    // then ends for good and does not resume on the way back.
    columnResizeActive = false;
    columnResizeIndex = -1;

    if (roomSplitDragging) {
        if (p.leftHeld && LayoutEditOn()) {
            // The ratio counts from the track's bottom: on a track from -0.8 to 0.8, a pointer at
            // 0 gives 0.5. The limits keep either part at no less than 0.3.
            roomSplitRatio = std::clamp(
                (p.y - roomSplitTrackBottom) / std::max(roomSplitTrackTop - roomSplitTrackBottom, 0.001), 0.3, 0.7);
            return true;
        }
        roomSplitDragging = false;
    }
    for (const ScrollThumb& thumb : ScrollThumbs(*this)) {
        ScrollArea& s = *thumb.area;
        if (!s.dragging) continue;
        // The pointer's x is not tested, so the thumb follows even when the pointer slips off the
        // narrow track. A change of page, or a list that has become too short to scroll, ends the
        // drag.
        if (p.leftHeld && tab == thumb.page && s.maximum > 0) {
            MoveThumb(s, p.y + s.grabOffset, thumb.reversed);
            return true;
        }
        s.dragging = false;
    }
    return false;
}

// The trust dialog, drawn over everything, takes every press first; then the
// modal dialog. While either is open nothing below sees the pointer.
bool SpringLobbyView::DialogMouse(const PointerFrame& p) {
    const double x = p.x, y = p.y;
    // The wheel over a dialog's text moves its lines (where they scroll).
    if (p.wheel && (window->trustPrompt.Open() ? trustTextRect : modalTextRect).Contains(x, y) &&
        (window->trustPrompt.Open() || window->dialogOpen)) {
        ScrollDialog(p.wheelUp ? -3 : 3);
        return true;
    }
    if (window->trustPrompt.Open()) {
        // Hovering, other buttons and a wheel outside the text are taken here too, so they do not
        // reach the steps after this one.
        if (!p.leftPress) return true;
        // The regions of the page underneath are still in the list, so only the prompt's own two
        // actions count. Any other press is swallowed without an answer, and the search stops at
        // the first match so that one press answers once.
        for (auto it = clickRegions.rbegin(); it != clickRegions.rend(); ++it) {
            if ((it->action == 57 || it->action == 58) && it->x0 <= x && x <= it->x1 && it->bottom <= y &&
                y <= it->top) {
                RunAction(*it);
                break;
            }
        }
        return true;
    }
    if (window->dialogOpen) {
        if (!p.leftPress) return true;
        for (auto it = clickRegions.rbegin(); it != clickRegions.rend(); ++it) {
            // The same filter for the modal dialog, whose buttons carry 18 and 19.
            if ((it->action != 18 && it->action != 19) || !(it->x0 <= x && x <= it->x1 && it->bottom <= y && y <= it->top))
                continue;
            if (it->action == 19)
                window->ConfirmDialog();
            else
                window->CloseDialog();
            break;
        }
        return true;
    }
    return false;
}

// Action 0 matches any region. The pointer returned leads into clickRegions, so it must not be
// kept past a change to that list; nullptr means that nothing matched.
const ClickRegion* SpringLobbyView::TopRegionAt(double x, double y, int action) const {
    for (auto it = clickRegions.rbegin(); it != clickRegions.rend(); ++it)
        if (it->x0 <= x && x <= it->x1 && it->bottom <= y && y <= it->top && (action == 0 || it->action == action))
            return &*it;
    return nullptr;
}

// Lets a right press open the menu without losing the text to be copied. The test goes by whole
// text regions, not characters: with a selection over regions 4 to 7, a press in region 5 keeps it
// and one in region 9 replaces it with an empty one there. The minimum and maximum are needed
// because a selection may run upwards.
void SpringLobbyView::CollapseSelectionAt(int id, double x) {
    const int first = std::min(anchorRegion, focusRegion), last = std::max(anchorRegion, focusRegion);
    if (anchorRegion >= 0 && focusRegion >= 0 && first <= id && id <= last) return;
    anchorRegion = focusRegion = id;
    anchorIndex = focusIndex = CharIndexAt(id, x);
}

// The link menu, text selection in the chat panes, and links.
bool SpringLobbyView::TextMouse(const PointerFrame& p) {
    const double x = p.x, y = p.y;
    const int tab = window->activeTab;
    const bool inPane = (tab == kTabChat && chatMessagePane.Contains(x, y)) ||
                        (tab == kTabRoom && roomChatPane.Contains(x, y));
    // The open menu comes first because it lies over text and links. A press beside it only closes
    // it and is then handled as usual by what follows.
    if (p.leftPress && linkMenuOpen) {
        const ClickRegion* hit = TopRegionAt(x, y, 0);
        if (hit && (hit->action == 50 || hit->action == 51)) {
            RunAction(*hit);
            return true;
        }
        linkMenuOpen = false;
    }
    if (selecting) {
        if (p.leftHeld) {
            const int id = TextRegionAt(x, y);
            // Between texts the focus stays at its last place, so the selection does not collapse
            // when the pointer crosses a gap.
            if (id >= 0) {
                focusRegion = id;
                focusIndex = std::max(CharIndexAt(id, x), 0);
            }
            return true;
        }
        selecting = false;
    }
    if (p.rightPress) {
        // A link opens the menu wherever it is drawn; plain text does so only inside a chat pane,
        // and then with an empty linkMenuLink.
        if (const ClickRegion* link = TopRegionAt(x, y, 29)) {
            linkMenuOpen = true;
            linkMenuX = x;
            linkMenuY = y;
            linkMenuLink = link->text;
            const int id = TextRegionAt(x, y);
            if (id >= 0) CollapseSelectionAt(id, x);
            return true;
        }
        if (inPane) {
            const int id = TextRegionAt(x, y);
            if (id >= 0) {
                linkMenuOpen = true;
                linkMenuX = x;
                linkMenuY = y;
                linkMenuLink.clear();
                CollapseSelectionAt(id, x);
                return true;
            }
            linkMenuOpen = false;
        }
    }
    // Links act on the press itself and before selection is looked at, so a selection cannot start
    // on a link.
    if (p.leftPress) {
        if (const ClickRegion* link = TopRegionAt(x, y, 29)) {
            RunAction(*link);
            return true;
        }
    }
    if (p.leftPress && inPane) {
        const int id = TextRegionAt(x, y);
        linkMenuLink.clear();
        if (id >= 0) {
            // Anchor and focus start at the same character, an empty selection that grows as the
            // pointer moves. A press in the pane beside any text clears the selection instead and
            // goes on to the later steps, such as the scroll tracks.
            anchorRegion = focusRegion = id;
            anchorIndex = focusIndex = CharIndexAt(id, x);
            selecting = true;
            return true;
        }
        anchorRegion = focusRegion = -1;
        anchorIndex = focusIndex = 0;
    }
    return false;
}

// The wheel over a list scrolls it.
bool SpringLobbyView::WheelOverList(const PointerFrame& p) {
    if (!p.wheel) return false;
    const double x = p.x, y = p.y;
    const int tab = window->activeTab;
    const bool up = p.wheelUp;
    ScrollArea* area = nullptr;
    int step = 0;
    if (tab == kTabRoom && roomChatPane.Contains(x, y)) {
        area = &roomChatScroll;
        // Lists that count back from the newest line take a positive step for up; the others take
        // a negative one.
        step = up ? 3 : -3;
    } else if (tab == kTabRoom && roomMemberRect.Contains(x, y)) {
        area = &roomMemberScroll;
        step = up ? -3 : 3;
    } else if (tab == kTabChat && chatPrivateScroll.maximum > 0 && chatPrivateRect.Contains(x, y)) {
        area = &chatPrivateScroll;
        step = up ? -3 : 3;
    } else if (tab == kTabChat && chatUserScroll.maximum > 0 && chatUserRect.Contains(x, y)) {
        area = &chatUserScroll;
        step = up ? -4 : 4;
    } else if (tab == kTabChat && chatChannelRect.Contains(x, y)) {
        area = &chatChannelScroll;
        step = up ? -4 : 4;
    } else if (tab == kTabChat && chatMessagePane.Contains(x, y)) {
        area = &chatMessageScroll;
        step = up ? 3 : -3;
    } else if (tab == kTabDownloads && (downloadsListRect.Contains(x, y) || OnTrackArea(downloadsScroll, x, y))) {
        area = &downloadsScroll;
        step = up ? -5 : 5;
    } else if (tab == kTabBattles && (battlesListRect.Contains(x, y) || OnTrackArea(battlesScroll, x, y))) {
        area = &battlesScroll;
        step = up ? -3 : 3;
    } else if (tab == kTabLog && logRect.Contains(x, y)) {
        area = &logScroll;
        step = up ? 3 : -3;
    }
    if (!area) return false;
    Scroll(*area, step);
    dropDownOpen = false;
    return true;
}

bool SpringLobbyView::ScrollActivePage(int pages) {
    if (!window) return false;
    switch (window->activeTab) {
        // One row less than is visible, so that a line of the old page stays in sight: with 20
        // rows, a page moves 19. Positive pages go down.
        case kTabBattles: Scroll(battlesScroll, pages * std::max(1, battlesVisibleRows - 1)); return true;
        case kTabLog: Scroll(logScroll, -pages * std::max(1, logVisibleLines - 1)); return true;  // counted back
        default: return false;
    }
}

// A left press that starts a drag: on a scroll track of the active page, on
// a Battles column border, on the Room split handle.
bool SpringLobbyView::StartDrags(const PointerFrame& p) {
    if (!p.leftPress) return false;
    const double x = p.x, y = p.y;
    const int tab = window->activeTab;
    // OnTrack also asks for something to scroll, so a press on the track of a short list is left
    // to the steps that follow.
    for (const ScrollThumb& thumb : ScrollThumbs(*this)) {
        ScrollArea& s = *thumb.area;
        if (tab != thumb.page || !OnTrack(s, x, y)) continue;
        if (s.thumbBottom <= y && y <= s.thumbTop) {
            s.dragging = true;
            // ContinueDrags adds this distance back to the pointer, so the thumb stays where it
            // was gripped and does not jump to the pointer.
            s.grabOffset = s.thumbTop - y;
        } else {
            // A press beside the thumb centres it on the pointer in one go, without starting a
            // drag: with a thumb 0.2 high and a press at 0.3, its top goes to 0.4.
            const double h = std::max(s.thumbTop - s.thumbBottom, 0.001);
            MoveThumb(s, y + h / 2, thumb.reversed);
        }
        dropDownOpen = false;
        return true;
    }
    if (tab == kTabBattles) {
        const bool inBand =
            (headerBottom <= y && y <= headerTop) || (LayoutEditOn() && tableBottom <= y && y <= tableTop);
        for (int i = 0; i < 6 && inBand; ++i) {
            if (std::fabs(x - columnBorders[i]) > 0.01) continue;
            columnResizeActive = true;
            columnResizeIndex = i;
            dropDownOpen = false;
            return true;
        }
    }
    if (tab == kTabRoom && LayoutEditOn() && roomSplitHandle.Contains(x, y)) {
        roomSplitDragging = true;
        dropDownOpen = false;
        return true;
    }
    return false;
}

// The click regions: the link cursor, the rate buttons' repeat while held,
// a right press on the side, and a left press runs the region's action.
void SpringLobbyView::RegionMouse(const PointerFrame& p) {
    const double x = p.x, y = p.y;
    if (TopRegionAt(x, y, 29))
        if (Velloc* v = CoreVelloc()) v->SetCursor(10, true);
    const double now = LobbyClock();
    const ClickRegion* hit = TopRegionAt(x, y, 0);
    // The press itself falls through to RunAction for the first step. Holding adds one after 0.35
    // and then at most one every 0.06, and only while the pointer is on the same button; leaving
    // it pauses the repeat.
    if (p.leftPress && hit && (hit->action == 39 || hit->action == 40)) {
        repeatAction = hit->action;
        nextRepeatTime = now + 0.35;
    } else if (p.leftHeld && repeatAction != 0) {
        if (hit && hit->action == repeatAction && now >= nextRepeatTime) {
            window->AdjustRate(repeatAction == 39 ? -1.0f : 1.0f);
            nextRepeatTime = now + 0.06;
        }
    }
    if ((!p.leftPress && !p.rightPress) || !hit) return;
    if (p.rightPress) {
        // Action 34 is the one region with a right-press meaning: it steps the side directly,
        // where a left press opens the list.
        if (hit->action == 34) {
            window->CycleLocalSide(false);
            dropDownOpen = false;
        }
        return;
    }
    RunAction(*hit);
}

// The numbers are an agreement with the drawing code that registers the regions. DialogMouse,
// TextMouse and RegionMouse also test some of them by number, so renumbering a case means changing
// those too. The region usually lies in clickRegions, which must not change while its text is
// still needed.
void SpringLobbyView::RunAction(const ClickRegion& region) {
    SpringLobbyWindow& w = *window;
    const int argument = region.argument;
    // A second press on the same control closes its list, while one on another control moves the
    // list there. It is at least minWidth wide: a control from 0.10 to 0.14 with a minimum of 0.06
    // gets a list from 0.10 to 0.16.
    auto dropDown = [&](double minWidth, bool blockedByPendingChange) {
        if (blockedByPendingChange && w.teamAllyChangePending) {
            dropDownOpen = false;
            return;
        }
        if (dropDownOpen && dropDownAction == region.action) {
            dropDownOpen = false;
            return;
        }
        dropDownOpen = true;
        dropDownAction = region.action;
        dropDownX0 = region.x0;
        dropDownY = region.top + 0.002;
        dropDownX1 = std::max(region.x0 + minWidth, region.x1);
    };
    switch (region.action) {
        case 1: w.SetActiveTab(argument); break;
        case 2: w.Connect(); break;
        case 3: w.Login(); break;
        case 4: w.RequestRegistration(); break;
        case 5: w.RequestConfirmation(); break;
        case 6: w.Logout(); break;
        case 7: w.SelectLobbySource(argument); break;
        case 8: w.QueueLocalContentScan(); break;
        case 9: w.JoinSelectedBattle(); break;
        case 10: w.LeaveBattle(); break;
        case 11: w.SetLocalBattleStatus(true, false); break;
        case 12: w.SetLocalBattleStatus(false, true); break;
        case 13: w.ResyncBattle(); break;
        case 14: w.LaunchBattle(); break;
        case 15: w.StartOrLaunch(); break;
        case 16: w.RequestGameReconnect(false); break;
        case 17: w.RequestGameReconnect(true); break;
        case 18: w.CloseDialog(); break;
        case 19: w.ConfirmDialog(); break;
        case 20: w.ToggleAutoLaunchOnStart(); break;
        case 21: w.ToggleUnreadyOnGameEnd(); break;
        case 22: w.SelectRapidRepoSource(argument == 1 ? "fennow" : "springrts"); break;
        case 23: w.HostBattle(); break;
        case 24: w.SendChat(); break;
        case 25: {
            const double now = LobbyClock();
            w.SelectBattleRow(argument);
            // Both presses must name the same row, so two quick clicks on different rows only
            // select.
            const bool second = lastBattleRow == argument && now - lastBattleRowTime <= kDoubleClickSeconds;
            lastBattleRow = argument;
            lastBattleRowTime = now;
            if (second) w.JoinSelectedBattle();
            break;
        }
        case 26: w.SelectChatChannel(region.text); break;
        case 27: chatChannelsCollapsed = !chatChannelsCollapsed; break;
        case 28:
            Focused = true;
            w.FocusTextField(argument);
            break;
        case 29: {
            linkMenuOpen = false;
            // Only plain web addresses go to the desktop's opener.
            if (!g_Core || !IsOpenableLink(region.text)) break;
            // The escaped copy is for the log alone, so control bytes in a link cannot disturb its
            // lines; the opener gets the text as it is.
            const std::string shown = EscapeControlBytes(region.text);
            if (SDL_OpenURL(region.text.c_str()) == 0)
                g_Core->Log("[Quenmar] opened URL %s\n", shown.c_str());
            else
                g_Core->Log("[Quenmar] failed to open URL %s: %s\n", shown.c_str(),
                            EscapeControlBytes(SDL_GetError()).c_str());
            break;
        }
        case 30:
        case 31: dropDown(0.06, true); break;
        case 32:
            w.RequestTeam(argument);
            dropDownOpen = false;
            break;
        case 33:
            w.RequestAlly(argument);
            dropDownOpen = false;
            break;
        case 34: dropDown(0.132, false); break;
        case 35:
            w.SetLocalSide(argument);
            dropDownOpen = false;
            break;
        case 36: w.ToggleReady(); break;
        case 37: w.ToggleSpectator(); break;
        case 38: w.SetSpectator(argument != 0); break;
        case 39: w.AdjustRate(-1.0f); break;
        case 40: w.AdjustRate(1.0f); break;
        case 41: w.FetchMapIndex(); break;
        case 42: w.AskCleanRapidData(); break;
        case 43: w.DownloadSelectedMirrorMaps(); break;
        case 44: w.DownloadBattleMap(); break;
        case 45: w.DownloadBattleEngine(); break;
        case 46:
            downloadsMissingOnly = !downloadsMissingOnly;
            // The filter changes the list's length, so an old position could point at unrelated
            // rows.
            downloadsScroll.position = 0;
            break;
        case 47: {
            const SDL_Keymod mods = KeyModifiers();
            const bool ctrl = (mods & KMOD_CTRL) != 0, shift = (mods & KMOD_SHIFT) != 0;
            const double now = LobbyClock();
            // Selecting comes before the double-click test, so the download works on the selection
            // this click has just made. With Ctrl or Shift held, a quick second click only changes
            // the selection.
            w.SelectMirrorRow(argument, ctrl, shift);
            const bool second = lastMirrorRow == argument && now - lastMirrorRowTime <= kDoubleClickSeconds;
            lastMirrorRow = argument;
            lastMirrorRowTime = now;
            if (second && !ctrl && !shift) w.DownloadSelectedMirrorMaps();
            break;
        }
        case 48: w.SelectEngineRow(argument); break;
        case 49: w.SearchBattleMapInMirror(); break;
        case 50:
            CopySelection();
            linkMenuOpen = false;
            break;
        case 51:
            SDL_SetClipboardText(region.text.c_str());
            linkMenuOpen = false;
            break;
        case 52: battlesSyncedOnly = !battlesSyncedOnly; break;
        case 53: battlesJoinableOnly = !battlesJoinableOnly; break;
        case 54: battlesSortMode = (battlesSortMode + 1) % 5; break;
        case 55: w.SendVote(true); break;
        case 56: w.SendVote(false); break;
        case 57: w.AnswerTrustPrompt(false); break;
        case 58: w.AnswerTrustPrompt(true); break;
        default: break;
    }
}

// The cast keeps bytes above 127 positive where char is signed: 0xC3 goes on as 195 and not as
// -61. The result is false when there is no window to take the character.
bool SpringLobbyView::EventTextInput(char c) {
    return window ? window->TypeCharacter(static_cast<unsigned char>(c)) : false;
}
