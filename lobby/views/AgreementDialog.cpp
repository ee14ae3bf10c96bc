// The server's agreement in a dialog over the frame: the terms, scrolled by
// the wheel and the keys, the field for the code the server e-mailed (when
// it sent one), the server's refusal of the last confirmation, and the
// Accept and Decline buttons.
#include <algorithm>
#include <cmath>

#include "lobby/views/SpringLobbyView.h"
#include "lobby/views/TextFit.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

// The action numbers given to DrawButton come back in clickRegions, where AgreementMouse matches
// them.
constexpr int kAcceptAction = 70;
constexpr int kDeclineAction = 71;
constexpr int kCodeField = 7;
constexpr int kTextSize = 13;

const GLColor kDim(0.0f, 0.0f, 0.0f, 0.62f);
const GLColor kFill(0.04f, 0.052f, 0.066f, 0.98f);
const GLColor kTextFill(0.018f, 0.026f, 0.034f, 1.0f);
const GLColor kTrack(0.018f, 0.032f, 0.042f, 1.0f);

}  // namespace

// Line breaks in the text are kept, blank lines between paragraphs too, while trailing blank ones
// are dropped: "a\n\nb\n\n" gives "a", "" and "b". Empty text gives an empty list.
std::vector<std::string> WrapAgreementText(const std::string& text, std::size_t capacity) {
    // The lower limit also keeps the division below from dividing by zero.
    capacity = std::max<std::size_t>(capacity, 6);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.empty()) {
            lines.emplace_back();
        } else {
            // As many lines as the paragraph needs: a line holds at least
            // half its capacity, or one word cut at the capacity.
            const int most = static_cast<int>(std::min<std::size_t>(2 * line.size() / capacity + 2, 1 << 20));
            // For 100 characters at capacity 40 the limit is 200 / 40 + 2 = 7 lines.
            for (std::string& part : WrapLabelLines(line, capacity, most))
                lines.push_back(std::move(part));
        }
        start = end + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// Lays the box out from both ends: title and hint downwards from the top, buttons, code field and
