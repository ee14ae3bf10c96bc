#include "lobby/mapview/MapViewer.h"

#include <SDL.h>
#define GL_GLEXT_PROTOTYPES 0
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstddef>
#include <utility>

namespace {

// Entry points newer than OpenGL 1.1 come from the context, not from libGL.
struct GlExtra {
    PFNGLGENVERTEXARRAYSPROC genVertexArrays = nullptr;
    PFNGLBINDVERTEXARRAYPROC bindVertexArray = nullptr;
    PFNGLDELETEVERTEXARRAYSPROC deleteVertexArrays = nullptr;
    PFNGLGENBUFFERSPROC genBuffers = nullptr;
    PFNGLBINDBUFFERPROC bindBuffer = nullptr;
    PFNGLBUFFERDATAPROC bufferData = nullptr;
    PFNGLDELETEBUFFERSPROC deleteBuffers = nullptr;
    PFNGLGENERATEMIPMAPPROC generateMipmap = nullptr;
    bool ok = false;
};

const GlExtra& Gl() {
    static GlExtra fns;
    if (!fns.ok) {
        auto load = [](const char* name) { return SDL_GL_GetProcAddress(name); };
        fns.genVertexArrays = reinterpret_cast<PFNGLGENVERTEXARRAYSPROC>(load("glGenVertexArrays"));
        fns.bindVertexArray = reinterpret_cast<PFNGLBINDVERTEXARRAYPROC>(load("glBindVertexArray"));
        fns.deleteVertexArrays = reinterpret_cast<PFNGLDELETEVERTEXARRAYSPROC>(load("glDeleteVertexArrays"));
        fns.genBuffers = reinterpret_cast<PFNGLGENBUFFERSPROC>(load("glGenBuffers"));
        fns.bindBuffer = reinterpret_cast<PFNGLBINDBUFFERPROC>(load("glBindBuffer"));
        fns.bufferData = reinterpret_cast<PFNGLBUFFERDATAPROC>(load("glBufferData"));
        fns.deleteBuffers = reinterpret_cast<PFNGLDELETEBUFFERSPROC>(load("glDeleteBuffers"));
        fns.generateMipmap = reinterpret_cast<PFNGLGENERATEMIPMAPPROC>(load("glGenerateMipmap"));
        fns.ok = fns.genVertexArrays && fns.bindVertexArray && fns.deleteVertexArrays && fns.genBuffers &&
                 fns.bindBuffer && fns.bufferData && fns.deleteBuffers && fns.generateMipmap;
    }
    return fns;
}

const float kBoxColours[6][3] = {
    {0.12f, 0.72f, 1.0f}, {1.0f, 0.36f, 0.18f}, {0.26f, 1.0f, 0.38f},
    {1.0f, 0.88f, 0.14f}, {0.86f, 0.42f, 1.0f}, {0.2f, 1.0f, 0.86f},
};

int WaterCells(int squares) {
    return squares < 384 ? 24 : std::min(squares / 16, 128);
}

// The map's world extent along one axis, at least 1, computed wide so
// that no square size can overflow it.
float WorldSize(std::int32_t squares, std::int32_t squareSize) {
    return float(std::max<std::int64_t>(std::int64_t(squares) * std::int64_t(squareSize), 1));
}

}  // namespace

MapViewer::~MapViewer() {
    ReleaseGL();
}

bool MapViewer::ApplyPreparedMesh(PreparedMapMesh& mesh) {
    ReleaseGL();
    if (!mesh.error.empty()) {
        error = mesh.error;
        return false;
    }
    terrain = std::move(mesh.terrain);
    if (!UploadMesh(mesh.vertices, mesh.indices)) return false;
    if (mesh.textureReady && !mesh.bands.empty()) {
        bands = std::move(mesh.bands);
        bandsUploaded = 0;
        bandPixels = std::move(mesh.texture);
        bandTextureHeight = mesh.textureHeight;
        return true;
    }
    if (mesh.textureReady) {
        if (!UploadTexture(mesh.texture, mesh.textureWidth, mesh.textureHeight))
            error = "Map loaded; prepared terrain texture upload failed";
        return true;
    }
    error = "Map loaded; terrain texture unavailable";
    return true;
}

