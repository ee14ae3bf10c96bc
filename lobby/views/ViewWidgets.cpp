// The controls the pages share, the link menu, the frame-rate overlay and
// the modal dialog.
#include <SDL2/SDL_opengl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/Core.h"
#include "app/CoreSDL.h"
#include "app/util/Bidi.h"
#include "app/util/Timer.h"
#include "app/util/Utf8.h"
#include "lobby/views/TextFit.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "render/Rend.h"
#include "render/TTF.h"

namespace {

void DrawEdges(const GLColor& color, double x0, double top, double x1, double bottom, double width) {
    DrawUiLine(color, x0, top, x1, top, width);
    DrawUiLine(color, x0, bottom, x1, bottom, width);
    DrawUiLine(color, x0, top, x0, bottom, width);
    DrawUiLine(color, x1, top, x1, bottom, width);
}

// Where a control's label goes: 0.006 above the control's middle while its
// capitals fit the control there.
double LabelY(double top, double bottom, int size) {
    return TextYWithin((top + bottom) / 2 + 0.006, top, bottom, size);
}

}  // namespace

void DrawScrollBar(ScrollArea& s, int visible, int count, const ScrollBarLook& look) {
    static const GLColor trackFill(0.018f, 0.032f, 0.042f, 1.0f);
    FillUiRect(trackFill, s.trackX0, s.trackTop, s.trackX1, s.trackBottom);
    if (s.maximum < 1) {
        s.thumbTop = s.trackTop - look.wholeInset;
        s.thumbBottom = s.trackBottom + look.wholeInset;
        FillUiRect(ThemeGreen, s.trackX0 + 0.002, s.trackTop - look.wholeFillInset, s.trackX1 - 0.002,
                   s.trackBottom + look.wholeFillInset);
        return;
    }
    const double runTop = s.trackTop - look.runInset, runBottom = s.trackBottom + look.runInset;
    const double h =
        std::max(static_cast<double>(visible) / std::max(count, visible) * (runTop - runBottom), look.leastThumb);
    const double f = static_cast<double>(s.position) / s.maximum;
    const double free = std::max(runTop - runBottom - h, 0.0);
    s.thumbTop = runTop - free * std::clamp(look.newestAtBottom ? 1.0 - f : f, 0.0, 1.0);
    s.thumbBottom = s.thumbTop - h;
    FillUiRect(ThemeYellow, s.trackX0 + look.sideInset, s.thumbTop, s.trackX1 - look.sideInset, s.thumbBottom);
}

void SpringLobbyView::DrawButton(const std::string& label, int action, int argument, double x0, double top,
                                 double x1, double bottom) {
    FillUiRect(PointerOver(x0, top, x1, bottom) ? ThemeButtonHover : ThemeButton, x0, top, x1, bottom);
    DrawUiLine(ThemeAccent, x0, top, x1, top, 1.2);
    DrawUiLine(ThemeAccent, x0, bottom, x1, bottom, 1.0);
    if (!label.empty()) DrawPageText(label, 20, ThemeBrightGreen, x0 + 0.006, LabelY(top, bottom, 20));
    AddClickRegion(x0, top, x1, bottom, action, argument);
}

void SpringLobbyView::DrawTextButton(const std::string& label, int action, const std::string& text, double x0,
                                     double top, double x1, double bottom) {
    DrawButton(label, action, 0, x0, top, x1, bottom);
    clickRegions.back().text = text;
}

