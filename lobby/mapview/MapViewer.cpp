/*
 * Draws a map's terrain, water plane and start boxes with OpenGL, and keeps the last picture to
 * show again while nothing has changed. A prepared mesh enters through ApplyPreparedMesh, which
 * uploads the geometry and either uploads a whole texture or queues bands that
 * ContinueTextureUpload sends within a time budget. SetCamera stores the matrices that the later
 * draw calls read. Changes to geometry or textures raise revision, which the kept picture is
 * compared against; BeginKeptView and EndKeptView must enclose the drawing that refreshes it. The
 * GL context that owns the objects must be current, also on destruction.
 */
#include "lobby/mapview/MapViewer.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstddef>
#include <string>
#include <utility>

#include "app/util/GlLoader.h"
#include "app/util/GlShader.h"
#include "app/util/GlTexture.h"

namespace {

// The programs' sources without their "#version" line: they are built with
// the first line of kGlslHeads that the context takes. "330 core" serves a
// core profile context and any newer compatibility one; "130" the 3.0
// compatibility context the program falls back to.
const char* const kGlslHeads[] = {"#version 330 core\n", "#version 130\n"};

// The terrain's program. The vertex shader lights each vertex as the fixed
// pipeline's default light did (light 0 shining along the view from the
// eye, the scene's ambient 0.2, white material): the colour is
// min(0.2 + max(n.z, 0), 1) of the normal in eye space; the fragment shader
// multiplies the texture by it. band maps the mesh's v (0 to 1 over the
// whole texture) onto the rows of the texture that is bound:
// v * band.x + band.y.
constexpr const char* kTerrainVertexShader = R"(
in vec3 position;
in vec3 normal;
in vec2 texCoord;
uniform mat4 viewProjection;
uniform mat4 normalMatrix;
uniform vec2 band;
out vec2 uv;
out float light;
void main() {
    gl_Position = viewProjection * vec4(position, 1.0);
    vec3 n = mat3(normalMatrix) * normal;
    light = min(0.2 + max(n.z, 0.0), 1.0);
    uv = vec2(texCoord.x, texCoord.y * band.x + band.y);
}
)";

// With textured at 0 the surface is plain white, so the lighting alone shows the relief. The light
// scales the colour but leaves alpha as it is.
constexpr const char* kTerrainFragmentShader = R"(
uniform sampler2D ground;
uniform int textured;
in vec2 uv;
in float light;
out vec4 fragColour;
void main() {
    vec4 colour = textured != 0 ? texture(ground, uv) : vec4(1.0);
    fragColour = vec4(colour.rgb * light, colour.a);
}
)";

// The water plane's and the start boxes' program: world positions in one
// colour.
constexpr const char* kColourVertexShader = R"(
in vec3 position;
uniform mat4 viewProjection;
void main() { gl_Position = viewProjection * vec4(position, 1.0); }
)";

constexpr const char* kColourFragmentShader = R"(
uniform vec4 colour;
out vec4 fragColour;
void main() { fragColour = colour; }
)";

// Attribute slots shared by the programs and the vertex arrays. BuildProgram hands them to
// LinkProgram with the shader names, so an array set up once fits whichever program is built.
enum TerrainAttribute : GLuint { kPosition = 0, kNormal = 1, kTexCoord = 2 };

// A program of the two sources with the first head the context takes; 0
// with the reason in error.
GLuint BuildProgram(const char* what, const char* vertexSource, const char* fragmentSource, std::string& error) {
    std::string log;
    // A compile or link failure moves on to the next head, while missing shader support ends the
    // search at once. When no head works, the message of the last attempt is the one reported.
    for (const char* head : kGlslHeads) {
        const std::string vsText = std::string(head) + vertexSource, fsText = std::string(head) + fragmentSource;
        const GlslBuild vs = CompileShader(GL_VERTEX_SHADER, vsText.c_str());
        if (vs.unavailable) {
            error = "OpenGL shaders are unavailable";
            return 0;
        }
        if (vs.name == 0) {
            log = std::string(what) + " shader failed to compile: " + vs.log;
            continue;
        }
        const GlslBuild fs = CompileShader(GL_FRAGMENT_SHADER, fsText.c_str());
        if (fs.name == 0) {
            // The vertex shader compiled but has no program to go with, so it is deleted here
            // before either leaving or trying the next head.
            gl::DeleteShader(vs.name);
            if (fs.unavailable) {
                error = "OpenGL shaders are unavailable";
                return 0;
            }
            log = std::string(what) + " shader failed to compile: " + fs.log;
            continue;
        }
        const GlslBuild program = LinkProgram(vs.name, fs.name,
                                              {{kPosition, "position"}, {kNormal, "normal"}, {kTexCoord, "texCoord"}});
        // Flagged for deletion; they go with the program.
        gl::DeleteShader(vs.name);
        gl::DeleteShader(fs.name);
        if (program.unavailable) {
            error = "OpenGL shaders are unavailable";
            return 0;
        }
        if (program.name != 0) return program.name;
        log = std::string(what) + " shader failed to link: " + program.log;
    }
    error = log;
    return 0;
}

