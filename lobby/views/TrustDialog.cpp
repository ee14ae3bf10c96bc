// The trust dialog: a lobby server showed a certificate other than the one
// trusted for it, or it offers no TLS. The login waits for the user's
// answer; the dialog shows the server, what happened, the fingerprints, and
// two buttons: stay disconnected, or go on.
#include <algorithm>
#include <cmath>

#include "lobby/views/SpringLobbyView.h"
#include "lobby/views/TextFit.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

// A fingerprint's byte pairs in lines of as many as fit capacity characters
// (32, 16, 8 ... pairs a line).
std::vector<std::string> FingerprintLines(const std::string& fingerprint, std::size_t capacity) {
    std::vector<std::string> pairs;
    std::size_t start = 0;
    // The <= lets an empty fingerprint through once, so it gives one empty pair and one blank
    // line. At the last pair, end is the size and start becomes the size plus one, which ends the
    // loop.
    while (start <= fingerprint.size()) {
        std::size_t end = fingerprint.find(':', start);
        if (end == std::string::npos) end = fingerprint.size();
        pairs.push_back(fingerprint.substr(start, end - start));
        start = end + 1;
    }
    // A line of n pairs takes n * 3 - 1 characters: two for each pair and a colon between
    // neighbours. At a capacity of 50, 32 pairs need 95 and are halved to 16, which need 47 and
    // fit, so 32 pairs take two lines. The halving stops at one pair, even where that is too wide.
    std::size_t perLine = 32;
    while (perLine > 1 && perLine * 3 - 1 > capacity) perLine /= 2;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < pairs.size(); i += perLine) {
        std::string line;
        // The colon goes before each pair but the first of its line, so a line neither starts nor
        // ends with one.
        for (std::size_t k = i; k < std::min(pairs.size(), i + perLine); ++k) line += (k > i ? ":" : "") + pairs[k];
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

// Works in two passes: the text is wrapped and collected first, because the box's height follows
// from it, and only then are the box, text and buttons drawn. Draw calls this last, and the
// buttons carry actions 57 and 58, the two DialogMouse looks for while the prompt is open.
void SpringLobbyView::DrawTrustDialog(double x0, double top, double x1, double bottom) {
    static const GLColor dim(0.0f, 0.0f, 0.0f, 0.62f), fill(0.04f, 0.052f, 0.066f, 0.98f);
    using Prompt = SpringLobbyWindow::TrustPrompt;
    const Prompt& prompt = window->trustPrompt;
    FillUiRect(dim, x0, top, x1, bottom);

    const double pad = 0.026;
    // In these coordinates the viewport is 2 wide. A frame 1.972 wide would give 1.814, so the cap
    // makes the box 1.24; only frames narrower than about 1.35 get a smaller one.
    const double bw = std::min(0.92 * (x1 - x0), 1.24);
    const double cell = MeasureUiText("M", 20).cell;
    const double line = UiTextLineHeight(20), cap = UiTextCapHeight(20);
    // Every line whole: wrapped at the box's width less a scroll bar's room.
    constexpr double kTrack = 0.02;
    // Characters a line: a box 1.24 wide and a cell of 0.012 leave 1.168 / 0.012, so 97. The floor
    // under the cell avoids a division by zero, and the minimum of 6 keeps the capacity - 2 used
    // for fingerprints from wrapping round.
    const std::size_t capacity = std::max<std::size_t>(
        static_cast<std::size_t>(std::floor((bw - 2 * pad - kTrack) / std::max(cell, 0.001))), 6);

    const bool changed = prompt.kind == Prompt::CertificateChanged;
    const bool hadTls = !changed && !prompt.trusted.empty();
    std::string title;
    std::vector<DialogLine> lines;
    // The empty line added at the end has no colour. That is how the trimming loop before the
    // buttons tells a spacer from text and drops the last one.
    auto paragraph = [&](const std::string& text, const GLColor& color) {
        AddDialogParagraph(lines, text, capacity, color);
        lines.push_back({});
    };
    // The lines keep the address of the colour, not a copy, and are drawn after this lambda has
    // returned. Pass only colours that live on, as the theme's globals do. The two spaces of
    // indent are the 2 taken off the capacity.
    auto fingerprint = [&](const std::string& label, const std::string& value, const GLColor& color) {
        lines.push_back({label, &ThemeGreen});
        for (const std::string& l : FingerprintLines(value, capacity - 2)) lines.push_back({"  " + l, &color});
        lines.push_back({});
    };
    const std::string answer =
        prompt.answer.empty() ? std::string("it did not answer the request for TLS")
                              : "it answered the request for TLS with: " + prompt.answer;
    std::string yesLabel;
    if (changed) {
        title = "Server certificate changed";
        paragraph(prompt.server + " shows a certificate other than the one it showed before. Nothing was sent to it: "
                                  "the login waits for your answer.",
                  ThemeYellow);
        fingerprint("Trusted so far (SHA-256):", prompt.trusted, ThemeBrightGreen);
        fingerprint("Shown now (SHA-256):", prompt.shown, ThemeYellow);
        paragraph("A server whose certificate was renewed shows a new one, and so does anyone who reads the traffic "
                  "between you and the server. Trust the new certificate only when you know that it was renewed.",
                  ThemeBrightGreen);
        yesLabel = "Trust the new certificate";
    } else if (hadTls) {
        title = "Server no longer offers TLS";
        paragraph(prompt.server + " used TLS before; now it offers none (" + answer +
                      "). Nothing was sent to it: the login waits for your answer.",
                  ThemeYellow);
        fingerprint("Its certificate (SHA-256):", prompt.trusted, ThemeBrightGreen);
        paragraph("Someone between you and the server may be hiding its TLS. Without TLS your user name and your "
                  "password's digest go in the clear, and whoever reads them can log in as you. This answer counts "
                  "for this connection only.",
                  ThemeBrightGreen);
        yesLabel = "Log in without TLS once";
    } else {
        title = "Server offers no TLS";
        paragraph(prompt.server + " offers no encrypted connection (" + answer +
                      "). Nothing was sent to it: the login waits for your answer.",
                  ThemeYellow);
        paragraph("Without TLS your user name and your password's digest go in the clear, and whoever reads them can "
                  "log in as you. Your answer is kept for this server.",
                  ThemeBrightGreen);
        yesLabel = "Log in without TLS";
    }
    while (!lines.empty() && !lines.back().color) lines.pop_back();

    // The buttons: side by side at the bottom right, else one above the other.
    const std::string noLabel = "Stay disconnected";
    const double noWidth = MeasureUiText(noLabel, 20).width + 0.024;
    const double yesWidth = MeasureUiText(yesLabel, 20).width + 0.024;
    const double buttonHeight = std::max(0.044, cap + 0.016), gap = 0.02;
    // With a cell of 0.012 the "Trust the new certificate" pair needs 0.228 + 0.02 + 0.324 = 0.572
    // of the 1.188 inside a full-width box and stays in one row. With a cell of 0.03 it needs
    // 1.328 and is stacked.
    const bool stacked = noWidth + gap + yesWidth > bw - 2 * pad;
    const double buttonsHeight = stacked ? 2 * buttonHeight + gap : buttonHeight;

    const double textHeight = line * 1.5 + DialogLinesHeight(lines, 20);  // the title, then the lines
    // This sum has to match the steps of the drawing below; a gap added there but not here is
    // taken from the text's room.
    const double wanted = pad + line / 2 + textHeight + line / 2 + buttonsHeight + pad;
    const double bh = std::min(wanted, 0.96 * (top - bottom));
    const double bx0 = (x0 + x1) / 2 - bw / 2, bx1 = bx0 + bw;
    const double btop = (top + bottom) / 2 + bh / 2, bbottom = btop - bh;
    DrawDialogBox(fill, ThemeRed, bx0, btop, bx1, bbottom);
    RecordPageBox("trust dialog", bx0, btop, bx1, bbottom);

    const double tx = bx0 + pad, limit = bx1 - pad;
    // Measured up from the box's bottom, so when the height is capped the buttons keep their full
    // size and only the text area shrinks.
    const double buttonsTop = bbottom + pad + buttonsHeight;
    double y = btop - pad - 0.4 * cap;
    DrawFittedText(title, 20, ThemeRed, tx, y, limit);
    y -= line * 1.5;
    // Where the box cannot be as high as its lines (a very low window), they
    // scroll.
    DrawDialogLines(lines, 20, tx, y, buttonsTop + 0.006, limit - kTrack, limit, trustScroll, trustTextRect);

    const double yesX1 = bx1 - pad, rowBottom = bbottom + pad;
    if (stacked) {
        DrawButton(yesLabel, 58, 0, yesX1 - yesWidth, rowBottom + buttonHeight, yesX1, rowBottom);
        // With buttons 0.044 high, the upper one spans 0.064 to 0.108 above rowBottom and the
        // lower one 0 to 0.044, which leaves the gap of 0.02.
        const double noTop = rowBottom + 2 * buttonHeight + gap;
        DrawButton(noLabel, 57, 0, yesX1 - noWidth, noTop, yesX1, noTop - buttonHeight);
    } else {
        DrawButton(yesLabel, 58, 0, yesX1 - yesWidth, rowBottom + buttonHeight, yesX1, rowBottom);
        const double noX1 = yesX1 - yesWidth - gap;
        DrawButton(noLabel, 57, 0, noX1 - noWidth, rowBottom + buttonHeight, noX1, rowBottom);
    }
}
