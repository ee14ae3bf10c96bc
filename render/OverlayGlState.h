// The blend and depth state that the overlays drawn over the windows (the
// status panel, the notifications) change, put back when the overlay ends.
#pragma once

#include <SDL2/SDL_opengl.h>

#include "render/Rend.h"

class SavedOverlayGlState {
public:
    // Turns depth testing off and alpha blending on; withTexturing also
    // saves and turns off fixed-function 2D texturing.
    explicit SavedOverlayGlState(bool withTexturing) : withTexturing_(withTexturing) {
        if (withTexturing_) texturing_ = glIsEnabled(GL_TEXTURE_2D);
        depth_ = glIsEnabled(GL_DEPTH_TEST);
        blend_ = glIsEnabled(GL_BLEND);
        glGetIntegerv(GL_BLEND_SRC, &src_);
        glGetIntegerv(GL_BLEND_DST, &dst_);
        // The renderer's queue draws with this state already; only a change
        // needs it drawn first.
        if (!Usual()) FlushQueuedDrawing();
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        if (withTexturing_) glDisable(GL_TEXTURE_2D);
    }
    ~SavedOverlayGlState() {
        if (!Usual()) FlushQueuedDrawing();
        if (withTexturing_) Set(GL_TEXTURE_2D, texturing_);
        Set(GL_DEPTH_TEST, depth_);
        Set(GL_BLEND, blend_);
        glBlendFunc(static_cast<GLenum>(src_), static_cast<GLenum>(dst_));
    }
    SavedOverlayGlState(const SavedOverlayGlState&) = delete;
    SavedOverlayGlState& operator=(const SavedOverlayGlState&) = delete;

private:
    bool Usual() const { return !depth_ && blend_ && src_ == GL_SRC_ALPHA && dst_ == GL_ONE_MINUS_SRC_ALPHA; }
    static void Set(GLenum cap, bool on) { on ? glEnable(cap) : glDisable(cap); }
    bool withTexturing_ = false;
    bool texturing_ = false, depth_ = false, blend_ = false;
    GLint src_ = GL_ONE, dst_ = GL_ZERO;
};