const float kBoxColours[6][3] = {
    {0.12f, 0.72f, 1.0f}, {1.0f, 0.36f, 0.18f}, {0.26f, 1.0f, 0.38f},
    {1.0f, 0.88f, 0.14f}, {0.86f, 0.42f, 1.0f}, {0.2f, 1.0f, 0.86f},
};

// Cells of the water grid along one axis: 24 for small maps, then one per 16 squares, up to 128.
// The steps join without a jump, as 384 / 16 = 24; 1024 squares give 64 cells, and from 2048 on
// the cap holds.
int WaterCells(int squares) {
    return squares < 384 ? 24 : std::min(squares / 16, 128);
}

// The map's world extent along one axis, at least 1, computed wide so
// that no square size can overflow it.
float WorldSize(std::int32_t squares, std::int32_t squareSize) {
    return float(std::max<std::int64_t>(std::int64_t(squares) * std::int64_t(squareSize), 1));
}

// The terrain's textures: RGBA rows of 4-byte texels, mipmapped, clamped,
// left bound for their further levels.
TextureUpload TerrainUpload(int width, int height, const void* pixels, bool keepBound) {
    return TextureUpload{.width = width, .height = height, .pixels = pixels, .rgbaFormat = GL_RGBA8,
                         .minFilter = GL_LINEAR_MIPMAP_LINEAR, .magFilter = GL_LINEAR, .rowAlignment = 4,
                         .keepBound = keepBound};
}

}  // namespace

MapViewer::~MapViewer() {
    ReleaseGL();
    // The programs and the stream serve every map this viewer shows: they go
    // with the viewer.
    if (program != 0) gl::DeleteProgram(program);
    if (colourProgram != 0) gl::DeleteProgram(colourProgram);
    if (streamBuffer != 0) gl::DeleteBuffers(1, &streamBuffer);
    if (streamArray != 0) gl::DeleteVertexArrays(1, &streamArray);
}

// The model view applies to a vertex first and the projection second. A new camera does not raise
// revision: the kept picture notices it through the ViewParameters it is compared with, so these
// must change along with the matrices.
void MapViewer::SetCamera(const ViewMatrix& projection, const ViewMatrix& modelView) {
    viewProjection = ToFloats(projection * modelView);
    normalMatrix = ToFloats(NormalMatrix(modelView));
}

// Makes just the objects that are still missing, so a call after a failure picks up where the last
// one stopped, and a call with everything in place returns at once. Needs the GL functions loaded,
// which UploadMesh sees to beforehand.
bool MapViewer::MakePrograms() {
    if (program != 0 && colourProgram != 0 && streamArray != 0 && streamBuffer != 0) return true;
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    if (program == 0) {
        program = BuildProgram("terrain", kTerrainVertexShader, kTerrainFragmentShader, error);
        if (program == 0) return false;
        bandUniform = gl::GetUniformLocation(program, "band");
        texturedUniform = gl::GetUniformLocation(program, "textured");
        terrainMatrixUniform = gl::GetUniformLocation(program, "viewProjection");
        normalMatrixUniform = gl::GetUniformLocation(program, "normalMatrix");
        // A uniform is set on the program in use, so the program is bound for a moment to point
        // its sampler at texture unit 0, and the previous one is put back.
        gl::UseProgram(program);
        gl::Uniform1i(gl::GetUniformLocation(program, "ground"), 0);
        gl::UseProgram(GLuint(current));
    }
    if (colourProgram == 0) {
        colourProgram = BuildProgram("water and start box", kColourVertexShader, kColourFragmentShader, error);
        if (colourProgram == 0) return false;
        colourMatrixUniform = gl::GetUniformLocation(colourProgram, "viewProjection");
        colourUniform = gl::GetUniformLocation(colourProgram, "colour");
    }
    if (streamArray == 0 || streamBuffer == 0) {
        GLint boundArray = 0, boundBuffer = 0;
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &boundArray);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &boundBuffer);
        if (streamArray == 0) gl::GenVertexArrays(1, &streamArray);
        if (streamBuffer == 0) gl::GenBuffers(1, &streamBuffer);
        gl::BindVertexArray(streamArray);
        // Must come before the attribute pointer: the vertex array records the buffer that is
        // bound at that moment. DrawFlat can then refill the buffer without describing the layout
        // again.
        gl::BindBuffer(GL_ARRAY_BUFFER, streamBuffer);
        gl::EnableVertexAttribArray(kPosition);
        gl::VertexAttribPointer(kPosition, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
        gl::BindVertexArray(GLuint(boundArray));
        gl::BindBuffer(GL_ARRAY_BUFFER, GLuint(boundBuffer));
    }
    return true;
}