bool MapViewer::UploadMesh(const std::vector<MapVertex>& vertices, const std::vector<std::uint32_t>& indices) {
    if (vertices.empty() || indices.empty()) {
        error = "Spring map mesh is empty";
        return false;
    }
    if (indices.size() > 2147483647u) {
        error = "Spring map mesh exceeds GL index limit";
        return false;
    }
    const GlExtra& gl = Gl();
    if (!gl.ok) {
        error = "OpenGL vertex buffers are unavailable";
        return false;
    }
    gl.genVertexArrays(1, &vertexArray);
    gl.bindVertexArray(vertexArray);
    gl.genBuffers(1, &vertexBuffer);
    gl.bindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    gl.bufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(MapVertex)), vertices.data(),
                  GL_STATIC_DRAW);
    gl.genBuffers(1, &indexBuffer);
    gl.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    gl.bufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                  indices.data(), GL_STATIC_DRAW);
    gl.bindVertexArray(0);
    gl.bindBuffer(GL_ARRAY_BUFFER, 0);
    gl.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    indexCount = static_cast<std::int32_t>(indices.size());
    return true;
}

bool MapViewer::UploadTexture(const std::vector<std::uint8_t>& pixels, int width, int height) {
    if (pixels.empty() || width <= 0 || height <= 0) return false;
    if (pixels.size() < std::size_t(width) * std::size_t(height) * 4) return false;
    const GlExtra& gl = Gl();
    if (!gl.ok) return false;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    gl.generateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

bool MapViewer::UploadBand(TerrainTextureBand& band) {
    if (band.width < 1 || band.rows < 1 || band.top < 0 ||
        bandPixels.size() / (std::size_t(band.width) * 4) < std::size_t(band.top) + std::size_t(band.rows))
        return false;
    glGenTextures(1, &band.texture);
    if (band.texture == 0) return false;
    glBindTexture(GL_TEXTURE_2D, band.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(band.mips.size()));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    int w = band.width, h = band.rows;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 bandPixels.data() + std::size_t(band.top) * std::size_t(band.width) * 4);
    for (std::size_t level = 0; level < band.mips.size(); ++level) {
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
        if (band.mips[level].size() < std::size_t(w) * std::size_t(h) * 4) {
            glBindTexture(GL_TEXTURE_2D, 0);
            return false;
        }
        glTexImage2D(GL_TEXTURE_2D, GLint(level + 1), GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     band.mips[level].data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    // The pixels live on the GPU now.
    std::vector<std::vector<std::uint8_t>>().swap(band.mips);
    return true;
}

bool MapViewer::ContinueTextureUpload(double budgetSeconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    double lastBand = 0;
    for (int done = 0; TextureUploadPending(); ++done) {
        const double spent = std::chrono::duration<double>(Clock::now() - start).count();
        if (done > 0 && spent + lastBand > budgetSeconds) break;
        const Clock::time_point bandStart = Clock::now();
        if (!UploadBand(bands[bandsUploaded])) {
            // The terrain is drawn without its texture rather than not at all.
            for (TerrainTextureBand& band : bands)
                if (band.texture != 0) glDeleteTextures(1, &band.texture);
            bands.clear();
            bandsUploaded = 0;
            std::vector<std::uint8_t>().swap(bandPixels);
            error = "Map loaded; prepared terrain texture upload failed";
            return true;
        }
        ++bandsUploaded;
        if (!TextureUploadPending()) std::vector<std::uint8_t>().swap(bandPixels);
        lastBand = std::chrono::duration<double>(Clock::now() - bandStart).count();
    }
    return !TextureUploadPending();
}

void MapViewer::ReleaseGL() {
    for (TerrainTextureBand& band : bands)
        if (band.texture != 0) glDeleteTextures(1, &band.texture);
    bands.clear();
    bandsUploaded = 0;
    std::vector<std::uint8_t>().swap(bandPixels);
    bandTextureHeight = 0;
    if (texture != 0 || indexBuffer != 0 || vertexBuffer != 0 || vertexArray != 0) {
        const GlExtra& gl = Gl();
        if (texture != 0) glDeleteTextures(1, &texture);
        if (indexBuffer != 0) gl.deleteBuffers(1, &indexBuffer);
        if (vertexBuffer != 0) gl.deleteBuffers(1, &vertexBuffer);
        if (vertexArray != 0) gl.deleteVertexArrays(1, &vertexArray);
    }
    texture = indexBuffer = vertexBuffer = vertexArray = 0;
    indexCount = 0;
    terrain.Clear();
    error.clear();
}

void MapViewer::DrawTerrain(bool wireframe) {
    if (!terrain.loaded || indexCount <= 0) return;
    const GlExtra& gl = Gl();
    if (wireframe) glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    const bool banded = drawTexture && !bands.empty() && !TextureUploadPending();
    if (drawTexture && texture != 0 && !banded) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
    } else if (!banded) {
        glDisable(GL_TEXTURE_2D);
    }
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    glColor3f(1.0f, 1.0f, 1.0f);

    gl.bindVertexArray(vertexArray);
    gl.bindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    gl.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(MapVertex), reinterpret_cast<const void*>(offsetof(MapVertex, x)));
    glNormalPointer(GL_FLOAT, sizeof(MapVertex), reinterpret_cast<const void*>(offsetof(MapVertex, nx)));
    glTexCoordPointer(2, GL_FLOAT, sizeof(MapVertex), reinterpret_cast<const void*>(offsetof(MapVertex, u)));
    if (banded) {
        // Each band's rows of the texture cover its own cell rows: the
        // texture matrix maps the mesh's v (0..1 over the whole texture)
        // onto the band's rows.
        glEnable(GL_TEXTURE_2D);
        glMatrixMode(GL_TEXTURE);
        const double height = std::max(bandTextureHeight, 1);
        for (const TerrainTextureBand& band : bands) {
            glBindTexture(GL_TEXTURE_2D, band.texture);
            glLoadIdentity();
            glTranslated(0.0, -double(band.top) / band.rows, 0.0);
            glScaled(1.0, height / band.rows, 1.0);
            DrawElements(band.firstIndex, band.indexCount);
        }
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
    } else {
        DrawElements(0, indexCount);
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    gl.bindVertexArray(0);
    gl.bindBuffer(GL_ARRAY_BUFFER, 0);
    gl.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);

    if (drawWater && terrain.loaded && indexCount > 0 && terrain.hasWater) DrawWaterPlane();
    if (wireframe) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void MapViewer::DrawElements(std::int32_t firstIndex, std::int32_t count) {
    if (count <= 0 || firstIndex < 0 || count > indexCount - firstIndex) return;
    glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(std::size_t(firstIndex) * sizeof(std::uint32_t)));
}

