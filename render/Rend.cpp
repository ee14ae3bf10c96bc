#include "render/Rend.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/util/GlTexture.h"
#include "app/Bezier.h"
#include "app/Core.h"
#include "app/CoreSDL.h"
#include "app/Mouse.h"
#include "app/Image.h"
#include "app/FrameReadback.h"
#include "app/util/GlLoader.h"
#include "app/util/GlShader.h"
#include "render/QuadrixText.h"
#include "render/RectPieces.h"
#include "app/util/DirList.h"
#include "app/util/GLColor.h"
#include "app/util/RuntimeConfig.h"
#include "app/util/UtilLog.h"
#include "app/util/VecMath.h"
#include "render/TTF.h"
#include "render/Velloc.h"
#include "widgets/GLWindow.h"

namespace {

// Shader sources without their "#version" line: the program is built with
// the newest version the driver accepts.
const char* const kVertexSource = R"(
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUV;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 aEdge;
uniform mat4 uProjection;
out vec2 vUV;
out vec4 vColor;
out vec4 vEdge;
void main() {
    vUV = aUV;
    vColor = aColor;
    vEdge = aEdge;
    gl_Position = uProjection * vec4(aPos.x, aPos.y, 0.0, 1.0);
}
)";

// Every fragment program: the inputs, and the colour of an untextured
// fragment. A line's quad fades over the last pixel at its sides and ends
// (vEdge: across, half width, along, half length); everything else has
// (0, 1, 0, 1).
const char* const kFragmentHead = R"(
in vec2 vUV;
in vec4 vColor;
in vec4 vEdge;
out vec4 FragColor;
vec4 FlatColor() {
    float cover = clamp(vEdge.y - abs(vEdge.x), 0.0, 1.0) * clamp(vEdge.w - abs(vEdge.z), 0.0, 1.0);
    return vec4(vColor.rgb, vColor.a * cover);
}
)";

// The program of draws with a blur; it draws everything else as well (the
// draws of a program below that did not link).
const char* const kFragmentSource = R"(
uniform sampler2D uTex;
uniform float uBlurSigma;
void main() {
    // Untextured vertices carry a texture coordinate far outside any
    // texture (kFlatU).
    if (vUV.x < -4096.0) {
        FragColor = FlatColor();
        return;
    }
    if (uBlurSigma <= 0.0001) {
        FragColor = texture(uTex, vUV) * vColor;
        return;
    }
    // The blur's radius comes from a uniform so that the compiler keeps the
    // loop a loop: unrolled, its 25 samples would run for every fragment of
    // every draw on a software rasteriser (which executes both sides of a
    // branch under a mask), blurred or not; as a loop it is skipped there
    // when no fragment of the draw takes this branch.
    int radius = uBlurSigma > 0.0001 ? 2 : 0;
    vec2 texel = 1.0 / max(vec2(textureSize(uTex, 0)), vec2(1.0));
    float sigma = max(uBlurSigma, 0.0001);
    vec4 sum = vec4(0.0);
    float weights = 0.0;
    for (int y = -radius; y <= radius; ++y) {
        for (int x = -radius; x <= radius; ++x) {
            float w = exp(-float(x * x + y * y) / (2.0 * sigma * sigma));
            sum += texture(uTex, vUV + vec2(float(x), float(y)) * texel) * w;
            weights += w;
        }
    }
    FragColor = sum / max(weights, 0.000001) * vColor;
}
)";

// The programs of the usual draws, each with only what its draws use: the
// software rasteriser runs every instruction of a program for every
// fragment, on whichever side of a branch the fragment is (a texture
// lookup in a draw of boxes, the blur's set-up in a draw of text).
// Textured draws without a blur (text, images):
const char* const kTexturedFragmentSource = R"(
uniform sampler2D uTex;
void main() { FragColor = texture(uTex, vUV) * vColor; }
)";

// Draws without a texture: boxes, lines and triangles.
const char* const kFlatFragmentSource = R"(
void main() { FragColor = FlatColor(); }
)";

// Textured draws without a blur that a few untextured primitives share
// (kFlatU marks their vertices): both colours worked out for every
// fragment, which the software rasteriser does anyway, and nothing of the
// blur's.
const char* const kMixedFragmentSource = R"(
uniform sampler2D uTex;
void main() {
    vec4 textured = texture(uTex, vUV) * vColor;
    FragColor = vUV.x < -4096.0 ? FlatColor() : textured;
}
)";

const int kGlslVersions[] = {460, 450, 330};

const float kProjection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};

void ReleaseModernObjects(ModernRenderer* m) {
    if (gl::Loaded()) {
        if (m->indexBuffer) gl::DeleteBuffers(1, &m->indexBuffer);
        if (m->vertexBuffer) gl::DeleteBuffers(1, &m->vertexBuffer);
        if (m->vertexArray) gl::DeleteVertexArrays(1, &m->vertexArray);
        if (m->program) gl::DeleteProgram(m->program);
        if (m->texturedProgram) gl::DeleteProgram(m->texturedProgram);
        if (m->flatProgram) gl::DeleteProgram(m->flatProgram);
        if (m->mixedProgram) gl::DeleteProgram(m->mixedProgram);
    }
    m->indexBuffer = m->vertexBuffer = m->vertexArray = m->program = 0;
    m->texturedProgram = m->flatProgram = m->mixedProgram = 0;
    m->uProjection = m->uTex = m->uBlurSigma = -1;
    m->vertexCapacity = m->indexCapacity = 0;
    m->vertexWrite = m->indexWrite = 0;
    m->uploadedVertices = 0;
    m->pendingCount = 0;
    m->vertices.clear();
    m->indices.clear();
    m->available = false;
    m->inPass = false;
    m->depth = 0;
    m->glslVersion = 0;
}

UiVertex Vertex(float x, float y, float u, float v, const GLColor* c) {
    return UiVertex{x, y, u, v, c->r, c->g, c->b, c->a};
}

