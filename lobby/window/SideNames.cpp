// The side names of the current battle's game and the label of the local
// side.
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

}  // namespace

std::vector<std::string> SpringLobbyWindow::SideNames() {
    const springlobby::BattleInfo* battle = RoomOrSelectedBattle();
    const std::string game = battle ? battle->game : std::string();
    if (sideNamesValid && sideNamesGame == game) return sideNamesCache;

    std::vector<std::string> names;
    UnitsyncLibrary& lib = UnitsyncLibrary::Instance();
    const bool loaded = lib.Load(settings, localContent);
    for (const springlobby::LocalGame& local : localContent.games) {
        if (!GameMatchesName(local, game.data(), game.size())) continue;
        if (loaded) names = LibrarySideNames(lib, local);
        if (!names.empty()) break;
        if (!local.sides.empty()) {
            names = local.sides;
            break;
        }
    }
    if (names.empty()) names = FallbackSideNames(game);

    sideNamesGame = game;
    sideNamesCache = names;
    sideNamesValid = true;
    return names;
}

std::string SpringLobbyWindow::SideLabel() {
    if (pendingSide && !pendingSideName.empty()) return pendingSideName;
    const std::vector<std::string> names = SideNames();
    if (names.empty()) return "Side " + std::to_string(sideIndex);
    const int n = static_cast<int>(names.size());
    return names[static_cast<std::size_t>(((sideIndex % n) + n) % n)];
}
