// The battle's map as a 3D preview: the map viewer's preparation, the
// camera and the drawing.
#include <GL/gl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/Core.h"
#include "app/CoreSDL.h"
#include "app/util/JobSystem.h"
#include "app/util/Text.h"
#include "lobby/content/LocalContent.h"
#include "lobby/content/MapNames.h"
#include "lobby/mapview/MapArchive.h"
#include "lobby/mapview/ViewMatrix.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "render/Rend.h"

namespace {

constexpr const char* kUnavailable = "map viewer unavailable: ";
constexpr const char* kLoading = "map viewer loading...";
// tan(20 degrees): a vertical field of view of 40 degrees.
constexpr double kTanHalfFov = 0.36397023426620234;

// A large terrain texture reaches the GPU in bands of about this many
// bytes, as many per frame as fit in the upload budget (one at least), so
// that no frame stalls on the whole texture.
constexpr std::size_t kTextureBandBytes = 2u << 20;
constexpr double kTextureUploadBudgetSeconds = 0.008;

bool ViewerHasMesh(const MapViewer& viewer) { return viewer.terrain.loaded && viewer.indexCount > 0; }
// The terrain is shown once its texture is all on the GPU.
bool ViewerReady(const MapViewer& viewer) { return ViewerHasMesh(viewer) && !viewer.TextureUploadPending(); }

// The worker's part: the archive (or map folder) to a mesh with its texture.
// The error is empty on success, else the whole text the view shows. A set
// stop flag (the job system stops) ends a 7-Zip run at once.
PreparedMapMesh PrepareMap(const std::filesystem::path& archive, std::string& error, const std::atomic<bool>* stop) {
    std::string smfPath;
    std::error_code ec;
    if (std::filesystem::is_directory(archive, ec)) {
        smfPath = MapSmfInFolder(archive, archive.stem().string()).string();
    } else {
        std::string reason;
        MapArchiveLimits limits;
        limits.stop = stop;
        if (!ExtractMapArchive(archive, smfPath, reason, limits)) {
            error = kUnavailable + reason;
            smfPath.clear();
        }
    }
    PreparedMapMesh mesh;
    if (error.empty() && smfPath.empty()) error = std::string(kUnavailable) + "archive contains no SMF";
    if (error.empty() && stop != nullptr && stop->load()) error = std::string(kUnavailable) + kArchiveStopped;
    if (error.empty()) {
        mesh = BuildMapMesh(smfPath, true);
        if (!mesh.error.empty()) {
            error = kUnavailable + mesh.error;
            // What was unpacked does not load: the next preview unpacks the
            // archive afresh (a repaired or replaced one).
            if (!std::filesystem::is_directory(archive, ec)) ForgetExtractedMapArchive(archive);
        } else {
            SplitTextureIntoBands(mesh, kTextureBandBytes);
        }
    }
    return mesh;
}

}  // namespace

int LocalMapScore(const springlobby::LocalMap& local, const std::string& battleMap) {
    using springlobby::MapNameMatch;
    const springlobby::MapNameKey key = springlobby::MakeMapNameKey(battleMap);
    if (key.normal.empty()) return 0;
    switch (springlobby::MatchLocalMap(local, key)) {
    case MapNameMatch::NameOrStem: return 1000;
    case MapNameMatch::File: return 950;
    case MapNameMatch::StrippedNameOrStem: return key.stripped.empty() ? 0 : 900;
    case MapNameMatch::StrippedFile: return key.stripped.empty() ? 0 : 850;
    case MapNameMatch::None: break;
    }
    return 0;
}

void MapViewerRequestKeyInto(const springlobby::BattleInfo& battle, std::string& key) {
    key.assign(battle.map);
    key += '|';
    key += battle.mapHash;
    key += "|waterlevel=";
    // The water level without leading and trailing white space (as Trim).
    std::string_view level = FirstScriptTagValue(battle, kWaterLevelTagKeys, 5);
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!level.empty() && space(level.back())) level.remove_suffix(1);
    while (!level.empty() && space(level.front())) level.remove_prefix(1);
    key += level;
}

std::string MapViewerRequestKey(const springlobby::BattleInfo& battle) {
    std::string key;
    MapViewerRequestKeyInto(battle, key);
    return key;
}