// Takes over a mesh built earlier, moving its parts out. False means there is no terrain to draw.
// True can still come with a text in error, when the terrain is usable but its texture is not.
bool MapViewer::ApplyPreparedMesh(PreparedMapMesh& mesh) {
    // Has to run first, since it clears both the terrain and the error text that are set below. A
    // mesh with an error therefore also removes the map shown before.
    ReleaseGL();
    if (!mesh.error.empty()) {
        error = mesh.error;
        return false;
    }
    terrain = std::move(mesh.terrain);
    if (!UploadMesh(mesh.vertices, mesh.indices)) return false;
    // Nothing goes to the GPU yet for a banded texture. bandPixels holds the full-size rows that
    // the bands point into until ContinueTextureUpload has sent them.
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

// Creates the vertex array and both buffers for a mesh. It does not delete older ones, so callers
// release those and zero the names first.
bool MapViewer::UploadMesh(const std::vector<MapVertex>& vertices, const std::vector<std::uint32_t>& indices) {
    ++revision;
    if (vertices.empty() || indices.empty()) {
        error = "Spring map mesh is empty";
        return false;
    }
    if (indices.size() > 2147483647u) {
        error = "Spring map mesh exceeds GL index limit";
        return false;
    }
    if (!gl::Load()) {
        error = "OpenGL vertex buffers are unavailable";
        return false;
    }
    if (!MakePrograms()) return false;
    // The vertex array keeps the buffers and the attribute layout: a frame
    // binds it and draws.
    GLint boundArray = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &boundArray);
    gl::GenVertexArrays(1, &vertexArray);
    // Bound before the index buffer, because the index buffer binding is part of the vertex
    // array's state; that is why drawing needs no buffer bind of its own.
    gl::BindVertexArray(vertexArray);
    gl::GenBuffers(1, &vertexBuffer);
    gl::BindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    gl::BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(MapVertex)), vertices.data(),
                   GL_STATIC_DRAW);
    gl::GenBuffers(1, &indexBuffer);
    gl::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    gl::BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                   indices.data(), GL_STATIC_DRAW);
    const auto attribute = [](GLuint index, GLint size, std::size_t offset) {
        gl::EnableVertexAttribArray(index);
        gl::VertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, sizeof(MapVertex),
                                reinterpret_cast<const void*>(offset));
    };
    // The offsets are 0, 12 and 24 in a stride of 32 bytes, matching the layout asserted for
    // MapVertex.
    attribute(kPosition, 3, offsetof(MapVertex, x));
    attribute(kNormal, 3, offsetof(MapVertex, nx));
    attribute(kTexCoord, 2, offsetof(MapVertex, u));
    // The caller's array comes back before anything else can bind an index buffer, which would
    // replace the one recorded here. The GL_ARRAY_BUFFER binding is not array state, so clearing
    // it afterwards loses nothing.
    gl::BindVertexArray(GLuint(boundArray));
    gl::BindBuffer(GL_ARRAY_BUFFER, 0);
    // Set last: until then the count that DrawTerrain tests stays at zero, so an upload that
    // stopped early is not drawn.
    indexCount = static_cast<std::int32_t>(indices.size());
    return true;
}

