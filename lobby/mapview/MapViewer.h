// The lobby view's 3D map viewer: takes a prepared mesh, uploads it to
// OpenGL and draws the terrain, a translucent water plane and the battle's
// start boxes draped over the ground. Main thread only; needs a context with
// the fixed-function pipeline (compatibility profile).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lobby/core/StartRect.h"
#include "lobby/mapview/MapMesh.h"
#include "lobby/mapview/SmfTerrain.h"

class MapViewer {
public:
    MapViewer() = default;
    ~MapViewer();
    MapViewer(const MapViewer&) = delete;
    MapViewer& operator=(const MapViewer&) = delete;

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
    std::int32_t indexCount = 0;
    std::vector<TerrainTextureBand> bands;
    std::size_t bandsUploaded = 0;
    std::vector<std::uint8_t> bandPixels;  // the whole texture until every band is up
    std::int32_t bandTextureHeight = 0;    // its rows

private:
    bool UploadBand(TerrainTextureBand& band);
    void DrawElements(std::int32_t firstIndex, std::int32_t count);
};
