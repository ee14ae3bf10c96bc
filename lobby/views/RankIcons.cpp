// Rank icons from the assets folder, the rank tooltip, and the two picture
// helpers that the faction icons share: texture upload and the removal of a
// plain background.
#include <SDL2/SDL_opengl.h>

#include <algorithm>
#include <cmath>

#include "app/Core.h"
#include "app/util/GlTexture.h"
#include "app/CoreSDL.h"
#include "app/Image.h"
#include "app/util/RuntimeConfig.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/views/TextFit.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "render/Rend.h"
#include "render/TTF.h"

namespace {

// Indexed by the zero-based rank, while the tooltip shows rank + 1. The bound of 7 in
// DrawRankTooltip, RankIconPath and RankIcon must move together with the number of entries here.
const char* const kRankNames[] = {"Newbie",      "Beginner",           "Average", "Above average",
                                  "Experienced", "Highly experienced", "Veteran", "Legendary"};

// The window's pixel size; false when unknown.
bool WindowPixels(int& w, int& h) {
    // w and h may already be overwritten when this returns false, so callers use them only on
    // true.
    if (!g_Core || !g_Core->coreSDL) return false;
    w = g_Core->coreSDL->width;
    h = g_Core->coreSDL->height;
    return w > 0 && h > 0;
}

// Gives the transparent pixels next to opaque ones the average colour of
// those neighbours (alpha stays 0), so that linear filtering does not pull
// a dark fringe into the picture's edge. Reads the picture as loaded.
void SpreadEdgeColour(std::vector<std::uint8_t>& pixels, int width, int height) {
    const std::vector<std::uint8_t> source = pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
            if (source[at + 3] != 0) continue;
            int r = 0, g = 0, b = 0, n = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                    const std::size_t n4 = (static_cast<std::size_t>(ny) * width + nx) * 4;
                    // Any alpha above 0 counts as a neighbour, and with equal weight: reds of 200
                    // and 100 give 150, however faint either pixel is.
                    if (source[n4 + 3] == 0) continue;
                    r += source[n4];
                    g += source[n4 + 1];
                    b += source[n4 + 2];
                    ++n;
                }
            }
            // With no visible neighbour there is nothing to average, and dividing by n would fail.
            // The fill therefore reaches just one pixel out from the picture.
            if (n == 0) continue;
            pixels[at] = static_cast<std::uint8_t>(r / n);
            pixels[at + 1] = static_cast<std::uint8_t>(g / n);
            pixels[at + 2] = static_cast<std::uint8_t>(b / n);
        }
    }
}

}  // namespace

std::filesystem::path RankIconPath(int rank) {
    // The cast turns a negative rank into a huge number, so one comparison rejects both ends: 3
    // gives rank3.png, while -1 and 8 give rank_unknown.png.
    const std::string name =
        static_cast<unsigned>(rank) <= 7 ? "rank" + std::to_string(rank) + ".png" : std::string("rank_unknown.png");
    return std::filesystem::path(RuntimeConfig::AssetsDir()) / "quenmar" / "ranks" / "24" / name;
}

IconTexture& SpringLobbyView::RankIcon(int rank) {
    // All ranks outside 0 to 7 share the key -1, and so one cache entry and one picture.
    const int key = rank >= 0 && rank <= 7 ? rank : -1;
    auto found = rankIcons.find(key);
    // Failed loads are found here too, with loaded still false, so a missing file is read and
    // logged once per key rather than on each frame.
    if (found != rankIcons.end()) return found->second;

    IconTexture entry;
    const std::filesystem::path path = RankIconPath(key);
    std::vector<std::uint8_t> pixels;
    int width = 0, height = 0;
    std::string error;
    if (!LoadImageFile(path.string(), pixels, width, height, &error)) {
        if (g_Core)
            g_Core->Log("[Quenmar] rank icon load failed: rank=%d path='%s' error='%s'\n", key, path.c_str(),
                        error.c_str());
    } else {
        // This has to come before CreateTexture, which uploads the pixels as they are at that
        // moment.
        if (width > 1 && height > 1 && !pixels.empty()) SpreadEdgeColour(pixels, width, height);
        entry.width = width;
        entry.height = height;
        if (!pixels.empty() && width >= 1 && height >= 1) {
            entry.texture = CreateTexture(pixels, width, height);
            entry.loaded = entry.texture != 0;
        }
    }
    return rankIcons.emplace(key, entry).first->second;
}