void MapViewer::DrawWaterIfVisible() {
    if (drawWater && terrain.loaded && indexCount > 0 && terrain.hasWater) DrawWaterPlane();
}

void MapViewer::DrawWaterPlane() {
    if (!(terrain.minHeight < waterLevel && waterLevel < terrain.maxHeight)) return;
    const float W = WorldSize(terrain.mapx, terrain.squareSize);
    const float D = WorldSize(terrain.mapy, terrain.squareSize);
    const float x0 = -W / 2, z0 = -D / 2;
    const float y = waterLevel + 0.25f;

    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_LESS);

    const int cellsX = WaterCells(terrain.mapx);
    const int cellsZ = WaterCells(terrain.mapy);
    glColor4f(0.08f, 0.46f, 0.82f, 0.34f);
    glBegin(GL_QUADS);
    for (int j = 0; j < cellsZ; ++j) {
        const float za = z0 + D * float(j) / float(cellsZ);
        const float zb = z0 + D * float(j + 1) / float(cellsZ);
        for (int i = 0; i < cellsX; ++i) {
            const float xa = x0 + W * float(i) / float(cellsX);
            const float xb = x0 + W * float(i + 1) / float(cellsX);
            glVertex3f(xa, y, za);
            glVertex3f(xb, y, za);
            glVertex3f(xb, y, zb);
            glVertex3f(xa, y, zb);
        }
    }
    glEnd();

    glLineWidth(1.2f);
    glColor4f(0.38f, 0.82f, 1.0f, 0.58f);
    glBegin(GL_LINE_LOOP);
    const float yo = waterLevel + 0.4f;
    glVertex3f(-W / 2, yo, -D / 2);
    glVertex3f(W / 2, yo, -D / 2);
    glVertex3f(W / 2, yo, D / 2);
    glVertex3f(-W / 2, yo, D / 2);
    glEnd();

    glLineWidth(0.7f);
    glColor4f(0.55f, 0.9f, 1.0f, 0.18f);
    const float yg = waterLevel + 0.35f;
    glBegin(GL_LINES);
    for (int i = 1; i <= 7; ++i) {
        const float gx = -W / 2 + W * float(i) / 8.0f;
        glVertex3f(gx, yg, -D / 2);
        glVertex3f(gx, yg, D / 2);
        const float gz = -D / 2 + D * float(i) / 8.0f;
        glVertex3f(-W / 2, yg, gz);
        glVertex3f(W / 2, yg, gz);
    }
    glEnd();

    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glLineWidth(1.0f);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void MapViewer::DrawStartBoxes(const std::vector<springlobby::StartRect>& boxes, bool highlight) {
    if (boxes.empty() || !terrain.loaded || indexCount == 0) return;
    const float sq = float(std::max(terrain.squareSize, 1));
    const float lift = std::max(6.0f, 0.9f * sq);
    const float W = WorldSize(terrain.mapx, terrain.squareSize);
    const float D = WorldSize(terrain.mapy, terrain.squareSize);
    auto draped = [&](float fx, float fz) {
        const float x = (fx - 0.5f) * W;
        const float z = (fz - 0.5f) * D;
        glVertex3f(x, HeightAt(x, z) + lift, z);
    };
    auto clamp01 = [](float f) { return std::clamp(f, 0.0f, 1.0f); };
    auto cells = [](float span, float cell, int lo, int hi) {
        return std::clamp(static_cast<int>(std::ceil(span / cell)), lo, hi);
    };

    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(-4.0f, -16.0f);

    struct Box {
        float l, r, t, b;
        const float* colour;
    };
    std::vector<Box> shown;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const springlobby::StartRect& box = boxes[i];
        Box b{clamp01(float(box.left) / 200.0f), clamp01(float(box.right) / 200.0f), clamp01(float(box.top) / 200.0f),
              clamp01(float(box.bottom) / 200.0f), kBoxColours[i % 6]};
        if (b.l >= b.r || b.t >= b.b) continue;
        shown.push_back(b);
    }

    const float fillAlpha = highlight ? 0.24f : 0.24f * 0.72f;
    for (const Box& b : shown) {
        glColor4f(b.colour[0], b.colour[1], b.colour[2], fillAlpha);
        const int cx = cells((b.r - b.l) * W, 12.0f * sq, 4, 64);
        const int cz = cells((b.b - b.t) * D, 12.0f * sq, 4, 64);
        for (int j = 0; j < cz; ++j) {
            const float za = b.t + (b.b - b.t) * float(j) / float(cz);
            const float zb = b.t + (b.b - b.t) * float(j + 1) / float(cz);
            glBegin(GL_TRIANGLE_STRIP);
            for (int k = 0; k <= cx; ++k) {
                const float fx = b.l + (b.r - b.l) * float(k) / float(cx);
                draped(fx, za);
                draped(fx, zb);
            }
            glEnd();
        }
    }

    glDisable(GL_POLYGON_OFFSET_FILL);
    glLineWidth(highlight ? 2.4f : 1.8f);
    const float lineAlpha = highlight ? 0.96f : 0.96f * 0.82f;
    for (const Box& b : shown) {
        glColor4f(b.colour[0], b.colour[1], b.colour[2], lineAlpha);
        const int sx = cells((b.r - b.l) * W, 8.0f * sq, 8, 96);
        const int sz = cells((b.b - b.t) * D, 8.0f * sq, 8, 96);
        glBegin(GL_LINE_STRIP);
        for (int k = 0; k <= sx; ++k) draped(b.l + (b.r - b.l) * float(k) / float(sx), b.t);
        for (int k = 1; k <= sz; ++k) draped(b.r, b.t + (b.b - b.t) * float(k) / float(sz));
        for (int k = 1; k <= sx; ++k) draped(b.r - (b.r - b.l) * float(k) / float(sx), b.b);
        for (int k = 1; k <= sz; ++k) draped(b.l, b.b - (b.b - b.t) * float(k) / float(sz));
        glEnd();
    }

    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    glLineWidth(1.0f);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_POLYGON_OFFSET_FILL);
}

