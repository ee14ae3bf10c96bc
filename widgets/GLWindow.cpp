#include "widgets/GLWindow.h"

#include <cstdio>

GLWindow::~GLWindow() {
    for (auto& [id, child] : Children) delete child;
    Children.clear();
}

bool GLWindow::Init() {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "WindowID = %ld", static_cast<long>(WindowID));
    Caption = buffer;
    std::snprintf(buffer, sizeof buffer, "%ld:", static_cast<long>(WindowID));
    StateKey = buffer;
    return true;
}

void GLWindow::Destroy() {
    for (auto& [id, child] : Children)
        if (child) child->Destroy();
    for (auto& [id, child] : Children) delete child;
    Children.clear();
}

void GLWindow::Draw(double offsetX, double offsetY) {
    for (auto& [id, child] : Children)
        if (child && child->Visible) child->Draw(child->x1, child->y1, child->x2, child->y2, offsetX, offsetY);
}

void GLWindow::MouseProcessing() {
    for (auto& [id, child] : Children)
        if (child && child->Visible && child->Active) child->MouseProcessing();
}

GLChildWindow* GLWindow::FindChild(int id) const {
    auto it = Children.find(id);
    return it == Children.end() ? nullptr : it->second;
}
