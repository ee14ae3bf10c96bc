// Click regions, the view's per-frame mouse handling with its drags, and the
// action table that turns a click into a lobby window operation.
#include <SDL.h>

#include <algorithm>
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

void CaptureMouse() {
    if (Velloc* v = CoreVelloc()) v->MouseCaptured = true;
}

bool LayoutEditOn() {
    Velloc* v = CoreVelloc();
    return v && v->TransformEdit;
}

// A scroll thumb whose top follows a = the wanted thumb top: the new
// position (reversed lists count back from the newest line).
void MoveThumb(ScrollArea& s, double a, bool reversed) {
    const double h = std::max(s.thumbTop - s.thumbBottom, 0.001);
    a = std::max(s.trackBottom + h, a);
    const double t = std::clamp((s.trackTop - std::min(s.trackTop, a)) /
                                    std::max(s.trackTop - s.trackBottom - h, 0.001),
                                0.0, 1.0);
    const double f = reversed ? 1.0 - t : t;
    s.position = std::clamp(static_cast<int>(std::lround(f * s.maximum)), 0, std::max(s.maximum, 0));
}

void Scroll(ScrollArea& s, int step) { s.position = std::clamp(s.position + step, 0, std::max(s.maximum, 0)); }

bool OnTrack(const ScrollArea& s, double x, double y) {
    return s.maximum >= 1 && s.trackX0 <= x && x <= s.trackX1 && s.trackBottom <= y && y <= s.trackTop;
}

}  // namespace

void SpringLobbyView::AddClickRegion(double x0, double top, double x1, double bottom, int action, int argument,
                                     const std::string& text) {
    clickRegions.push_back(ClickRegion{x0, top, x1, bottom, action, argument, text});
}

