// The lobby view's 3D map viewer: takes a prepared mesh, uploads it to
// OpenGL and draws the terrain, a translucent water plane and the battle's
// start boxes draped over the ground. The terrain's mesh, normals and
// texture go to the GPU once, when the map is applied; a frame binds them
// and draws, lit by a shader. Everything is drawn by its own programs from
// buffer objects with the camera given by SetCamera, so the viewer draws
// the same in a core and in a compatibility profile context. Main thread
// only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lobby/core/StartRect.h"
#include "lobby/mapview/MapMesh.h"
#include "lobby/mapview/SmfTerrain.h"
#include "lobby/mapview/ViewMatrix.h"

class MapViewer {
public:
    MapViewer() = default;
    ~MapViewer();
    MapViewer(const MapViewer&) = delete;
    MapViewer& operator=(const MapViewer&) = delete;

    // The camera of the drawing that follows: the projection and the
    // transform from the map's world (y up, centred on the origin) to the
    // eye.
    void SetCamera(const ViewMatrix& projection, const ViewMatrix& modelView);

    bool ApplyPreparedMesh(PreparedMapMesh& mesh);
    void ReleaseGL();
    void DrawTerrain(bool wireframe);
    void DrawStartBoxes(const std::vector<springlobby::StartRect>& boxes, bool highlight);
    float HeightAt(float x, float z) const;
    bool UploadMesh(const std::vector<MapVertex>& vertices, const std::vector<std::uint32_t>& indices);
    bool UploadTexture(const std::vector<std::uint8_t>& pixels, int width, int height);
    void DrawWaterPlane();

    // A mesh prepared with texture bands keeps them here after
    // ApplyPreparedMesh; they go to the GPU through ContinueTextureUpload,
    // which uploads bands until about `budgetSeconds` have passed (one band
    // at least) and answers whether all are in.
    bool TextureUploadPending() const { return bandsUploaded < bands.size(); }
    bool ContinueTextureUpload(double budgetSeconds);

    // The last drawn view kept as an image, so that a frame whose view did
    // not change shows it again instead of drawing the terrain anew. A view
    // is what ViewParameters hold (the caller's camera and anything else it
    // draws with), the start boxes, their highlight and the viewer's own
    // state (the map, its texture, water).
    using ViewParameters = std::array<double, 12>;
    // Shows the kept image at the viewport (left, bottom, width, height) of
    // the bound framebuffer when it is of this view; false when the view has
    // to be drawn.
    bool ShowKeptView(const ViewParameters& view, const std::vector<springlobby::StartRect>& boxes, bool highlight,
                      int left, int bottom, int width, int height);
    // Sends the drawing that follows to an offscreen image of width x height
    // (its viewport starts at 0, 0; the stencil test is off until
    // EndKeptView); false when there is none (the caller then draws straight
    // to its own framebuffer).
    bool BeginKeptView(int width, int height);
    // Ends the offscreen drawing, remembers the view it shows and copies the
    // image to the viewport (left, bottom) of the framebuffer bound before,
    // within the caller's scissor box when its scissor test is on.
    void EndKeptView(const ViewParameters& view, const std::vector<springlobby::StartRect>& boxes, bool highlight,
                     int left, int bottom);
    // Forgets the kept image and frees it (ReleaseGL does too).
    void ReleaseKeptView();

    bool LoadMap(const std::string& smfPath);
    bool ReloadMesh();
    bool RebuildTerrainTexture();
    void DrawWaterIfVisible();
    float TerrainHeightAt(float x, float z) const;
    std::array<double, 3> NormalAt(float x, float z) const;

    // Fields, in the viewer's data-model order.
    bool drawTexture = true;
    bool drawWater = true;
    float waterLevel = 0.0f;
    bool useTileTexture = true;
    SmfTerrain terrain;
    std::string error;
    unsigned vertexArray = 0;
    unsigned vertexBuffer = 0;
    unsigned indexBuffer = 0;
    unsigned texture = 0;
    // The terrain's program and the one of the flat-coloured water and
    // start boxes, with the vertex array and buffer these stream from;
    // made at the first upload, kept until the viewer goes.
    unsigned program = 0;
    std::int32_t bandUniform = -1, texturedUniform = -1, terrainMatrixUniform = -1, normalMatrixUniform = -1;
    unsigned colourProgram = 0;
    std::int32_t colourMatrixUniform = -1, colourUniform = -1;
    unsigned streamArray = 0, streamBuffer = 0;
    std::array<float, 16> viewProjection{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // projection * model view
    std::array<float, 16> normalMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::int32_t indexCount = 0;
    std::vector<TerrainTextureBand> bands;
    std::size_t bandsUploaded = 0;
    std::vector<std::uint8_t> bandPixels;  // the whole texture until every band is up
    std::int32_t bandTextureHeight = 0;    // its rows

    // The kept view: its framebuffer, colour and depth storage, size, and
    // what it shows; revision counts the changes of the viewer's GL state.
    unsigned keptFramebuffer = 0, keptColour = 0, keptDepth = 0;
    int keptWidth = 0, keptHeight = 0;
    bool keptValid = false, keptFailed = false;
    ViewParameters keptView{};
    std::vector<springlobby::StartRect> keptBoxes;
    bool keptHighlight = false;
    std::uint64_t revision = 0, keptRevision = 0;
    float keptWater = 0;
    bool keptDrawTexture = true, keptDrawWater = true;
    int callerDrawFramebuffer = 0, callerReadFramebuffer = 0;
    bool callerStencilTest = false;

private:
    bool MakePrograms();
    // Draws the world positions (x, y, z each) in one colour with the
    // primitive `mode`: the runs (first vertex, count) given, or all of them.
    void DrawFlat(unsigned mode, const std::vector<float>& positions, const float colour[4],
                  const std::vector<std::array<std::int32_t, 2>>* runs = nullptr);
    std::vector<float> flatPositions;  // scratch, kept from draw to draw
    std::vector<std::array<std::int32_t, 2>> flatRuns;
    bool KeptViewMatches(const ViewParameters& view, const std::vector<springlobby::StartRect>& boxes,
                         bool highlight) const;
    bool UploadBand(TerrainTextureBand& band);
    void DrawElements(std::int32_t firstIndex, std::int32_t count);
};
