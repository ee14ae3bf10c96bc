// How the lobby's pages fit their texts into the window. Lobby text is drawn
// at one pixel size whatever the window's size, while the pages' places are
// shares of the window: in a window narrower or lower than a page was laid
// out for, texts would run into their neighbours. The pages keep their usual
// places where the texts fit, move things where they do not, cut a text at
// its neighbour, and space their rows at least a line of text apart.
//
// How a page uses this:
//  - Measures: take them once per drawing, `const PageMetrics m =
//    CurrentPageMetrics();`: m.cell (one character of lobby text), m.line
//    (rows of text apart), m.cap (the capitals' height), m.pad (inside a
//    control or table cell, each side), m.gap (between columns and between
//    controls), m.stretch (how far offsets from a page's bottom stretch in a
//    low window). Widths of texts: m.Width(text).
//  - Texts that may not fit: DrawFittedText(text, size, colour, x, y, limit,
//    cut) draws a text whole, or cut where it would pass limit and marked
//    with "..." (TextCut::End; TextCut::Middle keeps both ends, for names,
//    versions and file names whose ends tell them apart). While the view is
//    drawing, a cut text under the pointer is shown whole in a tooltip. Never
//    cut names or values by a count of characters.
//  - Tables: a ColumnSpec per column (its least and wanted width, whether
//    it carries the rows' names), then SizeColumns gives the widths (see
//    there). A cell's text goes from its column's left + m.pad to its
//    right - m.pad (DrawFittedText, or DrawApartText for names, with that
//    limit).
//  - Rows of controls: PlaceControlRow, which wraps them onto more rows, with
//    ControlWidthFor for each control's width.
//  - A list that cannot show all its rows scrolls, or says how many it hides
//    (HiddenCountText).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

struct GLColor;
class SpringLobbyView;

// A text or box a page drew in its last frame (normalised units).
struct DrawnItem {
    std::string text;
    double x0 = 0, top = 0, x1 = 0, bottom = 0;
    std::string whole;  // the text before it was cut to fit; empty when drawn whole
};

// The page measures, from the font at the window's size (see above).
struct PageMetrics {
    double cell = 0;     // one character of lobby text
    double line = 0;     // rows of text apart
    double cap = 0;      // the capitals' height
    double pad = 0;      // inside a control or a table cell, each side
    double gap = 0;      // between columns and between controls
    double stretch = 1;  // VerticalStretch()
    double Width(std::string_view text) const;
};
PageMetrics CurrentPageMetrics();
// A page's rectangle (x1 left, x2 right) and its measures, taken once per
// drawing: the base of the pages' shared places.
struct PageFrame {
    double x1 = 0, top = 0, x2 = 0, bottom = 0;
    PageMetrics m;
    void Take(double left, double upper, double right, double lower) {
        x1 = left;
        top = upper;
        x2 = right;
        bottom = lower;
        m = CurrentPageMetrics();
    }
};
// The same for a given character width (the window's height still from the
// window): for layouts worked out apart from drawing.
PageMetrics PageMetricsForCell(double cell);

// A text size drawn at px pixels (scaled) as it is, not raised to the 20 of
// the lobby's nominal sizes: the Battles table's cells in a small window.
constexpr int ExactTextSize(int px) { return -px; }

// Where a text too long for its room is cut: its end, or its middle, so that
// texts that differ only at their end (versions, numbered names) stay apart.
enum class TextCut { End, Middle };

// The text as it fits maxWidth at a size: whole, or cut with "..." (empty
// when not even "..." fits), into out.
void CutTextInto(std::string_view text, double maxWidth, int size, TextCut cut, std::string& out);
std::string CutText(std::string_view text, double maxWidth, int size, TextCut cut = TextCut::End);

// Texts of a list told apart where they are cut (a table column's names,
// the battles' hosts). A text's shared start is the longest start it has in
// common with another text of the list (a clan tag, a version's prefix),
// its shared end the longest end; texts equal to it are no others. Bytes.
struct SharedEnds {
    std::size_t start = 0, end = 0;
};
// The shared ends of each text among the others, into out (the texts
// sorted, each compared with its neighbours).
void SharedEndsOf(std::span<const std::string> texts, std::vector<SharedEnds>& out);
// A name or a path (a path keeps its file name and the folder that differs).
enum class ApartKind { Name, Path };
// A text cut to maxWidth so that a player still knows it among the others
// of its list: whole where it fits; else its own start, the end cut off
// ("Tangerine Dream Arc..."), where the start up to its first character
// that differs from the others fits (a number that character falls in
// whole: "Host0018", "2590"); only where that start is too long is the
// shared start shortened in its middle, keeping its first characters and
// the word that differs with what follows ("[ABC...]Host0002Lo",
// "Beyond...27015-4a..."). A shared start of a few letters is never
// shortened. Where neither fits, the start cut as far as there is room. A
// path keeps the folder that differs (its own folder where none does) and
// its file name: "/opt.../105.1.1-2590 BAR105/spring". A function of the
// text, its shared start among its neighbours and the width alone.
void CutApartInto(std::string_view text, SharedEnds shared, double maxWidth, int size, std::string& out,
                  ApartKind kind = ApartKind::Name);
// The cells the cut needs to tell the text apart (its start up to what
// differs, or the shortened form, whichever is less; the whole where less).
std::size_t ApartCells(std::string_view text, SharedEnds shared, ApartKind kind = ApartKind::Name);

