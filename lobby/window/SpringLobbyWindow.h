// The lobby's top-level window: it holds every part of the lobby, creates the
// lobby view as its only child, and drives the whole lobby from its drawing,
// once per frame: background work, the connection's events, timers, title.
//
// The definitions are split by concern, one source file each:
//   WindowLifecycle.cpp      construction, Init, Draw, Shutdown, Destroy, LogLine, AdjustRate
//   WindowQueries.cpp        small state queries, the lobby clock and text helpers
//   WindowEvents.cpp         PumpEvents, OnDisconnected, reconnect, masking of logged lines
//   ServerCommandsLogin.cpp  HandleServerCommand: login, users and chat commands
//   ServerCommandsBattles.cpp  battle and battle-room commands
//   LoginFlow.cpp            connect, login, registration, agreement, server address
//   TextFields.cpp           text fields and keys
//   BattleRoom.cpp           join, leave and host, room members
//   BattleStatus.cpp         the local battle status
//   Autohost.cpp             autohost start, rejoin and votes
//   Chat.cpp                 chat, private messages and ring
//   StartBoxes.cpp           start-box preview and option mirroring
//   ContentScan.cpp          local content scan and sync refresh
//   SideNames.cpp            side names of the current game, the local side's label
//   ContentSync.cpp          downloads, download events and the modal dialog
//   Launch.cpp               battle launch and the engine process
//   RapidCleanup.cpp         rapid data cleanup and content settings
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/util/Text.h"
#include "lobby/content/ContentResolver.h"
#include "lobby/content/LocalContent.h"
#include "lobby/core/LobbyClient.h"
#include "lobby/core/LobbyState.h"
#include "lobby/core/Settings.h"
#include "lobby/core/SpringDataFolders.h"
#include "lobby/core/StartRect.h"
#include "lobby/downloads/DownloadManager.h"
#include "lobby/downloads/EngineLauncher.h"
#include "lobby/downloads/StartScript.h"
#include "lobby/window/MessageTone.h"
#include "lobby/window/UserBattles.h"
#include "widgets/GLWindow.h"

class SpringLobbyView;

// The lobby's pages, in tab order.
enum LobbyTab : int {
    kTabLogin = 0,
    kTabLog = 1,
    kTabChat = 2,
    kTabBattles = 3,
    kTabRoom = 4,
    kTabSync = 5,
    kTabDownloads = 6,
    kTabSettings = 7,
};

// The view's child id inside the lobby window.
inline constexpr int kLobbyViewId = 52000;

class SpringLobbyWindow : public GLWindow {
public:
    SpringLobbyWindow() : SpringLobbyWindow(0) {}
    explicit SpringLobbyWindow(std::uint64_t id);
    ~SpringLobbyWindow() override;

    // ---- life cycle and frame (WindowLifecycle.cpp) ----
    bool Init() override;
    void Destroy() override;
    void Draw(double offsetX, double offsetY) override;
    // On: opaque, frameless, fixed and covering the whole viewport.
    void SetStandaloneMode(bool on);
    // Stops the lobby's threads and destroys the view; runs at most once.
    void Shutdown();
    // The lobby's one log: a Log page line and "[Quenmar] <text>" in the
    // info log. Control bytes other than TAB are shown escaped.
    void LogLine(const std::string& text, bool fromServer);
    // Steps the core's frame rate, limited to 1..1000, and logs it.
    void AdjustRate(float step);

    // ---- queries (WindowQueries.cpp) ----
    void SetActiveTab(int tab);
    void SelectBattleRow(int row);
    const springlobby::BattleInfo* SelectedBattle() const;
    const springlobby::BattleInfo* RoomOrSelectedBattle() const;
    bool IsBattleRunning() const;
    bool IsLocalUserInGame() const;
    int FirstFreeTeam(bool excludeSelf) const;
    int FirstFreeAlly(bool excludeSelf) const;
    bool IsChatBlinkActive() const;
    bool IsVotePromptActive() const;
    void CloseDialog();
    // The lobby state's user name, else the settings' user name.
    std::string LocalUserName() const;

    // ---- event pump and reconnection (WindowEvents.cpp) ----
    void PumpEvents();
    // One event of the lobby client (the second step of the pump).
    void HandleClientEvent(const springlobby::LobbyEvent& event);
    void OnDisconnected(const std::string& reason);
    // The reconnect step of the frame update.
    void RunReconnectTimer(double now);