// Appends one segment's quad from (x1, y1) to (x2, y2) (NDC) to a
// triangle list: a line of width w pixels with smoothed edges, as the
// driver's own smoothed lines are drawn. The quad reaches half a pixel past
// each end and the line's half width plus half a pixel (at least a pixel)
// to each side; its edge attribute falls from full cover at the line to
// none at the quad's edges. sx, sy: half the viewport's size in pixels.
void AppendLineQuad(std::vector<UiVertex>& vertices, std::vector<std::uint32_t>& indices, float x1, float y1,
                    float x2, float y2, float w, const GLColor* c, float sx, float sy) {
    // The ends in window pixels.
    const float ax = x1 * sx + sx, ay = y1 * sy + sy, bx = x2 * sx + sx, by = y2 * sy + sy;
    const float dx = bx - ax, dy = by - ay;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0.0f) || !std::isfinite(length)) return;  // a point or a broken line covers nothing
    const float cs = dx / length, sn = dy / length;
    // Under a pixel long, the cover along the line stays below full.
    float halfLength = 0.5f * length;
    halfLength = halfLength < 0.5f ? 2.0f * halfLength : halfLength + 0.5f;
    const float hw = w <= 1.0f ? 1.0f : 0.5f * w + 0.5f, tl = 0.5f;
    auto corner = [&](float px, float py, float along, float across, float edge, float lengthEdge) {
        UiVertex v = Vertex(((px + along * cs - across * sn) - sx) / sx, ((py + along * sn + across * cs) - sy) / sy,
                            0, 0, c);
        v.across = edge;
        v.halfWidth = hw;
        v.along = lengthEdge;
        v.halfLength = halfLength;
        return v;
    };
    const std::uint32_t base = static_cast<std::uint32_t>(vertices.size());
    vertices.push_back(corner(ax, ay, -tl, hw, -hw, -halfLength));
    vertices.push_back(corner(ax, ay, -tl, -hw, hw, -halfLength));
    vertices.push_back(corner(bx, by, tl, hw, -hw, halfLength));
    vertices.push_back(corner(bx, by, tl, -hw, hw, halfLength));
    for (std::uint32_t k : {2u, 1u, 0u, 3u, 1u, 2u}) indices.push_back(base + k);
}

// ---- the renderer's neighbours: platform window, core, window manager ----
// Each goes through the core when it has the service, else through SDL's
// current OpenGL window, so that the renderer also runs on a bare context.

bool PlatformLoading() { return g_Core && g_Core->loading; }

void SetLoadingStatus(const char* text, double fraction) {
    if (g_Core) g_Core->SetLoadingStatus(text, fraction);
}

CoreSDL* Platform() { return g_Core && g_Core->coreSDL && g_Core->coreSDL->window ? g_Core->coreSDL : nullptr; }

void PlatformWindowSize(int* w, int* h) {
    if (CoreSDL* sdl = Platform()) {
        *w = sdl->width;
        *h = sdl->height;
        return;
    }
    *w = 0;
    *h = 0;
    if (SDL_Window* window = SDL_GL_GetCurrentWindow()) SDL_GetWindowSizeInPixels(window, w, h);
}

bool PlatformDoubleBuffered() {
    if (CoreSDL* sdl = Platform()) return sdl->doubleBuffered;
    int on = 1;
    if (SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &on) != 0) on = 1;
    return on != 0;
}

void PlatformSwap() {
    if (CoreSDL* sdl = Platform()) {
        sdl->SwapWindow();
        return;
    }
    if (SDL_Window* window = SDL_GL_GetCurrentWindow()) SDL_GL_SwapWindow(window);
}

void PlatformSetCursor(int kind) {
    if (CoreSDL* sdl = Platform()) sdl->SetCursor(kind);
}

// The window manager's drawing hooks and a window's frame inset, used when
// the classes offer them (the status panel, notifications, snap preview and
// window frames come with the window manager's later parts).
template <class V>
void DrawStatusPanelOf(V* v) {
    if constexpr (requires { v->DrawStatusPanel(); }) v->DrawStatusPanel();
}
template <class V>
void DrawExtrasOf(V* v) {
    if constexpr (requires { v->DrawExtras(); }) v->DrawExtras();
}
template <class V>
void DrawNotificationsOf(V* v) {
    if constexpr (requires { v->DrawNotifications(); }) v->DrawNotifications();
}
template <class V>
void DrawSnapPreviewOf(V* v) {
    if constexpr (requires { v->DrawSnapPreview(); }) v->DrawSnapPreview();
}
template <class W>
void FrameInsetOf(W* w, double* ix, double* iy) {
    *ix = 0.0;
    *iy = 0.0;
    if constexpr (requires { w->FrameInsetX(); w->FrameInsetY(); }) {
        *ix = w->FrameInsetX();
        *iy = w->FrameInsetY();
    }
}

}  // namespace

void Rend::DrawWindows() {
    Velloc* v = g_Core ? g_Core->velloc : nullptr;
    if (!v) return;
    hiddenWindows_.clear();
    if (v->CullingEnabled) {
        // Scratch lists kept from frame to frame.
        static thread_local std::vector<NdcRect> occluders, pieces, next;
        occluders.clear();
        for (std::uint64_t id : v->DrawOrder) {
            GLWindow* w = v->FindWindow(id);
            if (!w || !w->Visible || w->Iconified) continue;
            double dx = v->Pan.x, dy = v->Pan.y;
            if (w->Dragged) {
                dx += v->DragOffset.x;
                dy += v->DragOffset.y;
            }
            double ix = 0, iy = 0;
            FrameInsetOf(w, &ix, &iy);
            const NdcRect rect{w->x1 - ix + dx, w->y1 + iy + dy, w->x2 + ix + dx, w->y2 - iy + dy};
            pieces.assign(1, rect);
            for (const NdcRect& o : occluders) {
                next.clear();
                for (const NdcRect& p : pieces) SubtractRect(p, o, next);
                pieces.swap(next);
                if (pieces.empty()) {
                    hiddenWindows_.push_back(id);
                    break;
                }
            }
            if (w->Opaque) occluders.push_back(rect);
        }
    }
    if (v->CullingLog && hiddenWindows_ != previousHiddenWindows_) {
        std::string line = "Velloc occlusion culling:";
        if (hiddenWindows_.empty()) line += " none";
        for (std::uint64_t id : hiddenWindows_) line += " " + std::to_string(id);
        UtilLog("%s\n", line.c_str());
        previousHiddenWindows_ = hiddenWindows_;
    }
    for (auto it = v->DrawOrder.rbegin(); it != v->DrawOrder.rend(); ++it) {
        GLWindow* w = v->FindWindow(*it);
        if (!w || !w->Visible || w->Iconified) continue;
        if (std::find(hiddenWindows_.begin(), hiddenWindows_.end(), *it) != hiddenWindows_.end()) continue;
        if (w->Dragged)
            w->Draw(v->DragOffset.x, v->DragOffset.y);
        else
            w->Draw(0.0, 0.0);
    }
    DrawSnapPreviewOf(v);
}

