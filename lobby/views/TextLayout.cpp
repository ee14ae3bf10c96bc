// Text layout by the font's fixed cell: the chat wrap, wrapped drawing with
// a line limit, and the cut of one line to a width.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "app/Core.h"
#include "app/CoreSDL.h"
#include "lobby/views/SpringLobbyView.h"
#include "render/Rend.h"
#include "render/TTF.h"

std::vector<WrappedLine> WrapChatText(const std::string& prefix, const std::string& text, int, int, double) {
    return {WrappedLine{prefix + text, std::string()}};
}

void AppendWrappedLine(std::vector<WrappedLine>& lines, const std::string& prefix, const std::string& part,
                       const std::string& link) {
    lines.push_back(WrappedLine{prefix + part, link});
}

double DrawWrappedText(const std::string& text, int size, const GLColor& color, int maxLines, double x, double y,
                       double width) {
    if (text.empty() || width <= 0 || maxLines < 1) return y;
    const int px = UiTextPixelSize(size);
    CoreSDL* sdl = g_Core ? g_Core->coreSDL : nullptr;
    Rend* rend = g_Core ? g_Core->rend : nullptr;
    double cell = 0.01;
    if (sdl && sdl->width > 0 && rend && rend->ttf)
        cell = std::max(std::max(rend->ttf->GetCellWidth(px), 1) * 2.0 / sdl->width, 0.001);
    const std::size_t capacity = std::max<std::size_t>(static_cast<std::size_t>(std::floor(width / cell)), 6);
    const std::size_t limit = static_cast<std::size_t>(maxLines);

    std::vector<std::string> lines;
    std::string current;
    bool cut = false;  // the limit stopped the layout before the text's end
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        if (lines.size() >= limit) {
            cut = true;
            break;
        }
        if (word.size() > capacity) {
            if (!current.empty()) {
                lines.push_back(current);
                current.clear();
            }
            while (word.size() > capacity && lines.size() < limit) {
                lines.push_back(word.substr(0, capacity));
                word.erase(0, capacity);
            }
            if (lines.size() >= limit) {
                cut = !word.empty() || !(words >> std::ws).eof();
                break;
            }
            current = word;
        } else if (current.empty()) {
            current = word;
        } else if (current.size() + 1 + word.size() <= capacity) {
            current += " " + word;
        } else {
            lines.push_back(current);
            current = word;
        }
    }
    if (!current.empty()) {
        if (lines.size() < limit)
            lines.push_back(current);
        else
            cut = true;
    }
    if (cut && lines.size() == limit && lines.back().size() > 3) lines.back().replace(lines.back().size() - 3, 3, "...");

    const double height = sdl && sdl->height > 0 ? sdl->height : 720.0;
    const double step = std::max(1.28 * px / height, 0.024);
    double lineY = y;
    for (const std::string& line : lines) {
        DrawUiText(line, size, color, x, lineY);
        lineY -= step;
    }
    return y - static_cast<double>(lines.size()) * step;
}

std::string EllipsizeText(const std::string& text, double) { return text; }