void SpringLobbyView::DrawCheckbox(const std::string& label, bool checked, int action, double x0, double top,
                                   double x1, double bottom) {
    static const GLColor checkedFill(0.1f, 0.55f, 0.25f, 1.0f), checkedHover(0.16f, 0.68f, 0.32f, 1.0f);
    static const GLColor uncheckedFill(0.45f, 0.2f, 0.2f, 1.0f), uncheckedHover(0.58f, 0.28f, 0.28f, 1.0f);
    static const GLColor checkedBox(0.2f, 0.95f, 0.35f, 1.0f), uncheckedBox(0.85f, 0.3f, 0.3f, 1.0f);
    static const GLColor black(0.0f, 0.0f, 0.0f, 1.0f);
    const bool hover = PointerOver(x0, top, x1, bottom);
    FillUiRect(checked ? (hover ? checkedHover : checkedFill) : (hover ? uncheckedHover : uncheckedFill), x0, top, x1,
               bottom);
    DrawUiLine(ThemeAccent, x0, top, x1, top, 1.2);
    DrawUiLine(ThemeAccent, x0, bottom, x1, bottom, 1.0);
    const double mid = (top + bottom) / 2;
    const double L = x0 + 0.006, R = L + std::min(0.034, 0.22 * (x1 - x0));
    FillUiRect(checked ? checkedBox : uncheckedBox, L, top - 0.007, R, bottom + 0.007);
    if (checked) {
        DrawUiLine(black, L + 0.006, mid, L + 0.013, bottom + 0.012, 1.4);
        DrawUiLine(black, L + 0.013, bottom + 0.012, R - 0.006, top - 0.01, 1.4);
    } else {
        DrawUiLine(black, L + 0.006, top - 0.01, R - 0.006, bottom + 0.01, 1.2);
        DrawUiLine(black, R - 0.006, top - 0.01, L + 0.006, bottom + 0.01, 1.2);
    }
    DrawPageText(label, 13, ThemeBrightGreen, R + 0.008, LabelY(top, bottom, 13));
    AddClickRegion(x0, top, x1, bottom, action, 0);
}

void SpringLobbyView::DrawSelector(const std::vector<std::string>& options, int selected, int action, double x0,
                                   double top, double x1, double bottom) {
    static const GLColor selectedFill(0.1f, 0.55f, 0.25f, 1.0f);
    if (options.empty()) return;
    FillUiRect(ThemeButton, x0, top, x1, bottom);
    DrawUiLine(ThemeAccent, x0, top, x1, top, 1.2);
    DrawUiLine(ThemeAccent, x0, bottom, x1, bottom, 1.0);
    const int n = static_cast<int>(options.size());
    const double w = (x1 - x0) / n;
    for (int i = 0; i < n; ++i) {
        const double ox0 = x0 + i * w;
        const double ox1 = i == n - 1 ? x1 : x0 + (i + 1) * w;
        const bool isSelected = i == selected;
        if (isSelected)
            FillUiRect(selectedFill, ox0 + 0.002, top - 0.004, ox1 - 0.002, bottom + 0.004);
        else if (PointerOver(ox0, top, ox1, bottom))
            FillUiRect(ThemeButtonHover, ox0 + 0.002, top - 0.004, ox1 - 0.002, bottom + 0.004);
        if (i > 0) DrawUiLine(ThemeAccent, ox0, top - 0.004, ox0, bottom + 0.004, 1.0);
        const std::string& label = options[static_cast<std::size_t>(i)];
        if (!label.empty())
            DrawPageText(label, 20, isSelected ? ThemeYellow : ThemeBrightGreen, ox0 + 0.008, LabelY(top, bottom, 20));
        AddClickRegion(ox0, top, ox1, bottom, action, i);
    }
}

void SpringLobbyView::DrawSettingsRow(const std::string& label, const std::string& value, double y, double labelX,
                                      double valueX, double limit) {
    DrawFittedText(label, 20, ThemeYellow, labelX, y, valueX);
    static const std::string kEmpty = "(empty)";
    // Paths and addresses: a cut keeps their end.
    DrawTextWithCutTooltip(value.empty() ? kEmpty : value, 20, ThemeBrightGreen, valueX, y, limit, TextCut::Middle);
}

void SpringLobbyView::DrawSettingsPathRow(const std::string& label, const std::string& value, SharedEnds shared,
                                          double y, double labelX, double valueX, double limit) {
    DrawFittedText(label, 20, ThemeYellow, labelX, y, valueX);
    const CutTooltipScope tooltips(this);
    static const std::string kEmpty = "(empty)";
    DrawApartText(value.empty() ? kEmpty : value, shared, 20, ThemeBrightGreen, valueX, y, limit, ApartKind::Path);
}

void SpringLobbyView::DrawTextWithCutTooltip(const std::string& text, int size, const GLColor& color, double x,
                                             double y, double limit, TextCut cut) {
    // Offered to this view whoever draws it.
    const CutTooltipScope tooltips(this);
    DrawFittedText(text, size, color, x, y, limit, cut);
}