namespace {

void UpdateMouseNdc() {
    Mouse* m = g_Core ? g_Core->mouse : nullptr;
    if (!m) return;
    double W = 1.0, H = 1.0;
    if (g_Core->coreSDL) {
        W = std::max(g_Core->coreSDL->width, 1);
        H = std::max(g_Core->coreSDL->height, 1);
    }
    double x = std::min(W, static_cast<double>(static_cast<unsigned>(m->x))) / W * 2.0 - 1.0;
    double y = 1.0 - std::min(H, static_cast<double>(static_cast<unsigned>(m->y))) / H * 2.0;
    if (Velloc* v = g_Core->velloc) {
        x -= v->Pan.x;
        y -= v->Pan.y;
    }
    m->normX = x;
    m->normY = y;
}

void DrawOverlays() {
    Velloc* v = g_Core ? g_Core->velloc : nullptr;
    if (!v) return;
    DrawStatusPanelOf(v);
    DrawExtrasOf(v);
    DrawNotificationsOf(v);
}

}  // namespace

Rend::Rend() {
    UtilLog("Rend.Rend()\n");
    quadrix = new QuadrixText();
    directoryListing = new DirectoryListing();
    bezier = new BezierCurve();
    readback = new FrameReadbackSlots();
    readback->Resize(3);
    modern = new ModernRenderer();
}

Rend::~Rend() {
    UtilLog("Rend.~Rend()\n");
    delete modern;
    modern = nullptr;
    if (readback) readback->Release();
    delete readback;
    readback = nullptr;
    // Normally gone with Destroy; a renderer that never ran Destroy still
    // frees what needs no OpenGL.
    delete bezier;
    bezier = nullptr;
    delete directoryListing;
    directoryListing = nullptr;
    delete quadrix;
    quadrix = nullptr;
}