void SpringLobbyView::DrawRankIcon(int rank, double x1, double top, double x2, double bottom) {
    double largestW = 0.018, largestH = 0.018;
    int pw = 0, ph = 0;
    if (WindowPixels(pw, ph)) {
        // The window spans 2 units in each direction, so 48 / pw is 24 pixels: 0.04 units at a
        // width of 1200. The 0.018 above serves when the window size is unknown.
        largestW = 48.0 / pw;
        largestH = 48.0 / ph;
    }
    // The icon shrinks with a narrow cell but does not grow past its pixel limit. The floor of
    // 0.001 keeps the width positive even where x2 lies left of x1.
    const double halfW = std::min(std::max(x2 - x1, 0.001), largestW) / 2;
    const double halfH = std::min(std::max(top - bottom, 0.001), largestH) / 2;
    const double cx = (x1 + x2) / 2, cy = (top + bottom) / 2;
    const double left = cx - halfW, right = cx + halfW, iconTop = cy + halfH, iconBottom = cy - halfH;

    const IconTexture& icon = RankIcon(rank);
    if (icon.loaded && icon.texture != 0) {
        DrawIconTexture(icon.texture, left, iconTop, right, iconBottom);
    } else {
        // Without a texture the rank is written as text. Widening before the + 1 keeps the largest
        // int from overflowing.
        if (rank < 0)
            DrawUiText("?", 11, ThemeGreen, left + 0.003, cy + 0.006);
        else
            DrawUiText(std::to_string(static_cast<long long>(rank) + 1), 11, ThemeBrightGreen, left + 0.003,
                       cy + 0.006);
    }
    // The tooltip is only noted here. DrawRoomMembers clears the flag before its rows and draws
    // the tooltip after them, so that later rows do not paint over it.
    if (PointerOver(left, iconTop, right, iconBottom)) {
        rankTooltipPending = true;
        rankTooltipRank = rank;
        rankTooltipX = right;
        rankTooltipY = iconTop;
    }
}

void DrawRankTooltip(int rank, double x, double y) {
    std::string text = "Rank ";
    if (rank < 0) {
        text += "?: Unknown";
    } else {
        // The name is looked up only up to 7; a rank of 9 reads "Rank 10: Unknown".
        text += std::to_string(static_cast<long long>(rank) + 1) + ": " + (rank <= 7 ? kRankNames[rank] : "Unknown");
    }
    DrawTooltip(text, x, y);
}