bool SpringLobbyView::EnsureMapViewer(const springlobby::BattleInfo& battle) {
    // The key is made every frame, into storage kept from frame to frame.
    static thread_local std::string keyStore;
    MapViewerRequestKeyInto(battle, keyStore);
    const std::string& key = keyStore;
    if (mapViewerKey == key && ViewerHasMesh(mapViewer)) {
        if (!mapViewer.TextureUploadPending()) return true;
        FlushQueuedDrawing();
        if (mapViewer.ContinueTextureUpload(kTextureUploadBudgetSeconds)) {
            mapViewerStatus.clear();
            return true;
        }
        mapViewerStatus = kLoading;
        return false;
    }
    if (mapViewerLoading && mapViewerPendingKey == key) {
        mapViewerStatus = kLoading;
        return false;
    }
    // A map whose preparation failed is not prepared again, frame after
    // frame, until another map is asked for or a content scan arrives; its
    // failure stays on show.
    if (!mapViewerFailedKey.empty() && mapViewerFailedKey == key) return false;
    mapViewerFailedKey.clear();

    FlushQueuedDrawing();
    mapViewer.ReleaseGL();
    mapViewerKey.clear();
    mapViewerStatus.clear();
    mapViewerPendingKey.clear();
    mapViewerLoading = false;

    const springlobby::LocalMap* chosen = nullptr;
    int best = 0;
    if (window)
        for (const springlobby::LocalMap& local : window->localContent.maps) {
            const int score = LocalMapScore(local, battle.map);
            if (score > best) {
                best = score;
                chosen = &local;
            }
        }
    if (chosen == nullptr) {
        mapViewerStatus.assign(kUnavailable);
        if (window && window->contentLooking.maps) {
            // Not found yet is not missing: the scan still looks.
            mapViewerStatus += kScanningText;
            return false;
        }
        const springlobby::BrokenMap* broken =
            window ? springlobby::BrokenMapFor(window->localContent, battle.map) : nullptr;
        const std::string why = broken ? EscapeControlBytes(broken->map.fileName) + " is broken: " +
                                             EscapeControlBytes(broken->reason)
                                       : std::string("local map not found");
        if (broken) {
            // Shown what, then why, then which file.
            mapViewerStatus.assign("local map broken: ");
            mapViewerStatus += EscapeControlBytes(broken->reason);
            mapViewerStatus += " (";
            mapViewerStatus += EscapeControlBytes(broken->map.fileName);
            mapViewerStatus += ')';
        } else {
            mapViewerStatus += why;
        }
        if (g_Core && mapViewerMissingKey != key) {
            g_Core->Log("[Quenmar] map viewer: no local archive for '%s' (%s)\n", EscapeControlBytes(battle.map).c_str(),
                        why.c_str());
            mapViewerMissingKey = key;
        }
        return false;
    }
    mapViewerMissingKey.clear();
    JobSystem* jobs = g_Core ? g_Core->jobSystem : nullptr;
    if (jobs == nullptr || !jobs->IsRunning()) {
        mapViewerStatus.assign(kUnavailable);
        mapViewerStatus += "background job system is not running";
        return false;
    }
    g_Core->Log("[Quenmar] map viewer: selected '%s' score=%d for '%s'\n",
                EscapeControlBytes(chosen->archive.string()).c_str(), best, EscapeControlBytes(battle.map).c_str());

    ++mapViewerGeneration;
    mapViewerLoading = true;
    mapViewerPendingKey = key;
    mapViewerStatus = kLoading;

    const std::weak_ptr<bool> alive = aliveToken;
    const std::uint64_t generation = mapViewerGeneration;
    const std::uint64_t id = jobs->Submit(
        [view = this, jobs, alive, generation, key, archive = chosen->archive]() {
            std::string error;
            PreparedMapMesh mesh;
            try {
                mesh = PrepareMap(archive, error, jobs->StopFlag());
            } catch (const std::exception& e) {
                // Without a completion the preview would wait for ever.
                mesh = PreparedMapMesh();
                error = kUnavailable + std::string(e.what());
            }
            jobs->PostToMainThread([view, alive, generation, key, error = std::move(error),
                                    mesh = std::make_shared<PreparedMapMesh>(std::move(mesh))]() {
                const std::shared_ptr<bool> token = alive.lock();
                if (!token || !*token) return;
                view->ApplyMapViewerResult(generation, key, error, *mesh);
            });
        },
        "quenmar map prepare");
    if (id == 0) {
        mapViewerLoading = false;
        mapViewerPendingKey.clear();
        mapViewerStatus = std::string(kUnavailable) + "background job queue rejected the request";
    }
    return false;
}

