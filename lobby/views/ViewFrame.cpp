// The lobby view: its creation and destruction, the frame, the tab area and
// tab bar, the theme colours and the drawing primitives of every page.
#include <SDL2/SDL_opengl.h>

#include <algorithm>
#include <cmath>

#include "app/util/Utf8.h"
#include "app/Core.h"
#include "app/CoreSDL.h"
#include "app/Mouse.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/views/TextFit.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "render/RectPieces.h"
#include "render/Rend.h"
#include "render/TTF.h"
#include "render/Velloc.h"
#include "lobby/core/Settings.h"
#include "widgets/GLWindow.h"

// The view's three surfaces, each drawn opaque and once: the margin round
// the window's edge, the frame inside it and between the panels, and the
// panels (the tab area and the side panel), which take most of the window.
// (The frame and the panels look as they did when drawn as see-through
// layers: (0.025, 0.035, 0.048) at 0.96 over the margin, and (0.012, 0.02,
// 0.03) at 0.98 over that.)
const GLColor ThemeBackground(0.01f, 0.016f, 0.024f, 1.0f);
const GLColor ThemePanel(0.0244f, 0.03424f, 0.04704f, 1.0f);
const GLColor ThemePanelFill(0.012248f, 0.020285f, 0.030341f, 1.0f);
const GLColor ThemeAccent(0.12f, 0.42f, 0.56f, 1.0f);
const GLColor ThemeButton(0.055f, 0.09f, 0.13f, 1.0f);
const GLColor ThemeButtonHover(0.09f, 0.16f, 0.21f, 1.0f);
const GLColor ThemeBrightGreen(0.1f, 1.0f, 0.24f, 1.0f);
const GLColor ThemeGreen(0.06f, 0.68f, 0.16f, 1.0f);
const GLColor ThemeYellow(1.0f, 0.95f, 0.05f, 1.0f);
const GLColor ThemeRed(1.0f, 0.2f, 0.12f, 1.0f);
const GLColor ThemeBlue(0.25f, 0.65f, 1.0f, 1.0f);
const GLColor ThemePurple(0.78f, 0.38f, 1.0f, 1.0f);

namespace {

Rend* CoreRend() { return g_Core ? g_Core->rend : nullptr; }

// The viewport's pixel size; false when unknown.
bool ViewportPixels(int& w, int& h) {
    if (!g_Core || !g_Core->coreSDL) return false;
    w = g_Core->coreSDL->width;
    h = g_Core->coreSDL->height;
    return w > 0 && h > 0;
}

}  // namespace

SpringLobbyView::SpringLobbyView(std::uint64_t id, SpringLobbyWindow* owner)
    : GLChildWindow(id), window(owner), aliveToken(std::make_shared<bool>(true)) {}

SpringLobbyView::~SpringLobbyView() {
    *aliveToken = false;
    aliveToken.reset();
    FlushQueuedDrawing();
    mapViewer.ReleaseGL();
    for (auto& [key, icon] : factionIcons)
        if (icon.texture != 0) glDeleteTextures(1, &icon.texture);
    factionIcons.clear();
    for (auto& [key, icon] : rankIcons)
        if (icon.texture != 0) glDeleteTextures(1, &icon.texture);
    rankIcons.clear();
}

namespace {
// While the page and the side panel are drawn under an open dialog: the
// pointer is the dialog's, nothing under it shows a hover.
bool g_pointerTakenByDialog = false;
}  // namespace