bool Rend::Init() {
    UtilLog("Rend.Init()\n");
    SetLoadingStatus("Loading renderer", 0.12);
    int w = 0, h = 0;
    PlatformWindowSize(&w, &h);
    if (w > 0 && h > 0) {
        width = w;
        height = h;
    }
    sizeKnown_ = true;
    glViewport(0, 0, width, height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SetBlend(blend);
    SetLoadingStatus("Loading renderer fonts", 0.30);
    delete ttf;
    ttf = new TTF();
    ttf->referenceSize = textSizes[1];
    ttf->referenceCellWidth = textSizes[1] / 2;
    ttf->Init();
    SetLoadingStatus("Loading renderer assets", 0.48);
    if (quadrix) quadrix->Init();
    InitModernRenderer();
    LoadImage();
    SetLoadingStatus("Scanning filesystem", 0.72);
    if (directoryListing) {
        directoryListing->root = RuntimeConfig::ProjectsDir();
        const std::string error = directoryListing->Scan();
        if (!error.empty())
            UtilLog("<Error> Rend.Init() - %s\n", error.c_str());
        else if (quadrix)
            quadrix->Text = JoinLines(*directoryListing);
    }
    SetLoadingStatus("Loading renderer", 0.95);
    return enabled;
}

void Rend::Destroy() {
    PlatformSetCursor(0);
    delete ttf;
    ttf = nullptr;
    delete bezier;
    bezier = nullptr;
    delete directoryListing;
    directoryListing = nullptr;
    delete quadrix;
    quadrix = nullptr;
    if (modern) ReleaseModernObjects(modern);
    UtilLog("Rend.Destroy()\n");
}

unsigned Rend::CompileShader(unsigned type, const char* source, const char* name) {
    const GlslBuild shader = ::CompileShader(type, source);
    if (shader.name == 0 && !shader.unavailable)
        UtilLog("(WW) Rend shader compile failed (%s): %s\n", name, shader.log.c_str());
    return shader.name;
}

unsigned Rend::LinkProgram(unsigned vertexShader, unsigned fragmentShader) {
    const GlslBuild program = ::LinkProgram(vertexShader, fragmentShader);
    if (program.name == 0 && !program.unavailable)
        UtilLog("(WW) Rend shader link failed (%s): %s\n", "modern_ui", program.log.c_str());
    return program.name;
}

bool Rend::InitModernRenderer() {
    ModernRenderer* m = modern;
    if (!m) return false;
    if (m->attempted) return m->available;
    m->attempted = true;
    m->available = false;
    if (!gl::Load()) {
        UtilLog("(WW) Rend modern renderer unavailable; legacy renderer remains active.\n");
        return false;
    }

    // The newest GLSL version that compiles and links wins; older drivers
    // and the compatibility fallback context lack 4.60.
    GLuint program = 0;
    int version = 0;
    for (int v : kGlslVersions) {
        const std::string head = "#version " + std::to_string(v) + " core\n";
        const std::string vs = head + kVertexSource;
        const std::string fs = head + kFragmentHead + kFragmentSource;
        GLuint vsh = CompileShader(GL_VERTEX_SHADER, vs.c_str(), "modern_ui.vs");
        GLuint fsh = vsh ? CompileShader(GL_FRAGMENT_SHADER, fs.c_str(), "modern_ui.fs") : 0;
        if (vsh && fsh) {
            program = LinkProgram(vsh, fsh);
        }
        if (vsh) gl::DeleteShader(vsh);
        if (fsh) gl::DeleteShader(fsh);
        if (program) {
            version = v;
            break;
        }
        if (v != kGlslVersions[std::size(kGlslVersions) - 1])
            UtilLog("(II) Rend modern_ui with #version %d core is not usable here; trying an older "
                    "version.\n",
                    v);
    }
    if (!program) {
        UtilLog("(WW) Rend modern renderer unavailable; legacy renderer remains active.\n");
        return false;
    }
    m->program = program;
    m->glslVersion = version;

    m->uProjection = gl::GetUniformLocation(program, "uProjection");
    m->uTex = gl::GetUniformLocation(program, "uTex");
    m->uBlurSigma = gl::GetUniformLocation(program, "uBlurSigma");
    if (m->uProjection < 0 || m->uTex < 0 || m->uBlurSigma < 0) {
        UtilLog("(WW) Rend modern renderer shader uniforms missing (projection=%d tex=%d blur=%d)\n",
                m->uProjection, m->uTex, m->uBlurSigma);
        ReleaseModernObjects(m);
        return false;
    }

    // The usual draws' programs, of the same version; while one of them
    // does not link, its draws take the program above, which draws all.
    const std::string head = "#version " + std::to_string(version) + " core\n";
    const struct {
        unsigned* program;
        const char* source;
        const char* name;
    } variants[] = {{&m->texturedProgram, kTexturedFragmentSource, "modern_ui_textured.fs"},
                    {&m->flatProgram, kFlatFragmentSource, "modern_ui_flat.fs"},
                    {&m->mixedProgram, kMixedFragmentSource, "modern_ui_mixed.fs"}};
    for (const auto& variant : variants) {
        GLuint vsh = CompileShader(GL_VERTEX_SHADER, (head + kVertexSource).c_str(), "modern_ui.vs");
        GLuint fsh = vsh ? CompileShader(GL_FRAGMENT_SHADER, (head + kFragmentHead + variant.source).c_str(),
                                         variant.name)
                         : 0;
        if (vsh && fsh) *variant.program = LinkProgram(vsh, fsh);
        if (vsh) gl::DeleteShader(vsh);
        if (fsh) gl::DeleteShader(fsh);
        if (!*variant.program) continue;
        gl::UseProgram(*variant.program);
        gl::UniformMatrix4fv(gl::GetUniformLocation(*variant.program, "uProjection"), 1, GL_FALSE, kProjection);
        const GLint texture = gl::GetUniformLocation(*variant.program, "uTex");
        if (texture >= 0) gl::Uniform1i(texture, 0);
    }
    gl::UseProgram(0);

    gl::GenVertexArrays(1, &m->vertexArray);
    gl::GenBuffers(1, &m->vertexBuffer);
    gl::GenBuffers(1, &m->indexBuffer);
    if (!m->vertexArray || !m->vertexBuffer || !m->indexBuffer) {
        UtilLog("(WW) Rend modern renderer failed to allocate VAO/VBO/EBO.\n");
        ReleaseModernObjects(m);
        return false;
    }
    gl::BindVertexArray(m->vertexArray);
    gl::BindBuffer(GL_ARRAY_BUFFER, m->vertexBuffer);
    gl::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m->indexBuffer);
    for (GLuint i = 0; i < 4; ++i) gl::EnableVertexAttribArray(i);
    gl::VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<void*>(0));
    gl::VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(UiVertex), reinterpret_cast<void*>(8));
    gl::VertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(UiVertex),
                            reinterpret_cast<void*>(16));
    gl::VertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, sizeof(UiVertex),
                            reinterpret_cast<void*>(32));
    gl::BindVertexArray(0);
    gl::BindBuffer(GL_ARRAY_BUFFER, 0);
    gl::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    m->available = true;
    if (version == 460)
        UtilLog("Rend modern renderer initialized: OpenGL 4.6 core shader, VAO/VBO/EBO, "
                "glDrawElements path.\n");
    else
        UtilLog("Rend modern renderer initialized: GLSL %d core shader (fallback), VAO/VBO/EBO, "
                "glDrawElements path.\n",
                version);
    UtilLog("Rend shader program in use: modern_ui (#version %d core)\n", version);
    return true;
}

void Rend::LoadImage() {
    std::vector<std::uint8_t> pixels;
    int w = 0, h = 0;
    std::string error;
    const std::string runtimeImage = RuntimeConfig::RuntimeImageFile();
    if (!LoadImageFile(runtimeImage, pixels, w, h, &error)) {
        const std::string demoImage = RuntimeConfig::DemoImageFile();
        if (!demoImage.empty() && demoImage != runtimeImage && LoadImageFile(demoImage, pixels, w, h))
            error.clear();
    } else {
        error.clear();
    }
    if (!error.empty()) {
        UtilLog("(WW) Rend::LoadImage() failed: %s (%s)\n", runtimeImage.c_str(), error.c_str());
        imageTexture = 0;
        return;
    }
    TextureUpload upload;
    upload.width = w;
    upload.height = h;
    upload.pixels = pixels.data();
    upload.clamp = false;
    imageTexture = UploadTexture2D(upload);
}

void Rend::Resize(int w, int h) {
    width = w;
    height = h;
    sizeKnown_ = true;
    glViewport(0, 0, w, h);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void Rend::SetBlend(bool on) {
    UtilLog("Rend.SetBlend(%d)\n", on ? 1 : 0);
    blend = on;
    if (on) {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_POINT_SMOOTH);
        glEnable(GL_LINE_SMOOTH);
        glEnable(GL_BLEND);
    } else {
        glDisable(GL_BLEND);
    }
}

