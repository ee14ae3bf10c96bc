// The side names of the current battle's game and the label of the local
// side.
#include <chrono>
#include <future>
#include <mutex>

#include "app/util/Text.h"
#include "lobby/content/RapidRepo.h"
#include "lobby/content/UnitsyncLibrary.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

// The sides of a game family, by words in the game's normalised name (so
// blanks and hyphens do not matter); "ARM" and "CORE" for any other game.
// The families' lists are the content scan's.
std::vector<std::string> FallbackSideNames(const std::string& game) {
    const std::string key = NormalizeContentName(game);
    auto has = [&key](const char* word) { return key.find(word) != std::string::npos; };
    if (has("metalfactions")) return springlobby::DefaultSidesForGame("metalfactions");
    if (has("zerok")) return springlobby::DefaultSidesForGame("zerok");
    if (has("vrenk") || has("drennic") || has("totalannihilation")) return springlobby::DefaultSidesForGame("drennic");
    return {"ARM", "CORE"};
}

// The side names that the content library reads from the game's archive;
// empty when it cannot mount the game.
std::vector<std::string> LibrarySideNames(UnitsyncLibrary& lib, const springlobby::LocalGame& game) {
    std::vector<std::string> names;
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (!lib.initialised || !lib.AddAllArchives || !lib.GetSideCount || !lib.GetSideName) return names;
    if (!lib.MapGameArchive(game)) return names;
    const int count = lib.GetSideCount();
    for (int i = 0; i < count; ++i) {
        const char* name = lib.GetSideName(i);
        if (name && *name) names.emplace_back(name);
    }
    return names;
}

// The names known without the content library: the sides the content scan
// stored for a matching game, else the game family's list.
std::vector<std::string> KnownSideNames(const springlobby::LocalContentDatabase& content, const std::string& game) {
    for (const springlobby::LocalGame& local : content.games) {
        if (GameMatchesName(local, game.data(), game.size()) && !local.sides.empty()) return local.sides;
    }
    return FallbackSideNames(game);
}

// On the worker: starts the content library (when it is not yet) and reads
// the sides of the matching games in order: the library's names for the
// first game it can mount, or the scanned sides of a game before it; empty
// when neither gives any.
std::vector<std::string> ReadLibrarySideNames(const springlobby::Settings& settings,
                                              const springlobby::LocalContentDatabase& content,
                                              const std::string& game) {
    UnitsyncLibrary& lib = UnitsyncLibrary::Instance();
    const bool loaded = lib.Load(settings, content);
    for (const springlobby::LocalGame& local : content.games) {
        if (!GameMatchesName(local, game.data(), game.size())) continue;
        if (loaded) {
            std::vector<std::string> names = LibrarySideNames(lib, local);
            if (!names.empty()) return names;
        }
        if (!local.sides.empty()) return local.sides;
    }
    return {};
}

}  // namespace

std::vector<std::string> SpringLobbyWindow::SideNames() {
    const springlobby::BattleInfo* battle = RoomOrSelectedBattle();
    const std::string game = battle ? battle->game : std::string();
    if (sideNamesValid && sideNamesGame == game) {
        sideNamesLoading = false;
        return sideNamesCache;
    }

    // A finished answer: kept when it is for this game and this content.
    if (sideNamesTask.valid() && sideNamesTask.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        std::vector<std::string> names;
        try {
            names = sideNamesTask.get();
        } catch (...) {
        }
        if (sideNamesTaskGame == game && sideNamesTaskGeneration == sideNamesGeneration) {
            if (names.empty()) names = FallbackSideNames(game);
            sideNamesGame = game;
            sideNamesCache = names;
            sideNamesValid = true;
            sideNamesLoading = false;
            return names;
        }
    }
    // One read at a time (the library is one per process): a read for
    // another game is waited out, then this one starts.
    if (!sideNamesTask.valid()) {
        sideNamesTaskGame = game;
        sideNamesTaskGeneration = sideNamesGeneration;
        std::vector<springlobby::LocalGame> games;
        for (const springlobby::LocalGame& local : localContent.games)
            if (GameMatchesName(local, game.data(), game.size())) games.push_back(local);
        springlobby::LocalContentDatabase content;
        content.engines = localContent.engines;
        content.roots = localContent.roots;
        content.games = std::move(games);
        try {
            sideNamesTask = std::async(std::launch::async, [settings = settings, content = std::move(content), game] {
                return ReadLibrarySideNames(settings, content, game);
            });
        } catch (...) {
            // No thread to be had: the names known without the library.
            sideNamesGame = game;
            sideNamesCache = KnownSideNames(localContent, game);
            sideNamesValid = true;
            sideNamesLoading = false;
            return sideNamesCache;
        }
    }
    sideNamesLoading = true;
    return KnownSideNames(localContent, game);
}

std::string SpringLobbyWindow::SideLabel() {
    if (pendingSide && !pendingSideName.empty()) return pendingSideName;
    const std::vector<std::string> names = SideNames();
    if (names.empty()) return "Side " + std::to_string(sideIndex);
    const int n = static_cast<int>(names.size());
    return names[static_cast<std::size_t>(((sideIndex % n) + n) % n)];
}
