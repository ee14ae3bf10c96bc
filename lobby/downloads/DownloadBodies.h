// The thread bodies that the download manager's entry points start.
#pragma once

#include <string>
#include <vector>

#include "lobby/core/ServerLine.h"
#include "lobby/core/Settings.h"

namespace springlobby {

class DownloadManager;

// Fetches the map mirror index and replaces the manager's copy.
void RunMapIndexRefresh(DownloadManager* manager, Settings settings);
// Downloads the named map archives from the map mirror.
void RunMapBatch(DownloadManager* manager, Settings settings, std::vector<std::string> mapNames);
// Fetches the battle's missing engine, game and map.
void RunMissingContentSync(DownloadManager* manager, BattleInfo battle, Settings settings);

}  // namespace springlobby
