// The lobby's top-level window: it holds every part of the lobby, creates the
// lobby view as its only child, and drives the whole lobby from its drawing,
// once per frame: background work, the connection's events, timers, title.
//
// The definitions are split by concern, one source file each:
//   WindowLifecycle.cpp      construction, Init, Draw, Shutdown, Destroy, LogLine, AdjustRate
//   WindowQueries.cpp        small state queries, the lobby clock and text helpers
//   WindowEvents.cpp         PumpEvents, OnDisconnected, reconnect, masking of logged lines
//   ServerCommandsLogin.cpp  HandleServerCommand and its table of command words; login,
//                            users, channels and chat commands
//   ServerCommandsBattles.cpp  battle and battle-room commands
//   LoginFlow.cpp            connect, login, registration, agreement, server address
//   TlsTrust.cpp             the servers' certificates and TLS: what is trusted, the trust dialog
//   TextFields.cpp           text fields and keys
//   BattleRoom.cpp           join, leave and host, room members
//   BattleStatus.cpp         the local battle status
//   Autohost.cpp             autohost start, rejoin and votes
//   Chat.cpp                 chat, private messages and ring
//   StartBoxes.cpp           start-box preview and option mirroring
//   ContentScan.cpp          local content scan and sync refresh
//   SideNames.cpp            side names of the current game, the local side's label, the
//                            content library's worker and the side pictures it reads
//   ContentSync.cpp          downloads, download events and the modal dialog
//   Launch.cpp               battle launch and the engine process
//   RapidCleanup.cpp         rapid data cleanup and content settings
//   SettingsSave.cpp         saving the settings, a failure shown
//   Session.cpp              reconnection with backoff, the statuses sent, refusals on screen
//   Agreement.cpp            the server's agreement and its confirmation
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/util/Text.h"
#include "lobby/content/ContentResolver.h"
#include "lobby/content/LocalContent.h"
#include "lobby/core/LobbyClient.h"
#include "lobby/core/LobbyState.h"
#include "lobby/core/Settings.h"
#include "lobby/core/SettingsWriter.h"
#include "lobby/core/SpringDataFolders.h"
#include "lobby/core/StartRect.h"
#include "lobby/downloads/DownloadManager.h"
#include "lobby/downloads/EngineLauncher.h"
#include "lobby/downloads/StartScript.h"
#include "lobby/window/MessageTone.h"
#include "lobby/window/UserBattles.h"
#include "widgets/GLWindow.h"

class SpringLobbyView;

// A side's picture as the content library's worker read it out of a game's
// archive: RGBA rows with the plain background cut away, ready for a texture.
struct SidePicture {
    bool found = false;    // false: no archive of the game holds one
    std::string game;      // the local game whose archive held it
    std::vector<std::uint8_t> pixels;
    int width = 0, height = 0;
    std::string libraryError;  // set when the library itself could not be had
};

// What one run of the content library's worker answers: the game's side
// names (for a names read) and the pictures of the sides asked for, by
// SidePictureKey.
struct SideLibraryAnswer {
    std::vector<std::string> names;
    std::vector<std::pair<std::string, SidePicture>> pictures;
};

// The key of a game's side: both names normalised, as the faction icons
// are kept.
std::string SidePictureKey(const std::string& game, const std::string& side);

// Names in the order they were added, each once.
class OrderedNames {
public:
    void insert(const std::string& name) {
        if (!count(name)) names_.push_back(name);
    }
    std::size_t erase(std::string_view name) { return std::erase(names_, name); }
    std::size_t count(std::string_view name) const {
        return std::find(names_.begin(), names_.end(), name) != names_.end() ? 1 : 0;
    }
    bool empty() const { return names_.empty(); }
    void clear() { names_.clear(); }
    std::vector<std::string>::const_iterator begin() const { return names_.begin(); }
    std::vector<std::string>::const_iterator end() const { return names_.end(); }

private:
    std::vector<std::string> names_;
};

// The lobby's pages, in tab order.
// A download the player started for content that battles need: a bar
// under each battle whose content it fetches while its job runs, and its
// result in words there once the job ended.
struct ContentFetch {
    enum Kind { Engine = 0, Game = 1, Map = 2 };
    int percent = -1;                // 0..100 while its job runs, else -1
    std::vector<std::string> names;  // what it fetches: engine versions, games, map names or mirror files
    std::string result;              // once ended: how it went
    bool failed = false;
    bool reached = false;            // its job said it got this far (100%)
    bool sawFailure = false;         // its job said this one failed
    std::string reason;              // why, as its job said it (the first cause first)
    int battle = -1;                 // the battle it fetches for; -1: any that needs it
    std::uint64_t job = 0;           // the window's count of started jobs when it began
    // Maps fetched one after another in one job: the one the percentage is
    // of, and how each that ended went ("" fetched, else its failure).
    std::string current;
    std::map<std::string, std::string> endOf;