namespace {

// A text field's text sits 0.015 below the box's top, lower where its
// capitals would reach over it.
double FieldTextOffset() { return std::max(0.015, 0.001 + 0.4 * UiTextCapHeight(15)); }

}  // namespace

// The box keeps room under the text's capitals for its descenders.
double TextFieldHeight() { return std::max(0.042, FieldTextOffset() + 0.8 * UiTextCapHeight(15) + 0.004); }

void SpringLobbyView::DrawTextField(const std::string& label, const std::string& value, bool masked, int fieldId,
                                    double x0, double top, double x1, double labelColumn) {
    static const GLColor focusedFill(0.025f, 0.055f, 0.06f, 1.0f), idleFill(0.012f, 0.02f, 0.028f, 1.0f);
    // The box is 0.042 high or as high as the text needs; it starts
    // labelColumn right of the label, or further where the label is wider.
    const double textY = top - FieldTextOffset();
    const double bottom = top - TextFieldHeight();
    DrawPageText(label, 15, ThemeGreen, x0, textY + 0.001);
    // A label wider than its column keeps the Login page's label gap before
    // the box.
    const double bx0 =
        x0 + (label.empty() ? labelColumn : std::max(labelColumn, MeasureUiText(label, 15).width + 0.012));
    const bool focused = window && fieldId == window->focusedField;
    FillUiRect(focused ? focusedFill : idleFill, bx0, top, x1, bottom);
    DrawUiLine(focused ? ThemeYellow : ThemeAccent, bx0, top, x1, top, focused ? 1.8 : 1.0);
    DrawUiLine(focused ? ThemeYellow : ThemeAccent, bx0, bottom, x1, bottom, focused ? 1.4 : 1.0);

    // The masked text and the part shown keep their storage from frame to frame.
    static thread_local std::string maskedText, shown;
    if (masked) maskedText.assign(Utf8CharacterCount(value), '*');
    const std::string& text = masked ? maskedText : value;
    const double cell = std::max(MeasureUiText("M", 20).cell, 0.001);
    const double textX = bx0 + 0.008;
    // Widths in cells: a character takes one, an East Asian wide one two.
    const std::size_t visible =
        static_cast<std::size_t>(std::max(1.0, std::floor((x1 - 0.014 - textX) / cell)));
    const std::size_t cells = TextCells(text);
    shown.clear();
    bool placeholder = false;
    if (fieldId == 9) {
        // The caret is a byte index at a character boundary; the field shows
        // from the caret on, or the end of the text where the caret lies in
        // the last cells that fit.
        const std::size_t caret = Utf8PrefixWithin(
            text, static_cast<std::size_t>(std::clamp(window ? window->chatCursor : 0, 0, static_cast<int>(text.size()))));
        std::size_t start = 0;
        if (cells > visible) start = std::min(caret, SuffixWithinCells(text, visible));
        shown.assign(text, start, PrefixWithinCells(std::string_view(text).substr(start), visible));
        if (focused && (LobbyClockMs() / 500) % 2 == 0) {
            // Where the caret's character is shown (right-to-left text turned
            // round).
            const std::size_t k = text.empty() ? 0 : std::min(visible, CaretCell(shown, caret - start));
            const double cx = std::min(textX + static_cast<double>(k) * cell, x1 - 0.014);
            DrawUiLine(ThemeYellow, cx, std::max(textY + 0.007, UiTextTop(textY, 15)), cx,
                       std::min(textY - 0.019, UiTextBottom(textY, 15)), 1.5);
        }
    } else {
        // A focused field keeps the last cell for its caret.
        const std::size_t room = focused && visible > 1 ? visible - 1 : visible;
        if (text.empty()) {
            shown = "(click to edit)";
            placeholder = true;
            if (TextCells(shown) > room) {
                shown.resize(PrefixWithinCells(shown, room > 3 ? room - 3 : room));
                if (room > 3) shown += "...";
            }
        } else if (cells <= room) {
            shown = text;
        } else if (focused) {
            // Typing goes on at the end: the field shows it.
            shown.assign(text, SuffixWithinCells(text, room));
        } else {
            // Otherwise the text from its start, cut with "...".
            shown.assign(text, 0, PrefixWithinCells(text, visible > 3 ? visible - 3 : visible));
            if (visible > 3) shown += "...";
            if (!masked) OfferCutTooltip(text, bx0, top, x1, bottom);
        }
        if (focused) DrawUiText("_", 15, ThemeYellow, x1 - 0.018, textY);
    }
    DrawPageText(shown, 15, placeholder ? ThemeGreen : ThemeBrightGreen, textX, textY);
    AddClickRegion(bx0, top, x1, bottom, 28, fieldId);
}