// Uploads one texture for the whole terrain and has GL make its mip levels. The pixels must cover
// width x height x 4 bytes, so 1024 x 1024 needs 4194304; with too few, nothing is uploaded. An
// earlier texture has to be deleted by the caller.
bool MapViewer::UploadTexture(const std::vector<std::uint8_t>& pixels, int width, int height) {
    ++revision;
    if (pixels.empty() || width <= 0 || height <= 0) return false;
    if (pixels.size() < std::size_t(width) * std::size_t(height) * 4) return false;
    if (!gl::Load()) return false;
    texture = UploadTexture2D(TerrainUpload(width, height, pixels.data(), true));
    // Works on the bound texture, which is why the upload was asked to leave it bound.
    gl::GenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

// Uploads one band: level 0 from its rows in bandPixels, the further levels from its own mips. On
// failure the texture may already exist in the band, and ContinueTextureUpload deletes it.
bool MapViewer::UploadBand(TerrainTextureBand& band) {
    // Compares whole rows instead of byte totals, and tests the width first so that the divisor is
    // never zero. At width 1024, 4 MiB of pixels hold 1024 rows: top 900 with 124 rows fits, with
    // 125 it does not.
    if (band.width < 1 || band.rows < 1 || band.top < 0 ||
        bandPixels.size() / (std::size_t(band.width) * 4) < std::size_t(band.top) + std::size_t(band.rows))
        return false;
    int w = band.width, h = band.rows;
    band.texture = UploadTexture2D(
        TerrainUpload(w, h, bandPixels.data() + std::size_t(band.top) * std::size_t(band.width) * 4, true));
    if (band.texture == 0) return false;
    // A mipmapped texture is complete only if it has every level up to its maximum. With n
    // prepared mips the levels run from 0 to n, so n is the last one GL may expect.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(band.mips.size()));
    for (std::size_t level = 0; level < band.mips.size(); ++level) {
        // Follows the same halving as HalveRgba, rounding down to at least 1: 1024 x 300 becomes
        // 512 x 150, then 256 x 75, then 128 x 37.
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

// Sends queued bands until the budget would be passed, and at least one when any is waiting, so
// that even a tiny budget makes progress. Returns true when there is nothing further to do, which
// includes a failed upload; error tells that case apart.
bool MapViewer::ContinueTextureUpload(double budgetSeconds) {
    ++revision;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    double lastBand = 0;
    for (int done = 0; TextureUploadPending(); ++done) {
        const double spent = std::chrono::duration<double>(Clock::now() - start).count();
        // Takes the last band's time as the guess for the next. With a budget of 4 ms and bands of
        // 1.5 ms, two are sent: a third would end at 4.5 ms.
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
        // Swapping with an empty vector gives the memory back, whereas clear would keep the
        // capacity. It waits for the last band, because the earlier ones still need their rows.
        if (!TextureUploadPending()) std::vector<std::uint8_t>().swap(bandPixels);
        lastBand = std::chrono::duration<double>(Clock::now() - bandStart).count();
    }
    return !TextureUploadPending();
}

// Drops everything that belongs to the current map, including the kept picture, the terrain data
// and the error text. The programs and the stream buffer stay for the next map.
void MapViewer::ReleaseGL() {
    ++revision;
    ReleaseKeptView();
    for (TerrainTextureBand& band : bands)
        if (band.texture != 0) glDeleteTextures(1, &band.texture);
    bands.clear();
    bandsUploaded = 0;
    std::vector<std::uint8_t>().swap(bandPixels);
    bandTextureHeight = 0;
    if (texture != 0 || indexBuffer != 0 || vertexBuffer != 0 || vertexArray != 0) {
        if (texture != 0) glDeleteTextures(1, &texture);
        if (indexBuffer != 0) gl::DeleteBuffers(1, &indexBuffer);
        if (vertexBuffer != 0) gl::DeleteBuffers(1, &vertexBuffer);
        if (vertexArray != 0) gl::DeleteVertexArrays(1, &vertexArray);
    }
    // Zeroed names make a second call harmless, and the destructor does call this again after an
    // explicit release.
    texture = indexBuffer = vertexBuffer = vertexArray = 0;
    indexCount = 0;
    terrain.Clear();
    error.clear();
}

// Draws the terrain with the matrices from SetCamera, then the water over it. Does nothing until a
// mesh and the program are in place.
void MapViewer::DrawTerrain(bool wireframe) {
    if (!terrain.loaded || indexCount <= 0 || program == 0) return;
    if (wireframe) glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    // Bands are used once the last one has arrived, so the map never appears partly textured.
    // Until then a whole texture serves if there is one, and otherwise the terrain is drawn white.
    const bool banded = drawTexture && !bands.empty() && !TextureUploadPending();
    const bool whole = drawTexture && texture != 0 && !banded;

    // Whatever program and vertex array the caller had bound come back after.
    GLint callerProgram = 0, callerArray = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &callerProgram);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &callerArray);
    gl::UseProgram(program);
    gl::BindVertexArray(vertexArray);
    gl::UniformMatrix4fv(terrainMatrixUniform, 1, GL_FALSE, viewProjection.data());
    gl::UniformMatrix4fv(normalMatrixUniform, 1, GL_FALSE, normalMatrix.data());
    gl::Uniform1i(texturedUniform, banded || whole ? 1 : 0);
    if (banded) {
        // Each band's rows of the texture cover its own cell rows.
        const float height = float(std::max(bandTextureHeight, 1));
        for (const TerrainTextureBand& band : bands) {
            const float rows = float(std::max(band.rows, 1));
            glBindTexture(GL_TEXTURE_2D, band.texture);
            // Maps v over the whole texture to v over the band. With height 1024, top 255 and 258
            // rows, v = 255 / 1024 becomes 0 and v = 513 / 1024 becomes 1.
            gl::Uniform2f(bandUniform, height / rows, -float(band.top) / rows);
            DrawElements(band.firstIndex, band.indexCount);
        }
    } else {
        glBindTexture(GL_TEXTURE_2D, whole ? texture : 0);
        gl::Uniform2f(bandUniform, 1.0f, 0.0f);
        DrawElements(0, indexCount);
    }
    gl::BindVertexArray(GLuint(callerArray));
    gl::UseProgram(GLuint(callerProgram));
    glBindTexture(GL_TEXTURE_2D, 0);

    // The water comes after the terrain because it is blended over it, and before the polygon mode
    // is put back, so a wireframe view shows the water's cells as lines too.
    if (drawWater && terrain.loaded && indexCount > 0 && terrain.hasWater) DrawWaterPlane();
    if (wireframe) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

// Draws a range of the index buffer of the bound vertex array. The last test subtracts instead of
// adding, so a large count cannot overflow it; a range outside the buffer is skipped.
void MapViewer::DrawElements(std::int32_t firstIndex, std::int32_t count) {
    if (count <= 0 || firstIndex < 0 || count > indexCount - firstIndex) return;
    // With an index buffer bound, the pointer argument is a byte offset: first index 6 starts at
    // byte 24.
    glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(std::size_t(firstIndex) * sizeof(std::uint32_t)));
}

void MapViewer::DrawWaterIfVisible() {
    if (drawWater && terrain.loaded && indexCount > 0 && terrain.hasWater) DrawWaterPlane();
}

// Draws the water in three layers: a translucent fill, an outline around the map and a coarse
// grid. The caller checks that a map with water is loaded.
void MapViewer::DrawWaterPlane() {
    // Water below the lowest point would be hidden and water above the highest would cover the
    // map, so neither is drawn. In this negated form a NaN level returns as well.
    if (!(terrain.minHeight < waterLevel && waterLevel < terrain.maxHeight)) return;
    const float W = WorldSize(terrain.mapx, terrain.squareSize);
    const float D = WorldSize(terrain.mapy, terrain.squareSize);
    const float x0 = -W / 2, z0 = -D / 2;
    // The fill lies 0.25 above the level, the grid 0.35 and the outline 0.4, so that the layers do
    // not compete for the same depth.
    const float y = waterLevel + 0.25f;

    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The depth test still hides water behind hills, but nothing is written, so the translucent
    // layers cannot hide one another or what is drawn later.
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_LESS);

    // The fill: a grid of cells, two triangles each.
    const int cellsX = WaterCells(terrain.mapx);
    const int cellsZ = WaterCells(terrain.mapy);
    // Scratch space shared with DrawStartBoxes. Clearing keeps its capacity, so later frames need
    // not allocate again; DrawFlat has uploaded the contents before they are overwritten.
    std::vector<float>& p = flatPositions;
    p.clear();
    const auto vertex = [&p](float x, float vy, float z) {
        p.push_back(x);
        p.push_back(vy);
        p.push_back(z);
    };
    for (int j = 0; j < cellsZ; ++j) {
        // Edges are computed from the index rather than by adding up a cell size. The end of one
        // cell and the start of the next are the same expression, so no crack opens between them.
        const float za = z0 + D * float(j) / float(cellsZ);
        const float zb = z0 + D * float(j + 1) / float(cellsZ);
        for (int i = 0; i < cellsX; ++i) {
            const float xa = x0 + W * float(i) / float(cellsX);
            const float xb = x0 + W * float(i + 1) / float(cellsX);
            vertex(xa, y, za);
            vertex(xb, y, za);
            vertex(xb, y, zb);
            vertex(xa, y, za);
            vertex(xb, y, zb);
            vertex(xa, y, zb);
        }
    }
    const float fill[4] = {0.08f, 0.46f, 0.82f, 0.34f};
    DrawFlat(GL_TRIANGLES, p, fill);

    glLineWidth(1.2f);
    p.clear();
    const float yo = waterLevel + 0.4f;
    vertex(-W / 2, yo, -D / 2);
    vertex(W / 2, yo, -D / 2);
    vertex(W / 2, yo, D / 2);
    vertex(-W / 2, yo, D / 2);
    const float outline[4] = {0.38f, 0.82f, 1.0f, 0.58f};
    DrawFlat(GL_LINE_LOOP, p, outline);

    glLineWidth(0.7f);
    p.clear();
    const float yg = waterLevel + 0.35f;
    // Seven lines each way cut the map into eighths, 28 vertices in total. For W = 8192 the first
    // line lies at -4096 + 1024 = -3072.
    for (int i = 1; i <= 7; ++i) {
        const float gx = -W / 2 + W * float(i) / 8.0f;
        vertex(gx, yg, -D / 2);
        vertex(gx, yg, D / 2);
        const float gz = -D / 2 + D * float(i) / 8.0f;
        vertex(-W / 2, yg, gz);
        vertex(W / 2, yg, gz);
    }
    const float grid[4] = {0.55f, 0.9f, 1.0f, 0.18f};
    DrawFlat(GL_LINES, p, grid);

    // Depth writing must be on again, or a later clear of the depth buffer would have no effect.
    // The depth test and blending stay enabled after the return.
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glLineWidth(1.0f);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// Draws positions, three floats per vertex, in one colour and world space. Without runs they form
// a single primitive sequence; with runs, each pair gives a first vertex and a count, so several
// strips share one upload. The caller's program, vertex array and array buffer are put back;
// blending and depth state are the caller's business.
void MapViewer::DrawFlat(unsigned mode, const std::vector<float>& positions, const float colour[4],
                         const std::vector<std::array<std::int32_t, 2>>* runs) {
    if (positions.size() < 3 || colourProgram == 0 || streamArray == 0 || streamBuffer == 0) return;
    GLint callerProgram = 0, callerArray = 0, callerBuffer = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &callerProgram);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &callerArray);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &callerBuffer);
    gl::UseProgram(colourProgram);
    gl::UniformMatrix4fv(colourMatrixUniform, 1, GL_FALSE, viewProjection.data());
    gl::Uniform4f(colourUniform, colour[0], colour[1], colour[2], colour[3]);
    gl::BindVertexArray(streamArray);
    gl::BindBuffer(GL_ARRAY_BUFFER, streamBuffer);
    // A fresh store for every draw lets the driver keep the old contents for draws still under way
    // instead of waiting for them.
    gl::BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(positions.size() * sizeof(float)), positions.data(),
                   GL_STREAM_DRAW);
    const GLint vertices = GLint(positions.size() / 3);
    if (runs == nullptr) {
        glDrawArrays(GLenum(mode), 0, vertices);
    } else {
        // A run that does not lie inside the uploaded vertices is skipped. Since the start is
        // tested to be non-negative first, the subtraction cannot overflow.
        for (const auto& run : *runs)
            if (run[0] >= 0 && run[1] > 0 && run[1] <= vertices - run[0]) glDrawArrays(GLenum(mode), run[0], run[1]);
    }
    gl::BindVertexArray(GLuint(callerArray));
    gl::BindBuffer(GL_ARRAY_BUFFER, GLuint(callerBuffer));
    gl::UseProgram(GLuint(callerProgram));
}