    // ---- server commands (ServerCommandsLogin.cpp, ServerCommandsBattles.cpp) ----
    void HandleServerCommand(const std::string& line);
    // The lines handled between these two share one refresh of the battle
    // list and one content resolution per changed battle, done by the second
    // (the pump brackets each frame's events with them). They leave the state
    // that handling each line on its own leaves.
    void BeginServerCommandBatch();
    void EndServerCommandBatch();

    // ---- login, registration and agreement (LoginFlow.cpp) ----
    void Connect();
    void Login();
    void RequestRegistration();
    void RequestConfirmation();
    void Logout();
    void SelectLobbySource(int preset);
    std::string ServerAddress() const;
    void ApplyServerAddress(const std::string& text);
    std::string ConnectionSummary() const;
    bool CheckActionAllowed(const std::string& actionName);

    // ---- text fields and keys (TextFields.cpp) ----
    bool EventKey(unsigned key, bool shift, bool ctrl, bool alt) override;
    void FocusTextField(int id);
    bool TypeCharacter(int code);
    bool PasteClipboard();
    // The paste of a text into the focused field (what Ctrl+V does with the
    // clipboard's text); false when no field is focused.
    bool PasteText(const std::string& text);
    // The "Lobby" field's text: what was typed into it while that still
    // reads as the configured server, else ServerAddress().
    std::string ServerAddressFieldText() const;
    bool EditFocusedField(int key, bool shift);
    void StepChatHistory(int step);
    void ResetChatHistoryBrowsing();

    // ---- battle room join, leave and host (BattleRoom.cpp) ----
    void JoinSelectedBattle();
    void LeaveBattle();
    void HostBattle();
    void RebuildRoomMembers();
    void RecountBattlePlayers(int battleId);
    void RecountBattlePlayers();

    // ---- local battle status (BattleStatus.cpp) ----
    void SetLocalBattleStatus(bool ready, bool spectator);
    void ToggleReady();
    void ToggleSpectator();
    void SetSpectator(bool spectator);
    void RequestTeam(int team);
    void RequestAlly(int ally);
    void NextTeam();
    void NextAlly();
    void SetLocalSide(int index);
    void CycleLocalSide(bool forward);
    void ForceLocalTeam(int team);
    void ForceLocalAlly(int ally);
    void AssignFreePlayerSlot(bool force);
    void AdoptServerBattleStatus(const springlobby::RoomMember& member, bool logChanges);
    void AdoptOwnBattleStatus();
    void ApplyServerSide(const std::string& sideName);
    // MYBATTLESTATUS with the window's ready, spectator, team, ally and side.
    void SendLocalBattleStatus();
    // The own room member takes the window's ready, spectator, team and ally.
    void ShowLocalStatusInRoom();

    // ---- autohost (Autohost.cpp) ----
    void StartOrLaunch();
    void RequestGameReconnect(bool asSpectator);
    void SendVote(bool yes);
    void InterpretSpadsMessage(const springlobby::ChatMessage& message);
    void ObserveVoteLine(const springlobby::ChatMessage& message, bool fromLocalUser);
    void ObserveStartLine(const springlobby::ChatMessage& message);

    // ---- chat (Chat.cpp) ----
    void SendChat();
    void SelectChatChannel(const std::string& channel);
    void OpenPrivateMessages(const std::string& user);
    void OnPrivateMessage(const springlobby::ChatMessage& message, bool incoming);
    void CheckRingMention(const springlobby::ChatMessage& message);
    void PlayPrivateMessageSound();

    // ---- start boxes and options (StartBoxes.cpp) ----
    void PreviewSplitCommand(const std::string& text);
    void ObserveSpadsOptionCommand(const std::string& text);

    // ---- content scan (ContentScan.cpp) ----
    void QueueLocalContentScan();
    void PollLocalContentScan();
    void RefreshBattleSyncStates();
    void RefreshCurrentBattleSync();
    void ScanLocalContentNow();

    // ---- side names (SideNames.cpp) ----
    std::vector<std::string> SideNames();
    std::string SideLabel();

    // ---- downloads and the dialog (ContentSync.cpp) ----
    void FetchMapIndex();
    void ResyncBattle();
    void DownloadBattleEngine();
    void DownloadBattleMap();
    void SearchBattleMapInMirror();
    void DownloadSelectedMirrorMaps();
    void SelectMirrorRow(int row, bool ctrl, bool shift);
    void RetryPendingMapDownload();
    // The end of a battle map download: the mirror entry that matches the
    // map selected alone and queued, else "Map not found on server".
    void QueueMatchedMap(const std::string& map, const std::vector<springlobby::MirrorMapEntry>& index);
    void ShowSyncFailed(const std::string& text);
    void ShowMapNotFound(const std::string& mapName);
    void ConfirmDialog();
    // One event of the download manager (the first step of the pump).
    void HandleDownloadEvent(const springlobby::DownloadJobEvent& event);
    static int FindMirrorMap(const std::string& mapName, const std::vector<springlobby::MirrorMapEntry>& index);

