/*
 * Defines the function pointers and fills them by name from the current context. The header's
 * lists generate the declarations, the definitions and the lookups alike, so an entry point is
 * added in one place.
 */
#include "app/util/GlLoader.h"

#include <SDL2/SDL_video.h>

namespace gl {

#define QUENMAR_GL_DEFINE(type, name) type name = nullptr;
QUENMAR_GL_FUNCTIONS(QUENMAR_GL_DEFINE)
QUENMAR_GL_FRAMEBUFFER_FUNCTIONS(QUENMAR_GL_DEFINE)
#undef QUENMAR_GL_DEFINE

namespace {
bool g_loaded = false;
bool g_framebuffers = false;
}

bool Load() {
    if (g_loaded) return true;
    // Nothing is remembered here, so a call made too early can be repeated once a context exists.
    if (!SDL_GL_GetCurrentContext()) return false;
    bool all = true;
#define QUENMAR_GL_RESOLVE(type, name)                                               \
    name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));                \
    if (!name) all = false;
    QUENMAR_GL_FUNCTIONS(QUENMAR_GL_RESOLVE)
    g_loaded = all;
    // Starting afresh keeps a missing framebuffer function from making Load fail.
    all = true;
    QUENMAR_GL_FRAMEBUFFER_FUNCTIONS(QUENMAR_GL_RESOLVE)
#undef QUENMAR_GL_RESOLVE
    g_framebuffers = all;
    return g_loaded;
}

bool Loaded() { return g_loaded; }

bool FramebuffersLoaded() { return g_loaded && g_framebuffers; }

const char* ProfileName() {
    if (!SDL_GL_GetCurrentContext()) return "unknown";
    // Clears older errors so that the check below sees only this query's; the limit ends the loop
    // if errors keep coming.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    GLint mask = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
    if (glGetError() != GL_NO_ERROR) mask = 0;  // contexts before 3.2 have no profile
    if (mask & GL_CONTEXT_CORE_PROFILE_BIT) return "core";
    if (mask & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) return "compatibility";
    return "unknown";
}

}  // namespace gl