// Draws the start boxes draped over the terrain, first the fills and then the outlines, so no fill
// covers the outline of another box. highlight makes both more opaque and the lines thicker.
void MapViewer::DrawStartBoxes(const std::vector<springlobby::StartRect>& boxes, bool highlight) {
    if (boxes.empty() || !terrain.loaded || indexCount == 0) return;
    const float sq = float(std::max(terrain.squareSize, 1));
    // Raises the shapes above the ground so that hills between two sample points do not swallow
    // them as easily: 7.2 units for squares of 8, and never less than 6.
    const float lift = std::max(6.0f, 0.9f * sq);
    const float W = WorldSize(terrain.mapx, terrain.squareSize);
    const float D = WorldSize(terrain.mapy, terrain.squareSize);
    std::vector<float>& p = flatPositions;
    // Takes fractions of the map, 0 to 1, and adds a vertex at that spot on the ground. The map is
    // centred on the origin, so 0.5 becomes world 0.
    auto draped = [&](float fx, float fz) {
        const float x = (fx - 0.5f) * W;
        const float z = (fz - 0.5f) * D;
        p.push_back(x);
        p.push_back(HeightAt(x, z) + lift);
        p.push_back(z);
    };
    // The vertices added since `first` make one run of the next draw.
    const auto endRun = [&](std::int32_t first) {
        flatRuns.push_back({first, std::int32_t(p.size() / 3) - first});
    };
    auto clamp01 = [](float f) { return std::clamp(f, 0.0f, 1.0f); };
    // Picks how finely a span is divided so that it follows the ground, within limits that bound
    // the vertex count. A box 2048 units wide with cells of 96 gives 21.3, rounded up to 22.
    auto cells = [](float span, float cell, int lo, int hi) {
        return std::clamp(static_cast<int>(std::ceil(span / cell)), lo, hi);
    };

    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Negative offsets pull the fill towards the eye in depth, so it wins against the terrain just
    // beneath it. This mode affects filled polygons only, and it is switched off before the
    // outlines.
    glPolygonOffset(-4.0f, -16.0f);

    // A box in fractions of the map with left < right and top < bottom, as the loop below ensures.
    struct Box {
        float l, r, t, b;
        const float* colour;
    };
    std::vector<Box> shown;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const springlobby::StartRect& box = boxes[i];
        // Box edges come in 200ths of the map, so 50 becomes 0.25. The colour follows the position
        // in the full list: a skipped empty box does not shift the colours of those after it, and
        // the seventh box repeats the first colour.
        Box b{clamp01(float(box.left) / 200.0f), clamp01(float(box.right) / 200.0f), clamp01(float(box.top) / 200.0f),
              clamp01(float(box.bottom) / 200.0f), kBoxColours[i % 6]};
        if (b.l >= b.r || b.t >= b.b) continue;
        shown.push_back(b);
    }

    // Each box's fill: one triangle strip per row of cells.
    const float fillAlpha = highlight ? 0.24f : 0.24f * 0.72f;
    for (const Box& b : shown) {
        p.clear();
        flatRuns.clear();
        const int cx = cells((b.r - b.l) * W, 12.0f * sq, 4, 64);
        const int cz = cells((b.b - b.t) * D, 12.0f * sq, 4, 64);
        // A row of cx cells is a strip of cx + 1 vertex pairs, alternating between its two edges:
        // 22 cells make 46 vertices. Making each row a run of its own keeps the strips from
        // joining, with one upload for the whole box.
        for (int j = 0; j < cz; ++j) {
            const float za = b.t + (b.b - b.t) * float(j) / float(cz);
            const float zb = b.t + (b.b - b.t) * float(j + 1) / float(cz);
            const std::int32_t first = std::int32_t(p.size() / 3);
            for (int k = 0; k <= cx; ++k) {
                const float fx = b.l + (b.r - b.l) * float(k) / float(cx);
                draped(fx, za);
                draped(fx, zb);
            }
            endRun(first);
        }
        const float colour[4] = {b.colour[0], b.colour[1], b.colour[2], fillAlpha};
        DrawFlat(GL_TRIANGLE_STRIP, p, colour, &flatRuns);
    }

    // Each box's outline: one line strip once around it.
    glDisable(GL_POLYGON_OFFSET_FILL);
    glLineWidth(highlight ? 2.4f : 1.8f);
    const float lineAlpha = highlight ? 0.96f : 0.96f * 0.82f;
    for (const Box& b : shown) {
        p.clear();
        const int sx = cells((b.r - b.l) * W, 8.0f * sq, 8, 96);
        const int sz = cells((b.b - b.t) * D, 8.0f * sq, 8, 96);
        // Walks the four sides in turn. The later sides start at k = 1 because their first corner
        // is already there, and the last one ends on the starting corner, closing the strip. With
        // 8 steps a side that is 9 + 8 + 8 + 8 = 33 vertices.
        for (int k = 0; k <= sx; ++k) draped(b.l + (b.r - b.l) * float(k) / float(sx), b.t);
        for (int k = 1; k <= sz; ++k) draped(b.r, b.t + (b.b - b.t) * float(k) / float(sz));
        for (int k = 1; k <= sx; ++k) draped(b.r - (b.r - b.l) * float(k) / float(sx), b.b);
        for (int k = 1; k <= sz; ++k) draped(b.l, b.b - (b.b - b.t) * float(k) / float(sz));
        const float colour[4] = {b.colour[0], b.colour[1], b.colour[2], lineAlpha};
        DrawFlat(GL_LINE_STRIP, p, colour);
    }

    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    glLineWidth(1.0f);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_POLYGON_OFFSET_FILL);
}