    // ---- launch (Launch.cpp) ----
    void LaunchBattle();
    void PollEngineProcess();

    // ---- rapid cleanup and content settings (RapidCleanup.cpp) ----
    void AskCleanRapidData();
    void CleanRapidData();
    void SelectRapidRepoSource(const std::string& source);
    void ToggleUnreadyOnGameEnd();
    void ToggleAutoLaunchOnStart();
    void SelectEngineRow(int row);

    bool IsStandalone() const { return standalone; }

    // ---- members, in declaration order (construction order) ----
    springlobby::Settings settings;
    springlobby::LobbyClient client;
    springlobby::LobbyState state;
    springlobby::BattleList battleList;
    std::vector<springlobby::ChatMessage> chatLog;
    springlobby::LocalContentScanner contentScanner;
    springlobby::ContentResolver contentResolver;
    springlobby::DownloadManager downloadManager;
    springlobby::StartScriptWriter startScriptWriter;
    springlobby::EngineLauncher engineLauncher;
    springlobby::LocalContentDatabase localContent;
    // Counts the installs of a new local content: what was derived from an
    // older revision is stale.
    std::uint64_t localContentRevision = 0;
    std::string sideNamesGame;
    std::vector<std::string> sideNamesCache;
    bool sideNamesValid = false;
    std::future<springlobby::LocalContentDatabase> scanTask;
    std::mutex scanMutex;
    bool scanRunning = false, scanFollowUp = false;
    SpringLobbyView* view = nullptr;  // owned by the child map
    int activeTab = kTabLogin;
    int roomBattleId = -1;
    int rejoinBattleId = -1;
    int team = 0, ally = 0, sideIndex = 0;
    bool pendingSide = false;
    int pendingSideIndex = -1;
    std::string pendingSideName;
    bool handshakeReceived = false;
    bool ready = false, spectator = false;
    bool restoreSavedStatus = false;
    bool roomRejoinPending = false;
    bool standalone = false;
    bool autobalanceOn = false;
    bool teamAllyChangePending = false;
    int previousTeam = 0, previousAlly = 0;
    bool autoLaunchOnStart = false;
    int enginePid = -1;
    bool awaitingAutohostStart = false;
    bool awaitingRejoinAuthorization = false, rejoinAsSpectator = false, authorizedLaunchPending = false;
    bool registrationPending = false, confirmationPending = false;
    double authorizationDeadline = 0;
    int focusedField = 0;  // 0 none, 1..10
    // The first bytes of a character being typed (text input comes a byte at
    // a time); the character is added once it is whole.
    std::string typedBytes;
    // The text last typed into the "Lobby" field (see ServerAddressFieldText).
    std::string typedServerAddress;
    std::string chatInput;
    int chatCursor = 0;
    std::vector<std::string> chatHistory;
    std::string savedChatInput;
    int historyIndex = -1;
    std::string downloadsSearch;
    std::string verificationCode;
    std::string topButtonsText;
    int selectedMirrorRow = -1, mirrorSelectionAnchor = -1;
    std::set<int> selectedMirrorRows;
    double lastTitleRefresh = 0;
    double reconnectTime = 0;
    double chatBlinkUntil = 0;
    double lastRingTime = 0;
    // The last time a message tone was asked for (private messages, rings):
    // at most one every 2 seconds.
    double lastToneTime = -1e9;
    MessageTonePlayer messageTone;
    bool autoLoginPending = false;
    bool dialogOpen = false, confirmationDialog = false, pendingCleanup = false;
    std::string dialogTitle, dialogBody;
    std::string lastDownloadMessage;
    int engineProgress = -1, gameProgress = -1, mapProgress = -1;
    bool pendingMapDownload = false;
    std::string pendingMapName;
    bool votePromptShown = false;
    double votePromptUntil = 0, votesSuppressedUntil = 0;
    std::vector<springlobby::StartRect> startRects;
    UserBattleTable userBattles;
    std::unordered_map<std::string, springlobby::RoomMember, springlobby::TransparentHash,
                       springlobby::TransparentEqual>
        userBattleStatuses;
    bool shutDown = false;
    // The number of the connection whose loss has been handled, so that one
    // loss is reported once even when the watchdog saw it first.
    std::uint64_t lostConnection = 0;

private:
    // Refreshes the battle list (in a batch: its selection now, its copy later).
    void RefreshBattleList();
    // Resolves a listed battle's content (in a batch: later, once).
    void ResolveBattleContentOf(int battleId);
    // Does what a batch has put off so far.
    void SettleServerCommands();
    // A notice of the battle room, in the chat log and the battle chat.
    void AddRoomNotice(const std::string& text);
    // The room is gone: no members, no start boxes.
    void ClearRoom();
    // No rejoin authorization is awaited, and no launch waits for one.
    void ClearRejoinAuthorization();
    // True when connected and greeted: the request goes out now (pending
    // cleared). Otherwise it is queued (pending set, the other kind of
    // request dropped) and a connection is started when none is there.
    bool SendNowOrQueue(bool& pending, bool& dropped, const std::string& what);
    // What a batch of server commands has put off (see BeginServerCommandBatch).
    bool serverCommandBatch = false;
    bool battleListStale = false;
    std::vector<int> battlesToResolve;