void SpringLobbyView::Draw(double ax0, double atop, double ax1, double abottom, double dx, double dy) {
    x1 = ax0;
    y1 = atop;
    x2 = ax1;
    y2 = abottom;
    // The regions of the last frame are dropped before anything is drawn.
    clickRegions.clear();
    cutTooltipPending = false;
    if (!window || !Visible) return;
    // Texts cut to fit offer themselves whole as a tooltip while this frame draws.
    const CutTooltipScope tooltips(this);
    const double left = ax0 + dx, top = atop + dy, right = ax1 + dx, bottom = abottom + dy;
    const double fx0 = left + 0.014, ftop = top - 0.014, fx1 = right - 0.014, fbottom = bottom + 0.014;
    const double cx0 = fx0 + 0.01, ctop = ftop - 0.012, cx1 = fx1 - 0.01, cbottom = fbottom + 0.012;
    const bool room = window->activeTab == kTabRoom;
    const double width = SidePanelWidth(fx0, fx1);
    // Nothing is drawn under the frame-rate box: the side panel, and the page
    // where the box reaches into it, end above it.
    double pageBottom = cbottom, panelBottom = cbottom;
    if (window->standalone) {
        const UiRect fps = FpsOverlayBox(fx1, fbottom, FpsLabel());
        const double above = fps.top + 0.006;
        panelBottom = above;
        if (room || fps.x0 < cx1 - width - 0.01) pageBottom = above;
    }
    const UiRect page{cx0, ctop, room ? cx1 : cx1 - width - 0.01, pageBottom};
    const UiRect side{cx1 - width, ctop, cx1, panelBottom};
    DrawSurfaces(UiRect{left, top, right, bottom}, UiRect{fx0, ftop, fx1, fbottom}, page, room ? nullptr : &side);
    DrawUiLine(ThemeAccent, fx0, ftop, fx1, ftop, 1.4);
    const bool dialog = window->agreementOpen || window->dialogOpen || window->trustPrompt.Open();
    g_pointerTakenByDialog = dialog;
    DrawTabContent(page.x0, page.top, page.x1, page.bottom);
    if (!room) DrawBattlePanel(side.x0, side.top, side.x1, side.bottom);
    g_pointerTakenByDialog = false;
    if (cutTooltipPending && !dialog) DrawTooltip(cutTooltipText, cutTooltipX, cutTooltipY);
    if (window->standalone) DrawFpsOverlay(fx1, fbottom);
    // A dialog opens at its first line.
    if (!window->dialogOpen) modalScroll.position = 0;
    if (!window->trustPrompt.Open()) trustScroll.position = 0;
    if (window->agreementOpen) DrawAgreementDialog(fx0, ftop, fx1, fbottom);
    if (window->dialogOpen) DrawModalDialog(fx0, ftop, fx1, fbottom);
    if (window->trustPrompt.Open()) DrawTrustDialog(fx0, ftop, fx1, fbottom);
    PlaceNotifications(UiRect{cx1 - width, ctop, cx1, fbottom});
}

void DrawSurfaces(const UiRect& view, const UiRect& frame, const UiRect& page, const UiRect* side) {
    // The panels' colour over the whole view first: where the view fills the
    // window, the renderer clears the frame to it instead of drawing it.
    FillUiRect(ThemePanelFill, view.x0, view.top, view.x1, view.bottom);
    // The margin and the frame only where they show: the view outside the
    // frame, the frame outside the panels.
    FillUiRectAround(ThemeBackground, view, &frame, 1);
    const UiRect panels[2] = {page, side ? *side : page};
    FillUiRectAround(ThemePanel, frame, panels, side ? 2 : 1);
}

UiRect FreeColumnSpan(const std::vector<ClickRegion>& regions, const UiRect& column) {
    // The stretches the regions take of the column, from the top down.
    static thread_local std::vector<std::pair<double, double>> taken;
    taken.clear();
    for (const ClickRegion& r : regions) {
        if (r.x1 <= column.x0 || r.x0 >= column.x1) continue;
        const double top = std::min(r.top, column.top), bottom = std::max(r.bottom, column.bottom);
        if (top > bottom) taken.emplace_back(top, bottom);
    }
    std::sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    double from = column.top, bestTop = column.top, bestBottom = column.top;
    const auto consider = [&](double gapTop, double gapBottom) {
        if (gapTop - gapBottom > bestTop - bestBottom) {
            bestTop = gapTop;
            bestBottom = gapBottom;
        }
    };
    for (const auto& [top, bottom] : taken) {
        if (top < from) consider(from, top);
        from = std::min(from, bottom);
    }
    if (from > column.bottom) consider(from, column.bottom);
    return UiRect{column.x0, bestTop, column.x1, bestBottom};
}

