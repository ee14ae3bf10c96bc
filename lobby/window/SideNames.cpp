// The side names of the current battle's game and the label of the local
// side; the content library's worker, which reads the names and the sides'
// pictures off the frame.
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <mutex>

#include "app/util/JobSystem.h"
#include "app/util/Text.h"
#include "lobby/content/RapidRepo.h"
#include "lobby/content/UnitsyncLibrary.h"
#include "lobby/views/SpringLobbyView.h"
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

// On the worker: the pictures of the sides, each from the first of the
// games whose archive holds one; every side is answered, found or not.
// loaded: what the library's Load gave.
std::vector<std::pair<std::string, SidePicture>> ReadSidePictures(UnitsyncLibrary& lib, bool loaded,
                                                                  const springlobby::LocalContentDatabase& content,
                                                                  const std::string& game,
                                                                  const std::vector<std::string>& sides) {
    std::vector<std::pair<std::string, SidePicture>> pictures;
    std::string libraryError;
    if (!loaded) {
        std::lock_guard<std::mutex> lock(lib.mutex);
        libraryError = lib.lastError.empty() ? std::string("unitsync not loaded") : lib.lastError;
    }
    for (const std::string& side : sides) {
        SidePicture picture;
        picture.libraryError = libraryError;
        if (libraryError.empty()) {
            for (const springlobby::LocalGame& local : content.games) {
                if (!lib.FindFactionIconInArchive(local, side, picture.pixels, picture.width, picture.height)) continue;
                RemoveIconBackground(picture.pixels, picture.width, picture.height);
                if (picture.pixels.empty() || picture.width < 1 || picture.height < 1) continue;
                picture.found = true;
                picture.game = local.name;
                break;
            }
        }
        if (!picture.found) {
            picture.pixels.clear();
            picture.width = picture.height = 0;
        }
        pictures.emplace_back(SidePictureKey(game, side), std::move(picture));
    }
    return pictures;
}

// On the worker: starts the content library (when it is not yet) and reads
// the sides of the matching games in order: the library's names for the
// first game it can mount, or the scanned sides of a game before it, else
// the game family's list; then the pictures of those sides (for a battle's
// game only: without one every local game would be mounted for them).
SideLibraryAnswer ReadSideNamesAndPictures(const springlobby::Settings& settings,
                                           const springlobby::LocalContentDatabase& content, const std::string& game) {
    SideLibraryAnswer answer;
    UnitsyncLibrary& lib = UnitsyncLibrary::Instance();
    const bool loaded = lib.Load(settings, content);
    for (const springlobby::LocalGame& local : content.games) {
        if (!GameMatchesName(local, game.data(), game.size())) continue;
        if (loaded) answer.names = LibrarySideNames(lib, local);
        if (answer.names.empty()) answer.names = local.sides;
        if (!answer.names.empty()) break;
    }
    if (answer.names.empty()) answer.names = FallbackSideNames(game);
    if (!game.empty()) answer.pictures = ReadSidePictures(lib, loaded, content, game, answer.names);
    return answer;
}

// The content the worker needs: the engines and folders the library is
// found by, and the games matching the name (every game for no name).
springlobby::LocalContentDatabase ContentForGame(const springlobby::LocalContentDatabase& local,
                                                 const std::string& game) {
    springlobby::LocalContentDatabase content;
    content.engines = local.engines;
    content.roots = local.roots;
    for (const springlobby::LocalGame& entry : local.games)
        if (game.empty() || GameMatchesName(entry, game.data(), game.size())) content.games.push_back(entry);
    return content;
}

// Starts the content library's worker on a thread that quitting does not
// wait for: the library's start reads every archive of the data folders and
// cannot be interrupted. Its future does not wait when it is dropped.
template <class Work>
std::future<SideLibraryAnswer> StartLibraryWorker(Work work) {
    auto task = std::make_shared<std::packaged_task<SideLibraryAnswer()>>(std::move(work));
    std::future<SideLibraryAnswer> answer = task->get_future();
    RunDetached([task] { (*task)(); });
    return answer;
}

// What the exception being handled says; called inside a catch block.
std::string HandledExceptionText() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an exception of unknown type";
    }
}

}  // namespace

std::string SidePictureKey(const std::string& game, const std::string& side) {
    return NormalizeContentName(game) + ":" + NormalizeContentName(side);
}