void DrawStatusBadge(const std::string& name, const std::string& value, bool ok, double x, double y, bool scanning) {
    static const GLColor okBack(0.02f, 0.1f, 0.05f, 1.0f), unknownBack(0.045f, 0.052f, 0.06f, 1.0f),
        noBack(0.13f, 0.026f, 0.022f, 1.0f);
    // What is there is there; what is not, the scan may still find.
    scanning = scanning && !ok;
    const bool blank =
        scanning || std::all_of(value.begin(), value.end(), [](char c) { return springlobby::IsLineSpace(c); });
    const char* word = ok ? "OK" : scanning ? "..." : blank ? "?" : "NO";
    const GLColor& color = ok ? ThemeBrightGreen : blank ? ThemeGreen : ThemeRed;
    // The box holds its text at the window's size: lobby text keeps its
    // pixel size, so in a small window it is wider and higher in units.
    const std::string text = name + " " + word;
    const double right = x + std::max(0.086, MeasureUiText(text, 10).width + 0.012);
    const double half = std::max(0.011, 0.6 * UiTextCapHeight(10) + 0.002);
    FillUiRect(ok ? okBack : blank ? unknownBack : noBack, x, y + half, right, y - half);
    DrawUiLine(color, x, y + half, right, y + half, 1.0);
    DrawUiLine(color, x, y - half, right, y - half, 1.0);
    DrawUiText(text, 10, color, x + 0.006, y + 0.004);
}

double DrawLockMark(const GLColor& color, double x, double y) {
    // Text keeps its pixel size: so does the mark, never smaller than usual.
    const double height = std::max(0.022, 0.8 * UiTextCapHeight(13));
    const double width = std::max(0.014, 0.7 * MeasureUiText("M", 13).cell);
    const double x0 = x, x1 = x + width, top = y + height / 2, bottom = y - height / 2;
    // The body in the lower part, the shackle over it.
    const double bodyTop = bottom + 0.55 * height;
    FillUiRect(color, x0, bodyTop, x1, bottom);
    // The shackle: two legs and the bow, a fifth of the width in from the sides.
    const double left = x0 + 0.2 * width, right = x1 - 0.2 * width;
    const double lineWidth = ScalePx(2, 1, 6);
    DrawUiLine(color, left, bodyTop, left, top, lineWidth);
    DrawUiLine(color, right, bodyTop, right, top, lineWidth);
    DrawUiLine(color, left, top, right, top, lineWidth);
    return x1;
}

void SpringLobbyView::OfferCutTooltip(const std::string& whole, double x0, double top, double x1, double bottom) {
    if (!PointerOver(x0, top, x1, bottom)) return;
    cutTooltipPending = true;
    cutTooltipText = whole;
    cutTooltipX = x1;
    cutTooltipY = top;
}

void SpringLobbyView::DrawLinkMenu() {
    static const GLColor fill(0.02f, 0.03f, 0.04f, 0.98f);
    const double mx = linkMenuX, my = linkMenuY;
    const bool withLink = !linkMenuLink.empty();
    const double bottom = my - (withLink ? 0.1 : 0.05);
    FillUiRect(fill, mx, my, mx + 0.17, bottom);
    DrawEdges(ThemeAccent, mx, my, mx + 0.17, bottom, 1.1);
    DrawUiText("Copy", 13, ThemeBrightGreen, mx + 0.012, my - 0.026);
    AddClickRegion(mx, my, mx + 0.17, my - 0.05, 50);
    if (withLink) {
        DrawUiLine(ThemeAccent, mx, my - 0.05, mx + 0.17, my - 0.05, 1.0);
        DrawUiText("Copy Link", 13, ThemePurple, mx + 0.012, my - 0.076);
        AddClickRegion(mx, my - 0.05, mx + 0.17, my - 0.1, 51, 0, linkMenuLink);
    }
}

