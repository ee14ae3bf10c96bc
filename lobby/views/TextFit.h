// How the lobby's pages fit their texts into the window. Lobby text is drawn
// at one pixel size whatever the window's size, while the pages' places are
// shares of the window: in a window narrower or lower than a page was laid
// out for, texts would run into their neighbours. The pages keep their usual
// places where the texts fit, move things where they do not, cut a text at
// its neighbour, and space their rows at least a line of text apart.
#pragma once

#include <string>
#include <vector>

struct GLColor;

// A text or box a page drew in its last frame (normalised units).
struct DrawnItem {
    std::string text;
    double x0 = 0, top = 0, x1 = 0, bottom = 0;
};

// While set, the pages list there what they draw in each frame: their texts
// (as wide as their characters and as high as their capitals), the labels of
// their controls and a few boxes. The pages' tests look at them; nothing else
// sets it.
void SetPageDrawRecorder(std::vector<DrawnItem>* recorder);
// Lists a box with the recorder set.
void RecordPageBox(const std::string& name, double x0, double top, double x1, double bottom);

// A text drawn at (x, y) and, with a recorder set, listed.
void DrawPageText(const std::string& text, int size, const GLColor& color, double x, double y);
// The same, cut where it would reach limit.
void DrawFittedText(const std::string& text, int size, const GLColor& color, double x, double y, double limit);

// The height of lobby text's capitals at a nominal size, in normalised units
// of the window's height (an estimate without a window). The font puts two
// fifths of them above the y a text is drawn at.
double UiTextCapHeight(int size);
// The top and bottom of the capitals of a text drawn at y.
double UiTextTop(double y, int size);
double UiTextBottom(double y, int size);
// The distance between rows of text at which one row's descenders stay off
// the next row's capitals: the font's pixel size.
double UiTextLineHeight(int size);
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
