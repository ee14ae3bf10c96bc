// Faction (side) icons: a picture found in the matching games' folders and
// the scanned content folders, else inside the games' archives through the
// content library (read on the window's worker: the generated badge stands
// in until its answer comes), else among the program's assets, else a
// generated badge; one texture per game and side, kept until the next
// content scan.
#include <SDL2/SDL_opengl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <system_error>

#include "app/Core.h"
#include "app/Image.h"
#include "app/util/RuntimeConfig.h"
#include "app/util/Text.h"
#include "lobby/content/ContentResolver.h"
#include "lobby/content/UnitsyncLibrary.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace fs = std::filesystem;

namespace {

// Pictures inside an archive larger than this are not read.
constexpr int kMaxArchivePictureBytes = 8388608;

const char* const kPictureExtensions[] = {".png", ".jpg", ".jpeg", ".bmp"};
const char* const kPicturePrefixes[] = {"", "side_", "faction_"};

enum class BadgeShape { Disc, Square, Diamond, Stripes, Hexagon, Cross };

struct GeneratedBadge {
    const char* key;  // normalised side name
    float r, g, b;
    BadgeShape shape;
};

// The sides of the served games that get their own generated picture.
const GeneratedBadge kGeneratedBadges[] = {
    {"arm", 0.25f, 0.55f, 1.0f, BadgeShape::Square},      {"core", 0.95f, 0.25f, 0.2f, BadgeShape::Diamond},
    {"aven", 0.3f, 0.85f, 0.45f, BadgeShape::Hexagon},    {"gear", 1.0f, 0.6f, 0.15f, BadgeShape::Cross},
    {"claw", 0.75f, 0.4f, 0.95f, BadgeShape::Stripes},
};

struct LetteredBadge {
    const char* keys[2];
    GLColor color;
};

// Colours of the lettered badge, by groups of sides.
const LetteredBadge kLetteredBadges[] = {
    {{"arm", "aven"}, GLColor(0.2f, 0.45f, 0.9f, 1.0f)},
    {{"core", "gear"}, GLColor(0.85f, 0.2f, 0.15f, 1.0f)},
    {{"claw", "sphere"}, GLColor(0.2f, 0.7f, 0.3f, 1.0f)},
    {{"robots", nullptr}, GLColor(0.9f, 0.55f, 0.1f, 1.0f)},
    {{"drennic", nullptr}, GLColor(0.6f, 0.3f, 0.85f, 1.0f)},
};

// The folders of an unpacked game and of a content folder that may hold
// side pictures, in search order.
std::vector<std::string> GameFolderPictureFolders() {
    std::vector<std::string> folders = FactionPictureFolders();
    folders.push_back("unitpics");
    return folders;
}

const std::vector<std::string> kRootPictureFolders = {"sidepics", "LuaUI/Images/factions", "LuaUI/Icons",
                                                      "luaui/images/factions", "luaui/icons"};

// The side name as given, its lower-case form and its normalised form, for
// the archive search; empty ones left out.
std::vector<std::string> ArchiveStems(const std::string& side) {
    std::vector<std::string> stems;
    for (const std::string& stem : {side, ToLower(side), NormalizeContentName(side)})
        if (!stem.empty()) stems.push_back(stem);
    return stems;
}

// Whether a picture's file name, without its extension and a "side_" or
// "faction_" prefix, is the side's name once normalised.
bool IsPictureOfSide(const std::string& path, const std::string& normalizedSide) {
    if (normalizedSide.empty()) return false;
    std::string stem = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    stem = stem.substr(0, stem.find_last_of('.'));
    const std::string lower = ToLower(stem);
    for (const char* prefix : {"side_", "faction_"})
        if (lower.rfind(prefix, 0) == 0) {
            stem = stem.substr(std::char_traits<char>::length(prefix));
            break;
        }
    return NormalizeContentName(stem) == normalizedSide;
}

bool IsFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// The 32x32 picture for a side without one of its own: a yellow ring around
// a shaded shape in the side's colour.
std::vector<std::uint8_t> GenerateBadgePixels(const std::string& normalizedSide) {
    float cr = 0.3f, cg = 0.72f, cb = 1.0f;
    BadgeShape shape = BadgeShape::Disc;
    for (const GeneratedBadge& badge : kGeneratedBadges) {
        if (normalizedSide == badge.key) {
            cr = badge.r;
            cg = badge.g;
            cb = badge.b;
            shape = badge.shape;
        }
    }
    std::vector<std::uint8_t> pixels(32 * 32 * 4, 0);
    for (int i = 0; i < 32; ++i) {
        for (int j = 0; j < 32; ++j) {
            const double dx = j - 15.5, dy = i - 15.5, r = std::sqrt(dx * dx + dy * dy);
            const double ax = std::fabs(dx), ay = std::fabs(dy);
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(i) * 32 + j) * 4];
            if (r >= 11.76 && r <= 13.76) {
                p[0] = 255;
                p[1] = 245;
                p[2] = 80;
                p[3] = 255;
                continue;
            }
            bool inside = false;
            switch (shape) {
            case BadgeShape::Disc: inside = r <= 11.76; break;
            case BadgeShape::Square: inside = std::max(ax, ay) <= 9.9072; break;
            case BadgeShape::Diamond: inside = ax + ay <= 15.136; break;
            case BadgeShape::Stripes: inside = r <= 11.76 && (i + j) % 9 <= 4; break;
            case BadgeShape::Hexagon: inside = ay < 9.632 && ax < (0.82 - ay / 24.768) * 13.76; break;
            case BadgeShape::Cross: inside = r <= 11.76 && (ax < 4.6784 || ay < 4.6784); break;
            }
            if (!inside) continue;
            const double s = 0.7 + 0.3 * (1.0 - std::min(1.0, r / 13.76));
            const float channels[3] = {cr, cg, cb};
            for (int k = 0; k < 3; ++k)
                p[k] = static_cast<std::uint8_t>(std::clamp(channels[k] * s * 255.0, 0.0, 255.0));
            p[3] = 255;
        }
    }
    return pixels;
}

}  // namespace