void SpringLobbyView::PlaceNotifications(const UiRect& column) {
    // The notifications go in the side panel's column (on the Room page the
    // same place in its right column), never over the tab bar, and in the
    // tallest stretch of it that holds no control.
    const UiRect free = FreeColumnSpan(clickRegions, column);
    int W = 0, H = 0;
    if (!ViewportPixels(W, H)) return;
    constexpr double kInset = 4;
    notificationArea.left = (free.x0 + 1) / 2 * W + kInset;
    notificationArea.right = (free.x1 + 1) / 2 * W - kInset;
    notificationArea.top = (free.top + 1) / 2 * H - kInset;
    notificationArea.bottom = (free.bottom + 1) / 2 * H + kInset;
    if (notificationArea.Empty()) notificationArea = NotificationArea{};
    if (g_Core && g_Core->velloc) g_Core->velloc->NotificationBounds = notificationArea;
}

void SpringLobbyView::DrawTabContent(double x0, double top, double x1, double bottom) {
    // The tab bar takes the place of the panel's title.
    DrawPanel("", x0, top, x1, bottom);
    // The tab bar stays in one place on every page: it ends where the side
    // panel's page ends, also on the Room page, which has no side panel.
    double barEnd = x1 - 0.01;
    if (window->activeTab == kTabRoom) barEnd = x1 - SidePanelWidth(x0 - 0.01, x1 + 0.01) - 0.02;
    const double barBottom = DrawTabBar(x0 + 0.01, top - 0.012, barEnd);
    // The page starts 0.019 below the bar (0.075 below the top with one row
    // of usual height), or where a heading's capitals stay a padding off the bar.
    const double gap = std::max(0.019, 0.4 * UiTextCapHeight(20) + CurrentPageMetrics().pad);
    const double px0 = x0 + 0.02, ptop = std::min(top - 0.075, barBottom - gap), px1 = x1 - 0.02,
                 pbottom = bottom + 0.018;
    switch (window->activeTab) {
        case kTabLogin: DrawLoginTab(px0, ptop, px1); break;
        case kTabLog: DrawLogTab(px0, ptop, px1, pbottom); break;
        case kTabChat: DrawChatTab(px0, ptop, px1, pbottom); break;
        case kTabBattles: DrawBattlesTab(px0, ptop, px1, pbottom); break;
        case kTabRoom: DrawRoomTab(px0, ptop, px1, pbottom); break;
        case kTabSync: DrawSyncTab(px0, ptop, px1, pbottom); break;
        case kTabDownloads: DrawDownloadsTab(px0, ptop, px1, pbottom); break;
        case kTabSettings: DrawSettingsTab(px0, ptop, px1); break;
        default: break;
    }
}

double SidePanelWidth(double frameX0, double frameX1) { return std::clamp(0.27 * (frameX1 - frameX0), 0.3, 0.43); }