const std::string& SpringLobbyView::FpsLabel() {
    Core* core = g_Core;
    const double fps =
        core && core->frameTotalTimer ? 1.0 / std::max(core->frameTotalTimer->elapsed, 1e-6) : 0.0;
    const std::uint64_t now = LobbyClockMs();
    if (!fpsCached || now < fpsLastRefreshMs || now - fpsLastRefreshMs >= 200) {
        fpsCached = true;
        fpsLastRefreshMs = now;
        fpsValue = fps;
    }
    char label[96];
    std::snprintf(label, sizeof label, "FPS %.1f | Rate %d", fpsValue,
                  core ? static_cast<int>(std::lround(core->Rate)) : 0);
    fpsLabel.assign(label);
    return fpsLabel;
}

UiRect FpsOverlayBox(double x, double y, const std::string& label) {
    // The box reaches 0.41 left, or as far as its text needs; it is sized
    // for a label of at least usual length ("FPS 100.0 | Rate 120"), so that
    // it, and the pages kept clear of it, stay put while the figures change.
    constexpr std::size_t kUsualLabel = 20;
    const double r = x - 0.016;
    const double cells = static_cast<double>(std::max(label.size(), kUsualLabel));
    const double left = std::min(r - 0.41, r - 0.112 - cells * MeasureUiText("M", 22).cell);
    return UiRect{left, y + 0.064, r, y + 0.018};
}

void SpringLobbyView::DrawFpsOverlay(double x, double y) {
    static const GLColor fill(0.018f, 0.036f, 0.046f, 0.94f), line(0.82f, 0.78f, 0.24f, 1.0f),
        text(0.92f, 0.95f, 0.99f, 1.0f);
    Core* core = g_Core;
    if (!window || !window->standalone || !core || !core->rend || !core->rend->ttf || !core->coreSDL) return;
    const std::string& label = FpsLabel();
    const UiRect box = FpsOverlayBox(x, y, label);
    const double r = box.x1, left = box.x0, boxTop = box.top, boxBottom = box.bottom;
    FillUiRect(fill, left, boxTop, r, boxBottom);
    DrawUiLine(line, left, boxTop, r, boxTop, 1.0);
    DrawUiLine(line, left, boxBottom, r, boxBottom, 1.0);
    DrawUiLine(line, r - 0.094, boxTop + 0.004, r - 0.094, boxBottom - 0.004, 1.0);

    const bool texturing = glIsEnabled(GL_TEXTURE_2D);
    if (!texturing) glEnable(GL_TEXTURE_2D);
    core->rend->ttf->DrawTextRight(label.c_str(), ScalePx(22, 10, 48), &text, static_cast<float>(r - 0.102),
                                   static_cast<float>(boxTop - 0.014));
    if (!texturing) glDisable(GL_TEXTURE_2D);
    DrawButton("-", 39, 0, r - 0.088, boxTop - 0.008, r - 0.054, boxTop - 0.038);
    DrawButton("+", 40, 0, r - 0.044, boxTop - 0.008, r - 0.01, boxTop - 0.038);
}

void AddDialogParagraph(std::vector<DialogLine>& lines, const std::string& text, std::size_t capacity,
                        const GLColor& color) {
    for (std::string& line : WrapLabelLines(text, capacity, 1 << 20)) lines.push_back({std::move(line), &color});
}

bool LayDialogBody(std::string_view body, std::size_t capacity, std::vector<DialogLine>& lines) {
    lines.clear();
    // Only the first bytes are looked at, cut between characters.
    const bool longer = body.size() > kMaxDialogBodyBytes;
    if (longer) body = body.substr(0, Utf8PrefixWithin(body, kMaxDialogBodyBytes));
    std::vector<std::string> wrapped;
    std::string escaped;
    bool cut = false;
    std::size_t start = 0;
    while (start <= body.size() && !cut) {
        std::size_t end = body.find('\n', start);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view paragraph = body.substr(start, end - start);
        start = end + 1;
        if (paragraph.find_first_not_of(" \t\r\v\f") == std::string_view::npos) continue;
        if (lines.size() >= kMaxDialogLines) {
            cut = true;
            break;
        }
        escaped.clear();
        EscapeControlBytesInto(paragraph, escaped, std::string::npos);
        const std::size_t count = WrapWordsInto(escaped, capacity, capacity,
                                                static_cast<int>(kMaxDialogLines - lines.size()), wrapped, nullptr, &cut);
        const GLColor& color = lines.empty() ? ThemeYellow : ThemeBrightGreen;
        for (std::size_t i = 0; i < count; ++i) lines.push_back({wrapped[i], &color});
    }
    cut = cut || longer;
    if (cut && !lines.empty()) MarkLineCut(lines.back().text, capacity);
    return cut;
}

