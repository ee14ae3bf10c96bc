// The window's title text, its footer segments and the footer strip.
#include <SDL2/SDL_opengl.h>

#include <algorithm>
#include <cmath>

#include "app/Core.h"
#include "app/util/GLColor.h"
#include "app/util/Text.h"
#include "app/util/Utf8.h"
#include "render/Rend.h"
#include "render/TTF.h"
#include "render/WindowEnv.h"
#include "widgets/GLWindow.h"

namespace {

// SetTitle owns these three keys and clears them on each call; segments set under other keys stay.
const char* const kLegacyLeft = "__legacy_left";
const char* const kLegacyCenter = "__legacy_center";
const char* const kLegacyRight = "__legacy_right";

// Lists the characters itself, so the result does not depend on the locale and negative char
// values need no cast.
bool IsTrimSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Text made up of white space alone yields an empty string, since b then runs up to e.
std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && IsTrimSpace(s[b])) ++b;
    while (e > b && IsTrimSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

}  // namespace

// Creates the segment or overwrites the one under the same key. Empty text keeps the entry but
// hides it; EraseTitleSegment removes it. Key is stored as well, because sorting in
// DrawFooterStrip falls back on it.
void GLWindow::SetTitleSegment(const std::string& key, const std::string& text, int alignment, int order) {
    if (key.empty()) return;
    TitleSegment& s = TitleSegments[key];
    s.Key = key;
    s.Text = text;
    s.Alignment = alignment;
    s.Order = order;
    s.Shown = !text.empty();
}

void GLWindow::EraseTitleSegment(const std::string& key) {
    if (key.empty()) return;
    TitleSegments.erase(key);
}

// Keeps the raw text and also derives left, centre and right segments from it by splitting at the
// bars.
void GLWindow::SetTitle(const std::string& text) {
    TitleText = text;
    EraseTitleSegment(kLegacyLeft);
    EraseTitleSegment(kLegacyCenter);
    EraseTitleSegment(kLegacyRight);
    // Empty or multi-line text gets no segments of its own; DrawFooterStrip draws TitleText
    // directly if TitleSegments is empty.
    if (text.empty() || text.find('\n') != std::string::npos) return;
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = text.find('|', start);
        std::string piece = Trim(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        // Blank pieces are dropped, so "A | | B" counts as two pieces and fills left and right.
        if (!piece.empty()) pieces.push_back(std::move(piece));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    if (pieces.empty()) return;
    SetTitleSegment(kLegacyLeft, pieces[0], 0, 0);
    if (pieces.size() == 2) {
        SetTitleSegment(kLegacyRight, pieces[1], 2, 0);
    } else if (pieces.size() >= 3) {
        SetTitleSegment(kLegacyCenter, pieces[1], 1, 0);
        // Everything from the third piece on goes to the right: "A|B|C|D" ends up as A, B and "C |
        // D".
        std::string right = pieces[2];
        for (std::size_t i = 3; i < pieces.size(); ++i) right += " | " + pieces[i];
        SetTitleSegment(kLegacyRight, right, 2, 0);
    }
}

// Returns one to three lines. Empty text gives a single empty line, and lines after the third are
// discarded.
std::vector<std::string> SplitTitleLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    if (lines.size() > 3) lines.resize(3);
    return lines;
}

// Joins the group first and splits afterwards, so a line break inside a segment also breaks the
// group: "a\nb" and "c" become "a" and "b | c".
std::string FitSegmentGroupText(const std::vector<const TitleSegment*>& group, double cellWidth, double width) {
    if (group.empty()) return std::string();
    std::string joined;
    for (std::size_t i = 0; i < group.size(); ++i) {
        if (i) joined += " | ";
        joined += group[i]->Text;
    }
    std::vector<std::string> lines = SplitTitleLines(joined);
    const double cells = std::floor(std::max(width, 0.0) / std::max(cellWidth, 1e-9));
    // At least 4 cells, so that k - 3 stays positive. A width of 0.5 with cells of 0.016 gives 31:
    // a longer line keeps up to 28 cells plus the three dots.
    const std::size_t k = static_cast<std::size_t>(std::max(cells, 4.0));
    for (std::string& line : lines)
        if (TextCells(line) > k) line = line.substr(0, PrefixWithinCells(line, k - 3)) + "...";
    return JoinWithNewlines(lines);
}