// The ground height at a world position, interpolated between the four samples around it at full
// resolution, not from the thinned mesh. Positions off the map take the height of the nearest
// edge; without matching height data the result is 0.
float MapViewer::HeightAt(float x, float z) const {
    const SmfTerrain& t = terrain;
    if (t.mapx < 1 || t.mapy < 1 ||
        t.heights.size() != std::size_t(t.mapx + 1) * std::size_t(t.mapy + 1))
        return 0.0f;
    const float sq = float(std::max(t.squareSize, 1));
    // World to grid, undoing the centring: x = 100 with squares of 8 on a map of 1024 gives 12.5 +
    // 512 = 524.5.
    const float gx = std::clamp(x / sq + float(t.mapx) * 0.5f, 0.0f, float(t.mapx));
    const float gz = std::clamp(z / sq + float(t.mapy) * 0.5f, 0.0f, float(t.mapy));
    // Finds the two samples around g, keeping lo below hi. For n = 1024, 524.5 gives 524 and 525
    // with fraction 0.5. The far edge, 1024, gives 1023 and 1024 with fraction 1, so the last
    // sample is used without reading past it.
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
    // Interpolates along x on both rows, then between the two results along z.
    const float a = H(i0, j0) + (H(i1, j0) - H(i0, j0)) * fx;
    const float b = H(i0, j1) + (H(i1, j1) - H(i0, j1)) * fx;
    return a + (b - a) * fz;
}