void SpringLobbyView::ApplyMapViewerResult(std::uint64_t generation, const std::string& key,
                                           const std::string& error, PreparedMapMesh& mesh) {
    if (generation != mapViewerGeneration || mapViewerPendingKey != key) return;
    mapViewerLoading = false;
    mapViewerPendingKey.clear();
    if (!error.empty()) {
        mapViewerStatus = error;
        mapViewerFailedKey = key;
        if (g_Core) g_Core->Log("[Quenmar] %s\n", EscapeControlBytes(error).c_str());
        return;
    }
    FlushQueuedDrawing();
    mapViewer.ReleaseGL();
    if (mapViewer.ApplyPreparedMesh(mesh)) {
        mapViewerKey = key;
        // A texture still to upload keeps the preview loading; the next
        // frames upload it.
        if (mapViewer.TextureUploadPending()) mapViewerStatus = kLoading;
        else mapViewerStatus.clear();
        ResetMapCamera();
        if (g_Core) g_Core->Log("[Quenmar] map viewer: loaded '%s'\n", EscapeControlBytes(key).c_str());
    } else {
        mapViewerStatus = kUnavailable + mapViewer.error;
        mapViewerFailedKey = key;
        if (g_Core) g_Core->Log("[Quenmar] %s\n", EscapeControlBytes(mapViewerStatus).c_str());
    }
}

void SpringLobbyView::ResetMapCamera() {
    if (!ViewerHasMesh(mapViewer)) return;
    const SmfTerrain& t = mapViewer.terrain;
    const double a = double(t.mapx) * t.squareSize, b = double(t.mapy) * t.squareSize;
    const double hd = std::max(double(t.maxHeight) - t.minHeight, 1.0);
    const double r = 0.5 * std::sqrt(a * a + b * b + hd * hd);
    cameraTargetX = 0;
    // The camera orbits the middle of the map at its middle height.
    cameraTargetY = (double(t.minHeight) + t.maxHeight) / 2;
    cameraTargetZ = 0;
    cameraDistance = std::max(32.0, 1.55 * r);
    cameraMinDistance = std::max(8.0, 0.04 * r);
    cameraMaxDistance = std::max(6 * std::max(1.55 * r, 32.0), 8 * r);
    cameraZoomStep = std::max(16.0, 0.08 * r);
    cameraYaw = 35;
    cameraPitch = 52;
}

float PreviewWaterLevel(const springlobby::BattleInfo& battle, const SmfTerrain& terrain) {
    if (NormalizeContentName(battle.map).find("tempestv3") == std::string::npos) return 0.0f;
    const std::string tag = springlobby::Trim(FirstScriptTagValue(battle, kWaterLevelTagKeys, 5));
    if (tag.empty()) return 0.0f;
    long value = 0;
    std::size_t used = 0;
    try {
        value = std::stol(tag, &used, 10);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != tag.size()) return 95.0f;
    if (value == 1) return terrain.minHeight - 1.0f;
    if (value == 2) return 145.0f;
    return 95.0f;
}

