// The framework's OpenGL renderer: one GLSL program draws every
// two-dimensional primitive in normalised device coordinates (x and y from
// -1 to 1, y upward), with a stencil clip, and the renderer owns the glyph
// atlas that draws all text.
#pragma once

#include <cstdint>
#include <vector>

struct GLColor;
struct Point2F;
class TTF;
class BezierCurve;
class FrameReadbackSlots;
class DirectoryListing;
class QuadrixText;

// One element of a textured-quad batch: corners (x0, y0) and (x1, y1) and
// texture coordinates; vertices (x0, y0; u0, ua), (x1, y0; u1, ua),
// (x1, y1; u1, ub), (x0, y1; u0, ub). texture: the texture of this quad (a
// glyph's atlas page); 0 takes the texture given to the batch.
struct GlyphQuad {
    float x0, y0, x1, y1;
    float u0, ua, u1, ub;
    unsigned texture = 0;
};

// The vertex of every draw: 48 bytes, tightly packed.
struct UiVertex {
    float x, y;        // location 0, aPos
    float u, v;        // location 1, aUV
    float r, g, b, a;  // location 2, aColor
    // location 3, aEdge: how a line's quad fades out at its sides and ends,
    // in window pixels: the distance across the line from its middle, the
    // half width that fades to nothing, the distance along the line from
    // its middle and the half length that fades to nothing. (0, 1, 0, 1),
    // no fading, for everything else.
    float across = 0.0f, halfWidth = 1.0f, along = 0.0f, halfLength = 1.0f;
};
static_assert(sizeof(UiVertex) == 48, "UiVertex must be 48 bytes");

// One draw of the vertex stream (triangles): what every primitive queued
// into it shares.
struct StreamBatch {
    unsigned texture = 0;      // 0: a draw of untextured primitives
    float blur = 0.0f;         // the blur of the textured primitives
    bool additive = false;     // the blend adds the source
};

// The pixels a queued primitive may touch, in NDC (x0 < x1, y0 < y1).
struct StreamBounds {
    float x0, y0, x1, y1;
};

// A draw waiting for the next Flush: its state, its indices into the
// frame's vertices, and the bounds of each primitive in it. A primitive
// joins an earlier draw of its state when it overlaps nothing queued after
// that draw, so every pixel still sees its primitives in drawing order.
struct PendingDraw {
    StreamBatch state;
    // The untextured pixels in the draw, and whether it has untextured
    // primitives at all. A few untextured pixels may share a textured draw
    // (a draw of its own costs more); the draw then takes a program of both
    // kinds, which looks up the texture for every pixel of it on the
    // software rasteriser, so large untextured areas stay out.
    float flatPixels = 0.0f;
    bool hasFlat = false;
    std::vector<std::uint32_t> indices;
    std::vector<StreamBounds> bounds;
};

// The state of the GLSL drawing path.
struct ModernRenderer {
    bool attempted = false;
    bool available = false;
    bool inPass = false;
    unsigned depth = 0;
    int viewportWidth = 1, viewportHeight = 1;
    // The program that draws everything (blurred textures too), and the
    // cheaper ones of the usual draws: textured draws without a blur,
    // draws without a texture, and textured draws without a blur that a few
    // untextured primitives share; 0 while one did not link (its draws then
    // take program).
    unsigned program = 0;
    unsigned texturedProgram = 0, flatProgram = 0, mixedProgram = 0;
    unsigned vertexArray = 0;
    unsigned vertexBuffer = 0, indexBuffer = 0;
    int uProjection = -1, uTex = -1, uBlurSigma = -1;
    // The frame's vertex stream: every primitive appended in drawing order,
    // drawn from one buffer object. The vectors and the buffer objects keep
    // their size from frame to frame and grow only when a frame needs more.
    std::vector<UiVertex> vertices;
    std::size_t uploadedVertices = 0;  // the first vertices, already in the buffer object
    // The indices of one Flush, as they go to the buffer object.
    std::vector<std::uint32_t> indices;
    // The buffer objects are rings: each Flush writes after what the last
    // one wrote, and only a Flush that finds no room left takes new storage
    // (orphaning the old) and starts again at the beginning.
    std::size_t vertexCapacity = 0, indexCapacity = 0;  // in elements
    std::size_t vertexWrite = 0, indexWrite = 0;        // where the next Flush writes
    // The draws queued since the last Flush, in order: the first
    // pendingCount of pending (the rest keep their storage for later).
    std::vector<PendingDraw> pending;
    std::size_t pendingCount = 0;
    std::uint64_t drawCalls = 0;  // draws issued since the renderer started
    // A scratch list for the textured-quad batches.
    std::vector<UiVertex> batchVertices;
    std::vector<std::uint32_t> batchIndices;
    // The "#version" line of the program that linked (460, 450 or 330), 0
    // while none did.
    int glslVersion = 0;
};

// Draws what the program's renderer has queued (nothing without a core or
// renderer): for OpenGL code outside the renderer, before it draws, reads
// the frame, deletes or changes a texture, or changes state the queue
// draws with.
void FlushQueuedDrawing();

class Rend {
public:
    Rend();
    ~Rend();
    Rend(const Rend&) = delete;
    Rend& operator=(const Rend&) = delete;