float MapViewer::HeightAt(float x, float z) const {
    const SmfTerrain& t = terrain;
    if (t.mapx < 1 || t.mapy < 1 ||
        t.heights.size() != std::size_t(t.mapx + 1) * std::size_t(t.mapy + 1))
        return 0.0f;
    const float sq = float(std::max(t.squareSize, 1));
    const float gx = std::clamp(x / sq + float(t.mapx) * 0.5f, 0.0f, float(t.mapx));
    const float gz = std::clamp(z / sq + float(t.mapy) * 0.5f, 0.0f, float(t.mapy));
    auto pick = [](float g, int n, int& lo, int& hi) {
        lo = std::max(static_cast<int>(std::floor(g)), 0);
        hi = lo < n - 1 ? lo + 1 : n;
        lo = std::min(lo, n - 1);
    };
    int i0, i1, j0, j1;
    pick(gx, t.mapx, i0, i1);
    pick(gz, t.mapy, j0, j1);
    const float scale = (t.maxHeight - t.minHeight) / 65535.0f;
    auto H = [&](int i, int j) {
        return t.minHeight + float(t.heights[std::size_t(j) * std::size_t(t.mapx + 1) + std::size_t(i)]) * scale;
    };
    const float fx = gx - float(i0);
    const float fz = gz - float(j0);
    const float a = H(i0, j0) + (H(i1, j0) - H(i0, j0)) * fx;
    const float b = H(i0, j1) + (H(i1, j1) - H(i0, j1)) * fx;
    return a + (b - a) * fz;
}