void SpringLobbyView::DrawMapPreview3D(const springlobby::BattleInfo& battle, double x1, double top, double x2,
                                       double bottom) {
    if (!g_Core || !g_Core->coreSDL || !g_Core->rend || !ViewerReady(mapViewer)) return;
    Rend& rend = *g_Core->rend;
    x1 = std::clamp(x1, -1.0, 1.0);
    x2 = std::clamp(x2, -1.0, 1.0);
    top = std::clamp(top, -1.0, 1.0);
    bottom = std::clamp(bottom, -1.0, 1.0);
    if (!(x2 > x1) || !(top > bottom)) return;
    const int W = std::max(g_Core->coreSDL->width, 1), H = std::max(g_Core->coreSDL->height, 1);
    const int left = static_cast<int>(std::floor((x1 + 1) / 2 * W));
    const int right = std::min(static_cast<int>(std::ceil((x2 + 1) / 2 * W)), W);
    const int bottomPx = static_cast<int>(std::floor((bottom + 1) / 2 * H));
    const int topPx = std::min(static_cast<int>(std::ceil((top + 1) / 2 * H)), H);
    const int width = std::max(right - left, 1), height = std::max(topPx - bottomPx, 1);

    // The terrain is drawn by the map viewer's own OpenGL code: the queued
    // drawing goes first, and the preview stays inside the renderer's clip.
    // A view that did not change since it was last drawn is shown from the
    // viewer's kept image; else it is drawn into that image and then shown.
    FlushQueuedDrawing();
    int sx0 = left, sy0 = bottomPx, sx1 = left + width, sy1 = bottomPx + height;
    int clipBefore[4] = {0, 0, 0, 0};
    const bool clippedBefore = rend.ClipBox(clipBefore);
    if (clippedBefore) {
        sx0 = std::max(sx0, clipBefore[0]);
        sy0 = std::max(sy0, clipBefore[1]);
        sx1 = std::min(sx1, clipBefore[0] + clipBefore[2]);
        sy1 = std::min(sy1, clipBefore[1] + clipBefore[3]);
    }
    const int windowArea[4] = {sx0, sy0, std::max(sx1 - sx0, 0), std::max(sy1 - sy0, 0)};
    const auto clipToWindowArea = [&] { rend.SetClipBox(windowArea); };
    const auto restoreClip = [&] {
        if (clippedBefore)
            rend.SetClipBox(clipBefore);
        else
            rend.ClearClip();
    };
    static const std::vector<springlobby::StartRect> kNoBoxes;
    const std::vector<springlobby::StartRect>& boxes = window ? window->startRects : kNoBoxes;
    mapViewer.waterLevel = PreviewWaterLevel(battle, mapViewer.terrain);
    const MapViewer::ViewParameters view{cameraDistance, cameraPitch,   cameraYaw, cameraTargetX,
                                         cameraTargetY,  cameraTargetZ, 0,         0,
                                         0,              0,             0,         0};
    clipToWindowArea();
    if (mapViewer.ShowKeptView(view, boxes, pointerOverViewport, left, bottomPx, width, height)) {
        restoreClip();
        return;
    }
    const bool kept = mapViewer.BeginKeptView(width, height);
    const int viewLeft = kept ? 0 : left, viewBottom = kept ? 0 : bottomPx;
    glViewport(viewLeft, viewBottom, width, height);
    const int viewBox[4] = {viewLeft, viewBottom, width, height};
    rend.SetClipBox(viewBox);
    glActiveTexture(GL_TEXTURE0);
    glClearColor(0.025f, 0.03f, 0.04f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    const SmfTerrain& t = mapViewer.terrain;
    const double a = double(t.mapx) * t.squareSize, b = double(t.mapy) * t.squareSize;
    const double hd = std::max(double(t.maxHeight) - t.minHeight, 1.0);
    const double zNear = std::clamp(0.02 * cameraDistance, 4.0, 256.0);
    const double halfHeight = kTanHalfFov * zNear;
    const double halfWidth = std::max(double(width) / height, 1e-9) * halfHeight;
    const double zFar = std::max(0.5 * std::sqrt(b * b + a * a + hd * hd) * 2.2 + cameraDistance, 1024 + zNear);
    // The camera orbits its target: back by its distance, tilted down by the
    // pitch, turned by the yaw.
    mapViewer.SetCamera(FrustumMatrix(-halfWidth, halfWidth, -halfHeight, halfHeight, zNear, zFar),
                        TranslationMatrix(0, 0, -cameraDistance) * RotationMatrix(cameraPitch, 1, 0, 0) *
                            RotationMatrix(cameraYaw, 0, 1, 0) *
                            TranslationMatrix(-cameraTargetX, -cameraTargetY, -cameraTargetZ));
    mapViewer.DrawTerrain(false);
    mapViewer.DrawStartBoxes(boxes, pointerOverViewport);
    if (kept) {
        clipToWindowArea();  // the image is copied within the window's clip
        mapViewer.EndKeptView(view, boxes, pointerOverViewport, left, bottomPx);
    }

    glViewport(0, 0, W, H);
    for (GLenum cap : {GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_CULL_FACE, GL_POLYGON_OFFSET_FILL}) glDisable(cap);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, 0);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    restoreClip();
}
