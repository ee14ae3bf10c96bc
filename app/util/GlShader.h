// The one way the program builds its GLSL programs: the renderer's and the
// map viewer's terrain. Needs a current GL context; the entry points come
// from the table of GlLoader.h, loaded on first use.
#pragma once

#include <initializer_list>
#include <string>

// What building a shader or a program gave: its GL name, or 0 and why.
struct GlslBuild {
    unsigned name = 0;
    // No object at all: the entry points are missing or GL gave no name.
    bool unavailable = false;
    // When it did not compile or link: the driver's info log, at most 1024
    // bytes, without its closing line breaks and spaces.
    std::string log;
};

// An attribute's index, bound by name before a program is linked.
struct GlslAttribute {
    unsigned index;
    const char* name;
};

// A shader of the type (GL_VERTEX_SHADER, GL_FRAGMENT_SHADER) compiled from
// the one source text.
GlslBuild CompileShader(unsigned type, const char* source);

// A program of the two shaders, with the attributes bound first, linked.
// The shaders stay the caller's to delete.
GlslBuild LinkProgram(unsigned vertexShader, unsigned fragmentShader,
                      std::initializer_list<GlslAttribute> attributes = {});