double DialogLineStep(int size) { return WrappedLineStep(size); }

double DialogLinesHeight(const std::vector<DialogLine>& lines, int size) {
    double height = 0;
    for (const DialogLine& l : lines) height += l.color ? DialogLineStep(size) : DialogLineStep(size) / 2;
    return height;
}

double SpringLobbyView::DrawDialogLines(const std::vector<DialogLine>& lines, int size, double x, double y,
                                       double lowest, double limit, double trackRight, ScrollArea& scroll,
                                       UiRect& text) {
    const double step = DialogLineStep(size);
    const int count = static_cast<int>(lines.size());
    // How many lines from the first one given fit above lowest.
    const auto fitting = [&](int from) {
        double ly = y;
        int n = 0;
        for (int i = from; i < count; ++i) {
            const DialogLine& l = lines[static_cast<std::size_t>(i)];
            if (l.color && UiTextBottom(ly, size) < lowest) break;
            ly -= l.color ? step : step / 2;
            ++n;
        }
        return n;
    };
    // The first line from which all the rest fit: the lines fit while the
    // last one with text does, so that is counted up from it.
    int last = count - 1;
    while (last >= 0 && !lines[static_cast<std::size_t>(last)].color) --last;
    int maximum = 0;
    if (last >= 0) {
        if (UiTextBottom(y, size) < lowest) {
            maximum = last + 1;
        } else {
            double drop = 0;  // from y down to the last line with text
            maximum = last;
            while (maximum > 0) {
                const double step1 = lines[static_cast<std::size_t>(maximum - 1)].color ? step : step / 2;
                if (UiTextBottom(y - (drop + step1), size) < lowest) break;
                drop += step1;
                --maximum;
            }
        }
    }
    scroll.maximum = maximum;
    scroll.position = std::clamp(scroll.position, 0, maximum);
    text = UiRect{x, UiTextTop(y, size) + 0.004, trackRight, lowest};
    double ly = y;
    for (int i = scroll.position; i < count; ++i) {
        const DialogLine& l = lines[static_cast<std::size_t>(i)];
        if (!l.color) {
            ly -= step / 2;
            continue;
        }
        if (UiTextBottom(ly, size) < lowest) break;
        DrawFittedText(l.text, size, *l.color, x, ly, limit);
        ly -= step;
    }
    if (maximum > 0) {
        scroll.trackX0 = limit + 0.006;
        scroll.trackX1 = trackRight;
        scroll.trackTop = text.top;
        scroll.trackBottom = lowest;
        DrawScrollBar(scroll, fitting(scroll.position), count, ScrollBarLook{});
    }
    return ly;
}

void SpringLobbyView::ScrollDialog(int lines) {
    if (!window) return;
    ScrollArea& s = window->trustPrompt.Open() ? trustScroll : modalScroll;
    s.position = std::clamp(s.position + lines, 0, std::max(s.maximum, 0));
}

