// Server commands: the dispatch of a received line, and the commands of the
// login exchange, the user list, the channels and chat.
#include "lobby/core/Protocol.h"
#include "lobby/core/ServerLine.h"
#include "lobby/window/SpringLobbyWindow.h"

void SpringLobbyWindow::HandleServerCommand(const std::string& line) {
    const springlobby::ServerCommand command = springlobby::ParseServerLine(line);
    if (HandleLoginCommand(command)) return;
    HandleBattleCommand(command);
}

bool SpringLobbyWindow::HandleLoginCommand(const springlobby::ServerCommand& command) {
    const std::string& name = command.command;
    if (name == "ACCEPTED") {
        state.loggedIn = true;
        state.userName = command.args.empty() ? settings.username : command.args[0];
        settings.username = state.userName;
        registrationPending = false;
        confirmationPending = false;
        settings.Save();
        state.battles.clear();
        battleList.SetBattles(state.battles);
        client.Send("MYSTATUS 0");
        client.Send(springlobby::BuildJoinCommand("main"));
        client.Send("CHANNELS");
        if (rejoinBattleId >= 0) {
            restoreSavedStatus = true;
            ready = settings.last_ready;
            spectator = settings.last_spectator;
            if (settings.last_battle_id != rejoinBattleId || settings.last_script_password.empty()) {
                settings.last_battle_id = rejoinBattleId;
                settings.last_script_password = NewScriptPassword();
                settings.Save();
            }
            client.Send(springlobby::BuildJoinBattleCommand(rejoinBattleId, "", settings.last_script_password));
            EnterRoomPage();
        }
        return true;
    }
    if (name == "TASSERVER") {
        handshakeReceived = true;
        if (registrationPending) {
            RequestRegistration();
        } else if (confirmationPending) {
            RequestConfirmation();
        } else if (autoLoginPending) {
            autoLoginPending = false;
            Login();
        }
        return true;
    }
    return false;
}