double SpringLobbyView::DrawTabBar(double x0, double top, double x1) {
    static const GLColor hoverFill(0.08f, 0.78f, 0.08f, 1.0f);
    static const GLColor activeFill(0.8f, 0.1f, 0.1f, 1.0f);
    static const GLColor idleFill(0.5f, 0.02f, 0.02f, 1.0f);
    static const GLColor edge(1.0f, 1.0f, 0.0f, 1.0f);
    static const GLColor blinkHoverFill(1.0f, 0.26f, 0.18f, 1.0f);
    const std::vector<std::string>& custom = window->settings.lobby_top_buttons;
    const std::vector<std::string>& defaults = springlobby::DefaultTopButtons();
    // The captions and the layout's lists keep their storage from frame to
    // frame.
    static thread_local std::vector<const std::string*> labels;
    static thread_local std::vector<double> widths;
    static thread_local std::vector<PlacedControl> places;
    labels.clear();
    widths.clear();
    for (std::size_t i = 0; i < 8; ++i)
        labels.push_back(i < custom.size() && !custom[i].empty() ? &custom[i] : &defaults[i]);
    // Eight equal tabs while every caption fits its share; else each tab as
    // wide as its caption with the room left shared out; else as many rows
    // as that takes. A caption wider than the whole bar is cut.
    constexpr double kGap = 0.004;
    const double barWidth = std::max(x1 - x0, 0.01);
    double total = 0, widest = 0;
    for (const std::string* label : labels) {
        widths.push_back(std::min(ControlWidthFor(*label, 20, 0.0) - 0.004, barWidth - kGap));
        total += widths.back() + kGap;
        widest = std::max(widest, widths.back());
    }
    if (widest <= barWidth / 8 - kGap) {
        for (double& width : widths) width = barWidth / 8 - kGap;
    } else if (total <= barWidth) {
        for (double& width : widths) width += (barWidth - total) / 8;
    }
    PlaceControlRow(widths, x0, x0, x1, kGap, places);
    const double height = ControlHeightFor(20, 0.044);
    const double rowStep = height + 0.006;
    const bool blinkPhase = window->IsChatBlinkActive() && (LobbyClockMs() / 260) % 2 == 0;
    for (int i = 0; i < 8; ++i) {
        const PlacedControl& place = places[static_cast<std::size_t>(i)];
        const double tx0 = place.x0, tx1 = place.x1;
        const double tabTop = top - place.row * rowStep, bottom = tabTop - height;
        const std::string& label = *labels[static_cast<std::size_t>(i)];
        const bool hover = PointerOver(tx0, tabTop, tx1, bottom);
        const bool active = i == window->activeTab;
        const double textY = TextYWithin(tabTop - 0.016, tabTop, bottom, 20);
        if (i == kTabChat && blinkPhase) {
            FillUiRect(hover ? blinkHoverFill : edge, tx0, tabTop, tx1, bottom);
            DrawUiLine(ThemeYellow, tx0, tabTop, tx1, tabTop, 1.4);
            DrawUiLine(ThemeYellow, tx0, bottom, tx1, bottom, 1.0);
            DrawFittedText(label, 14, ThemeBrightGreen, tx0 + 0.006, textY, tx1 - 0.002);
        } else {
            FillUiRect(hover ? hoverFill : active ? activeFill : idleFill, tx0, tabTop, tx1, bottom);
            DrawUiLine(edge, tx0, tabTop, tx1, tabTop, active ? 2.0 : 1.4);
            DrawUiLine(edge, tx0, bottom, tx1, bottom, 1.0);
            DrawUiLine(edge, tx0, tabTop, tx0, bottom, 1.0);
            DrawUiLine(edge, tx1, tabTop, tx1, bottom, 1.0);
            DrawFittedText(label, 20, edge, tx0 + 0.006, textY, tx1 - 0.002);
        }
        AddClickRegion(tx0, tabTop, tx1, bottom, 1, i);
        if (active) {
            const double underline = bottom + 0.005;
            DrawUiLine(edge, tx0 + 0.006, underline, tx1 - 0.006, underline, 2.0);
            DrawUiLine(edge, tx0, tabTop, tx1, tabTop, 1.4);
        }
    }
    return top - places.back().row * rowStep - height;
}

int UiTextPixelSize(int size) { return size < 0 ? ScalePx(-size, 8, 96) : ScalePx(std::max(size, 20), 8, 96); }

void DrawUiText(const std::string& text, int size, const GLColor& color, double x, double y) {
    Rend* rend = CoreRend();
    if (!rend || !rend->ttf || text.empty()) return;
    const bool texturing = glIsEnabled(GL_TEXTURE_2D);
    if (!texturing) glEnable(GL_TEXTURE_2D);
    rend->ttf->DrawText(text.c_str(), UiTextPixelSize(size), &color, static_cast<float>(x), static_cast<float>(y));
    if (!texturing) glDisable(GL_TEXTURE_2D);
}

TextMeasure MeasureUiText(const std::string& text, int size) {
    const int px = UiTextPixelSize(size);
    int w = 0, h = 0;
    TextMeasure m;
    if (!ViewportPixels(w, h)) {
        m.cell = 0.01;
    } else {
        Rend* rend = CoreRend();
        if (rend && rend->ttf)
            m.cell = std::max(rend->ttf->GetCellWidth(px), 1) * 2.0 / w;
        else
            m.cell = static_cast<double>(px) / w;
    }
    m.width = static_cast<double>(TextCells(text)) * m.cell;
    return m;
}