void SpringLobbyView::MouseProcessing() {
    Mouse* mouse = g_Core ? g_Core->mouse : nullptr;
    if (!window || !mouse) return;
    const bool leftHeld = mouse->B1, middleHeld = mouse->B2, rightHeld = mouse->B3;
    const bool leftPress = leftHeld && !mouse->prevB1, middlePress = middleHeld && !mouse->prevB2;
    const bool rightPress = rightHeld && !mouse->prevB3;
    const bool leftRelease = !leftHeld && mouse->prevB1, middleRelease = !middleHeld && mouse->prevB2;
    const bool wheelUp = mouse->B4 && !mouse->prevB4, wheelDown = mouse->B5 && !mouse->prevB5;
    const bool wheel = wheelUp || wheelDown;

    // A drag or press ends with its button, wherever the pointer was when
    // the button came up (a release outside the view is never seen here).
    if (!leftHeld) {
        orbiting = false;
        columnResizeActive = false;
        columnResizeIndex = -1;
        roomSplitDragging = false;
        for (ScrollArea* s : {&roomChatScroll, &roomMemberScroll, &chatChannelScroll, &chatMessageScroll,
                              &downloadsScroll})
            s->dragging = false;
        selecting = false;
        repeatAction = 0;
    }
    if (!middleHeld) panning = false;

    const double x = mouse->normX, y = mouse->normY;
    if (!IsInside(x, y)) return;
    CaptureMouse();
    const int tab = window->activeTab;
    // The agreement dialog keeps the pointer from the pages below (the modal
    // dialog, drawn over it, comes first).
    if (window->agreementOpen && !window->dialogOpen) {
        AgreementMouse(x, y, leftPress, wheelUp, wheelDown);
        return;
    }

    // 3D viewport camera.
    const bool hasMesh = mapViewer.terrain.loaded && mapViewer.indexCount > 0;
    int W = 1, H = 1;
    if (g_Core->coreSDL) {
        W = std::max(g_Core->coreSDL->width, 1);
        H = std::max(g_Core->coreSDL->height, 1);
    }
    const int px = static_cast<int>(std::lround(W * x / 2)), py = static_cast<int>(std::lround(H * y / 2));
    const bool overViewport = hasMesh && viewport.Contains(x, y);
    if (!leftRelease) {
        if (middleRelease) panning = false;
        if (leftHeld && orbiting && hasMesh) {
            const int dx = px - lastPointerX, dy = py - lastPointerY;
            lastPointerX = px;
            lastPointerY = py;
            cameraPitch = std::clamp(cameraPitch - 0.28 * dy, -80.0, 80.0);
            const bool upperHalf = y > (viewport.top + viewport.bottom) / 2;
            cameraYaw += (upperHalf ? -0.28 : 0.28) * dx;
            return;
        }
    } else {
        orbiting = false;
    }
    if (middleHeld && panning && hasMesh) {
        const int dx = px - lastPointerX, dy = py - lastPointerY;
        lastPointerX = px;
        lastPointerY = py;
        const double hp = std::max(1.0, static_cast<double>(std::lround((viewport.top - viewport.bottom) / 2 * H)));
        const double scale = cameraDistance * 2 * kTanHalfFov / hp;
        const double yaw = cameraYaw * M_PI / 180.0;
        const double c = std::cos(yaw), s = std::sin(yaw);
        cameraTargetX -= (c * dx + s * dy) * scale;
        cameraTargetZ -= (s * dx - c * dy) * scale;
        return;
    }
    if (!wheel && overViewport && (leftPress || middlePress)) {
        (leftPress ? orbiting : panning) = true;
        lastPointerX = px;
        lastPointerY = py;
        dropDownOpen = false;
        return;
    }
    if (wheel && overViewport) {
        cameraDistance = std::clamp(cameraDistance + (wheelUp ? -cameraZoomStep : cameraZoomStep), cameraMinDistance,
                                    std::max(cameraMinDistance, cameraMaxDistance));
        return;
    }

    // Battles column borders.
    if (columnResizeActive && leftHeld && tab == kTabBattles && columnResizeIndex >= 0 && columnResizeIndex <= 5) {
        const int i = columnResizeIndex;
        double before = 0;
        for (int k = 0; k < i; ++k) before += columnWidths[k];
        const double pair = columnWidths[i] + columnWidths[i + 1];
        const double t = (x - tableX0) / std::max(tableX1 - tableX0, 0.001) - before;
        columnWidths[i] = std::clamp(t, 0.045, std::max(0.045, pair - 0.045));
        columnWidths[i + 1] = pair - columnWidths[i];
        return;
    }
    columnResizeActive = false;
    columnResizeIndex = -1;

    // Drags of the left button.
    if (roomSplitDragging) {
        if (leftHeld && LayoutEditOn()) {
            roomSplitRatio = std::clamp((y - roomSplitTrackBottom) / std::max(roomSplitTrackTop - roomSplitTrackBottom, 0.001),
                                        0.3, 0.7);
            return;
        }
        roomSplitDragging = false;
    }
    struct Thumb {
        ScrollArea* area;
        int page;
        bool reversed;
    };
    const Thumb thumbs[] = {{&roomChatScroll, kTabRoom, true},
                            {&roomMemberScroll, kTabRoom, false},
                            {&chatChannelScroll, kTabChat, false},
                            {&chatMessageScroll, kTabChat, true},
                            {&downloadsScroll, kTabDownloads, false}};
    for (const Thumb& thumb : thumbs) {
        ScrollArea& s = *thumb.area;
        if (!s.dragging) continue;
        if (leftHeld && tab == thumb.page && s.maximum > 0) {
            MoveThumb(s, y + s.grabOffset, thumb.reversed);
            return;
        }
        s.dragging = false;
    }

    // The trust dialog, drawn over everything, takes every press first.
    if (window->trustPrompt.Open()) {
        if (!leftPress) return;
        for (auto it = clickRegions.rbegin(); it != clickRegions.rend(); ++it) {
            if ((it->action == 57 || it->action == 58) && it->x0 <= x && x <= it->x1 && it->bottom <= y &&
                y <= it->top) {
                RunAction(*it);
                break;
            }
        }
        return;
    }

    // The modal dialog takes every press.
    if (window->dialogOpen) {
        if (!leftPress) return;
        for (auto it = clickRegions.rbegin(); it != clickRegions.rend(); ++it) {
            if ((it->action != 18 && it->action != 19) || !(it->x0 <= x && x <= it->x1 && it->bottom <= y && y <= it->top))
                continue;
            if (it->action == 19)
                window->ConfirmDialog();
            else
                window->CloseDialog();
            break;
        }
        return;
    }

    const bool inPane = (tab == kTabChat && chatMessagePane.Contains(x, y)) ||
                        (tab == kTabRoom && roomChatPane.Contains(x, y));
    auto topRegion = [&](int action) -> const ClickRegion* {
        for (auto it = clickRegions.rbegin(); it != clickRegions.rend(); ++it)
            if (it->x0 <= x && x <= it->x1 && it->bottom <= y && y <= it->top && (action == 0 || it->action == action))
                return &*it;
        return nullptr;
    };
    auto collapseSelectionAt = [&](int id) {
        const int first = std::min(anchorRegion, focusRegion), last = std::max(anchorRegion, focusRegion);
        if (anchorRegion >= 0 && focusRegion >= 0 && first <= id && id <= last) return;
        anchorRegion = focusRegion = id;
        anchorIndex = focusIndex = CharIndexAt(id, x);
    };

    // Link menu, selection and links.
    if (leftPress && linkMenuOpen) {
        const ClickRegion* hit = topRegion(0);
        if (hit && (hit->action == 50 || hit->action == 51)) {
            RunAction(*hit);
            return;
        }
        linkMenuOpen = false;
    }
    if (selecting) {
        if (leftHeld) {
            const int id = TextRegionAt(x, y);
            if (id >= 0) {
                focusRegion = id;
                focusIndex = std::max(CharIndexAt(id, x), 0);
            }
            return;
        }
        selecting = false;
    }
    if (rightPress) {
        if (const ClickRegion* link = topRegion(29)) {
            linkMenuOpen = true;
            linkMenuX = x;
            linkMenuY = y;
            linkMenuLink = link->text;
            const int id = TextRegionAt(x, y);
            if (id >= 0) collapseSelectionAt(id);
            return;
        }
        if (inPane) {
            const int id = TextRegionAt(x, y);
            if (id >= 0) {
                linkMenuOpen = true;
                linkMenuX = x;
                linkMenuY = y;
                linkMenuLink.clear();
                collapseSelectionAt(id);
                return;
            }
            linkMenuOpen = false;
        }
    }
    if (leftPress) {
        if (const ClickRegion* link = topRegion(29)) {
            RunAction(*link);
            return;
        }
    }
    if (leftPress && inPane) {
        const int id = TextRegionAt(x, y);
        linkMenuLink.clear();
        if (id >= 0) {
            anchorRegion = focusRegion = id;
            anchorIndex = focusIndex = CharIndexAt(id, x);
            selecting = true;
            return;
        }
        anchorRegion = focusRegion = -1;
        anchorIndex = focusIndex = 0;
    }

    // The wheel over a list.
    if (wheel) {
        ScrollArea* area = nullptr;
        int step = 0;
        if (tab == kTabRoom && roomChatPane.Contains(x, y)) {
            area = &roomChatScroll;
            step = wheelUp ? 3 : -3;
        } else if (tab == kTabRoom && roomMemberRect.Contains(x, y)) {
            area = &roomMemberScroll;
            step = wheelUp ? -3 : 3;
        } else if (tab == kTabChat && chatChannelRect.Contains(x, y)) {
            area = &chatChannelScroll;
            step = wheelUp ? -4 : 4;
        } else if (tab == kTabChat && chatMessagePane.Contains(x, y)) {
            area = &chatMessageScroll;
            step = wheelUp ? 3 : -3;
        } else if (tab == kTabDownloads && (downloadsListRect.Contains(x, y) ||
                                            (downloadsScroll.trackX0 <= x && x <= downloadsScroll.trackX1 &&
                                             downloadsScroll.trackBottom <= y && y <= downloadsScroll.trackTop))) {
            area = &downloadsScroll;
            step = wheelUp ? -5 : 5;
        }
        if (area) {
            Scroll(*area, step);
            dropDownOpen = false;
            return;
        }
    }

    if (leftPress) {
        // Scroll tracks of the active page.
        for (const Thumb& thumb : thumbs) {
            ScrollArea& s = *thumb.area;
            if (tab != thumb.page || !OnTrack(s, x, y)) continue;
            if (s.thumbBottom <= y && y <= s.thumbTop) {
                s.dragging = true;
                s.grabOffset = s.thumbTop - y;
            } else {
                const double h = std::max(s.thumbTop - s.thumbBottom, 0.001);
                MoveThumb(s, y + h / 2, thumb.reversed);
            }
            dropDownOpen = false;
            return;
        }
        // Battles column borders.
        if (tab == kTabBattles) {
            const bool inBand = (headerBottom <= y && y <= headerTop) ||
                                (LayoutEditOn() && tableBottom <= y && y <= tableTop);
            for (int i = 0; i < 6 && inBand; ++i) {
                if (std::fabs(x - columnBorders[i]) > 0.01) continue;
                columnResizeActive = true;
                columnResizeIndex = i;
                dropDownOpen = false;
                return;
            }
        }
        // The Room split handle.
        if (tab == kTabRoom && LayoutEditOn() && roomSplitHandle.Contains(x, y)) {
            roomSplitDragging = true;
            dropDownOpen = false;
            return;
        }
    }

    // Regions.
    if (topRegion(29))
        if (Velloc* v = CoreVelloc()) v->SetCursor(10, true);
    const double now = LobbyClock();
    const ClickRegion* hit = topRegion(0);
    if (leftPress && hit && (hit->action == 39 || hit->action == 40)) {
        repeatAction = hit->action;
        nextRepeatTime = now + 0.35;
    } else if (leftHeld && repeatAction != 0) {
        if (hit && hit->action == repeatAction && now >= nextRepeatTime) {
            window->AdjustRate(repeatAction == 39 ? -1.0f : 1.0f);
            nextRepeatTime = now + 0.06;
        }
    }
    if ((!leftPress && !rightPress) || !hit) return;
    if (rightPress) {
        if (hit->action == 34) {
            window->CycleLocalSide(false);
            dropDownOpen = false;
        }
        return;
    }
    RunAction(*hit);
}

void SpringLobbyView::RunAction(const ClickRegion& region) {
    SpringLobbyWindow& w = *window;
    const int argument = region.argument;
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
            downloadsScroll.position = 0;
            break;
        case 47: {
            const SDL_Keymod mods = KeyModifiers();
            const bool ctrl = (mods & KMOD_CTRL) != 0, shift = (mods & KMOD_SHIFT) != 0;
            const double now = LobbyClock();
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

bool SpringLobbyView::EventTextInput(char c) {
    return window ? window->TypeCharacter(static_cast<unsigned char>(c)) : false;
}