    bool Running() const { return percent >= 0; }
    // Whether the battle needs what it fetches.
    bool Fetches(const springlobby::BattleInfo& battle, Kind kind) const;
};

// What the pages say while a content scan runs, and its short form where a
// state or a content item would say missing.
inline constexpr const char* kScanningText = "scanning local content...";
inline constexpr const char* kScanningShort = "scanning...";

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
// The most lines that one logged text gives; the rest are cut.
inline constexpr int kMaxLogLinesPerText = 64;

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
    // info log. Control bytes other than TAB are shown escaped; a text of
    // several lines gives a line each (at most kMaxLogLinesPerText).
    void LogLine(const std::string& text, bool fromServer);
    // Steps the core's frame rate, limited to 1..1000, and logs it.
    void AdjustRate(float step);

    // ---- queries (WindowQueries.cpp) ----
    void SetActiveTab(int tab);
    void SelectBattleRow(int row);
    const springlobby::BattleInfo* SelectedBattle() const;
    const springlobby::BattleInfo* RoomOrSelectedBattle() const;
    // The battle of the room the lobby is in (or is restoring), when listed.
    const springlobby::BattleInfo* RoomBattle() const;
    // The room's chat channel as the server names it: the one the join reply
    // named, else the one the battle's BATTLEOPENED named; empty when the
    // server named none (its battle chat then comes as SAIDBATTLE).
    std::string RoomChatChannel() const;
    bool IsBattleRunning() const;
    // A content scan runs now.
    bool ContentScanRunning() const;
    // What the battle lacks is still being looked for by the running scan
    // (contentLooking): it is neither present nor missing yet, its places
    // say "scanning local content..." in place of missing, and no download
    // is offered for it.
    bool LookingFor(const springlobby::BattleInfo& battle) const;
    // The battle's sync state as the pages show it: "scanning..." while
    // LookingFor, else BattleSyncStateName.
    std::string SyncStateText(const springlobby::BattleInfo& battle) const;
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
    void HandleClientEvent(springlobby::LobbyEvent event);
    void OnDisconnected(const std::string& reason);
    // The reconnect step of the frame update.
    void RunReconnectTimer(double now);

    // ---- server commands (ServerCommandsLogin.cpp, ServerCommandsBattles.cpp) ----
    void HandleServerCommand(std::string line);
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

    // ---- TLS trust (TlsTrust.cpp) ----
    // What is trusted of a server when a connection to it starts (the
    // client asks at each Connect): the fingerprint of the certificate it
    // showed first, and whether it may be used without TLS.
    springlobby::ServerTrust TrustFor(const std::string& host, std::int32_t port);
    // The client's Secured, CertificateChanged and NoTls events.
    void HandleTrustEvent(const springlobby::LobbyEvent& event);
    // The trust dialog's answer: yes trusts the new certificate, or logs in
    // without TLS; no stays disconnected. Closes the dialog.
    void AnswerTrustPrompt(bool yes);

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
    // Keeps the battle and its script password in the settings (saved); a
    // battle other than the one kept before starts not ready.
    void RememberBattle(int id, const std::string& scriptPassword);
    // The ready flag to restore in the battle: the kept one, only for the
    // battle it was kept for.
    bool SavedReadyFor(int battleId) const;
    // The player left a battle (left it, was kicked, it closed, a join was
    // refused, another was joined by hand): its ready flag is not kept.
    void ForgetSavedReady();
    // Why the battle may not be joined now (a password, locked by its
    // host), in words; empty when it may. A full battle may: its newcomer
    // is a spectator.
    std::string JoinRefusal(const springlobby::BattleInfo& battle) const;
    // Its players fill its slots, as the lobby counts them.
    static bool IsBattleFull(const springlobby::BattleInfo& battle);
    // The spectator flag to restore in the battle: the player's own, or a
    // spectator's in a battle joined full.
    bool SavedSpectatorFor(int battleId) const;
    // A join the server has not answered yet (not the rejoin of a lost
    // room): the battle it asked for, when listed.
    const springlobby::BattleInfo* WaitedForBattle() const;
    // While the lost room waits for its battle to reopen after a login:
    // "waiting for <founder>'s battle to reopen (N s left)"; else empty.
    std::string RejoinWaitStatus() const;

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
    // The conversation whose input the chat field holds: the battle room's
    // ("battle") on the Room page, else the Chat page's current channel
    // ("main" when none).
    std::string ChatInputConversation() const;
    // Every conversation keeps its own input (its text, caret and sent
    // lines): when the conversation on show is another than the one the
    // field holds, the field's is put aside and the other one's taken up.
    // Called wherever the field is read, changed or sent.
    void FollowChatConversation();
    void SendChat();
    void SelectChatChannel(const std::string& channel);
    // The private chats of the notices the user clicked since the last frame,
    // each opened in turn (the last one stays on show).
    void TakeNoticeClicks();
    void OpenPrivateMessages(const std::string& user);
    void OnPrivateMessage(const springlobby::ChatMessage& message, bool incoming);
    // The server's own words (kind "broadcast", "message box" or "server"):
    // a line of the Server conversation and a notice; a box also opens the
    // dialog.
    void OnServerWords(const std::string& kind, const std::string& text, bool box);
    void CheckRingMention(const springlobby::ChatMessage& message);
    void PlayPrivateMessageSound();
    // Asks the server to join a lobby channel (not a private chat or a
    // battle's channel) that the client is not in and has not asked for;
    // only while logged in.
    void AskToJoinChannel(const std::string& channel);
    // A new login: the channels of the lost session, and the one on show,
    // are joined again (besides "main", which every login joins).
    void RejoinChannels();
    // The server refused a line sent to a channel: its text goes back into
    // the chat field (when that is empty) and the reason is shown.
    void OnChatLineRefused(const std::string& reason);
    // The server refused to let the client into a channel.
    void OnChannelJoinRefused(const std::string& channel, const std::string& reason);
    // The server's own word in a channel (CHANNELMESSAGE): shown there; when
    // it answers a line just typed there, that line was not said.
    void OnChannelMessage(const springlobby::ChatMessage& message);
    // The refused line back into the chat field (when that is empty), and
    // why it was refused on screen.
    void GiveBackRefusedLine(std::deque<std::pair<std::string, std::string>>::iterator refused,
                             const std::string& why);
    // A line sent to the channel ("battle": the room) waits for its echo;
    // the echo came.
    void AwaitEcho(const std::string& channel, const std::string& line);
    void TakeEcho(const std::string& channel);
    // Why a typed line was not sent, shown on the Chat page (for that
    // channel; for any channel when it is empty) and, off the Chat page, in
    // a notification.
    void ShowChatNotice(const std::string& channel, const std::string& text);
    // Logged out: no users, channels, conversations or chat lines are left.
    void ClearChat();

    // ---- start boxes and options (StartBoxes.cpp) ----
    void PreviewSplitCommand(const std::string& text);
    void ObserveSpadsOptionCommand(const std::string& text);

    // ---- content scan (ContentScan.cpp) ----
    void QueueLocalContentScan();
    // Each frame: the running scan's newest findings (ScanProgress), or its
    // end.
    void PollLocalContentScan();
    // A scan's result, whole (its end) or so far, becomes the local content;
    // the battles are resolved against it.
    void InstallLocalContent(springlobby::LocalContentDatabase content, springlobby::ContentLooking looking,
                             bool whole);
    // The log lines of a whole scan: counts, broken maps, warnings, and the
    // map archives that cannot be tested (once).
    void LogScanResult();
    void RefreshBattleSyncStates();
    void RefreshCurrentBattleSync();
    void ScanLocalContentNow();

    // ---- side names (SideNames.cpp) ----
    const std::vector<std::string>& SideNames();
    std::string SideLabel();
    // The archive picture of a side of the game (empty: of any local game),
    // never waiting for the content library: true with the answer when the
    // worker has given it (taken out of the mailbox: ask again after a new
    // scan), else false, and the side is read on the worker when it is free.
    bool TakeSidePicture(const std::string& game, const std::string& side, SidePicture& picture);
    // Takes the worker's answer when it is ready: its pictures into the
    // mailbox, its names into the cache when they are for the current game.
    void PollSideLibraryTask();
    // Starts the worker on the side pictures still wanted for the game when
    // it is free.
    void StartSidePicturesTask(const std::string& game);

    // ---- downloads and the dialog (ContentSync.cpp) ----
    // The temporary files of downloads that a killed earlier run left in
    // the maps and downloads folders are removed (at start).
    void RemoveLeftoverDownloads();
    // asked: the user asked for it (else a failure opens no dialog).
    // Whether the download manager took the refresh.
    bool FetchMapIndex(bool asked = true);
    void ResyncBattle();
    // Says so and is true while the scan still looks for what is to be
    // fetched (looking).
    bool RefuseWhileScanning(const char* title, bool looking);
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
    // A job was taken that fetches these (one list per kind, empty for
    // kinds it does not fetch), for that battle (-1: any that needs them):
    // every earlier bar and result goes.
    void StartFetches(std::vector<std::string> engines, std::vector<std::string> games,
                      std::vector<std::string> maps, int battle = -1);
    // No job fetches anything: bars and results go.
    void ClearFetches();
    // The fetches begun by jobs up to this count end with the job's last
    // words (the manager is idle).
    void EndFetches(std::uint64_t upToJob);
    // One fetch that ends before any job takes it (no mirror entry).
    void FailFetch(ContentFetch::Kind kind, const std::string& why);
    // The fetch of this kind shown under the battle, as it stands for the
    // battle's own content (one map of several may have ended), or none.
    std::optional<ContentFetch> FetchFor(const springlobby::BattleInfo& battle, ContentFetch::Kind kind) const;
    static int FindMirrorMap(const std::string& mapName, const std::vector<springlobby::MirrorMapEntry>& index);

    // ---- launch (Launch.cpp) ----
    void LaunchBattle();
    void PollEngineProcess();
    // Reaps the engine logs' writers that have ended.
    void ReapEngineLogWriters();

    // ---- rapid cleanup and content settings (RapidCleanup.cpp) ----
    void AskCleanRapidData();
    void CleanRapidData();
    void SelectRapidRepoSource(const std::string& source);
    void ToggleUnreadyOnGameEnd();
    void ToggleAutoLaunchOnStart();
    void SelectEngineRow(int row);

    // ---- settings (SettingsSave.cpp) ----
    // Asks for the settings to be saved: the saves of a second or more are
    // coalesced into one, written on the settings writer's thread (never on
    // this one) with the last state (WriteDueSettings, each frame, and at
    // quit). A failure is logged and shown in a notification (at most one
    // every kSettingsSaveNoticeGap seconds). False when the last write
    // failed (what is kept now is then likely lost too).
    bool SaveSettings();
    static constexpr double kSettingsSaveNoticeGap = 10.0;
    // The least time between two writes of the settings file.
    static constexpr double kSettingsWriteGap = 1.0;
    // Hands the settings to the writer when a save is asked for and the last
    // write is kSettingsWriteGap ago (now: at once), and tells the outcome
    // of the writes done.
    void WriteDueSettings(bool now = false);
    // Writes what is asked for at once and waits until it is on disk (at
    // quit; tests).
    void FlushSettings();
    // Saves the settings at once and waits for the outcome: for what the
    // lobby may say is kept for later (a trusted certificate, a server's
    // answer) only once the file took it. True when it did.
    bool SaveSettingsNow();

    // ---- the session (Session.cpp) ----
    // "reconnecting in N s (attempt K)" while the next attempt waits,
    // "reconnecting (attempt K)" while it runs; empty when no lost session
    // is being restored.
    std::string ReconnectStatus() const;
    // A logged-in session (or one being restored) was lost: it is restored
    // from now on; the pauses start again from the first one only after a
    // session that lasted a minute.
    void RestoreLostSession(bool sessionWasLoggedIn);
    // The next attempt to restore the lost session, after the pause of its
    // number (ReconnectDelay).
    void ArmReconnect();
    // Retrying ends: the login was accepted, refused or the user left.
    void StopReconnecting();
    // The sync state the local battle status carries: synced while the
    // room's battle has all of its content, else unsynced.
    int LocalSyncState() const;
    // MYBATTLESTATUS with these values, the window's side and the sync state.
    void SendBattleStatus(bool ready, bool spectator, int team, int ally);
    // Each frame: MYSTATUS again when the engine started or ended, the
    // battle status again when the room battle's sync state changed.
    void ResendChangedStatuses();
    // MYSTATUS with the in-game bit (the engine runs) and the away bit kept.
    void SendMyStatus();
    // A refusal or failure on screen (an error notification), besides the log.
    void ShowRefusal(const std::string& title, const std::string& text);
    // News on screen (an information notification), besides the log.
    void ShowInfo(const std::string& title, const std::string& text);

    // ---- the agreement (Agreement.cpp) ----
    void OnAgreementLine(const std::string& text);
    void OnAgreementEnd();
    // The agreement dialog's decline: closed, and the connection left.
    void DeclineAgreement();
    void CloseAgreement();

    bool IsStandalone() const { return standalone; }

    // The events the pump takes from the client at a time.
    static constexpr std::size_t kPumpTakeBatch = 256;

    // ---- members, in declaration order (construction order) ----
    springlobby::Settings settings;
    springlobby::LobbyClient client;
    // Client events taken but not yet handled (the pump's time ran out).
    std::deque<springlobby::LobbyEvent> clientInbox;
    // The time a frame's pump may spend on the client's events.
    std::chrono::nanoseconds pumpBudget = std::chrono::milliseconds(8);
    // The longest single event of the last pump: a frame's pump ends within
    // its budget plus this (the event that crossed the budget runs to its end).
    std::chrono::nanoseconds pumpLongestEvent{0};
    // What recent pumps spent settling their batches (the battle list
    // brought up to date), the longest of them fading: the next pump keeps
    // that much of its budget for it, at most half.
    std::chrono::nanoseconds pumpSettleReserve{0};
    springlobby::LobbyState state;
    springlobby::BattleList battleList;
    springlobby::MessageLog chatLog;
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
    std::vector<std::string> sideNamesKnown;  // what SideNames gives while the library reads
    bool sideNamesValid = false;
    // Everything asked of the content library runs on one worker, one run
    // at a time (its start-up can take seconds with many archives, and a
    // run may wait on the library's lock): no frame waits for it. A names
    // run reads a game's sides and their pictures; until its answer comes,
    // SideNames gives the scanned or built-in names and sideNamesLoading is
    // set. A pictures run reads the pictures still wanted for one game. A
    // new scan result raises the generation, and an answer read from older
    // content is dropped (and asked again).
    std::future<SideLibraryAnswer> sideNamesTask;
    std::string sideNamesTaskGame;
    std::uint64_t sideNamesTaskGeneration = 0;
    bool sideNamesTaskReadsNames = false;
    std::uint64_t sideNamesGeneration = 0;
    bool sideNamesLoading = false;
    // The pictures the worker answered and nobody took yet, by
    // SidePictureKey (of one game at a time), and the sides asked for and
    // not yet answered: key -> game and side as asked.
    std::unordered_map<std::string, SidePicture> sidePictures;
    std::map<std::string, std::pair<std::string, std::string>> sidePicturesWanted;
    std::future<springlobby::LocalContentDatabase> scanTask;
    // Set when the window shuts down: a running scan ends soon.
    std::shared_ptr<std::atomic<bool>> scanStop = std::make_shared<std::atomic<bool>>(false);
    // What the running scan has found so far, and the revision of it taken.
    std::shared_ptr<springlobby::ScanProgress> scanProgress;
    std::uint64_t scanProgressSeen = 0;
    // What the running scan still looks for (nothing while none runs).
    springlobby::ContentLooking contentLooking;
    // The line on map archives that cannot be tested, as last logged: it is
    // logged once, and again only when it changes.
    std::string uncheckableMapsLogged;
    mutable std::mutex scanMutex;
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
    // The engines' output logs' writer processes (our children until they
    // are reaped) with where each tells that it stopped keeping the output,
    // the running engine's output log and the file that was there when the
    // lobby last looked (for telling a roll-over), and the engine's own log,
    // named when it fails.
    struct EngineLogWriter {
        int pid = -1;
        int reportFd = -1;
        std::string path;
    };
    std::vector<EngineLogWriter> engineLogWriters;
    std::string engineLogPath, engineInfoLogPath;
    std::string engineLogIdentity;
    double engineLogLookedAt = 0;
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
    // The chat field: the input of the conversation chatInputOwner (empty
    // until the field first follows one).
    std::string chatInput;
    int chatCursor = 0;
    std::vector<std::string> chatHistory;
    std::string savedChatInput;
    int historyIndex = -1;
    std::string chatInputOwner;
    // The inputs of the other conversations, put aside, by conversation;
    // one with nothing typed and nothing sent is not kept.
    struct ChatDraft {
        std::string input;
        int cursor = 0;
        std::vector<std::string> history;
        std::string savedInput;
        int historyIndex = -1;
    };
    std::map<std::string, ChatDraft, std::less<>> chatDrafts;
    // Channels the client asked to join (JOIN sent) whose answer has not
    // come, the oldest first: a refusal that names no channel answers it.
    OrderedNames channelJoinsAsked;
    // Channels whose join the server refused, and why: not asked for again
    // at a new login, and lines typed there are not sent; choosing the
    // channel again asks again.
    std::map<std::string, std::string, std::less<>> refusedChannels;
    // Lines sent to channels (channel, text) whose echo has not come, oldest
    // first, at most kSaysAwaitingEcho: a refusal gives its line back. The
    // battle room's lines are kept under "battle".
    std::deque<std::pair<std::string, std::string>> saysAwaitingEcho;
    static constexpr std::size_t kSaysAwaitingEcho = 32;
    // Why the last typed line was not sent (ShowChatNotice); empty: none.
    std::string chatNotice, chatNoticeChannel;
    // Why the server refused the last login, confirmation or registration,
    // shown on the Login page; empty: none.
    std::string loginNotice;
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
    // The line under the title; empty: the one of a sync failure (or of a
    // confirmation).
    std::string dialogSubtitle;
    std::string lastDownloadMessage;
    // Indexed by ContentFetch::Kind.
    ContentFetch fetches[3];
    std::uint64_t fetchJobs = 0;
    // How the download job that ended last ended: its reason when it failed,
    // else its last words.
    std::string fetchEndText;
    bool fetchEndFailed = false;
    bool pendingMapDownload = false;
    std::string pendingMapName;
    bool votePromptShown = false;
    double votePromptUntil = 0, votesSuppressedUntil = 0;
    std::vector<springlobby::StartRect> startRects;
    // The battle whose lines the battle chat ("battle") holds; -1 none.
    int chatBattleId = -1;
    // The room's chat channel as the server named it in its join reply
    // (JOINBATTLE's third word); empty when it named none.
    std::string roomChannel;
    // The room's battle as it was when the connection was lost: the Room
    // page shows it while the room is restored, and the room is restored
    // only into the battle of the same founder and title (a restarted
    // server numbers its battles anew). Its id is -1 when none.
    springlobby::BattleInfo rejoinBattle;
    // Logged in again: the rejoin waits for that battle in the server's list
    // (after a restart the players' lobbies are usually back before the
    // autohosts reopen their battles), until rejoinWaitUntil (lobby clock;
    // 0 while not logged in).
    bool rejoinAwaitingBattle = false;
    double rejoinWaitUntil = 0;
    static constexpr double kRejoinWaitSeconds = 120.0;
    // A join the user took back (Leave while it waited for the server): the
    // server still holds the request (it has no command to take one back),
    // and its late yes is left at once; asked for again, the lobby waits for
    // that answer instead of asking twice. -1 none.
    int cancelledJoinBattleId = -1;
    // The room left to join another battle, until that join is answered: a
    // refused join goes back into it when it is still open (the server
    // allows one battle at a time, so the room had to be left first).
    struct LeftRoom {
        int id = -1;
        std::string founder;
        std::string scriptPassword;
        int joining = -1;  // the battle joined instead
        bool returning = false;  // the join back into it is under way
        std::string refusedBy;   // the host that refused
    };
    LeftRoom leftForJoin;
    // Why the lobby is in no battle room (its battle closed, a join was
    // refused): shown on the Room page until a room is entered or left.
    std::string roomEndNotice;
    UserBattleTable userBattles;
    std::unordered_map<std::string, springlobby::RoomMember, springlobby::TransparentHash,
                       springlobby::TransparentEqual>
        userBattleStatuses;
    // The room's users whose battle status the server sent since the room
    // was entered (a status seen in another battle says nothing of this
    // one): the room's numbers are its members' only when every one is here.
    springlobby::NameIndex roomStatusesSeen;
    // A battle joined as a spectator because the lobby counted its player
    // slots full (the server would keep the player a spectator anyway): the
    // status restored in it is a spectator's, whatever the player chose
    // before. -1 none.
    int fullJoinBattleId = -1;
    bool shutDown = false;
    // When a save of the settings last failed and was shown (lobby clock; 0 none).
    double settingsSaveFailedAt = 0;
    // The settings file's writer, whether a save waits for it, when it was
    // last handed the settings (lobby clock), whether its last write
    // failed, and whether the keys of other versions were left out.
    springlobby::SettingsWriter settingsWriter;
    bool settingsSaveWaiting = false;
    double settingsHandedAt = -1e9;
    bool settingsWriteFailed = false;
    bool otherSettingsKeysLeftOut = false;
    // The battle whose script tags passed a cap and were logged so (-1 none).
    int scriptTagCapLoggedBattle = -1;
    // A battle past the list's bounds was told of since the login.
    bool battleCapLogged = false;
    // The trust dialog: a server whose certificate changed, or that offers
    // no TLS, waits for the user's answer; open while kind is not None.
    struct TrustPrompt {
        enum Kind { None, CertificateChanged, NoTls };
        Kind kind = None;
        std::string server;   // "host:port"
        std::string trusted;  // the fingerprint trusted so far; empty when none
        std::string shown;    // the fingerprint the server shows now
        std::string answer;   // the server's answer to STLS, shown escaped; empty: none
        bool Open() const { return kind != None; }
    };
    TrustPrompt trustPrompt;
    // The server of the latest Connect and what was trusted of it.
    std::string connectionServer;
    springlobby::ServerTrust connectionTrust;
    // A server that used TLS before and may go without it on the next
    // connection only (the user's answer when it no longer offered TLS).
    std::string plainOnceServer;
    // The number of the connection whose loss has been handled, so that one
    // loss is reported once even when the watchdog saw it first.
    std::uint64_t lostConnection = 0;
    // A logged-in session was lost and is being restored: every attempt that
    // ends without a login arms the next one, until logged in or out.
    bool restoringSession = false;
    // Attempts made to restore it (the one under way included); reset only
    // after a session that lasted a minute.
    int reconnectAttempt = 0;
    // When the current login was accepted (lobby clock), 0 when none.
    double sessionStart = 0;
    // The sync state of the last MYBATTLESTATUS sent in this room, 0 none.
    int sentSyncState = 0;
    // The in-game bit of the last MYSTATUS sent.
    bool sentInGame = false;
    // The map index refresh under way was asked for by the user: its
    // failure opens the dialog; otherwise a notification tells it.
    bool mapIndexRefreshAsked = true;
    // The server's agreement: its text (lines), whether the dialog shows it,
    // the server's last refusal of the confirmation, the dialog's first line.
    std::string agreementText;
    bool agreementComplete = false;
    bool agreementOpen = false;
    std::string agreementError;
    int agreementScroll = 0;