// Draws the strip shifted by X and Y: background and outline without texturing, then the text with
// it. Segments take precedence over TitleText, even if all of them are hidden.
void GLWindow::DrawFooterStrip(double X, double Y) {
    double fx1 = 0, top = 0, fx2 = 0, bottom = 0;
    if (!GetFooterRect(&fx1, &top, &fx2, &bottom)) return;
    fx1 += X;
    fx2 += X;
    top += Y;
    bottom += Y;
    Rend* rend = g_Core ? g_Core->rend : nullptr;
    // Remembers whether texturing was on, so the end of the method can restore that state. The
    // texture binding is not restored.
    const bool texturing = rend && glIsEnabled(GL_TEXTURE_2D);
    if (texturing) {
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
    }
    FillWindowRect(FooterColor, fx1, top, fx2, bottom);
    DrawWindowOutline(Focused ? FocusBorderColor : FooterBorderColor, fx1, top, fx2, bottom, FooterBorderWidthPx());
    TTF* ttf = rend ? rend->ttf : nullptr;
    if (ttf && FooterTextColor) {
        int W = 1, H = 1;
        WindowPixelSize(&W, &H);
        int s = FooterFontSize;
        // Without a set font size, 60 percent of the strip height is taken: 0.1 units at H = 800
        // are 40 pixels and give 24.
        if (s < 1) s = static_cast<int>(std::floor(std::fabs(top - bottom) * H * 0.5 * 0.6));
        const int n = ScalePx(s, 8, 256);
        // A full pixel is 2/W, so this is half the segment spacing on each side.
        const double pad = SegmentSpacingPx() / W;
        const double ls = 2.0 / H * std::max(ttf->GetCellHeight(n), 1) * 1.15;
        const double yc = (top + bottom) / 2;
        auto drawLines = [&](const std::string& text, int align, double x) {
            const std::vector<std::string> lines = SplitTitleLines(text);
            const double c = static_cast<double>(lines.size());
            for (std::size_t i = 0; i < lines.size(); ++i) {
                // Centres the block of lines on yc. With three lines the factors are 1, 0 and -1,
                // which puts the first on top because y grows upwards.
                const float y = static_cast<float>(yc + ((c - 1) / 2 - static_cast<double>(i)) * ls);
                const float fx = static_cast<float>(x);
                if (align == 1)
                    ttf->DrawTextCentered(lines[i].c_str(), n, FooterTextColor, fx, y);
                else if (align == 2)
                    ttf->DrawTextRight(lines[i].c_str(), n, FooterTextColor, fx, y);
                else
                    ttf->DrawText(lines[i].c_str(), n, FooterTextColor, fx, y);
            }
        };
        if (!TitleSegments.empty()) {
            glEnable(GL_TEXTURE_2D);
            std::vector<const TitleSegment*> groups[3];
            for (const auto& [key, seg] : TitleSegments) {
                if (!seg.Shown || seg.Text.empty()) continue;
                // Any alignment other than 1 or 2 is treated as left.
                const int g = seg.Alignment == 2 ? 2 : seg.Alignment == 1 ? 1 : 0;
                groups[g].push_back(&seg);
            }
            for (auto& g : groups)
                std::stable_sort(g.begin(), g.end(), [](const TitleSegment* a, const TitleSegment* b) {
                    // Equal orders are settled by key, which keeps the sequence the same from
                    // frame to frame.
                    if (a->Order != b->Order) return a->Order < b->Order;
                    return a->Key < b->Key;
                });
            const double cw = 2.0 / W * std::max(ttf->GetCellWidth(n), 1);
            const double K = fx1 + pad, J = fx2 - pad, M = std::max(J - K, 0.0), N = 0.38 * M, m = 0.24 * M;
            // For a usable width of 1 the boxes are 0 to 0.38, 0.24 to 0.76 and 0.62 to 1. The
            // centre overlaps its neighbours, so the clip rectangle limits each text to its own
            // box, not to free space.
            const double boxes[3][2] = {{K, K + N}, {K + m, J - m}, {J - N, J}};
            const std::string texts[3] = {FitSegmentGroupText(groups[0], cw, N - pad),
                                          FitSegmentGroupText(groups[1], cw, (J - m) - (K + m) - 2 * pad),
                                          FitSegmentGroupText(groups[2], cw, N - pad)};
            for (int g = 0; g < 3; ++g) {
                if (texts[g].empty()) continue;
                rend->SetClipRect(static_cast<float>(boxes[g][0]), static_cast<float>(top),
                                  static_cast<float>(boxes[g][1]), static_cast<float>(bottom));
                // The anchor matches the alignment passed on as g: left edge, middle of the box,
                // or right edge less the padding.
                const double x = g == 0 ? boxes[g][0] : g == 1 ? (boxes[g][0] + boxes[g][1]) / 2 : boxes[g][1] - pad;
                drawLines(texts[g], g, x);
                rend->ClearClip();
            }
        } else if (!TitleText.empty()) {
            glEnable(GL_TEXTURE_2D);
            rend->SetClipRect(static_cast<float>(fx1), static_cast<float>(top), static_cast<float>(fx2),
                              static_cast<float>(bottom));
            const double x = fx1 + pad;
            const std::size_t len = TitleText.size();
            // A title ending in "REC" is drawn in two parts so that the ending can have its own
            // colour.
            if (len >= 3 && TitleText.compare(len - 3, 3, "REC") == 0) {
                const std::string head = TitleText.substr(0, len - 3);
                if (!head.empty())
                    ttf->DrawText(head.c_str(), n, FooterTextColor, static_cast<float>(x), static_cast<float>(yc));
                // Changes colour every 24 frames: red for frames 0 to 23, dark for 24 to 47.
                const bool dark = (rend->frameCounter / 24) % 2 == 1;
                const GLColor rec = dark ? GLColor(0.02f, 0.02f, 0.02f, 1) : GLColor(1, 0.14f, 0.14f, 1);
                // Places the ending after the head by counting cells: 5 cells of 10 pixels at W =
                // 1000 shift it by 0.1.
                const double rx = x + 2.0 / W * std::max(ttf->GetCellWidth(n), 1) * static_cast<double>(TextCells(head));
                ttf->DrawText("REC", n, &rec, static_cast<float>(rx), static_cast<float>(yc));
            } else {
                drawLines(TitleText, 0, x);
            }
            rend->ClearClip();
        }
    }
    // Text drawing may have switched texturing on, so the state found at the start is set again.
    // Without a renderer nothing was changed.
    if (rend) {
        if (texturing)
            glEnable(GL_TEXTURE_2D);
        else
            glDisable(GL_TEXTURE_2D);
    }
}
