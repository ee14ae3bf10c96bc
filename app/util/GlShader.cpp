/*
 * Compiles shaders and links programs, reporting failure as a value. Both builders first make sure
 * the entry points are loaded, then create an object and pass it to Checked, which either hands it
 * over to the caller or deletes it and keeps the log.
 */
#include "app/util/GlShader.h"

#include <algorithm>
#include <cstring>

#include "app/util/GlLoader.h"

namespace {

// The built object when its status (GL_COMPILE_STATUS, GL_LINK_STATUS) is
// true; else its info log, and the object deleted. Shaders and programs have
// getters and deleters of the same signatures.
GlslBuild Checked(GLuint object, GLenum status, PFNGLGETSHADERIVPROC getStatus, PFNGLGETSHADERINFOLOGPROC getLog,
                  PFNGLDELETESHADERPROC remove) {
    GlslBuild out;
    GLint ok = GL_FALSE;
    getStatus(object, status, &ok);
    if (ok == GL_TRUE) {
        out.name = object;
        return out;
    }
    // One byte more than GL is told of, and zeroed, so strlen finds an end.
    char log[1025] = {};
    GLsizei length = 0;
    getLog(object, 1024, &length, log);
    // Takes the shorter of the reported length and the text up to its terminator, so a length that
    // counts the terminator adds no null byte.
    out.log.assign(log, std::min<std::size_t>(std::strlen(log), std::clamp<GLsizei>(length, 0, 1024)));
    while (!out.log.empty() && (out.log.back() == '\n' || out.log.back() == '\r' || out.log.back() == ' '))
        out.log.pop_back();
    // The log belongs to the object, so it has to be read before this.
    remove(object);
    return out;
}

}  // namespace

GlslBuild CompileShader(unsigned type, const char* source) {
    // A failed Load skips the create call, whose pointer may be null.
    const GLuint shader = gl::Load() ? gl::CreateShader(type) : 0;
    if (shader == 0) return GlslBuild{.unavailable = true};
    // Null lengths make GL read up to the terminator, so the source must be null-terminated.
    gl::ShaderSource(shader, 1, &source, nullptr);
    gl::CompileShader(shader);
    return Checked(shader, GL_COMPILE_STATUS, gl::GetShaderiv, gl::GetShaderInfoLog, gl::DeleteShader);
}

GlslBuild LinkProgram(unsigned vertexShader, unsigned fragmentShader, std::initializer_list<GlslAttribute> attributes) {
    const GLuint program = gl::Load() ? gl::CreateProgram() : 0;
    if (program == 0) return GlslBuild{.unavailable = true};
    gl::AttachShader(program, vertexShader);
    gl::AttachShader(program, fragmentShader);
    // Bindings take effect only at the next link, hence before LinkProgram.
    for (const GlslAttribute& attribute : attributes) gl::BindAttribLocation(program, attribute.index, attribute.name);
    gl::LinkProgram(program);
    return Checked(program, GL_LINK_STATUS, gl::GetProgramiv, gl::GetProgramInfoLog, gl::DeleteProgram);
}