void DrawUiLine(const GLColor& color, double x0, double y0, double x1, double y1, double width) {
    DrawWindowLine(&color, x0, y0, x1, y1, width);
}

void FillUiRect(const GLColor& color, double x0, double top, double x1, double bottom) {
    FillWindowRect(&color, x0, top, x1, bottom);
}

void FillUiRectAround(const GLColor& color, const UiRect& rect, const UiRect* holes, std::size_t count) {
    static thread_local std::vector<NdcRect> cuts, shown, scratch;
    cuts.clear();
    for (std::size_t i = 0; i < count; ++i) cuts.push_back(NdcRect{holes[i].x0, holes[i].top, holes[i].x1, holes[i].bottom});
    RectOutside(NdcRect{rect.x0, rect.top, rect.x1, rect.bottom}, cuts.data(), cuts.size(), shown, scratch);
    for (const NdcRect& r : shown) FillUiRect(color, r.x1, r.y1, r.x2, r.y2);
}

void DrawDialogBox(const GLColor& fill, const GLColor& topEdge, double x0, double top, double x1, double bottom) {
    FillUiRect(fill, x0, top, x1, bottom);
    DrawUiLine(ThemeAccent, x0, bottom, x1, bottom, 1.2);
    DrawUiLine(ThemeAccent, x0, top, x0, bottom, 1.2);
    DrawUiLine(ThemeAccent, x1, top, x1, bottom, 1.2);
    DrawUiLine(topEdge, x0, top, x1, top, 2.0);
}

void ClipToRoomChat(double x0, double x1, const SpringLobbyView& view) {
    Rend* rend = CoreRend();
    int W = 0, H = 0;
    if (!rend || !ViewportPixels(W, H)) return;
    x0 = std::clamp(x0, -1.0, 1.0);
    x1 = std::clamp(x1, -1.0, 1.0);
    if (!(x1 > x0)) return;
    const double top = std::clamp(view.roomChatPane.top, -1.0, 1.0);
    const double bottom = std::clamp(view.roomChatPane.bottom, -1.0, 1.0);
    if (!(top > bottom)) return;
    int left = std::clamp(static_cast<int>(std::floor((x0 + 1) / 2 * W)), 0, W);
    int right = std::clamp(static_cast<int>(std::ceil((x1 + 1) / 2 * W)), 0, W);
    int low = std::clamp(static_cast<int>(std::floor((bottom + 1) / 2 * H)), 0, H);
    int high = std::clamp(static_cast<int>(std::ceil((top + 1) / 2 * H)), 0, H);
    right = std::max(right, left + 1);
    high = std::max(high, low + 1);
    // Inside the renderer's clip (the window's) when there is one.
    int clip[4];
    if (rend->ClipBox(clip)) {
        left = std::max(left, clip[0]);
        low = std::max(low, clip[1]);
        right = std::max(left, std::min(right, clip[0] + clip[2]));
        high = std::max(low, std::min(high, clip[1] + clip[3]));
    }
    const int box[4] = {left, low, right - left, high - low};
    rend->SetClipBox(box);
}

void DrawPanel(const std::string& title, double x0, double top, double x1, double bottom) {
    static const GLColor bottomLine(0.05f, 0.16f, 0.22f, 1.0f);
    DrawUiLine(ThemeAccent, x0, top, x1, top, 1.2);
    DrawUiLine(bottomLine, x0, bottom, x1, bottom, 1.0);
    if (!title.empty()) DrawFittedText(title, 20, ThemeYellow, x0 + 0.01, top - 0.02, x1 - 0.01);
}

bool PointerOver(double x0, double top, double x1, double bottom) {
    if (g_pointerTakenByDialog || !g_Core || !g_Core->mouse) return false;
    const double x = g_Core->mouse->normX, y = g_Core->mouse->normY;
    return x0 <= x && x <= x1 && bottom <= y && y <= top;
}
