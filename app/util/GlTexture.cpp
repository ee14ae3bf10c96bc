/*
 * Creates a texture, sets its sampling state and uploads the pixels as level 0 in one of two
 * layouts. It changes the context's 2D binding and unpack alignment, and does not restore their
 * earlier values.
 */
#include "app/util/GlTexture.h"

#include <GL/gl.h>
#include <GL/glext.h>

unsigned UploadTexture2D(const TextureUpload& u) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (texture == 0) return 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    // GL's default alignment of 4 would misread tightly packed coverage rows: a row 5 texels wide
    // would be taken as 8 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, u.rowAlignment);
    if (u.clamp) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    // GL's default minifying filter needs mipmaps, which are not made here.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, u.minFilter ? u.minFilter : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, u.magFilter ? u.magFilter : GL_NEAREST);
    if (u.coverage) {
        const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, u.width, u.height, 0, GL_RED, GL_UNSIGNED_BYTE, u.pixels);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, u.rgbaFormat ? u.rgbaFormat : GL_RGBA, u.width, u.height, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, u.pixels);
    }
    if (!u.keepBound) glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}
