// Saving the lobby settings, with a failure shown to the user.
#include "app/Core.h"
#include "lobby/core/UserFolders.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "render/Velloc.h"

bool SpringLobbyWindow::SaveSettings() {
    if (settings.Save()) {
        settingsSaveFailedAt = 0;
        return true;
    }
    // A change the user made would be lost at the next start: say so, in
    // the log each time and on screen at most every few seconds.
    const std::string text = "settings not saved: could not write " + springlobby::SettingsFilePath().string() +
                             " (full disk or no permission); the change is lost at the next start";
    LogLine(text, false);
    const double now = LobbyClock();
    if (settingsSaveFailedAt <= 0 || now - settingsSaveFailedAt >= kSettingsSaveNoticeGap) {
        settingsSaveFailedAt = now;
        if (g_Core && g_Core->velloc) g_Core->velloc->ShowNotification(3, "Settings not saved", text, 8000);
    }
    return false;
}