// While one lives, a text DrawFittedText cuts under the pointer is offered
// to the view as a tooltip (the view makes one while it draws); the one made
// before it takes over again when it ends.
class CutTooltipScope {
public:
    explicit CutTooltipScope(SpringLobbyView* view);
    ~CutTooltipScope();
    CutTooltipScope(const CutTooltipScope&) = delete;
    CutTooltipScope& operator=(const CutTooltipScope&) = delete;

private:
    SpringLobbyView* previous_;
};

// One column of a table: the least width it can do with (a box's width, or
// its rows still told apart and its short heading whole), the width it
// wants (its heading and its widest cell whole), whether it is served first
// (its texts tell the rows apart: names), and its share of the table.
struct ColumnSpec {
    double least = 0, want = 0;
    bool first = false;
    double share = 0;
};
// The widths of columns that share total. Every column gets its least;
// then the room left goes to the columns served first, levelled (the
// narrowest grows first) up to their want; then to the others alike; what
// is left then takes each column towards its share of total, in proportion
// to what it lacks. Where even the least widths do not fit, all are
// narrowed in proportion.
void SizeColumns(std::span<const ColumnSpec> columns, double total, std::vector<double>& widths);

// "+N more" and the like for a list that shows only some of its rows:
// "+" count, a blank and what.
std::string HiddenCountText(std::size_t count, std::string_view what);

// While set, the pages list there what they draw in each frame: their texts
// (as wide as their characters and as high as their capitals), the labels of
// their controls and a few boxes. The pages' tests look at them; nothing else
// sets it.
void SetPageDrawRecorder(std::vector<DrawnItem>* recorder);
// Lists a box with the recorder set.
void RecordPageBox(const std::string& name, double x0, double top, double x1, double bottom);

// A text drawn at (x, y) and, with a recorder set, listed.
void DrawPageText(const std::string& text, int size, const GLColor& color, double x, double y);
// The same, cut with "..." where it would pass limit (see above).
void DrawFittedText(const std::string& text, int size, const GLColor& color, double x, double y, double limit,
                    TextCut cut = TextCut::End);
// The same, cut as CutApartInto does where it would pass limit.
void DrawApartText(const std::string& text, SharedEnds shared, int size, const GLColor& color, double x, double y,
                   double limit, ApartKind kind = ApartKind::Name);

// The height of lobby text's capitals at a nominal size, in normalised units
// of the window's height (an estimate without a window). The font puts two
// fifths of them above the y a text is drawn at.
double UiTextCapHeight(int size);
// The top and bottom of the capitals of a text drawn at y.
double UiTextTop(double y, int size);
double UiTextBottom(double y, int size);
// The bottom of the descenders of a text drawn at y ("g", "y"): a quarter
// of the font's size under its capitals.
double UiTextLowest(double y, int size);
// How far a text drawn at y reaches above and below y: the font's ascent
// (accents) and descent ("g", "p") at the size it is drawn, from the font
// where there is one, else estimated from its pixel size.
struct TextInk {
    double above = 0, below = 0;
};
TextInk UiTextInk(int size);
// The least height of a row that holds a line of text at a size, its
// ascent and descent with a pixel to spare on each side.
double UiTextRowHeight(int size);
// Where a text goes in a row from top to bottom: at its usual y while its
// ascent and descent fit there, else in the row's middle (its ink as far
// from the top as from the bottom).
double TextYInRow(double usual, double top, double bottom, int size);
// The distance between rows of text at which one row's descenders stay off
// the next row's capitals: the font's pixel size.
double UiTextLineHeight(int size);
// The same measures from the font's pixel size em (UiTextLineHeight), for
// places worked out before a font is at hand (layouts shared with tests).
inline double CapHeightForEm(double em) { return 0.75 * em; }
inline double TextTopForEm(double y, double em) { return y + 0.4 * CapHeightForEm(em); }
inline double TextBottomForEm(double y, double em) { return y - 0.6 * CapHeightForEm(em); }
inline double TextLowestForEm(double y, double em) { return TextBottomForEm(y, em) - 0.25 * em; }
// How far apart DrawWrappedText puts its lines: one line of the font.
double WrappedLineStep(int size);
// Where a text of a size goes in a box from top to bottom: at its usual y
// while its capitals fit the box there, else in the box's middle.
double TextYWithin(double usual, double top, double bottom, int size);
// A row distance: the usual one, or a line of text where that is more.
double TextRowStep(double usual, int size);
// How much a page's vertical offsets are stretched: 1 while a line of text
// fits the usual rows (a window at least 900 pixels high at the usual text
// size), more below.
double VerticalStretch();

// How wide a control must be for its caption at a size: the caption with a
// margin on each side, or the usual width where that is more.
double ControlWidthFor(const std::string& caption, int size, double usual);
// How high a control must be for a caption at a size: the usual height, or
// the caption's capitals with a margin where that is more.
double ControlHeightFor(int size, double usual);
// How high a text field's box is (DrawTextField): 0.042, or what its text
// needs.
double TextFieldHeight();

// A row of controls of the given widths, gap apart: the first from first,
// and each that would pass limit goes on a row below, from rowStart. Each
// control's left and right edge and its row (0 the first).
struct PlacedControl {
    double x0 = 0, x1 = 0;
    int row = 0;
};
std::vector<PlacedControl> PlaceControlRow(const std::vector<double>& widths, double first, double rowStart,
                                           double limit, double gap);
// The same into a list the caller keeps (its storage is reused).
void PlaceControlRow(const std::vector<double>& widths, double first, double rowStart, double limit, double gap,
                     std::vector<PlacedControl>& placed);

// The first characters of a text that fit between x and limit at a cell
// width, never splitting a UTF-8 character.
std::string FitText(const std::string& text, double x, double limit, double cell);
