/*
 * Opens an SDL window with an OpenGL context and copies its back buffer into memory, so that tests
 * can compare single pixels. Open comes first, then drawing, then ReadBack, which fills the buffer
 * At reads from; drawing done later stays unseen until the next ReadBack.
 */
#include "tests/render/GlTestWindow.h"

#include "render/Rend.h"

#include <SDL2/SDL_opengl.h>

#include <cstdlib>

namespace rendertest {

namespace {

void Attributes(int major, int minor) {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
}

}  // namespace

// On failure, a window already created stays in window_ until Close or the destructor frees it.
bool GlTestWindow::Open(int width, int height, std::string* error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        *error = SDL_GetError();
        return false;
    }
    Attributes(4, 6);
    window_ = SDL_CreateWindow("render test", 0, 0, width, height,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!window_) {
        *error = SDL_GetError();
        return false;
    }
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) {
        Attributes(3, 0);
        context_ = SDL_GL_CreateContext(window_);
    }
    if (!context_) {
        *error = SDL_GetError();
        return false;
    }
    SDL_GL_MakeCurrent(window_, context_);
    // The size in pixels can differ from the requested one on a scaled display; ReadBack and At
    // index by this one.
    SDL_GetWindowSizeInPixels(window_, &width_, &height_);
    return true;
}

void GlTestWindow::Close() {
    if (context_) SDL_GL_DeleteContext(context_);
    // Nulling the handles lets the destructor run Close again after an explicit call.
    context_ = nullptr;
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
}

void GlTestWindow::ReadBack() {
    FlushQueuedDrawing();
    glFinish();
    pixels_.assign(static_cast<std::size_t>(width_) * height_ * 4, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
}

Rgba GlTestWindow::At(int x, int y) const {
    // OpenGL stores the bottom row first: with a height of 300, y = 0 reads row 299. Both
    // coordinates must lie inside the window.
    const std::size_t row = static_cast<std::size_t>(height_ - 1 - y);
    const std::uint8_t* p = pixels_.data() + (row * width_ + x) * 4;
    return Rgba{p[0], p[1], p[2], p[3]};
}

// The tolerance applies per channel, inclusive; alpha is not compared.
bool Near(Rgba a, Rgba b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::string ToString(Rgba c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
           ")";
}

}  // namespace rendertest