void Rend::SetDepthTest(bool on) {
    UtilLog("Rend.SetDepthTest(%d)\n", on ? 1 : 0);
    depthTest = on;
    if (on)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
}

void Rend::WindowPixelSize(int* w, int* h) const {
    int pw = 0, ph = 0;
    PlatformWindowSize(&pw, &ph);
    if (pw > 0 && ph > 0) {
        *w = pw;
        *h = ph;
    } else {
        *w = width;
        *h = height;
    }
}

void Rend::DrawFrame() {
    ++frameCounter;
    const float angle = static_cast<float>(frameCounter) / 180.0f * static_cast<float>(M_PI);
    frameSine = std::sin(angle);
    frameCosine = std::cos(angle);
    const bool doubleBuffered = PlatformDoubleBuffered();
    // The frame's clear waits for the first drawing, which may give it its
    // colour (TakeAsClear); a scissor left on clears at once, as it did.
    clearColour_[0] = clearColour_[1] = clearColour_[2] = 0.0f;
    clearColour_[3] = 1.0f;
    if (modern && modern->available && !glIsEnabled(GL_SCISSOR_TEST)) {
        clearPending_ = true;
    } else {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    glDrawBuffer(doubleBuffered ? GL_BACK_LEFT : GL_FRONT_LEFT);
    UpdateMouseNdc();
    DrawWindows();
    DrawOverlays();
    EndFrame();
    if (doubleBuffered)
        PlatformSwap();
    else
        glFinish();
}


// ---- passes and primitives ----

bool Rend::Begin() {
    ModernRenderer* m = modern;
    if (!m) return false;
    if (m->inPass) {
        ++m->depth;
        return true;
    }
    if (!InitModernRenderer()) return false;
    if (!sizeKnown_ || PlatformLoading()) {
        // Until the renderer is told a size (and while the loading screen
        // runs, which does not tell it), the window itself is the truth.
        int w = 0, h = 0;
        PlatformWindowSize(&w, &h);
        if (w > 0 && h > 0) {
            width = w;
            height = h;
        }
    }
    const int vw = std::max(width, 1), vh = std::max(height, 1);
    if (vw != m->viewportWidth || vh != m->viewportHeight) DrawQueued();
    m->viewportWidth = vw;
    m->viewportHeight = vh;
    glViewport(0, 0, m->viewportWidth, m->viewportHeight);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl::UseProgram(m->program);
    gl::BindVertexArray(m->vertexArray);
    gl::UniformMatrix4fv(m->uProjection, 1, GL_FALSE, kProjection);
    gl::Uniform1i(m->uTex, 0);
    m->inPass = true;
    m->depth = 1;
    return true;
}

void Rend::End() {
    ModernRenderer* m = modern;
    if (!m || !m->inPass) return;
    if (m->depth >= 2) {
        --m->depth;
        return;
    }
    m->inPass = false;
    m->depth = 0;
    // Queued primitives stay queued: the Flush that draws them binds what
    // it needs and leaves the context as a pass leaves it.
    glBindTexture(GL_TEXTURE_2D, 0);
    gl::BindVertexArray(0);
    gl::UseProgram(0);
}

template <class Build>
bool Rend::Primitive(Build&& build) {
    if (!modern) return false;
    if (modern->inPass) return build();
    if (!Begin()) return false;
    const bool drew = build();
    End();
    return drew;
}

namespace {

// The texture coordinate of untextured vertices (the shader's test is
// u < -4096): far outside any texture, exact in a float.
constexpr float kFlatU = -8192.0f;

// Past this many vertices a flushed stream starts over, for drawing that
// runs without frames (a frame ends the stream in any case).
constexpr std::size_t kStreamRestart = std::size_t(1) << 16;

// The untextured pixels a textured draw may cover: about what a draw of
// its own costs the software rasteriser.
constexpr float kFlatPixelsInTexturedDraw = 4096.0f;

// Whether a primitive can go into a queued draw: the same blend, and the
// same texture and blur or one of the two untextured, as long as the
// untextured pixels of a draw that has a texture stay few. flatPixels: the
// primitive's own (untextured ones only).
bool Joins(const PendingDraw& d, unsigned texture, bool textured, float blur, bool additive, float flatPixels) {
    const StreamBatch& a = d.state;
    if (a.additive != additive) return false;
    if (textured) {
        if (a.texture == 0) return d.flatPixels <= kFlatPixelsInTexturedDraw;
        return a.texture == texture && a.blur == blur;
    }
    return a.texture == 0 || d.flatPixels + flatPixels <= kFlatPixelsInTexturedDraw;
}

// The window pixels a list of triangles covers (overlaps counted twice).
float TrianglePixels(const UiVertex* v, const std::uint32_t* indices, std::size_t indexCount, float sx, float sy) {
    double twice = 0.0;
    for (std::size_t k = 0; k + 2 < indexCount; k += 3) {
        const UiVertex &a = v[indices[k]], &b = v[indices[k + 1]], &c = v[indices[k + 2]];
        twice += std::fabs(static_cast<double>((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)));
    }
    return static_cast<float>(0.5 * twice * sx * sy);
}

bool Overlap(const StreamBounds& a, const StreamBounds& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// How many queued draws a primitive looks back through for one of its
// state.
constexpr std::size_t kLookBack = 24;

}  // namespace

bool Rend::Draw(const UiVertex* vertices, std::size_t vertexCount, const std::uint32_t* indices,
                std::size_t indexCount, unsigned texture, bool textured, float blur, bool additive) {
    ModernRenderer* m = modern;
    if (!m->available) return false;
    if (indexCount == 0 || vertexCount == 0) return true;
    if (textured && texture == 0) textured = false;
    if (!textured) blur = 0.0f;
    if (m->vertices.size() + vertexCount > 0xFFFFFFF0u) DrawQueued();
    if (m->vertices.size() + vertexCount > 0xFFFFFFF0u) return false;

    // The primitive's pixels: its vertices' box and a pixel of margin.
    StreamBounds box{vertices[0].x, vertices[0].y, vertices[0].x, vertices[0].y};
    for (std::size_t k = 1; k < vertexCount; ++k) {
        box.x0 = std::min(box.x0, vertices[k].x);
        box.x1 = std::max(box.x1, vertices[k].x);
        box.y0 = std::min(box.y0, vertices[k].y);
        box.y1 = std::max(box.y1, vertices[k].y);
    }
    const float mx = 2.0f / static_cast<float>(std::max(m->viewportWidth, 1));
    const float my = 2.0f / static_cast<float>(std::max(m->viewportHeight, 1));
    box.x0 -= mx;
    box.x1 += mx;
    box.y0 -= my;
    box.y1 += my;

    const float flatPixels =
        textured ? 0.0f
                 : TrianglePixels(vertices, indices, indexCount, 0.5f * static_cast<float>(m->viewportWidth),
                                  0.5f * static_cast<float>(m->viewportHeight));
    std::size_t target = m->pendingCount;
    const std::size_t stop = m->pendingCount > kLookBack ? m->pendingCount - kLookBack : 0;
    for (std::size_t j = m->pendingCount; j-- > stop;) {
        const PendingDraw& d = m->pending[j];
        if (Joins(d, texture, textured, blur, additive, flatPixels)) {
            target = j;
            break;
        }
        bool covered = false;
        for (const StreamBounds& o : d.bounds)
            if (Overlap(o, box)) {
                covered = true;
                break;
            }
        if (covered) break;
    }
    if (target == m->pendingCount) {
        if (m->pending.size() == m->pendingCount) m->pending.emplace_back();
        PendingDraw& d = m->pending[m->pendingCount++];
        d.state = StreamBatch{0, 0.0f, additive};
        d.flatPixels = 0.0f;
        d.hasFlat = false;
        d.indices.clear();
        d.bounds.clear();
    }
    PendingDraw& d = m->pending[target];
    if (textured && d.state.texture == 0) {
        d.state.texture = texture;
        d.state.blur = blur;
    }
    d.flatPixels += flatPixels;
    d.hasFlat = d.hasFlat || !textured;
    d.bounds.push_back(box);
    const std::uint32_t base = static_cast<std::uint32_t>(m->vertices.size());
    const std::size_t v0 = m->vertices.size(), i0 = d.indices.size();
    m->vertices.resize(v0 + vertexCount);
    d.indices.resize(i0 + indexCount);
    UiVertex* v = m->vertices.data() + v0;
    std::memcpy(v, vertices, vertexCount * sizeof(UiVertex));
    if (!textured)
        for (std::size_t k = 0; k < vertexCount; ++k) v[k].u = v[k].v = kFlatU;
    std::uint32_t* o = d.indices.data() + i0;
    for (std::size_t k = 0; k < indexCount; ++k) o[k] = indices[k] + base;
    return true;
}

namespace {

// Room for n more elements at *write in a ring buffer object bound to
// target; new storage (the old orphaned) when there is none.
void RingRoom(GLenum target, std::size_t elementSize, std::size_t n, std::size_t* capacity, std::size_t* write) {
    if (*capacity != 0 && *write + n <= *capacity) return;
    if (n > *capacity / 4) *capacity = std::max<std::size_t>(n * 4, 16384);
    gl::BufferData(target, static_cast<GLsizeiptr>(*capacity * elementSize), nullptr, GL_STREAM_DRAW);
    *write = 0;
}

}  // namespace

void Rend::ClearIfPending() {
    if (!clearPending_) return;
    clearPending_ = false;
    // The whole window, whatever clips the drawing now.
    const bool scissor = glIsEnabled(GL_SCISSOR_TEST);
    if (scissor) glDisable(GL_SCISSOR_TEST);
    glClearColor(clearColour_[0], clearColour_[1], clearColour_[2], clearColour_[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (scissor) glEnable(GL_SCISSOR_TEST);
}

bool Rend::TakeAsClear(const GLColor* c, float x1, float y1, float x2, float y2) {
    const ModernRenderer* m = modern;
    if (!clearPending_ || m->pendingCount != 0) return false;
    // Opaque: the blend leaves exactly the box's colour.
    if (!(c->a == 1.0f && c->r >= 0.0f && c->r <= 1.0f && c->g >= 0.0f && c->g <= 1.0f && c->b >= 0.0f &&
          c->b <= 1.0f))
        return false;
    // The pass covers the whole window, and nothing clips the box inside it.
    const int vw = m->viewportWidth, vh = m->viewportHeight;
    int w = 0, h = 0;
    WindowPixelSize(&w, &h);
    if (w != vw || h != vh) return false;
    if (clipOn_ &&
        (clipBox_[0] > 0 || clipBox_[1] > 0 || clipBox_[0] + clipBox_[2] < vw || clipBox_[1] + clipBox_[3] < vh))
        return false;
    // Every pixel's centre inside the box, with a quarter of a pixel to spare.
    const float mx = 0.5f / static_cast<float>(vw), my = 0.5f / static_cast<float>(vh);
    if (!(std::min(x1, x2) <= -1.0f + mx && std::max(x1, x2) >= 1.0f - mx && std::min(y1, y2) <= -1.0f + my &&
          std::max(y1, y2) >= 1.0f - my))
        return false;
    clearColour_[0] = c->r;
    clearColour_[1] = c->g;
    clearColour_[2] = c->b;
    clearColour_[3] = 1.0f;
    return true;
}

void Rend::Flush() {
    ClearIfPending();
    DrawQueued();
}

void Rend::DrawQueued() {
    ModernRenderer* m = modern;
    if (!m || !m->available || m->pendingCount == 0) return;
    ClearIfPending();
    gl::UseProgram(m->program);
    gl::BindVertexArray(m->vertexArray);
    gl::BindBuffer(GL_ARRAY_BUFFER, m->vertexBuffer);
    // The vertices queued since the last Flush (the only ones the queued
    // draws use) go to the vertex ring.
    const std::size_t newVertices = m->vertices.size() - m->uploadedVertices;
    RingRoom(GL_ARRAY_BUFFER, sizeof(UiVertex), newVertices, &m->vertexCapacity, &m->vertexWrite);
    gl::BufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(m->vertexWrite * sizeof(UiVertex)),
                      static_cast<GLsizeiptr>(newVertices * sizeof(UiVertex)),
                      m->vertices.data() + m->uploadedVertices);
    // An index names a vertex of the frame's list; in the ring it sits at
    // its place after the last Flush's vertices.
    const std::int64_t shift = static_cast<std::int64_t>(m->vertexWrite) - static_cast<std::int64_t>(m->uploadedVertices);
    m->vertexWrite += newVertices;
    m->uploadedVertices = m->vertices.size();
    m->indices.clear();
    for (std::size_t j = 0; j < m->pendingCount; ++j)
        for (std::uint32_t i : m->pending[j].indices)
            m->indices.push_back(static_cast<std::uint32_t>(static_cast<std::int64_t>(i) + shift));
    RingRoom(GL_ELEMENT_ARRAY_BUFFER, sizeof(std::uint32_t), m->indices.size(), &m->indexCapacity, &m->indexWrite);
    gl::BufferSubData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLintptr>(m->indexWrite * sizeof(std::uint32_t)),
                      static_cast<GLsizeiptr>(m->indices.size() * sizeof(std::uint32_t)), m->indices.data());
    std::size_t at = m->indexWrite;
    m->indexWrite += m->indices.size();

    gl::ActiveTexture(GL_TEXTURE0);
    unsigned bound = m->program;
    for (std::size_t j = 0; j < m->pendingCount; ++j) {
        const StreamBatch& b = m->pending[j].state;
        const std::size_t count = m->pending[j].indices.size();
        // Each draw with the least program that draws it.
        unsigned program = m->program;
        if (b.texture == 0 && m->flatProgram)
            program = m->flatProgram;
        else if (b.texture != 0 && b.blur == 0.0f && !m->pending[j].hasFlat && m->texturedProgram)
            program = m->texturedProgram;
        else if (b.texture != 0 && b.blur == 0.0f && m->mixedProgram)
            program = m->mixedProgram;
        if (program != bound) {
            gl::UseProgram(program);
            bound = program;
        }
        glBindTexture(GL_TEXTURE_2D, b.texture);
        if (program == m->program) gl::Uniform1f(m->uBlurSigma, b.blur);
        glBlendFunc(GL_SRC_ALPHA, b.additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(at * sizeof(std::uint32_t)));
        ++m->drawCalls;
        if (b.additive) glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        at += count;
    }
    m->pendingCount = 0;
    if (bound != m->program) gl::UseProgram(m->program);
    if (m->vertices.size() > kStreamRestart) {
        m->vertices.clear();
        m->uploadedVertices = 0;
    }
    if (!m->inPass) {
        // Outside a pass the context is left as a pass leaves it.
        glBindTexture(GL_TEXTURE_2D, 0);
        gl::BindVertexArray(0);
        gl::UseProgram(0);
    }
}

void FlushQueuedDrawing() {
    if (g_Core && g_Core->rend) g_Core->rend->Flush();
}

void Rend::EndFrame() {
    Flush();
    if (ModernRenderer* m = modern) {
        m->vertices.clear();
        m->uploadedVertices = 0;
    }
}

bool Rend::DrawQuad(const GLColor* c, float x1, float y1, float x2, float y2) {
    return Primitive([&] {
        if (TakeAsClear(c, x1, y1, x2, y2)) return true;
        const UiVertex v[4] = {Vertex(x1, y1, 0, 0, c), Vertex(x2, y1, 1, 0, c),
                               Vertex(x2, y2, 1, 1, c), Vertex(x1, y2, 0, 1, c)};
        static const std::uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
        return Draw(v, 4, idx, 6, 0, false, 0.0f);
    });
}

bool Rend::DrawSegments(const Point2F* points, std::size_t count, bool strip, bool closed, const GLColor* c,
                        float w) {
    ModernRenderer* m = modern;
    if (!m->available) return false;
    const float width = std::max(w, 1.0f);
    const float sx = 0.5f * static_cast<float>(std::max(m->viewportWidth, 1));
    const float sy = 0.5f * static_cast<float>(std::max(m->viewportHeight, 1));
    m->batchVertices.clear();
    m->batchIndices.clear();
    auto segment = [&](const Point2F& a, const Point2F& b) {
        AppendLineQuad(m->batchVertices, m->batchIndices, a.x, a.y, b.x, b.y, width, c, sx, sy);
    };
    if (strip) {
        for (std::size_t i = 1; i < count; ++i) segment(points[i - 1], points[i]);
        if (closed) segment(points[count - 1], points[0]);
    } else {
        for (std::size_t i = 0; i + 1 < count; i += 2) segment(points[i], points[i + 1]);
    }
    return Draw(m->batchVertices.data(), m->batchVertices.size(), m->batchIndices.data(), m->batchIndices.size(), 0,
                false, 0.0f);
}

bool Rend::DrawLine(const GLColor* c, float x1, float y1, float x2, float y2, float w) {
    return Primitive([&] {
        Point2F ends[2];
        ends[0].x = x1;
        ends[0].y = y1;
        ends[1].x = x2;
        ends[1].y = y2;
        return DrawSegments(ends, 2, false, false, c, w);
    });
}

bool Rend::DrawTexturedQuad(unsigned texture, const GLColor* tint, bool additive, float x1,
                            float y1, float x2, float y2, float s1, float t1, float s2, float t2,
                            float blurSigma) {
    return Primitive([&] {
        if (texture == 0) return false;
        const UiVertex v[4] = {Vertex(x1, y1, s1, t1, tint), Vertex(x2, y1, s2, t1, tint),
                               Vertex(x2, y2, s2, t2, tint), Vertex(x1, y2, s1, t2, tint)};
        static const std::uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
        return Draw(v, 4, idx, 6, texture, true, blurSigma, additive);
    });
}

bool Rend::DrawTriangles(const std::vector<Point2F>& points, const GLColor* c) {
    return Primitive([&] {
        if (points.size() < 3) return false;
        ModernRenderer* m = modern;
        const std::size_t n = points.size() - points.size() % 3;  // a trailing 1 or 2 points form no triangle
        m->batchVertices.resize(n);
        m->batchIndices.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            m->batchVertices[i] = Vertex(points[i].x, points[i].y, 0, 0, c);
            m->batchIndices[i] = static_cast<std::uint32_t>(i);
        }
        return Draw(m->batchVertices.data(), n, m->batchIndices.data(), n, 0, false, 0.0f);
    });
}

bool Rend::DrawPolyline(const std::vector<Point2F>& points, const GLColor* c, bool closed,
                        float w) {
    return Primitive([&] {
        if (points.size() < 2) return false;
        return DrawSegments(points.data(), points.size(), true, closed, c, w);
    });
}

bool Rend::DrawLines(const std::vector<Point2F>& points, const GLColor* c, float w) {
    return Primitive([&] {
        const std::size_t n = points.size();
        if (n < 2 || n % 2 != 0) return false;
        return DrawSegments(points.data(), n, false, false, c, w);
    });
}

bool Rend::DrawTexturedQuads(unsigned texture, const std::vector<GlyphQuad>& quads,
                             const GLColor* c) {
    return Primitive([&] {
        if (quads.empty()) return false;
        if (quads.size() > 357913941u) return false;  // six indices a quad must fit a GLsizei
        ModernRenderer* m = modern;
        bool drew = false;
        // One append per run of quads with the same texture.
        for (std::size_t first = 0; first < quads.size();) {
            const unsigned t = quads[first].texture ? quads[first].texture : texture;
            std::size_t end = first + 1;
            while (end < quads.size() && (quads[end].texture ? quads[end].texture : texture) == t) ++end;
            const std::size_t n = end - first;
            if (t != 0) {
                m->batchVertices.resize(4 * n);
                m->batchIndices.resize(6 * n);
                UiVertex* v = m->batchVertices.data();
                std::uint32_t* idx = m->batchIndices.data();
                for (std::size_t k = 0; k < n; ++k) {
                    const GlyphQuad& q = quads[first + k];
                    v[4 * k + 0] = Vertex(q.x0, q.y0, q.u0, q.ua, c);
                    v[4 * k + 1] = Vertex(q.x1, q.y0, q.u1, q.ua, c);
                    v[4 * k + 2] = Vertex(q.x1, q.y1, q.u1, q.ub, c);
                    v[4 * k + 3] = Vertex(q.x0, q.y1, q.u0, q.ub, c);
                    const std::uint32_t b = static_cast<std::uint32_t>(4 * k);
                    std::uint32_t* o = idx + 6 * k;
                    o[0] = b;
                    o[1] = b + 1;
                    o[2] = b + 2;
                    o[3] = b;
                    o[4] = b + 2;
                    o[5] = b + 3;
                }
                drew = Draw(v, 4 * n, idx, 6 * n, t, true, 0.0f) || drew;
            }
            first = end;
        }
        return drew;
    });
}

// The clip is a scissor box of the pixels whose centres lie inside the
// rectangle: the pixels a quad of that rectangle covers.
bool Rend::SetClipRect(float x1, float y1, float x2, float y2) {
    DrawQueued();
    int vw = width, vh = height;
    if (modern && modern->inPass) {
        vw = modern->viewportWidth;
        vh = modern->viewportHeight;
    } else if (!sizeKnown_ || PlatformLoading()) {
        int w = 0, h = 0;
        PlatformWindowSize(&w, &h);
        if (w > 0 && h > 0) {
            vw = w;
            vh = h;
        }
    }
    vw = std::max(vw, 1);
    vh = std::max(vh, 1);
    auto edge = [](float ndc, int size) {
        const float window = (ndc + 1.0f) * 0.5f * static_cast<float>(size);
        const double first = std::ceil(static_cast<double>(window) - 0.5);
        return static_cast<int>(std::clamp(first, 0.0, static_cast<double>(size)));
    };
    const int a = edge(std::min(x1, x2), vw), b = edge(std::max(x1, x2), vw);
    const int c = edge(std::min(y1, y2), vh), d = edge(std::max(y1, y2), vh);
    clipBox_[0] = a;
    clipBox_[1] = c;
    clipBox_[2] = b - a;
    clipBox_[3] = d - c;
    clipOn_ = true;
    ApplyClip();
    return modern && modern->available && b > a && d > c;
}

void Rend::ClearClip() {
    DrawQueued();
    clipOn_ = false;
    ApplyClip();
}

bool Rend::ClipBox(int box[4]) const {
    if (!clipOn_) return false;
    for (int i = 0; i < 4; ++i) box[i] = clipBox_[i];
    return true;
}

void Rend::SetClipBox(const int box[4]) {
    DrawQueued();
    clipBox_[0] = box[0];
    clipBox_[1] = box[1];
    clipBox_[2] = std::max(box[2], 0);
    clipBox_[3] = std::max(box[3], 0);
    clipOn_ = true;
    ApplyClip();
}

void Rend::ApplyClip() {
    if (clipOn_) {
        glScissor(clipBox_[0], clipBox_[1], clipBox_[2], clipBox_[3]);
        glEnable(GL_SCISSOR_TEST);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
}

bool Rend::DrawFullscreenTexture(unsigned texture) {
    const GLColor white(1, 1, 1, 1);
    return DrawTexturedQuad(texture, &white, false, -1, -1, 1, 1, 0, 0, 1, 1, 0.0f);
}

bool Rend::IsModernRendererActive() const { return modern && modern->available; }
