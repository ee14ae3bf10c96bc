// OpenGL entry points beyond OpenGL 1.1, resolved at run time through SDL:
// the one table of them for the renderer, the frame read-back and the map
// viewer.
//
// The system library exports only the old core functions with certainty;
// everything newer (buffers, shaders, vertex arrays, framebuffers) is looked
// up with SDL_GL_GetProcAddress once a context exists. Call gl::Load () before
// the first use; it is cheap after the first success.
#pragma once

#include <SDL2/SDL_opengl.h>

namespace gl {

// Resolves every entry point below. False when one of QUENMAR_GL_FUNCTIONS
// is missing (the caller then treats the programmable path as unavailable).
bool Load();
bool Loaded();
// Whether the successful Load also found every entry point of
// QUENMAR_GL_FRAMEBUFFER_FUNCTIONS, which only the map viewer needs.
bool FramebuffersLoaded();

// "core", "compatibility" or "unknown", read from the current context
// (GL_CONTEXT_PROFILE_MASK), not from what was requested.
const char* ProfileName();

#define QUENMAR_GL_FUNCTIONS(X)                                  \
    X(PFNGLCREATESHADERPROC, CreateShader)                       \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                       \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                     \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                         \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)               \
    X(PFNGLDELETESHADERPROC, DeleteShader)                       \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                     \
    X(PFNGLATTACHSHADERPROC, AttachShader)                       \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                         \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                       \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)             \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                     \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                           \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)           \
    X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)               \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                             \
    X(PFNGLUNIFORM1FPROC, Uniform1f)                             \
    X(PFNGLUNIFORM2FPROC, Uniform2f)                             \
    X(PFNGLUNIFORM4FPROC, Uniform4f)                             \
    X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)           \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                 \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                 \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)           \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                           \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                           \
    X(PFNGLBUFFERDATAPROC, BufferData)                           \
    X(PFNGLBUFFERSUBDATAPROC, BufferSubData)                     \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                     \
    X(PFNGLMAPBUFFERPROC, MapBuffer)                             \
    X(PFNGLUNMAPBUFFERPROC, UnmapBuffer)                         \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray) \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)         \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                     \
    X(PFNGLGENERATEMIPMAPPROC, GenerateMipmap)

#define QUENMAR_GL_FRAMEBUFFER_FUNCTIONS(X)                      \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                 \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                 \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)           \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer) \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)   \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                 \
    X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)               \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)               \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)         \
    X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)

#define QUENMAR_GL_DECLARE(type, name) extern type name;
QUENMAR_GL_FUNCTIONS(QUENMAR_GL_DECLARE)
QUENMAR_GL_FRAMEBUFFER_FUNCTIONS(QUENMAR_GL_DECLARE)
#undef QUENMAR_GL_DECLARE

}  // namespace gl
