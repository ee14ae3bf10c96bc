// A real SDL window with an OpenGL context set up as the program sets up
// its own (4.6 compatibility, else 3.0 compatibility; double buffer, 24-bit
// depth, 8-bit stencil), and read-back of what was drawn.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

namespace rendertest {

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
};

class GlTestWindow {
public:
    bool Open(int width, int height, std::string* error);
    void Close();
    ~GlTestWindow() { Close(); }

    int Width() const { return width_; }
    int Height() const { return height_; }
    SDL_Window* Window() const { return window_; }

    // Reads the back buffer (glFinish first); rows from the top.
    void ReadBack();
    Rgba At(int x, int y) const;  // x from the left, y from the top
    // The NDC of the centre of a pixel (x from the left, y from the top).
    float NdcX(double px) const { return static_cast<float>((px + 0.5) / width_ * 2.0 - 1.0); }
    float NdcY(double py) const { return static_cast<float>(1.0 - (py + 0.5) / height_ * 2.0); }

private:
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    int width_ = 0, height_ = 0;
    std::vector<std::uint8_t> pixels_;
};

bool Near(Rgba a, Rgba b, int tolerance);
std::string ToString(Rgba c);

}  // namespace rendertest
