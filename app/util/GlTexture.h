// The one way the program makes a 2D texture from pixels in memory: the
// renderer's images and glyph atlas pages, the lobby's rank icons and the
// map viewer's terrain. Needs a current GL context; uses only the GL 1.1
// entry points that the system's GL library exports, so every layer may
// call it.
#pragma once

#include <cstdint>

struct TextureUpload {
    int width = 0;
    int height = 0;
    const void* pixels = nullptr;  // rows of RGBA bytes, or of one coverage byte a texel
    // One byte a texel that reads as white with that coverage (alpha).
    bool coverage = false;
    // The GL internal format of an RGBA upload (GL_RGBA or GL_RGBA8); 0
    // for GL_RGBA.
    int rgbaFormat = 0;
    int minFilter = 0;  // GL_NEAREST, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR...; 0 for GL_NEAREST
    int magFilter = 0;  // 0 for GL_NEAREST
    bool clamp = true;  // clamp to the edge (else GL's default wrap)
    int rowAlignment = 1;
    bool keepBound = false;  // the texture stays bound to the 2D target (else nothing is)
};

// A new texture with level 0 uploaded; 0 when GL gives no texture name.
unsigned UploadTexture2D(const TextureUpload& upload);