private:
    // Refreshes the battle list (in a batch: its selection now, its copy later).
    void RefreshBattleList();
    // The same after the battle of that id alone was added, changed or
    // removed: only it is copied (in a batch, with the batch's other
    // changes, in their order).
    void RefreshBattleListFor(int battleId, bool removed = false);
    // Resolves a listed battle's content (in a batch: later, once).
    void ResolveBattleContentOf(int battleId);
    // Does what a batch has put off so far.
    void SettleServerCommands();
    // Of that, only the content resolution of the battles that changed (its
    // cost does not grow with the number of battles).
    void ResolvePendingBattles();
    // A notice of the battle room, in the chat log and the battle chat.
    void AddRoomNotice(const std::string& text);
    // The room is gone: no members, no start boxes.
    void ClearRoom();
    // Out of every battle room, as after a leave: no room, no join or rejoin
    // under way, nothing of the room's battle waited for (its start, a
    // rejoin authorization, a vote, a map download), no members, no start
    // boxes.
    void EndRoom();
    // The battle chat and the vote prompt become the battle's: another
    // battle's lines and vote do not follow into it.
    void StartBattleChat(int battleId);
    // A channel that carries the room's battle chat, while in a room:
    // "battle", or RoomChatChannel.
    bool IsRoomChatChannel(std::string_view channel) const;
    // No rejoin authorization is awaited, and no launch waits for one.
    void ClearRejoinAuthorization();
    // True when connected and greeted: the request goes out now (pending
    // cleared). Otherwise it is queued (pending set, the other kind of
    // request dropped) and a connection is started when none is there.
    bool SendNowOrQueue(bool& pending, bool& dropped, const std::string& what);
    // What a batch of server commands has put off (see BeginServerCommandBatch).
    bool serverCommandBatch = false;
    bool battleListStale = false;
    // The battles a batch changed, in order, while fewer than a whole copy.
    std::vector<springlobby::BattleChange> battleListChanges;
    std::vector<int> battlesToResolve;

    // Starts a connection unless one is being made or runs.
    void StartConnection();
    // client.Connect to the settings' server; a pending login (with no
    // registration or confirmation before it) is handed to the client as
    // its greeting reply, so that it goes out as soon as the greeting is read.
    void ConnectClient();
    // The server commands: one handler a command word, found in one table
    // (ServerCommandsLogin.cpp); null for a word no handler takes.
    using ServerCommandHandler = void (SpringLobbyWindow::*)(const springlobby::ServerCommand&);
    static ServerCommandHandler ServerCommandHandlerFor(std::string_view word);
    // Login, users, channels and chat (ServerCommandsLogin.cpp).
    void HandleAccepted(const springlobby::ServerCommand& command);
    void HandleRegistrationAccepted(const springlobby::ServerCommand& command);
    void HandleRegistrationDenied(const springlobby::ServerCommand& command);
    void HandleDenied(const springlobby::ServerCommand& command);
    void HandleAgreement(const springlobby::ServerCommand& command);
    void HandleAgreementEnd(const springlobby::ServerCommand& command);
    void HandleGreeting(const springlobby::ServerCommand& command);
    void HandleAddUser(const springlobby::ServerCommand& command);
    void HandleRemoveUser(const springlobby::ServerCommand& command);
    void HandleClientStatus(const springlobby::ServerCommand& command);
    void HandleJoinChannel(const springlobby::ServerCommand& command);
    void HandleChannelListed(const springlobby::ServerCommand& command);
    void HandleJoinChannelFailed(const springlobby::ServerCommand& command);
    void HandleChannels(const springlobby::ServerCommand& command);
    void HandleClients(const springlobby::ServerCommand& command);
    void HandleJoined(const springlobby::ServerCommand& command);
    void HandleLeft(const springlobby::ServerCommand& command);
    void HandleSaid(const springlobby::ServerCommand& command);
    void HandleSaidPrivate(const springlobby::ServerCommand& command);
    void HandleRing(const springlobby::ServerCommand& command);
    void HandleChannelMessage(const springlobby::ServerCommand& command);
    // Open battles, the battle room, script tags, battle chat and start
    // boxes (ServerCommandsBattles.cpp).
    void HandleBattleOpened(const springlobby::ServerCommand& command);
    void HandleBattleClosed(const springlobby::ServerCommand& command);
    void HandleUpdateBattleInfo(const springlobby::ServerCommand& command);
    void HandleJoinedBattle(const springlobby::ServerCommand& command);
    void HandleLeftBattle(const springlobby::ServerCommand& command);
    void HandleClientBattleStatus(const springlobby::ServerCommand& command);
    void HandleForcedNumber(const springlobby::ServerCommand& command);
    void HandleJoinBattle(const springlobby::ServerCommand& command);
    void HandleJoinBattleFailed(const springlobby::ServerCommand& command);
    void HandleRequestBattleStatus(const springlobby::ServerCommand& command);
    void HandleSetScriptTags(const springlobby::ServerCommand& command);
    void HandleSaidBattle(const springlobby::ServerCommand& command);
    void HandleAddStartRect(const springlobby::ServerCommand& command);
    void HandleRemoveStartRect(const springlobby::ServerCommand& command);
    // FAILED, SERVERMSG, BROADCAST, SERVERMSGBOX and OPENBATTLEFAILED: on screen (Session.cpp).
    void HandleServerNotice(const springlobby::ServerCommand& command);
    // LOGININFOEND: the server's lists are whole (a room being restored
    // whose battle is not among them is gone).
    void HandleLoginInfoEnd(const springlobby::ServerCommand& command);
    // FORCEQUITBATTLE: the battle's host removed the player.
    void HandleForceQuitBattle(const springlobby::ServerCommand& command);
    // The rejoin of the lost room goes out for the battle of that id.
    void SendRejoin(int battleId);
    // The lost room's battle did not reopen in time: the room ends.
    void GiveUpRejoin();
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
// A channel of the lobby server that a client joins: not empty, not a
// private chat, not a battle's channel, not the server's words.
bool IsLobbyChannel(const std::string& channel);
using springlobby::Trim;
// Eight lower-case hexadecimal digits.
std::string NewScriptPassword();

// ---- the session (Session.cpp) ----
// The pause before reconnect attempt number attempt (from 1): 2, 4, 8 ...
// seconds up to 60, stretched by up to a quarter by unit (0..1) below 60,
// and 48..60 s at 60, so that clients that lost one server do not all come
// back at once.
double ReconnectDelay(int attempt, double unit);
// A random number in 0..1 for the pause (tests may replace the source; an
// empty function restores the random one).
double ReconnectJitterUnit();
void SetReconnectJitterSource(std::function<double()> source);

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
// maps' names normalised and indexed once for the whole index: linear in
// the names' lengths. normalizedNames and normalizedStems, when given, hold
// NormalizeContentName and NormalizedMirrorStem of each entry's file name.
std::vector<char> InstalledMirrorMaps(const springlobby::LocalContentDatabase& database,
                                      const std::vector<springlobby::MirrorMapEntry>& index,
                                      const std::vector<std::string>* normalizedNames = nullptr,
                                      const std::vector<std::string>* normalizedStems = nullptr);
// The normalised name of a mirror archive without its extension.
std::string NormalizedMirrorStem(const std::string& fileName);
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