    // Life cycle; Init needs the OpenGL context current.
    bool Init();
    void Destroy();
    bool InitModernRenderer();
    unsigned CompileShader(unsigned type, const char* source, const char* name);
    unsigned LinkProgram(unsigned vertexShader, unsigned fragmentShader);
    void LoadImage();
    void Resize(int width, int height);
    void SetBlend(bool on);
    void SetDepthTest(bool on);

    // One frame: clear, windows, status panel and notifications, present.
    void DrawFrame();
    void DrawWindows();

    // Drawing passes and primitives (NDC; colour first, never null).
    bool Begin();
    void End();
    bool DrawQuad(const GLColor* colour, float x1, float y1, float x2, float y2);
    bool DrawLine(const GLColor* colour, float x1, float y1, float x2, float y2, float width);
    bool DrawTexturedQuad(unsigned texture, const GLColor* tint, bool additive, float x1, float y1,
                          float x2, float y2, float s1, float t1, float s2, float t2,
                          float blurSigma);
    bool DrawTriangles(const std::vector<Point2F>& points, const GLColor* colour);
    bool DrawPolyline(const std::vector<Point2F>& points, const GLColor* colour, bool closed,
                      float width);
    bool DrawLines(const std::vector<Point2F>& points, const GLColor* colour, float width);
    bool DrawTexturedQuads(unsigned texture, const std::vector<GlyphQuad>& quads,
                           const GLColor* colour);
    // Draws whatever is queued for drawing, after the frame's clear when
    // that still waits. Primitives are queued and drawn apart only where
    // the texture, blend, blur or clip changes; every OpenGL call outside
    // the renderer that draws, reads the frame or changes state the queue
    // draws with calls Flush first.
    void Flush();
    // Flushes and starts the next frame's vertex stream.
    void EndFrame();
    // Clips what follows to a rectangle (scissor), until ClearClip. A new
    // rectangle replaces the one before.
    bool SetClipRect(float x1, float y1, float x2, float y2);
    void ClearClip();
    // The clip's box in window pixels (x, y from the bottom-left, w, h);
    // false while nothing clips.
    bool ClipBox(int box[4]) const;
    // Clips what follows to a box in window pixels as ClipBox gives it (a
    // narrower clip worked out from it, or the one read before it put back).
    void SetClipBox(const int box[4]);
    // Sets the OpenGL scissor to the renderer's clip again (after code that
    // set a scissor of its own).
    void ApplyClip();
    bool DrawFullscreenTexture(unsigned texture);
    bool IsModernRendererActive() const;

    // The window's pixel size as the renderer knows it: the size of the
    // platform window when there is one, else the renderer's own size.
    void WindowPixelSize(int* w, int* h) const;

    // Fields, in the order of the renderer's data model.
    bool enabled = true;
    bool blend = true;
    bool depthTest = true;
    int width = 1920, height = 1080;
    std::uint64_t frameCounter = 0;
    float frameSine = 0.0f, frameCosine = 1.0f;
    unsigned imageTexture = 0;
    QuadrixText* quadrix = nullptr;  // the glyph-grid text widget
    DirectoryListing* directoryListing = nullptr;
    BezierCurve* bezier = nullptr;
    TTF* ttf = nullptr;
    int textSizes[4] = {20, 32, 64, 128};
    FrameReadbackSlots* readback = nullptr;
    ModernRenderer* modern = nullptr;
    // The two values that the Bezier curve's drawing moves its end points
    // with.
    float bezierA = 0.0f, bezierB = 1.0f;

private:
    // True once Init or Resize gave the renderer a real size; until then a
    // pass takes the platform window's size (the loading screen draws before
    // Init).
    bool sizeKnown_ = false;
    bool clipOn_ = false;
    // DrawFrame's clear, waiting for the frame's first drawing (or
    // anything else that calls Flush), and its colour: black, or the
    // colour of an opaque box over the whole window drawn first.
    bool clearPending_ = false;
    float clearColour_[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    int clipBox_[4] = {0, 0, 0, 0};
    // The windows the last window pass found wholly covered, and the list
    // the occlusion log last reported.
    std::vector<std::uint64_t> hiddenWindows_, previousHiddenWindows_;

public:
    const std::vector<std::uint64_t>& HiddenWindows() const { return hiddenWindows_; }

private:

    void ClearIfPending();
    // Takes a box as the waiting clear's colour when it is the frame's first
    // primitive, opaque, untextured and over every pixel of the window with
    // nothing clipping it: the same pixels without a pass over the window.
    bool TakeAsClear(const GLColor* colour, float x1, float y1, float x2, float y2);
    // Flush without the clear when nothing is queued (a clip's change).
    void DrawQueued();
    bool Draw(const UiVertex* vertices, std::size_t vertexCount, const std::uint32_t* indices,
              std::size_t indexCount, unsigned texture, bool textured, float blur, bool additive = false);
    // Queues line segments as smoothed lines of a width in pixels, one quad
    // each in the stream with everything else: points (2k, 2k + 1), or with
    // strip each point to the next (and the last to the first when closed).
    bool DrawSegments(const Point2F* points, std::size_t count, bool strip, bool closed, const GLColor* colour,
                      float width);
    template <class Build>
    bool Primitive(Build&& build);
};