void FactionIconCandidates(const std::string& sideName, const std::string& normalizedSide, const fs::path& folder,
                           bool asset, std::vector<fs::path>& files, std::vector<fs::path>& assets) {
    if (folder.empty()) return;
    std::vector<fs::path>& out = asset ? assets : files;
    for (const std::string& stem : {sideName, normalizedSide, ToLower(sideName)}) {
        // A side name is a file name here, never a path: one with a folder
        // separator or a NUL could leave the folder.
        if (stem.empty() || stem.find('/') != std::string::npos || stem.find('\0') != std::string::npos) continue;
        for (const char* extension : kPictureExtensions)
            for (const char* prefix : kPicturePrefixes) out.push_back(folder / (prefix + stem + extension));
    }
}

bool LoadIconTexture(FactionIconTexture& entry, const fs::path& path, const std::string& sourceLabel) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::vector<std::uint8_t> pixels;
    int width = 0, height = 0;
    if (!LoadImageFile(path.string(), pixels, width, height)) return false;
    RemoveIconBackground(pixels, width, height);
    entry.texture = 0;
    entry.loaded = false;
    if (!pixels.empty()) {
        entry.texture = width >= 1 && height >= 1 ? CreateTexture(pixels, width, height) : 0;
        entry.loaded = entry.texture != 0;
    }
    entry.width = width;
    entry.height = height;
    entry.source = sourceLabel + ":" + path.string();
    return entry.loaded;
}

bool UnitsyncLibrary::FindFactionIconInArchive(const springlobby::LocalGame& game, const std::string& sideName,
                                               std::vector<std::uint8_t>& pixels, int& width, int& height) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!initialised || !AddAllArchives || !OpenFileVFS || !ReadFileVFS || !FileSizeVFS || !CloseFileVFS)
        return false;
    if (!MapGameArchive(game)) return false;

    std::vector<std::string> candidates;
    const std::vector<std::string> stems = ArchiveStems(sideName);
    for (const std::string& folder : FactionPictureFolders())
        for (const std::string& stem : stems)
            for (const char* extension : kPictureExtensions)
                for (const char* prefix : kPicturePrefixes)
                    candidates.push_back(folder + "/" + prefix + stem + extension);
    // Of the pictures the library lists, only those named after this side
    // (in any case, with or without the prefixes): another side's picture
    // never stands for this one.
    const std::string wanted = NormalizeContentName(sideName);
    for (std::string& listed : ListFactionPictures())
        if (IsPictureOfSide(listed, wanted)) candidates.push_back(std::move(listed));

    std::vector<unsigned char> bytes;
    for (const std::string& name : candidates) {
        const int handle = OpenFileVFS(name.c_str());
        if (handle <= 0) continue;
        const int size = FileSizeVFS(handle);
        if (size < 1 || size > kMaxArchivePictureBytes) {
            CloseFileVFS(handle);
            continue;
        }
        bytes.assign(static_cast<std::size_t>(size), 0);
        int got = 0;
        while (got < size) {
            const int read = ReadFileVFS(handle, bytes.data() + got, size - got);
            if (read <= 0) break;
            got += std::min(read, size - got);
        }
        CloseFileVFS(handle);
        if (got != size) continue;
        if (LoadImageFromMemory(bytes.data(), bytes.size(), pixels, width, height)) return true;
    }

    lastError = TakeErrors();
    return false;
}

