// A vertical scroll bar: shows and edits one number, Position, in 0..1 as a
// thumb on a track (1 puts the thumb at the top, 0 at the bottom). Its
// owner writes the thumb size, the page step and the position and reads the
// position back each frame; the bar handles the left button itself.
#pragma once

#include "widgets/GLChildWindow.h"

struct GLColor;

class GLScrollBarV : public GLChildWindow {
public:
    GLScrollBarV() = default;
    explicit GLScrollBarV(int id) : GLChildWindow(static_cast<std::uint64_t>(id)) {}
    explicit GLScrollBarV(std::uint64_t id) : GLChildWindow(id) {}
    // Deletes the colours that Destroy did not release.
    ~GLScrollBarV() override;

    bool Init() override;
    void Destroy() override;
    void Draw(double x1, double y1, double x2, double y2, double offsetX, double offsetY) override;
    void DrawInParent(double offsetX, double offsetY) override;
    void MouseProcessing() override;

    // Repairs Position (NaN, infinite or negative: 0; at most 1), PageStep
    // (0..1) and ThumbFraction (0.02..1). Owners call it after writing
    // Position.
    void ClampValues();
    // Draw with the widget's current rectangle.
    void DrawAtCurrentRect(double offsetX, double offsetY);

    // Track and thumb of the current rectangle, without drag offset: left,
    // top, right, bottom.
    void GetTrackRect(double* left, double* top, double* right, double* bottom) const;
    void GetThumbRect(double* left, double* top, double* right, double* bottom) const;

    GLColor* TrackColor = nullptr;
    GLColor* ThumbColor = nullptr;
    GLColor* ThumbHoverColor = nullptr;
    GLColor* OutlineColor = nullptr;
    GLColor* FocusOutlineColor = nullptr;
    double Position = 0;
    double PageStep = 0.1;
    double ThumbFraction = 0.2;
    double OutlineWidth = 5.0;
    bool Dragging = false;
    bool ThumbHovered = false;
    bool Held = false;
    double GrabOffset = 0;
};