void SpringLobbyWindow::PollSideLibraryTask() {
    if (!sideNamesTask.valid() || sideNamesTask.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    SideLibraryAnswer answer;
    try {
        answer = sideNamesTask.get();
    } catch (...) {
        // The names then come from what is known without the library.
        LogLine("side names of " + sideNamesTaskGame + ": the content library's worker failed (" +
                    HandledExceptionText() + "); using the names known without it",
                false);
    }
    // An answer read from older content is dropped: what it was asked for
    // is asked again.
    if (sideNamesTaskGeneration != sideNamesGeneration) return;
    // One game's pictures at a time wait here for the view.
    const std::string gameKey = SidePictureKey(sideNamesTaskGame, "");
    for (auto it = sidePictures.begin(); it != sidePictures.end();)
        it = it->first.rfind(gameKey, 0) == 0 ? std::next(it) : sidePictures.erase(it);
    for (auto& [key, picture] : answer.pictures) {
        sidePicturesWanted.erase(key);
        sidePictures[key] = std::move(picture);
    }
    if (!sideNamesTaskReadsNames) return;
    const springlobby::BattleInfo* battle = RoomOrSelectedBattle();
    if (sideNamesTaskGame != (battle ? battle->game : std::string())) return;
    if (answer.names.empty()) answer.names = FallbackSideNames(sideNamesTaskGame);
    sideNamesGame = sideNamesTaskGame;
    sideNamesCache = std::move(answer.names);
    sideNamesValid = true;
}

const std::vector<std::string>& SpringLobbyWindow::SideNames() {
    const springlobby::BattleInfo* battle = RoomOrSelectedBattle();
    static const std::string kNoGame;
    const std::string& game = battle ? battle->game : kNoGame;
    PollSideLibraryTask();
    if (sideNamesValid && sideNamesGame == game) {
        sideNamesLoading = false;
        return sideNamesCache;
    }
    // One run at a time (the library is one per process): a run for
    // another game or for pictures is waited out, then this one starts.
    if (!sideNamesTask.valid()) {
        sideNamesTaskGame = game;
        sideNamesTaskGeneration = sideNamesGeneration;
        sideNamesTaskReadsNames = true;
        springlobby::LocalContentDatabase content = ContentForGame(localContent, game);
        if (game.empty()) content.games.clear();  // no battle: no game to read
        try {
            sideNamesTask = StartLibraryWorker([settings = settings, content = std::move(content), game] {
                return ReadSideNamesAndPictures(settings, content, game);
            });
        } catch (...) {
            // No thread to be had: the names known without the library.
            LogLine("side names of " + game + ": the content library's worker could not start (" +
                        HandledExceptionText() + "); using the names known without it",
                    false);
            sideNamesGame = game;
            sideNamesCache = KnownSideNames(localContent, game);
            sideNamesValid = true;
            sideNamesLoading = false;
            return sideNamesCache;
        }
    }
    sideNamesLoading = true;
    sideNamesKnown = KnownSideNames(localContent, game);
    return sideNamesKnown;
}

bool SpringLobbyWindow::TakeSidePicture(const std::string& game, const std::string& side, SidePicture& picture) {
    PollSideLibraryTask();
    const std::string key = SidePictureKey(game, side);
    auto found = sidePictures.find(key);
    if (found != sidePictures.end()) {
        picture = std::move(found->second);
        sidePictures.erase(found);
        sidePicturesWanted.erase(key);
        return true;
    }
    sidePicturesWanted.emplace(key, std::make_pair(game, side));
    StartSidePicturesTask(game);
    return false;
}

void SpringLobbyWindow::StartSidePicturesTask(const std::string& game) {
    if (sideNamesTask.valid()) return;
    // The sides wanted for this game; those asked for another game are
    // forgotten (they are asked again when that game is shown).
    const std::string gameKey = SidePictureKey(game, "");
    std::vector<std::string> sides;
    for (auto it = sidePicturesWanted.begin(); it != sidePicturesWanted.end();) {
        if (it->first.rfind(gameKey, 0) != 0) {
            it = sidePicturesWanted.erase(it);
            continue;
        }
        sides.push_back(it->second.second);
        ++it;
    }
    if (sides.empty()) return;
    sideNamesTaskGame = game;
    sideNamesTaskGeneration = sideNamesGeneration;
    sideNamesTaskReadsNames = false;
    try {
        sideNamesTask = StartLibraryWorker([settings = settings, content = ContentForGame(localContent, game), game,
                                            sides] {
            UnitsyncLibrary& lib = UnitsyncLibrary::Instance();
            const bool loaded = lib.Load(settings, content);
            SideLibraryAnswer answer;
            answer.pictures = ReadSidePictures(lib, loaded, content, game, sides);
            return answer;
        });
    } catch (...) {
        // No thread to be had: no archive picture for these sides.
        LogLine("side pictures of " + game + ": the content library's worker could not start (" +
                    HandledExceptionText() + "); no pictures from the game's archive",
                false);
        for (const std::string& side : sides) {
            const std::string key = SidePictureKey(game, side);
            sidePicturesWanted.erase(key);
            sidePictures[key] = SidePicture{};
        }
    }
}

std::string SpringLobbyWindow::SideLabel() {
    if (pendingSide && !pendingSideName.empty()) return pendingSideName;
    const std::vector<std::string> names = SideNames();
    if (names.empty()) return "Side " + std::to_string(sideIndex);
    const int n = static_cast<int>(names.size());
    return names[static_cast<std::size_t>(((sideIndex % n) + n) % n)];
}
