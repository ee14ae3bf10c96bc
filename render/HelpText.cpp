// The help window's reference of keys and mouse gestures: one row per key
// or gesture, the key column and the description column padded with blank
// lines so that each row's lines stand side by side.
#include "render/HelpText.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "app/util/Text.h"

namespace {

// One line per list entry, and the two lists may differ in length: Build fills the shorter side
// with blank lines. A spacer row needs an empty string in each list, because a row with both lists
// empty would give no line at all.
struct HelpRow {
    std::vector<const char*> keys;
    std::vector<const char*> descriptions;
};

// The table is built on the first call and then shared. Its entries are pointers to string
// literals, which live as long as the program, so nothing here owns or frees text.
const std::vector<HelpRow>& Rows() {
    static const std::vector<HelpRow> rows = {
        {{"Function Keys"}, {""}},
        {{"F1"}, {"Toggle this help window"}},
        {{"Alt+F2"}, {"Save window state"}},
        {{"F3"}, {"Load window state"}},
        {{"F4"}, {"Toggle debug overlay on the", "focused target"}},
        {{"F9"}, {"Start/stop screen recording"}},
        {{"Alt+F9"}, {"Start/stop audio recording"}},
        {{"Ctrl+F9"}, {"Toggle capture of the", "mini FPS viewport"}},
        {{"F10"}, {"Quit"}},
        {{"F11"}, {"Toggle fullscreen"}},
        {{"F12"}, {"Save a screenshot"}},
        {{"Ctrl+F12"}, {"Toggle the mini FPS viewport"}},
        {{""}, {""}},
        {{"Edit and View"}, {""}},
        {{"Ctrl+Tab"}, {"Cycle focus to next window"}},
        {{"Ctrl+Shift+Tab"}, {"Cycle focus to previous window"}},
        {{"Ctrl+T"}, {"Toggle child transform edit mode"}},
        {{"Ctrl+MouseWheel"}, {"Adjust global UI zoom"}},
        {{"Ctrl+F"}, {"Find in the focused text"}},
        {{"Ctrl+Alt+Left/Right"}, {"Tile focused window", "left/right"}},
        {{"Ctrl+Alt+Up"}, {"Maximize focused window"}},
        {{"Ctrl+Alt+Down"}, {"Restore maximized", "window"}},
        {{"Ctrl+0"}, {"Reset UI zoom to 100%"}},
        {{"Reset global pan and zoom"}, {"Start menu, Reset Pan/Zoom"}},
        {{""}, {""}},
        {{"Mouse"}, {""}},
        {{"Drag titlebar"}, {"Move GLWindow,", "snap to edges/corners"}},
        {{"Double-click titlebar"}, {"Toggle maximized /", "windowed state"}},
        {{"Top-left corner drag"}, {"Move borderless GLWindow"}},
        {{"Drag window edge"}, {"Resize GLWindow"}},
        {{"Ctrl+T + drag"}, {"Move/resize child widgets", "where supported"}},
        {{"Ctrl+Middle drag"}, {"Pan global UI"}},
        {{""}, {""}},
        {{"Status Bar"}, {""}},
        {{"Start button"}, {"Open panel menu,", "launchers, and row controls"}},
        {{"Panel task button"}, {"Restore/focus minimized", "windows"}},
        {{"Right-click", "  video timeline"}, {"Add a marker at the", "pointer"}},
        {{"Double-click", "  video timeline"}, {"Seek to the pointer"}},
        {{"Shift+Double-click", "  video timeline"}, {"Set the in point"}},
        {{"Ctrl+Double-click", "  video timeline"}, {"Set the out point"}},
        {{"M / I / O / L / C", "  focus timeline"}, {"Marker, in, out, loop,", "clear"}},
        {{"Delete / Backspace", "  focus timeline"}, {"Remove the selected", "marker"}},
        {{"Project window"}, {"Open, save and switch", "project sessions"}},
        {{"Jobs window"}, {"Running and queued jobs"}},
        {{"Space / F / C", "  focus wave edit"}, {"Play, fit, clear", "selection"}},
        {{"Wheel / Middle drag", "  wave edit"}, {"Zoom / scroll the wave"}},
        {{"Shift+Left drag", "  wave edit"}, {"Select a range"}},
        {{""}, {"The global status bar shows", "TRANS, REC,", "AUD, CAP, Zoom,", "MX3D and MY3D."}},
        {{"Alt+PgUp/PgDn"}, {"Adjust capture FPS"}},
        {{"Alt+Home/End"}, {"Adjust perf update modulo"}},
    };
    return rows;
}

// Both columns come from one walk over the rows, which is what keeps their line counts equal. The
// outputs are overwritten, not appended to, and both pointers must be valid.
void Build(std::string* keys, std::string* descriptions) {
    std::vector<std::string> left, right;
    for (const HelpRow& row : Rows()) {
        // The longer side sets the row's height. The F4 row has one key line and two description
        // lines, so lines is 2: the left column gets "F4" and a blank, the right column gets both
        // halves of the sentence.
        const std::size_t lines = std::max(row.keys.size(), row.descriptions.size());
        for (std::size_t i = 0; i < lines; ++i) {
            left.push_back(i < row.keys.size() ? row.keys[i] : "");
            right.push_back(i < row.descriptions.size() ? row.descriptions[i] : "");
        }
    }
    *keys = JoinWithNewlines(left);
    *descriptions = JoinWithNewlines(right);
}

}  // namespace

// The text is joined on the first call and kept for the life of the program, so the returned
// reference stays valid and reopening the help window costs no new join.
const std::string& HelpKeyText() {
    static const std::string text = [] {
        // Build needs both outputs, so the descriptions made here are dropped; HelpDescriptionText
        // runs Build once more for its own column.
        std::string keys, descriptions;
        Build(&keys, &descriptions);
        return keys;
    }();
    return text;
}

const std::string& HelpDescriptionText() {
    // It uses the same Build over the same constant rows as HelpKeyText, so line n here belongs to
    // line n there whichever function is called first.
    static const std::string text = [] {
        std::string keys, descriptions;
        Build(&keys, &descriptions);
        return descriptions;
    }();
    return text;
}
