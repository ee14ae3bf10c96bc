// The transfers themselves (mirror index, map archives, engines, games) are
// not part of this build yet: each body ends its job as failed, so that the
// lobby shows the failure and the manager is free for the next request.

#include "lobby/downloads/DownloadBodies.h"

#include "lobby/downloads/DownloadManager.h"

namespace springlobby {

namespace {

void FailUnavailable(DownloadManager* manager, const std::string& text) {
    manager->UpdateCurrentJob({DownloadState::Failed, text, false});
    manager->FinishWork(false);
}

}  // namespace

void RunMapIndexRefresh(DownloadManager* manager, Settings) {
    FailUnavailable(manager, "map mirror refresh failed: map mirror downloads are not available in this build");
}

void RunMapBatch(DownloadManager* manager, Settings, std::vector<std::string>) {
    FailUnavailable(manager, "map download failed: map mirror downloads are not available in this build");
}

void RunMissingContentSync(DownloadManager* manager, BattleInfo, Settings) {
    FailUnavailable(manager, "sync failed: content downloads are not available in this build");
}

}  // namespace springlobby