// refusal upwards from the bottom, and the terms in the gap left between. Heights grow upwards, so
// moving down subtracts. It also records the text area and line counts that AgreementMouse needs,
// so the wheel works on what was drawn last.
void SpringLobbyView::DrawAgreementDialog(double x0, double top, double x1, double bottom) {
    if (!window) return;
    SpringLobbyWindow& w = *window;
    FillUiRect(kDim, x0, top, x1, bottom);
    // A share of the area with an upper limit: an area 2 wide gives 1.2, one 1 wide gives 0.9.
    const double bw = std::min(0.9 * (x1 - x0), 1.2), bh = std::min(0.88 * (top - bottom), 1.5);
    const double bx0 = (x0 + x1) / 2 - bw / 2, bx1 = bx0 + bw;
    const double btop = (top + bottom) / 2 + bh / 2, bbottom = btop - bh;
    DrawDialogBox(kFill, ThemeYellow, bx0, btop, bx1, bbottom);

    const double left = bx0 + 0.026, right = bx1 - 0.026;
    const double line13 = UiTextLineHeight(kTextSize);
    double y = btop - std::max(0.045, UiTextLineHeight(18));
    DrawFittedText("Terms of the lobby server", 18, ThemeYellow, left, y, right);
    y -= std::max(0.041, UiTextLineHeight(18));
    const double cell = std::max(MeasureUiText("M", kTextSize).cell, 0.001);
    // How many characters fit between two x positions, at least 6. A width of 1.148 with cells of
    // 0.016 gives 71.
    const auto fits = [&](double from, double to) {
        return static_cast<std::size_t>(std::max(6.0, std::floor((to - from) / cell)));
    };
    // On as many lines as the box's width needs.
    const std::vector<std::string> hint = WrapLabelLines(
        "Read the terms. Enter the code the server e-mailed you if it asks for one, then accept them.",
        fits(left, right), 1 << 20);
    // y moves only between lines, so it ends on the last hint line, from which the top of the
    // terms is measured.
    for (std::size_t i = 0; i < hint.size(); ++i) {
        if (i > 0) y -= line13;
        DrawFittedText(hint[i], kTextSize, ThemeGreen, left, y, right);
    }

    // ---- the bottom rows, from the box's bottom up: buttons, code, refusal ----
    const double cap = UiTextCapHeight(20);
    const double buttonHeight = std::max(0.044, cap + 0.016);
    const double buttonBottom = bbottom + 0.026, buttonTop = buttonBottom + buttonHeight;
    const double acceptWidth = MeasureUiText("Accept", 20).width + 0.03;
    const double declineWidth = MeasureUiText("Decline", 20).width + 0.03;
    // Placed from the right edge inwards, each as wide as its own label needs, so Decline's
    // position depends on Accept's width.
    DrawButton("Accept", kAcceptAction, 0, right - acceptWidth, buttonTop, right, buttonBottom);
    DrawButton("Decline", kDeclineAction, 0, right - acceptWidth - 0.012 - declineWidth, buttonTop,
               right - acceptWidth - 0.012, buttonBottom);
    const double fieldTop = buttonTop + 0.018 + TextFieldHeight();
    // The field holds its placeholder, "(click to edit)", and the caret after
    // it, or a code of ten digits.
    const double fieldCell = std::max(MeasureUiText("M", 20).cell, 0.001);
    const double boxLeft = left + std::max(0.1, MeasureUiText("Code", 15).width + 0.012);
    // Sixteen cells are the placeholder's 15 characters and the caret; the rest is the label and
    // padding. The call below cuts the field off at the box's right margin.
    const double fieldWidth = std::max(0.36, boxLeft - left + 0.008 + 16 * fieldCell + 0.018 + 0.004);
    DrawTextField("Code", w.verificationCode, false, kCodeField, left, fieldTop, std::min(right, left + fieldWidth));
    // The lower edge of the terms area, raised further when a refusal has to fit beneath it.
    double textBottom = fieldTop + 0.018;
    if (!w.agreementError.empty()) {
        // The server's reason whole, on as many lines as it needs, above the
        // code's field.
        const std::vector<std::string> refusal = WrapLabelLines("Refused: " + w.agreementError, fits(left, right), 1 << 20);
        // The block's height is known before drawing, so it can grow upwards from the field while
        // its lines still read from top to bottom.
        const double refusalTop = textBottom + static_cast<double>(refusal.size()) * line13;
        for (std::size_t i = 0; i < refusal.size(); ++i)
            DrawFittedText(refusal[i], kTextSize, ThemeRed, left, refusalTop - line13 / 2 - static_cast<double>(i) * line13,
                           right);
        textBottom = refusalTop + 0.006;
    }

    // ---- the terms ----
    const double textTop = y - std::max(0.024, line13 * 0.7);
    const double trackWidth = 0.012;
    const double textRight = right - trackWidth - 0.008;
    FillUiRect(kTextFill, left - 0.006, textTop, right, textBottom);
    // The same rectangle as the fill, scroll bar included, so the wheel also works over the bar.
    agreementTextRect = UiRect{left - 0.006, textTop, right, textBottom};
    // Wrapped anew on each draw, because the capacity follows the current box width and text cell.
    const std::vector<std::string> lines = WrapAgreementText(w.agreementText, fits(left, textRight - 0.006));
    const double step = std::max(line13, 0.024);
    // Whole lines only, and at least one even in a box too small: a height of 0.5 with a step of
    // 0.03 gives 0.488 / 0.03, so 16.
    const int visible = std::max(1, static_cast<int>(std::floor((textTop - textBottom - 0.012) / step)));
    const int count = static_cast<int>(lines.size());
    const int maxFirst = std::max(0, count - visible);
    // A wider box or a shorter text can leave the old position past the end, so it is brought back
    // into range before it is used.
    w.agreementScroll = std::clamp(w.agreementScroll, 0, maxFirst);
    agreementVisibleLines = visible;
    agreementLineCount = count;
    double ly = textTop - 0.006 - step / 2;
    for (int i = w.agreementScroll; i < std::min(count, w.agreementScroll + visible); ++i) {
        DrawFittedText(lines[static_cast<std::size_t>(i)], kTextSize, ThemeBrightGreen, left, ly, textRight);
        ly -= step;
    }
    if (count == 0) DrawFittedText("(the server sent no text)", kTextSize, ThemeGreen, left, ly, textRight);

    // The scroll bar: where the shown lines lie in the whole text.
    const double trackX0 = right - trackWidth, trackTop = textTop - 0.004, trackBottom = textBottom + 0.004;
    FillUiRect(kTrack, trackX0, trackTop, right - 0.002, trackBottom);
    const double trackHeight = std::max(trackTop - trackBottom, 0.001);
    // The thumb's share of the track is the visible share of the text, but never under 0.04, so it
    // stays noticeable in long texts. With 16 of 50 lines on a 0.5 track it is 0.16 high.
    const double thumbHeight = count > visible ? std::max(trackHeight * visible / count, 0.04) : trackHeight;
    // The thumb travels only over what it leaves free, so it touches the track's end exactly at
    // the last position. In that example maxFirst is 34, and scroll 17 moves it down by half of
    // 0.34. The test avoids dividing by zero when all lines fit.
    const double thumbTop =
        trackTop - (maxFirst > 0 ? (trackHeight - thumbHeight) * w.agreementScroll / maxFirst : 0.0);
    FillUiRect(maxFirst > 0 ? ThemeYellow : ThemeGreen, trackX0 + 0.002, thumbTop, right - 0.004,
               thumbTop - thumbHeight);
}

// A wheel turn over the terms is handled first and ends the call; a left press is then matched
// against the regions recorded in clickRegions.
void SpringLobbyView::AgreementMouse(double x, double y, bool leftPress, bool wheelUp, bool wheelDown) {
    if (!window) return;
    SpringLobbyWindow& w = *window;
    if ((wheelUp || wheelDown) && agreementTextRect.Contains(x, y)) {
        const int maxFirst = std::max(0, agreementLineCount - agreementVisibleLines);
        // Three lines a notch, with the limit taken from the last draw's counts.
        w.agreementScroll = std::clamp(w.agreementScroll + (wheelUp ? -3 : 3), 0, maxFirst);
        return;
    }
    if (!leftPress) return;
    // Searched from the last region added to the first, so where regions overlap the later one
    // wins. Regions that are not this dialog's are passed over, so a press does not set off
    // controls behind it.
    for (auto it = clickRegions.rbegin(); it != clickRegions.rend(); ++it) {
        if (!(it->x0 <= x && x <= it->x1 && it->bottom <= y && y <= it->top)) continue;
        if (it->action == kAcceptAction) {
            w.RequestConfirmation();
        } else if (it->action == kDeclineAction) {
            w.DeclineAgreement();
        } else if (it->action == 28 && it->argument == kCodeField) {
            // The region's argument must be this field's number as well, since the action alone
            // does not say which field was pressed.
            Focused = true;
            w.FocusTextField(kCodeField);
        } else {
            continue;
        }
        return;
    }
}
