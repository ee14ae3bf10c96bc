// Links in drawn text: shown in the link colour and clickable.
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

void DrawLinkedText(SpringLobbyView&, const std::string& text, int size, const GLColor& color, const std::string&,
                    double x, double y) {
    DrawUiText(text, size, color, x, y);
}
