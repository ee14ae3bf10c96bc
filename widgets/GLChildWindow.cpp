#include "widgets/GLChildWindow.h"

#include "widgets/GLWindow.h"

bool GLChildWindow::Init() {
    StateKey = (ParentWindow ? ParentWindow->StateKey : std::string()) + std::to_string(ChildWindowID) + ":";
    return true;
}

bool GLChildWindow::HandleKey(unsigned key, bool shift, bool ctrl, bool alt) {
    if (!Visible || !Active) return false;
    return EventKey(key, shift, ctrl, alt);
}

bool GLChildWindow::HandleTextInput(char c) {
    if (!Visible || !Active) return false;
    return EventTextInput(c);
}
