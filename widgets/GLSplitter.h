// A splitter: divides its rectangle between two owned panes with a bar
// between them that the left button drags. The panes are not in the
// window's widget map: the splitter lays them out, draws them, hands them
// the mouse, keys and typed text, and saves their states inside its own.
#pragma once

#include <functional>
#include <vector>

#include "widgets/GLChildWindow.h"

struct GLColor;

class GLSplitter : public GLChildWindow {
public:
    GLSplitter() = default;
    explicit GLSplitter(int id) : GLChildWindow(static_cast<std::uint64_t>(id)) {}
    explicit GLSplitter(std::uint64_t id) : GLChildWindow(id) {}
    // Deletes the panes still held (without their Destroy) and the colours
    // that Destroy did not release.
    ~GLSplitter() override;

    bool Init() override;
    void Destroy() override;
    void Draw(double x1, double y1, double x2, double y2, double offsetX, double offsetY) override;
    void DrawInParent(double offsetX, double offsetY) override;
    void EventMouseOut() override;
    void EventMouseClick(int button, double x, double y) override;
    bool HandleKey(unsigned key, bool shift, bool ctrl, bool alt) override;
    bool HandleTextInput(char c) override;
    void ForEachChild(const std::function<void(GLChildWindow*)>& fn) override;
    void ForEachChild(const std::function<void(const GLChildWindow*)>& fn) const override;
    void SaveState(nlohmann::json& out, const SaveChildFn& nested) override;
    void ApplyState(const nlohmann::json& in, const ApplyChildFn& nested) override;
    void MouseProcessing() override;

    // Takes ownership of both panes (either may be null): the old panes are
    // destroyed and deleted, the new ones get this splitter's window and,
    // with init, their Init.
    void SetPanes(GLChildWindow* first, GLChildWindow* second, bool init);
    // Keeps 0 <= MinRatio <= MaxRatio <= 1, SplitRatio between them and
    // BarSize at least 2.
    void ClampRatio();
    // Stores and clamps the ratio; with notify, calls the listeners when the
    // clamped ratio moved by more than 1e-9.
    void SetRatio(bool notify, double value);

    // The panes' and the bar's rectangles (x1, y1, x2, y2 each) for the
    // splitter's rectangle.
    struct Layout {
        double first[4];
        double bar[4];
        double second[4];
        double barSize;
    };
    Layout ComputeLayout(double x1, double y1, double x2, double y2) const;

    int Orientation = 0;  // 0 side by side, else stacked
    double SplitRatio = 0.5;
    double MinRatio = 0.1;
    double MaxRatio = 0.9;
    double BarSize = 10.0;
    double OutlineWidth = 5.0;
    bool ShowOutline = true;
    GLColor* BarColor = nullptr;
    GLColor* BarHotColor = nullptr;
    GLColor* OutlineColor = nullptr;
    std::vector<std::function<void(double)>> RatioListeners;
    GLChildWindow* First = nullptr;
    GLChildWindow* Second = nullptr;
    int DragState = 0;
    bool BarHot = false;

private:
    void AdoptParentWindow();
};