float MapViewer::TerrainHeightAt(float x, float z) const {
    return terrain.loaded ? HeightAt(x, z) : 0.0f;
}

// The upward unit normal from the heights one square away on both sides. With squares of 8, d is
// 16; a rise of 16 across x gives about (-0.71, 0.71, 0). Without a map the answer is straight up.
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

// Whether the kept picture still shows what a new drawing would. revision stands for the mesh and
// textures, while the view, water level, switches and boxes are compared by value. The order of
// the boxes counts too, since it decides their colours.
bool MapViewer::KeptViewMatches(const ViewParameters& view, const std::vector<springlobby::StartRect>& boxes,
                                bool highlight) const {
    if (!keptValid || keptRevision != revision || keptView != view || keptHighlight != highlight ||
        keptWater != waterLevel || keptDrawTexture != drawTexture || keptDrawWater != drawWater ||
        keptBoxes.size() != boxes.size())
        return false;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const springlobby::StartRect& a = keptBoxes[i];
        const springlobby::StartRect& b = boxes[i];
        if (a.ally != b.ally || a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom)
            return false;
    }
    return true;
}

// Copies the kept picture to the given place in the caller's framebuffer. False means nothing was
// copied and the view has to be drawn. The size must match exactly because the copy is one pixel
// to one pixel.
bool MapViewer::ShowKeptView(const ViewParameters& view, const std::vector<springlobby::StartRect>& boxes,
                             bool highlight, int left, int bottom, int width, int height) {
    if (keptFramebuffer == 0 || width != keptWidth || height != keptHeight || !KeptViewMatches(view, boxes, highlight))
        return false;
    GLint read = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    gl::BindFramebuffer(GL_READ_FRAMEBUFFER, keptFramebuffer);
    gl::BlitFramebuffer(0, 0, width, height, left, bottom, left + width, bottom + height, GL_COLOR_BUFFER_BIT,
                        GL_NEAREST);
    gl::BindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
    return true;
}