FactionIconTexture& SpringLobbyView::FactionIcon(const std::string& sideName) {
    const springlobby::BattleInfo* battle = window ? window->RoomOrSelectedBattle() : nullptr;
    const std::string gameName = battle ? battle->game : std::string();
    const std::string normalizedSide = NormalizeContentName(sideName);
    const std::string key = NormalizeContentName(gameName) + ":" + normalizedSide;
    auto found = factionIcons.find(key);
    // The archives' answer: taken when it comes, asked of the worker (never
    // waited for) while it does not.
    SidePicture archivePicture;
    bool archiveAnswered = false;
    if (found != factionIcons.end()) {
        if (!found->second.provisional) return found->second;
        if (!window || !(archiveAnswered = window->TakeSidePicture(gameName, sideName, archivePicture)))
            return found->second;
        if (found->second.texture != 0) glDeleteTextures(1, &found->second.texture);
        factionIcons.erase(found);
    }

    std::vector<fs::path> files, assets;
    FactionIconCandidates(sideName, normalizedSide, fs::path(RuntimeConfig::AssetsDir()) / "quenmar" / "factions",
                          true, files, assets);
    std::error_code ec;
    const fs::path current = fs::current_path(ec);
    FactionIconCandidates(sideName, normalizedSide, ec ? fs::path("assets/quenmar/factions")
                                                       : current / "assets" / "quenmar" / "factions",
                          true, files, assets);

    if (window) {
        for (const springlobby::LocalGame& game : window->localContent.games) {
            if (battle && !GameMatchesName(game, gameName.data(), gameName.size())) continue;
            if (IsFolder(game.location))
                for (const std::string& folder : GameFolderPictureFolders())
                    FactionIconCandidates(sideName, normalizedSide, game.location / folder, false, files, assets);
        }
        for (const fs::path& root : window->localContent.roots)
            for (const std::string& folder : kRootPictureFolders)
                FactionIconCandidates(sideName, normalizedSide, root / folder, false, files, assets);
    }

    FactionIconTexture entry;
    bool loaded = false;
    for (const fs::path& path : files)
        if ((loaded = LoadIconTexture(entry, path, "file"))) break;

    if (!loaded && window) {
        if (!archiveAnswered) archiveAnswered = window->TakeSidePicture(gameName, sideName, archivePicture);
        if (!archiveAnswered) {
            // The generated badge meanwhile, kept only until the answer.
            entry.texture = CreateTexture(GenerateBadgePixels(normalizedSide), 32, 32);
            entry.width = entry.height = 32;
            entry.loaded = entry.texture != 0;
            entry.source = "generated";
            entry.provisional = true;
            return factionIcons.emplace(key, entry).first->second;
        }
        if (archivePicture.found) {
            entry.texture = CreateTexture(archivePicture.pixels, archivePicture.width, archivePicture.height);
            entry.width = archivePicture.width;
            entry.height = archivePicture.height;
            entry.loaded = entry.texture != 0;
            entry.source = "unitsync:" + archivePicture.game;
            loaded = entry.loaded;
        } else if (!archivePicture.libraryError.empty()) {
            if (!factionIconLogged && g_Core)
                g_Core->Log("[Quenmar] unitsync faction icons unavailable: %s\n", archivePicture.libraryError.c_str());
            factionIconLogged = true;
        }
    }

    if (!loaded)
        for (const fs::path& path : assets)
            if ((loaded = LoadIconTexture(entry, path, "asset"))) break;

    if (!loaded) {
        entry.texture = CreateTexture(GenerateBadgePixels(normalizedSide), 32, 32);
        entry.width = entry.height = 32;
        entry.loaded = entry.texture != 0;
        entry.source = "generated";
    }

    if (g_Core)
        g_Core->Log("[Quenmar] faction icon '%s' source=%s\n", sideName.c_str(),
                    entry.source.empty() ? "none" : entry.source.c_str());
    return factionIcons.emplace(key, entry).first->second;
}

void SpringLobbyView::DrawFactionBadge(const std::string& sideName, double x1, double top, double x2,
                                       double bottom) {
    // While the game's sides are still being read, the names shown stand in
    // for them: no picture is looked for, the lettered badge is drawn.
    if (!window || !window->sideNamesLoading) {
        const FactionIconTexture& icon = FactionIcon(sideName);
        if (icon.loaded && icon.texture != 0) {
            DrawIconTexture(icon.texture, x1, top, x2, bottom);
            return;
        }
    }
    GLColor color(0.2f, 0.55f, 0.95f, 1.0f);
    const std::string key = NormalizeContentName(sideName);
    for (const LetteredBadge& badge : kLetteredBadges)
        for (const char* k : badge.keys)
            if (k && key == k) color = badge.color;
    FillUiRect(GLColor(0.0f, 0.0f, 0.0f, 1.0f), x1, top, x2, bottom);
    FillUiRect(color, x1 + 0.002, top - 0.002, x2 - 0.002, bottom + 0.002);
    const std::string letter =
        sideName.empty() ? std::string("?")
                         : std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(sideName[0]))));
    DrawUiText(letter, 11, GLColor(1.0f, 1.0f, 0.8f, 1.0f), x1 + (x2 - x1) * 0.34, (top + bottom) / 2 + 0.006);
    const GLColor edge(0.025f, 0.035f, 0.04f, 1.0f);
    DrawUiLine(edge, x1, top, x2, top, 1.0);
    DrawUiLine(edge, x1, bottom, x2, bottom, 1.0);
    DrawUiLine(edge, x1, top, x1, bottom, 1.0);
    DrawUiLine(edge, x2, top, x2, bottom, 1.0);
}