void DrawTooltip(const std::string& text, double x, double y) {
    // Right of x, or left of it where the window ends; a text wider than the
    // window wraps onto more lines (at most eight, the last ending in "..."
    // where even they do not hold it).
    constexpr int kMaxLines = 8;
    constexpr double kMaxWidth = 1.96, kPadding = 0.024;
    static thread_local std::vector<std::string> lines;
    std::size_t count = 1;
    double textWidth = MeasureUiText(text, 12).width;
    const double cell = MeasureUiText("M", 12).cell;
    if (textWidth + kPadding > kMaxWidth && cell > 0) {
        // At a cell of 0.016 the quotient 1.936 / 0.016 is exactly 121; the 1e-9 keeps a rounding
        // error from flooring it to 120. The check for cell > 0 above guards this division.
        const auto capacity = static_cast<std::size_t>(std::max(1.0, std::floor((kMaxWidth - kPadding) / cell + 1e-9)));
        count = std::max<std::size_t>(1, WrapLabelLinesInto(text, capacity, kMaxLines, lines));
        textWidth = 0;
        for (std::size_t i = 0; i < count; ++i) textWidth = std::max(textWidth, MeasureUiText(lines[i], 12).width);
    }
    const double w = std::min(std::max(textWidth + kPadding, 0.15), kMaxWidth);
    double left = x + 0.012;
    // For x = 0.8 and w = 0.324 the right end would be 1.136, so the box goes to the left of x,
    // from 0.464 to 0.788.
    if (left + w > 0.98) left = std::max(x - w - 0.012, -0.98);
    const double right = std::min(left + w, 0.98);
    const double textX = left + 0.01, textLimit = right - 0.006;
    const double lineHeight = ControlHeightFor(12, 0.038);
    const double step = WrappedLineStep(12);
    const double height = lineHeight + static_cast<double>(count - 1) * step;
    // Kept inside the window: below its top, and above its bottom where it
    // is that high.
    double top = std::min(y + 0.022, 0.98);
    // A box that reaches too low is lifted to stand on -0.98: a height of 0.05 puts its top at
    // -0.93. One taller than the window keeps its top at 0.98 and runs out below.
    if (top - height < -0.98) top = std::min(-0.98 + height, 0.98);
    const double bottom = top - height;
    FillUiRect(GLColor(0.006f, 0.012f, 0.018f, 1.0f), left, top, right, bottom);
    DrawUiLine(ThemeYellow, left, top, right, top, 1.2);
    DrawUiLine(ThemeAccent, left, bottom, right, bottom, 1.0);
    DrawUiLine(ThemeAccent, left, top, left, bottom, 1.0);
    DrawUiLine(ThemeAccent, right, top, right, bottom, 1.0);
    const double firstY = TextYWithin(top - 0.014, top, top - lineHeight, 12);
    // A text that was not wrapped never went into lines, which may still hold an earlier tooltip's
    // rows, so the text itself is drawn.
    if (count == 1) {
        DrawFittedText(text, 12, ThemeYellow, textX, firstY, textLimit);
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
        DrawFittedText(lines[i], 12, ThemeYellow, textX, firstY - static_cast<double>(i) * step, textLimit);
}

// Returns 0 when a side is below 1 or the buffer holds fewer than four bytes a pixel; RankIcon
// takes 0 as not loaded. A 24 by 24 picture needs 2304 bytes.
unsigned CreateTexture(const std::vector<std::uint8_t>& pixels, int width, int height) {
    if (width < 1 || height < 1 || pixels.size() < static_cast<std::size_t>(width) * height * 4) return 0;
    FlushQueuedDrawing();
    TextureUpload upload;
    upload.width = width;
    upload.height = height;
    // Points into the caller's vector without copying it, so the vector must stay unchanged until
    // the upload call returns.
    upload.pixels = pixels.data();
    upload.rgbaFormat = GL_RGBA8;
    upload.minFilter = upload.magFilter = GL_LINEAR;
    return UploadTexture2D(upload);
}

void DrawIconTexture(unsigned texture, double x0, double top, double x1, double bottom) {
    Rend* rend = g_Core ? g_Core->rend : nullptr;
    if (!rend || texture == 0) return;
    static const GLColor white(1.0f, 1.0f, 1.0f, 1.0f);
    rend->DrawTexturedQuad(texture, &white, false, static_cast<float>(x0), static_cast<float>(top),
                           static_cast<float>(x1), static_cast<float>(bottom), 0, 0, 1, 1, 0);
}

// Works in place and compares colours over the whole picture, not just from the edges inward, so
// inner areas in the background's colour are cleared as well.
void RemoveIconBackground(std::vector<std::uint8_t>& pixels, int width, int height) {
    if (width <= 1 || height <= 1 || pixels.size() < static_cast<std::size_t>(width) * height * 4) return;
    // Byte offsets of the corner pixels; for 24 by 24 they are 0, 92, 2208 and 2300.
    const std::size_t corners[4] = {0, static_cast<std::size_t>(width - 1) * 4,
                                    static_cast<std::size_t>(height - 1) * width * 4,
                                    (static_cast<std::size_t>(height) * width - 1) * 4};
    int alphaSum = 0, r = 0, g = 0, b = 0;
    for (std::size_t c : corners) {
        alphaSum += pixels[c + 3];
        r += pixels[c];
        g += pixels[c + 1];
        b += pixels[c + 2];
    }
    // 880 over four corners is an average alpha of 220. A single fully transparent corner leaves
    // at most 765, so a picture that already has a cut-out corner stays unchanged.
    if (alphaSum < 880) return;
    r /= 4;
    g /= 4;
    b /= 4;
    auto distance = [&](std::size_t at) {
        const int dr = pixels[at] - r, dg = pixels[at + 1] - g, db = pixels[at + 2] - b;
        return dr * dr + dg * dg + db * db;
    };
    // Distances are squared, so 784 means 28. A corner further than that from the corners' average
    // means the background is not plain, and nothing is removed.
    for (std::size_t c : corners)
        if (distance(c) > 784) return;
    const std::size_t count = static_cast<std::size_t>(width) * height;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = i * 4;
        const int d = distance(at);
        // Up to a distance of 44 (squared, 1936) the pixel is cleared. From there to 70 (squared,
        // 4900) it fades, which avoids a hard edge: at 57 the factor is (57 - 44) / 26 = 0.5, and
        // an alpha of 255 becomes 127.
        if (d <= 1936) {
            pixels[at] = pixels[at + 1] = pixels[at + 2] = pixels[at + 3] = 0;
        } else if (d <= 4900) {
            const double f = (std::sqrt(static_cast<double>(d)) - 44.0) / 26.0;
            // Colour is scaled along with alpha, so faded pixels also get darker.
            for (int k = 0; k < 4; ++k) pixels[at + k] = static_cast<std::uint8_t>(pixels[at + k] * f);
        }
    }
}