float MapViewer::TerrainHeightAt(float x, float z) const {
    return terrain.loaded ? HeightAt(x, z) : 0.0f;
}

std::array<double, 3> MapViewer::NormalAt(float x, float z) const {
    if (!terrain.loaded) return {0.0, 1.0, 0.0};
    const double s = std::max(terrain.squareSize, 1);
    const double d = 2.0 * s;
    const float fs = float(s);
    const double dx = double(HeightAt(x + fs, z)) - double(HeightAt(x - fs, z));
    const double dz = double(HeightAt(x, z + fs)) - double(HeightAt(x, z - fs));
    const double len = std::sqrt(d * d + dx * dx + dz * dz);
    if (len > 1e-8) return {-dx / len, d / len, -dz / len};
    return {0.0, 1.0, 0.0};
}

bool MapViewer::LoadMap(const std::string& smfPath) {
    PreparedMapMesh mesh = BuildMapMesh(smfPath, useTileTexture);
    return ApplyPreparedMesh(mesh);
}

bool MapViewer::ReloadMesh() {
    PreparedMapMesh mesh = BuildMapMesh(terrain.smfPath, useTileTexture);
    if (!mesh.error.empty()) {
        error = mesh.error;
        return false;
    }
    // The new mesh replaces the old buffers; the texture stays.
    const GlExtra& gl = Gl();
    if (indexBuffer != 0) gl.deleteBuffers(1, &indexBuffer);
    if (vertexBuffer != 0) gl.deleteBuffers(1, &vertexBuffer);
    if (vertexArray != 0) gl.deleteVertexArrays(1, &vertexArray);
    indexBuffer = vertexBuffer = vertexArray = 0;
    indexCount = 0;
    return UploadMesh(mesh.vertices, mesh.indices);
}

bool MapViewer::RebuildTerrainTexture() {
    std::vector<std::uint8_t> pixels;
    int w = 0, h = 0;
    if (!(useTileTexture && terrain.BuildTerrainTexture(pixels, w, h))) {
        if (terrain.minimap.empty()) return false;
        pixels = terrain.minimap;
        w = h = 1024;
    }
    if (texture != 0) glDeleteTextures(1, &texture);
    texture = 0;
    return UploadTexture(pixels, w, h);
}