    // Starts a connection unless one is being made or runs.
    void StartConnection();
    // Login commands; false when the command is not one of them.
    bool HandleLoginCommand(const springlobby::ServerCommand& command);
    // Battle and battle-room commands; false when the command is not one of them.
    bool HandleBattleCommand(const springlobby::ServerCommand& command);
    // Active tab Room, focus on the battle chat input.
    void EnterRoomPage();
};

// ---- the lobby clock (WindowQueries.cpp) ----
// SDL's millisecond tick count, and the same in seconds: the clock of every
// timer of the lobby window and its view.
std::uint64_t LobbyClockMs();
double LobbyClock();
// Replaces the tick source (tests and benchmarks); an empty function
// restores SDL's.
void SetLobbyClockSource(std::function<std::uint64_t()> source);

// ---- text helpers (WindowQueries.cpp) ----
// The local time of day, "%H:%M:%S".
std::string CurrentTimeText();
// "pm:" and at least one byte more.
bool IsPrivateMessageKey(const std::string& key);
// The user of a private-message key, else empty.
std::string PrivateMessagePeer(const std::string& key);
// "battle", or "__battle__" and more.
bool IsBattleChannel(const std::string& channel);
using springlobby::Trim;
// Eight lower-case hexadecimal digits.
std::string NewScriptPassword();

// ---- login (LoginFlow.cpp) ----
// The address text of a lobby server preset: 0 the engine community's public
// server, 1 the server of the game this program was made for.
std::string LobbySourceAddress(int preset);

// ---- text fields (TextFields.cpp) ----
// Clipboard text as a field takes it: each run of TAB, LF and CR becomes one
// blank (none at the start), other control bytes and bytes that are not
// UTF-8 are dropped.
std::string CleanPastedText(const std::string& text);

// ---- masking of logged protocol lines (WindowEvents.cpp) ----
// The log text of a sent line ("> " and the line, secrets as "********").
std::string MaskSentLine(const std::string& line, const springlobby::Settings& settings);
// The log text of a received line ("< " and the line, a script password as "********").
std::string MaskReceivedLine(const std::string& line);

// ---- downloads (ContentSync.cpp) ----
bool IsMirrorMapInstalled(const springlobby::LocalContentDatabase& database, const springlobby::MirrorMapEntry& entry);
// IsMirrorMapInstalled of every entry (1 installed, 0 not), with the local
// maps' names normalised once for the whole index. normalizedNames, when
// given, holds NormalizeContentName of each entry's file name.
std::vector<char> InstalledMirrorMaps(const springlobby::LocalContentDatabase& database,
                                      const std::vector<springlobby::MirrorMapEntry>& index,
                                      const std::vector<std::string>* normalizedNames = nullptr);
int ParsePercentAfter(const std::string& text, const std::string& word);

// ---- autohost and start boxes (Autohost.cpp, StartBoxes.cpp) ----
bool IsAutobalanceOnLine(const std::string& text);
bool IsAutobalanceOffLine(const std::string& text);
std::vector<std::string> SplitDigitRuns(const std::string& text);

// ---- content settings (RapidCleanup.cpp) ----
// The engine's default data folder (lobby/core/SpringDataFolders.h).
using springlobby::DefaultSpringDataDir;
std::string EngineExecutableLabel(const springlobby::Settings& settings,
                                  const springlobby::LocalContentDatabase& database);
std::string CanonicalPathText(const std::filesystem::path& path);
