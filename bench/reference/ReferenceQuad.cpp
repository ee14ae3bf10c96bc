// The reference that the frame benchmarks measure the lobby against: a
// plain SDL + OpenGL program, nothing of the lobby in it, that clears and
// draws one full-window textured quad per frame in a window of the lobby's
// size and context, and presents it.
//
//   reference_quad [frames]
//
// Prints "reference cpu_ms_per_frame=<process CPU, all threads, per frame>
// wall_ms_per_frame=<...>" after a warm-up of 30 frames, and exits 0; 1
// when no window or context could be made.
#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

template <class F>
F Proc(const char* name) {
    return reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
}

const char* const kVertex = R"(#version 330 core
layout(location = 0) in vec2 aPos;
out vec2 vUV;
void main() {
    vUV = aPos * 0.5 + 0.5;
    gl_Position = vec4(aPos, 0.0, 1.0);
}
)";

const char* const kFragment = R"(#version 330 core
in vec2 vUV;
uniform sampler2D uTex;
out vec4 FragColor;
void main() { FragColor = texture(uTex, vUV); }
)";

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 120;
    constexpr int kWidth = 1600, kHeight = 900;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_Window* window = SDL_CreateWindow("reference", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth,
                                          kHeight, SDL_WINDOW_OPENGL);
    if (!window) return 1;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) return 1;

    auto createShader = Proc<PFNGLCREATESHADERPROC>("glCreateShader");
    auto shaderSource = Proc<PFNGLSHADERSOURCEPROC>("glShaderSource");
    auto compileShader = Proc<PFNGLCOMPILESHADERPROC>("glCompileShader");
    auto createProgram = Proc<PFNGLCREATEPROGRAMPROC>("glCreateProgram");
    auto attachShader = Proc<PFNGLATTACHSHADERPROC>("glAttachShader");
    auto linkProgram = Proc<PFNGLLINKPROGRAMPROC>("glLinkProgram");
    auto getProgramiv = Proc<PFNGLGETPROGRAMIVPROC>("glGetProgramiv");
    auto useProgram = Proc<PFNGLUSEPROGRAMPROC>("glUseProgram");
    auto genVertexArrays = Proc<PFNGLGENVERTEXARRAYSPROC>("glGenVertexArrays");
    auto bindVertexArray = Proc<PFNGLBINDVERTEXARRAYPROC>("glBindVertexArray");
    auto genBuffers = Proc<PFNGLGENBUFFERSPROC>("glGenBuffers");
    auto bindBuffer = Proc<PFNGLBINDBUFFERPROC>("glBindBuffer");
    auto bufferData = Proc<PFNGLBUFFERDATAPROC>("glBufferData");
    auto enableAttrib = Proc<PFNGLENABLEVERTEXATTRIBARRAYPROC>("glEnableVertexAttribArray");
    auto attribPointer = Proc<PFNGLVERTEXATTRIBPOINTERPROC>("glVertexAttribPointer");
    if (!createShader || !useProgram || !genVertexArrays || !bufferData) return 1;

    GLuint stages[2] = {createShader(GL_VERTEX_SHADER), createShader(GL_FRAGMENT_SHADER)};
    const char* sources[2] = {kVertex, kFragment};
    const GLuint program = createProgram();
    for (int i = 0; i < 2; ++i) {
        shaderSource(stages[i], 1, &sources[i], nullptr);
        compileShader(stages[i]);
        attachShader(program, stages[i]);
    }
    linkProgram(program);
    GLint linked = 0;
    getProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) return 1;

    const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    GLuint vao = 0, vbo = 0;
    genVertexArrays(1, &vao);
    bindVertexArray(vao);
    genBuffers(1, &vbo);
    bindBuffer(GL_ARRAY_BUFFER, vbo);
    bufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    enableAttrib(0);
    attribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);

    std::vector<unsigned char> pixels(std::size_t(kWidth) * kHeight * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 7 / 3);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    useProgram(program);
    glViewport(0, 0, kWidth, kHeight);

    auto frame = [&] {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        SDL_GL_SwapWindow(window);
    };
    for (int i = 0; i < 30; ++i) frame();
    glFinish();
    const double cpu0 = ProcessCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) frame();
    glFinish();
    const double cpu = ProcessCpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    std::printf("reference cpu_ms_per_frame=%.4f wall_ms_per_frame=%.4f\n", cpu * 1000 / frames, wall * 1000 / frames);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