void SpringLobbyView::DrawModalDialog(double x0, double top, double x1, double bottom) {
    static const GLColor dim(0.0f, 0.0f, 0.0f, 0.62f), fill(0.04f, 0.052f, 0.066f, 0.98f);
    if (!window) return;
    FillUiRect(dim, x0, top, x1, bottom);
    const bool confirm = window->confirmationDialog;
    const double bw = std::min(0.88 * (x1 - x0), 1.12);
    const double bx0 = (x0 + x1) / 2 - bw / 2, bx1 = bx0 + bw;
    // Every line of the body, wrapped at the box's width less the scroll
    // bar's room.
    constexpr double kPad = 0.026, kTrack = 0.02;
    const double limit = bx1 - kPad - kTrack;
    const double cell = std::max(MeasureUiText("M", 13).cell, 0.001);
    const std::size_t capacity =
        std::max<std::size_t>(static_cast<std::size_t>(std::floor((limit - (bx0 + kPad)) / cell)), 6);
    // The body is laid out when it or the width changes, not every frame.
    static thread_local struct {
        std::string body;
        std::size_t capacity = 0;
        std::vector<DialogLine> lines;
    } laid;
    const std::string& body = window->dialogBody;
    const std::string_view looked = std::string_view(body).substr(0, kMaxDialogBodyBytes + 1);
    if (laid.capacity != capacity || laid.body != looked) {
        laid.body.assign(looked);
        laid.capacity = capacity;
        LayDialogBody(body, capacity, laid.lines);
        if (laid.lines.empty())
            AddDialogParagraph(laid.lines, "Unable to find a working download source.", capacity, ThemeBrightGreen);
    }
    const std::vector<DialogLine>& lines = laid.lines;

    // The title, the line under it and the body, each at least a line of
    // text below the one before; the box as high as they and the buttons
    // need (at least its usual height), at most the area's, the body
    // scrolling where even that is too low.
    const double buttonHeight = ControlHeightFor(20, 0.044);
    const std::string title =
        !window->dialogTitle.empty() ? window->dialogTitle : confirm ? "Confirm" : "Sync failed";
    const std::string lead = !window->dialogSubtitle.empty() ? window->dialogSubtitle
                             : confirm ? "This action modifies local Spring RTS data files."
                                       : "The lobby could not sync one or more required content items.";
    const double textWidth = bx1 - kPad - (bx0 + kPad);
    const auto wrapped = [&](std::string_view text, int size, int most) {
        const double c = std::max(MeasureUiText("M", size).cell, 0.001);
        return WrapLabelLines(text, std::max<std::size_t>(static_cast<std::size_t>(std::floor(textWidth / c)), 6),
                              most);
    };
    const std::vector<std::string> titleLines = wrapped(title, 18, 3), leadLines = wrapped(lead, 13, 4);
    const double titleOffset = 0.045;
    // A block starts no nearer the one above than the lines inside a block
    // lie apart.
    const double leadOffset = titleOffset + static_cast<double>(titleLines.size() - 1) * DialogLineStep(18) +
                              std::max(TextRowStep(0.041, 18), DialogLineStep(13));
    const double bodyOffset = leadOffset + static_cast<double>(leadLines.size() - 1) * DialogLineStep(13) +
                              std::max(TextRowStep(0.044, 13), DialogLineStep(13));
    const double below = 0.5 * DialogLineStep(13) + 0.02 + buttonHeight + 0.026;
    const double needed = bodyOffset + DialogLinesHeight(lines, 13) + below;
    const double bh =
        std::min(std::max(needed, std::min(0.82 * (top - bottom), 0.78)), 0.96 * (top - bottom));
    const double btop = (top + bottom) / 2 + bh / 2, bbottom = btop - bh;
    DrawDialogBox(fill, ThemeRed, bx0, btop, bx1, bbottom);
    RecordPageBox("modal dialog", bx0, btop, bx1, bbottom);

    for (std::size_t i = 0; i < titleLines.size(); ++i)
        DrawFittedText(titleLines[i], 18, ThemeRed, bx0 + kPad, btop - titleOffset - static_cast<double>(i) * DialogLineStep(18),
                       bx1 - kPad);
    for (std::size_t i = 0; i < leadLines.size(); ++i)
        DrawFittedText(leadLines[i], 13, ThemeGreen, bx0 + kPad, btop - leadOffset - static_cast<double>(i) * DialogLineStep(13),
                       bx1 - kPad);
    const double buttonBottom = bbottom + 0.026, buttonTop = buttonBottom + buttonHeight;
    DrawDialogLines(lines, 13, bx0 + kPad, btop - bodyOffset, buttonTop + 0.02, limit, bx1 - kPad, modalScroll,
                    modalTextRect);

    const double yesWidth = ControlWidthFor(confirm ? "Yes" : "OK", 20, 0.104);
    const double yesX0 = bx1 - kPad - yesWidth;
    if (confirm) {
        const double noWidth = ControlWidthFor("No", 20, 0.11);
        DrawButton("No", 18, 0, yesX0 - 0.02 - noWidth, buttonTop, yesX0 - 0.02, buttonBottom);
        DrawButton("Yes", 19, 0, yesX0, buttonTop, bx1 - kPad, buttonBottom);
    } else {
        DrawButton("OK", 18, 0, yesX0, buttonTop, bx1 - kPad, buttonBottom);
    }
}
