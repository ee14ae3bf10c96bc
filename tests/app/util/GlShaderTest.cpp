// Building shaders and programs without a GL context: nothing is built and
// nothing is called through a missing entry point; the result says the
// shaders are unavailable rather than failed, with no driver log.
#include <gtest/gtest.h>

#include <SDL2/SDL_opengl.h>

#include "app/util/GlShader.h"

namespace {

TEST(GlShader, WithoutAContextNothingIsBuilt) {
    const GlslBuild shader = CompileShader(GL_VERTEX_SHADER, "void main() { gl_Position = vec4(0.0); }\n");
    EXPECT_EQ(shader.name, 0u);
    EXPECT_TRUE(shader.unavailable);
    EXPECT_EQ(shader.log, "");
    const GlslBuild program = LinkProgram(1, 2, {{0, "position"}});
    EXPECT_EQ(program.name, 0u);
    EXPECT_TRUE(program.unavailable);
    EXPECT_EQ(program.log, "");
}

}  // namespace