// Redirects drawing into the kept picture's framebuffer. After true, EndKeptView must follow to
// give the caller's framebuffers and stencil test back. After false those are as they were, and
// the caller can draw directly.
bool MapViewer::BeginKeptView(int width, int height) {
    // The old picture counts as lost from here on, so one left half drawn is never shown;
    // EndKeptView makes it valid again.
    keptValid = false;
    if (keptFailed || width < 1 || height < 1) return false;
    if (!gl::Load() || !gl::FramebuffersLoaded()) {
        // Remembered so that later frames return at once instead of trying again.
        keptFailed = true;
        return false;
    }
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &callerDrawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &callerReadFramebuffer);
    // The image has a stencil of its own, never written: a stencil test the
    // caller clips its window with stays off while the image is drawn.
    callerStencilTest = glIsEnabled(GL_STENCIL_TEST) == GL_TRUE;
    glDisable(GL_STENCIL_TEST);
    if (keptFramebuffer == 0 || width != keptWidth || height != keptHeight) {
        // Also zeroes the kept size, which is set again once the new framebuffer proves complete.
        // A failure thus never leaves a size that looks usable.
        ReleaseKeptView();
        GLint renderbuffer = 0;
        glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
        gl::GenRenderbuffers(1, &keptColour);
        gl::BindRenderbuffer(GL_RENDERBUFFER, keptColour);
        gl::RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        gl::GenRenderbuffers(1, &keptDepth);
        gl::BindRenderbuffer(GL_RENDERBUFFER, keptDepth);
        gl::RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        gl::BindRenderbuffer(GL_RENDERBUFFER, GLuint(renderbuffer));
        gl::GenFramebuffers(1, &keptFramebuffer);
        gl::BindFramebuffer(GL_FRAMEBUFFER, keptFramebuffer);
        gl::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, keptColour);
        gl::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, keptDepth);
        const bool complete = gl::CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (!complete) {
            // Drawn straight to the window from now on.
            gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(callerDrawFramebuffer));
            gl::BindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(callerReadFramebuffer));
            if (callerStencilTest) glEnable(GL_STENCIL_TEST);
            // Comes after the caller's framebuffers are bound again, because deleting a
            // framebuffer that is still bound resets that binding to 0.
            ReleaseKeptView();
            keptFailed = true;
            return false;
        }
        keptWidth = width;
        keptHeight = height;
    } else {
        gl::BindFramebuffer(GL_FRAMEBUFFER, keptFramebuffer);
    }
    return true;
}

// Copies the finished picture to the caller's draw framebuffer, restores what BeginKeptView
// changed, and records what the picture shows. These values must cover what KeptViewMatches
// compares, or a stale picture could pass as current.
void MapViewer::EndKeptView(const ViewParameters& view, const std::vector<springlobby::StartRect>& boxes,
                            bool highlight, int left, int bottom) {
    if (keptFramebuffer == 0) return;
    gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(callerDrawFramebuffer));
    gl::BindFramebuffer(GL_READ_FRAMEBUFFER, keptFramebuffer);
    gl::BlitFramebuffer(0, 0, keptWidth, keptHeight, left, bottom, left + keptWidth, bottom + keptHeight,
                        GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl::BindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(callerReadFramebuffer));
    if (callerStencilTest) glEnable(GL_STENCIL_TEST);
    keptView = view;
    keptBoxes.assign(boxes.begin(), boxes.end());
    keptHighlight = highlight;
    keptRevision = revision;
    keptWater = waterLevel;
    keptDrawTexture = drawTexture;
    keptDrawWater = drawWater;
    keptValid = true;
}

// Frees the picture and its buffers but leaves keptFailed alone, so a driver that refused the
// framebuffer is not asked again after a map change.
void MapViewer::ReleaseKeptView() {
    keptValid = false;
    if (keptFramebuffer != 0 || keptColour != 0 || keptDepth != 0) {
        if (keptFramebuffer != 0) gl::DeleteFramebuffers(1, &keptFramebuffer);
        if (keptColour != 0) gl::DeleteRenderbuffers(1, &keptColour);
        if (keptDepth != 0) gl::DeleteRenderbuffers(1, &keptDepth);
    }
    keptFramebuffer = keptColour = keptDepth = 0;
    keptWidth = keptHeight = 0;
}

// Loads and uploads on the calling thread, which waits for the whole build. The texture goes up in
// one piece, since no bands are made on this path.
bool MapViewer::LoadMap(const std::string& smfPath) {
    PreparedMapMesh mesh = BuildMapMesh(smfPath, useTileTexture);
    return ApplyPreparedMesh(mesh);
}

// Builds the new mesh before touching the old one, so a failed build changes nothing but the error
// text.
bool MapViewer::ReloadMesh() {
    PreparedMapMesh mesh = BuildMapMesh(terrain.smfPath, useTileTexture);
    if (!mesh.error.empty()) {
        error = mesh.error;
        return false;
    }
    // The new mesh replaces the old buffers; the texture stays.
    if (indexBuffer != 0) gl::DeleteBuffers(1, &indexBuffer);
    if (vertexBuffer != 0) gl::DeleteBuffers(1, &vertexBuffer);
    if (vertexArray != 0) gl::DeleteVertexArrays(1, &vertexArray);
    indexBuffer = vertexBuffer = vertexArray = 0;
    // With the count at zero, DrawTerrain draws nothing should the upload below fail.
    indexCount = 0;
    return UploadMesh(mesh.vertices, mesh.indices);
}

// Replaces the whole-terrain texture, from the tiles when they are wanted and can be built,
// otherwise from the minimap. The pixels are ready before the old texture is deleted, so when
// neither source exists the current one stays.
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
    ++revision;
    return UploadTexture(pixels, w, h);
}
