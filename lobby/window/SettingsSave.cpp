// Saving the lobby settings: coalesced, written on a thread of its own, a
// failure shown to the user.
#include "app/Core.h"
#include "lobby/core/UserFolders.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "render/Velloc.h"

bool SpringLobbyWindow::SaveSettings() {
    // A server repeating a line that changes a setting asks for a save with
    // every line: the file is written at most once a second, with the last
    // state, and never on this thread.
    settingsSaveWaiting = true;
    WriteDueSettings();
    return !settingsWriteFailed;
}

void SpringLobbyWindow::WriteDueSettings(bool now) {
    for (const bool written : settingsWriter.TakeResults()) {
        settingsWriteFailed = !written;
        if (written) {
            settingsSaveFailedAt = 0;
            continue;
        }
        // A change the user made would be lost at the next start: say so, in
        // the log each time and on screen at most every few seconds.
        const std::string text = "settings not saved: could not write " +
                                 springlobby::SettingsFilePath().string() +
                                 " (full disk or no permission); the change is lost at the next start";
        LogLine(text, false);
        const double clock = LobbyClock();
        if (settingsSaveFailedAt <= 0 || clock - settingsSaveFailedAt >= kSettingsSaveNoticeGap) {
            settingsSaveFailedAt = clock;
            if (g_Core && g_Core->velloc) g_Core->velloc->ShowNotification(3, "Settings not saved", text, 8000);
        }
    }
    if (!settingsSaveWaiting) return;
    const double clock = LobbyClock();
    if (!now && clock - settingsHandedAt < kSettingsWriteGap) return;
    bool leftOut = false;
    std::string text = settings.FileText(&leftOut);
    if (leftOut) {
        // They no longer fit beside the program's own settings: dropped for
        // good, said once.
        settings.DropOtherKeys();
        if (!otherSettingsKeysLeftOut)
            LogLine("settings: the keys of other versions no longer fit within " +
                        ExactSizeText(springlobby::kMaxSettingsBytes) + " beside the lobby's own; they are dropped",
                    false);
        otherSettingsKeysLeftOut = true;
    }
    settingsSaveWaiting = false;
    settingsHandedAt = clock;
    settingsWriter.Write(springlobby::SettingsFilePath().string(), std::move(text));
}

bool SpringLobbyWindow::SaveSettingsNow() {
    settingsSaveWaiting = true;
    FlushSettings();
    return !settingsWriteFailed;
}

void SpringLobbyWindow::FlushSettings() {
    WriteDueSettings(true);
    settingsWriter.Settle();
    WriteDueSettings(true);
}
