// The lobby's one widget: draws the whole lobby user interface every frame
// in immediate mode from the window's state, registers the clickable and
// selectable regions of what it drew, and turns the next frame's clicks,
// drags and typed text into the window's operations.
//
// The definitions are split by concern, one source file each:
//   ViewFrame.cpp          construction, the frame, tab area, tab bar, theme and drawing primitives
//   ViewMouse.cpp          click regions, mouse processing, the action table, text input
//   ViewWidgets.cpp        button, checkbox, selector, text field, settings row, status badge,
//                          link menu, frame-rate overlay, modal dialog
//   BattlePanel.cpp        the battle side panel
//   LoginPage.cpp          Login page
//   LogChatPages.cpp       Log and Chat pages, battle-chat lines
//   BattlesPage.cpp        Battles page
//   RoomPage.cpp           Room page
//   RoomSideColumn.cpp     Room page side column
//   MapPreview.cpp         the 3D map preview and its viewer
//   SyncDownloadsPages.cpp Sync and Downloads pages
//   SettingsPage.cpp       Settings page
//   TextRegions.cpp        text regions, selection and the small text functions
//   TextLayout.cpp         chat wrap, wrapped drawing, ellipsis
//   RankIcons.cpp          rank icons
//   FactionIcons.cpp       faction icons
//   Links.cpp              links in text
//   TrustDialog.cpp        the trust dialog (a server's certificate changed, or it offers no TLS)
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string_view>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/util/GLColor.h"
#include "app/util/Text.h"
#include "lobby/core/LobbyState.h"
#include "lobby/downloads/DownloadManager.h"
#include "lobby/mapview/MapViewer.h"
#include "lobby/views/TextFit.h"
#include "render/Notifications.h"
#include "widgets/GLChildWindow.h"

class SpringLobbyWindow;
namespace springlobby {
struct LocalMap;
struct Settings;
}

// One clickable rectangle, registered while drawing.
struct ClickRegion {
    double x0 = 0, top = 0, x1 = 0, bottom = 0;
    int action = 0;    // 1..58
    int argument = 0;  // 0 where the action takes none
    std::string text;  // channel name, link; empty where the action takes none
};

// One drawn line of selectable text.
struct TextRegion {
    int id = 0;  // the line's number in drawing order
    double x0 = 0, top = 0, x1 = 0, bottom = 0;
    double textX = 0;  // where the line's text starts
    std::string text;
};

// A rectangle in normalised units, top above bottom.
struct UiRect {
    double x0 = 0, top = 0, x1 = 0, bottom = 0;
    bool Contains(double x, double y) const { return x0 <= x && x <= x1 && bottom <= y && y <= top; }
};

// One scrollable list: written by the page that draws it, dragged by the
// mouse handling.
struct ScrollArea {
    double trackX0 = 0, trackX1 = 0;
    double trackTop = 0, trackBottom = 0;
    double thumbTop = 0, thumbBottom = 0;
    bool dragging = false;
    double grabOffset = 0;  // thumb top minus pointer y at the press
    int position = 0;       // first shown line
    int maximum = 0;
};

// Where a scroll bar's thumb sits in its track (the ScrollArea's track, set
// by the page): how far inside the track's ends the moving thumb runs, how
// far inside them the full-length thumb of a list that does not scroll lies
// and is filled, how far the moving thumb keeps off the track's sides, its
// least height, and whether position 0 puts it at the bottom (lists counted
// back from the newest line).
struct ScrollBarLook {
    double runInset = 0;
    double wholeInset = 0;
    double wholeFillInset = 0;
    double sideInset = 0;
    double leastThumb = 0.04;
    bool newestAtBottom = false;
};

// One line of a dialog's text; without a colour, a gap of half a line.
struct DialogLine {
    std::string text;
    const GLColor* color = nullptr;
};

// A loaded icon.
struct IconTexture {
    unsigned texture = 0;  // 0: none
    int width = 0, height = 0;
    bool loaded = false;
};

// A side's picture, with where it came from ("file:...", "asset:...",
// "unitsync:<game>", "generated"). A provisional one is the generated
// badge standing in while the content library's worker reads the game's
// archives; it is replaced once the answer comes.
struct FactionIconTexture : IconTexture {
    std::string source;
    bool provisional = false;
};

// One wrapped battle-chat line of the Room page.
struct RoomChatRow {
    std::string prefix;  // "[" time "] " sender ": " on a message's first line; empty on the others
    std::string time;
    std::string sender;
    std::string text;
    std::string link;
    bool fromFounder = false;
    bool system = false;
};

// The Battles table's rows in the order shown: the battle indexes that pass
// the filters, sorted. The sort keys are made once per change of the battle
// list; the rows are redone when the list, a filter or the sort mode changes.
struct BattleRowOrder {
    struct Keys {
        std::string founder, map, game;  // lower-cased
    };
    bool keysValid = false;
    std::uint64_t keysRevision = 0;
    std::vector<Keys> keys;  // per battle index
    // The widest host, map, game and engine texts of the list, in characters
    // (for the columns' widths), made with the keys; what each battle's
    // shown host, map, game and engine share with those of the others (what
    // their cuts give up first), made from the list of endsRevision at endsAt
    // (lobby clock; -1 never), which took endsCost seconds.
    enum Name { Host, Map, Game, Engine, Names };
    std::array<std::size_t, Names> widest{};
    std::array<std::vector<SharedEnds>, Names> ends;
    std::uint64_t endsRevision = 0;
    double endsAt = -1, endsCost = 0;
    bool rowsValid = false;
    std::uint64_t rowsRevision = 0;
    int sortMode = 0;
    bool syncedOnly = false, joinableOnly = false;
    std::vector<std::int32_t> rows;
};

// The Downloads page's list, remade only when what it comes from changes:
// the copy of the map-mirror index with each file name normalised (once per
// index revision) and each entry's installed flag (once per index or local
// content revision), and the entries that pass the search and the Missing
// filter (once per change of those).
struct MirrorListCache {
    bool indexValid = false;
    std::uint64_t indexRevision = 0;
    std::vector<springlobby::MirrorMapEntry> index;
    std::vector<std::string> names;  // NormalizeContentName of each file name
    std::vector<std::string> stems;  // NormalizedMirrorStem of each file name
    bool installedValid = false;
    std::uint64_t installedIndexRevision = 0, installedContentRevision = 0;
    std::vector<char> installed;  // per entry: a local map corresponds to it
    bool rowsValid = false;
    std::string rowsSearch;  // normalised
    bool rowsMissingOnly = false;
    std::vector<std::int32_t> rows;  // entry indexes, in index order
};

// One display line of the chat wrap.
struct WrappedLine {
    std::string text;  // the prefix and this line's part of the message
    std::string link;  // the whole URL when this line is a piece of a broken URL
    bool marked = false;  // its message came from the server (the Log page's colour)
};

// What the Settings page shows of the file system (the engine and
// pr-downloader in use, the script folder): worked out again when the
// settings or local engines they come from change, else at most once a
// second, never every frame.
struct SettingsPagePaths {
    bool valid = false;
    double refreshedAt = 0;  // lobby clock
    std::string key;         // the inputs they were worked out from
    std::string springBinary, prDownloader, scriptDirectory;
    // What the Spring binary's path shares with the other engines' (a cut
    // keeps the folder that tells which engine it is).
    SharedEnds springBinaryShared;
    // The pr-downloader found takes no notice of PRD_RAPID_REPO_MASTER, so
    // the rapid source switch changes nothing.
    bool rapidSourceIgnored = false;
};

// One message of the Chat page after wrapping: its lines in one string (a
// long message wraps into hundreds of lines, which would otherwise each be
// a string of their own), line k from ends[k - 1] (0 for the first) to
// ends[k]; the few lines that are pieces of a broken URL with the URL.
struct WrappedMessage {
    std::string text;
    std::vector<std::uint32_t> ends;
    std::vector<std::pair<std::uint32_t, std::string>> links;  // line, whole URL
    bool marked = false;  // came from the server
};

// The Chat page's messages after wrapping, and what they were wrapped for:
// new messages of the same list are wrapped onto the end and the lines of
// messages the list dropped are dropped; another list, wrap width or text
// cell (font size, UI scale, window width) wraps them all again.
struct ChatWrapCache {
    std::deque<WrappedMessage> messages;  // in order
    std::size_t lineCount = 0;            // the lines of all of them
    std::uint64_t wraps = 0;              // messages wrapped so far (kept ones are not wrapped again)
    std::string source;            // the channel the messages came from
    bool fromChannel = false;      // false: the window's chat log
    std::uint64_t firstMessage = 0;  // the number (MessageLog) of the first message wrapped
    std::size_t messageCount = 0;  // messages wrapped
    std::uint64_t revision = 0;    // the channel's revision they were wrapped at
    std::uint64_t serial = 0;      // the channel's serial (0: the window's chat log)
    std::int64_t widthKey = -1;    // the wrap width in thousandths
    double cell = 0;               // the text cell they were measured with

    void Clear();
    void Append(const std::vector<WrappedLine>& lines, bool marked = false);
    void DropFirst();
    // The lines from first to last (0: the oldest line), at most a page of
    // them: found from the end, where the page usually is.
    std::vector<WrappedLine> Lines(std::size_t first, std::size_t last) const;
};

class SpringLobbyView : public GLChildWindow {
public:
    SpringLobbyView(std::uint64_t id, SpringLobbyWindow* owner);
    ~SpringLobbyView() override;

    // ---- frame (ViewFrame.cpp) ----
    void Draw(double x0, double top, double x1, double bottom, double dx, double dy) override;
    void DrawTabContent(double x0, double top, double x1, double bottom);
    // Keeps the notifications (the window manager's) in the tallest stretch
    // of the column that this frame's controls leave free.
    void PlaceNotifications(const UiRect& column);
    // Returns the bar's bottom.
    double DrawTabBar(double x0, double top, double x1);

    // ---- mouse and typed text (ViewMouse.cpp) ----
    void MouseProcessing() override;
    bool EventTextInput(char c) override;
    void AddClickRegion(double x0, double top, double x1, double bottom, int action, int argument = 0,
                        const std::string& text = std::string());
    // Runs the action of a pressed region (the action table).
    void RunAction(const ClickRegion& region);
    // One frame's pointer (normalised) and buttons: held, pressed and
    // released this frame, and the wheel's clicks.
    struct PointerFrame {
        double x = 0, y = 0;
        bool leftHeld = false, middleHeld = false, rightHeld = false;
        bool leftPress = false, middlePress = false, rightPress = false;
        bool leftRelease = false, middleRelease = false;
        bool wheelUp = false, wheelDown = false, wheel = false;
    };
    // MouseProcessing's steps, in its order; a step that returns true has
    // taken the frame's pointer.
    void EndReleasedDrags(const PointerFrame& p);
    bool ViewportMouse(const PointerFrame& p);
    bool ContinueDrags(const PointerFrame& p);
    bool DialogMouse(const PointerFrame& p);
    bool TextMouse(const PointerFrame& p);
    bool WheelOverList(const PointerFrame& p);
    // PageUp (pages -1) or PageDown (pages 1) on the active page: its list
    // moves by what it shows less one line. False when the page has none.
    bool ScrollActivePage(int pages);
    bool StartDrags(const PointerFrame& p);
    void RegionMouse(const PointerFrame& p);
    // The topmost click region under (x, y); of the given action unless 0.
    const ClickRegion* TopRegionAt(double x, double y, int action) const;
    // Selects the place (x) in text region id, unless the selection holds it.
    void CollapseSelectionAt(int id, double x);

    // ---- widgets (ViewWidgets.cpp) ----
    void DrawButton(const std::string& label, int action, int argument, double x0, double top, double x1,
                    double bottom);
    void DrawTextButton(const std::string& label, int action, const std::string& text, double x0, double top,
                        double x1, double bottom);
    void DrawCheckbox(const std::string& label, bool checked, int action, double x0, double top, double x1,
                      double bottom);
    void DrawSelector(const std::vector<std::string>& options, int selected, int action, double x0, double top,
                      double x1, double bottom);
    // The box starts labelColumn right of x0, or further where the label is
    // wider.
    void DrawTextField(const std::string& label, const std::string& value, bool masked, int fieldId, double x0,
                       double top, double x1, double labelColumn = 0.1);
    void DrawLinkMenu();
    // A text drawn cut (with "...") in the box: while the pointer is over the
    // box, the whole text goes in a tooltip at the frame's end.
    void OfferCutTooltip(const std::string& whole, double x0, double top, double x1, double bottom);
    // The text from x, cut with "..." at limit and then whole in a tooltip.
    void DrawTextWithCutTooltip(const std::string& text, int size, const GLColor& color, double x, double y,
                                double limit, TextCut cut = TextCut::End);
    // A Settings row: the label, and from valueX the value, cut with "..."
    // at limit and then whole in a tooltip.
    void DrawSettingsRow(const std::string& label, const std::string& value, double y, double labelX, double valueX,
                         double limit);
    // The same for a path: cut as a path among others (CutApartInto), what
    // it shares with them given.
    void DrawSettingsPathRow(const std::string& label, const std::string& value, SharedEnds shared, double y,
                             double labelX, double valueX, double limit);
    // The frame-rate box at the frame's bottom right corner (x, y).
    void DrawFpsOverlay(double x, double y);
    // The frame-rate box's text, its value taken anew every 200 ms; kept in
    // storage reused from frame to frame, valid until the next call.
    const std::string& FpsLabel();
    void DrawModalDialog(double x0, double top, double x1, double bottom);
    // A dialog's lines at a size, the first one's text at y, text from x to
    // limit, each a line of text below the one before, down to lowest (no
    // capital below it): all of them where they fit, else those from the
    // scroll area's position on, with a scroll bar from limit to trackRight
    // and the area (text) that the wheel moves them in. Returns the y of
    // the line after the last one drawn.
    double DrawDialogLines(const std::vector<DialogLine>& lines, int size, double x, double y, double lowest,
                           double limit, double trackRight, ScrollArea& scroll, UiRect& text);
    // The wheel or a key moves the open dialog's lines by a number of lines.
    void ScrollDialog(int lines);

    // ---- the server's agreement (AgreementDialog.cpp) ----
    // The dialog over the frame while the window shows the agreement: its
    // text, scrolled by the wheel and the keys, the e-mailed code's field,
    // the server's refusal, Accept and Decline.
    void DrawAgreementDialog(double x0, double top, double x1, double bottom);
    // The pointer while the dialog is open: its buttons and field, the wheel
    // over its text; everything else is kept from the pages below.
    void AgreementMouse(double x, double y, bool leftPress, bool wheelUp, bool wheelDown);

    // ---- trust dialog (TrustDialog.cpp) ----
    // Drawn over everything while the window's trust prompt is open; its
    // two buttons are actions 57 (stay disconnected) and 58 (go on).
    void DrawTrustDialog(double x0, double top, double x1, double bottom);

    // ---- battle side panel (BattlePanel.cpp) ----
    void DrawBattlePanel(double x0, double top, double x1, double bottom);

    // ---- pages ----
    void DrawLoginTab(double x0, double top, double x1);                       // LoginPage.cpp
    void DrawLogTab(double x0, double top, double x1, double bottom);          // LogChatPages.cpp
    void DrawChatTab(double x0, double top, double x1, double bottom);         // LogChatPages.cpp
    // The Chat page's steps (LogChatPages.cpp), sharing its places.
    struct ChatPlaces;
    void DrawChatColumn(const ChatPlaces& g);
    void DrawChatMessages(const ChatPlaces& g);
    void DrawChatInput(const ChatPlaces& g);
    // A list of the Chat page's left column: rows from the scroll position
    // on, pitch apart from first down, each drawn by row (index, y, right
    // edge); a scroll bar at the column's edge where not all of them show.
    struct ChatRowDrawer;
    void DrawChatList(ScrollArea& scroll, UiRect& rect, int count, int visible, double first, const ChatPlaces& g,
                      const ChatRowDrawer& row);
    // The Chat page's title: the private chat's peer, or the channel with
    // whether the client is in it and its members.
    void DrawChatTitle(const springlobby::ChatChannel* channel, double x, double y, double limit);
    void DrawBattlesTab(double x0, double top, double x1, double bottom);      // BattlesPage.cpp
    // The Battles page's steps (BattlesPage.cpp), sharing its places.
    struct BattlesFrame;
    double DrawBattlesStrip(const BattlesFrame& g);
    void FitBattleColumns(BattlesFrame& g);
    void DrawBattlesTable(const BattlesFrame& g);
    void DrawBattleRow(const BattlesFrame& g, int k, double rowTop);
    bool CompareBattleRows(int a, int b) const;                                // BattlesPage.cpp
    // The players of a battle as the pages show them: the battle's own
    // numbers, without the player while offline (BattlesPage.cpp).
    int BattlePlayers(const springlobby::BattleInfo& battle) const;
    // Its spectators as the page shows them.
    int BattleSpectators(const springlobby::BattleInfo& battle) const;
    // Not logged in, with the last connection's battles: 1 when the player
    // was a player of the battle, 2 when a spectator, else 0.
    int OfflineSelfIn(const springlobby::BattleInfo& battle) const;
    // The band that says the list is the last connection's, a row of its
    // own from top down above the headings; returns its bottom
    // (BattlesPage.cpp).
    double DrawStaleBattlesBand(double x1, double x2, double top);
    // The battle indexes the Battles table shows, in order (BattlesPage.cpp).
    const std::vector<std::int32_t>& BattleRows();
    // What a battle's shown name (host, map, game or engine) shares with the
    // other battles' (BattlesPage.cpp).
    SharedEnds BattleNameEnds(std::size_t index, BattleRowOrder::Name name);
    void DrawRoomTab(double x0, double top, double x1, double bottom);         // RoomPage.cpp
    // The Room page's steps (RoomPage.cpp), sharing the page's frame.
    struct RoomFrame;
    void DrawRoomHeader(const springlobby::BattleInfo& battle, const RoomFrame& g);
    // The page without a room: why the last room ended, or the join that
    // waits for the server (with Leave to take it back).
    void DrawNoRoom(double x1, double top, double x2);
    void DrawRoomMembers(const springlobby::BattleInfo& battle, const std::vector<std::string>& sideNames,
                         const RoomFrame& g);
    void DrawRoomSplitter(const RoomFrame& g);
    void DrawRoomControls(const RoomFrame& g);
    void WrapRoomChat(const springlobby::BattleInfo& battle, double wrapWidth);
    void DrawRoomChat(const springlobby::BattleInfo& battle, const RoomFrame& g);
    void DrawRoomDropDown(const std::vector<std::string>& sideNames);
    void DrawSyncTab(double x0, double top, double x1, double bottom);         // SyncDownloadsPages.cpp
    void DrawDownloadsTab(double x0, double top, double x1, double bottom);    // SyncDownloadsPages.cpp
    void DrawSettingsTab(double x0, double top, double x1);                    // SettingsPage.cpp
    // The Downloads list's entries (SyncDownloadsPages.cpp): the cache brought
    // up to date with the window's download manager and local content.
    const MirrorListCache& MirrorList();
    // EngineExecutableLabel of the window's settings and content, worked out
    // again at most once a second (it tests files) and whenever the setting
    // or the content changes (SyncDownloadsPages.cpp).
    const std::string& CachedEngineExecutableLabel();

    // ---- room side column (RoomSideColumn.cpp) ----
    // The Room page's side column, from its left edge to the page's right.
    void DrawRoomSideColumn(const springlobby::BattleInfo& battle, double left, double top, double right,
                            double bottom);
    // One row of the content or of the options: the label at left, the value
    // at valueX, cut where it would reach right.
    // unknown: not looked for yet (neither present nor missing).
    void DrawContentRow(const std::string& label, const std::string& value, bool present, double y, double left,
                        double valueX, double right, bool unknown = false);
    void DrawOptionRow(const std::string& label, const std::string& value, double y, double left, double valueX,
                       double right);

    // ---- map preview (MapPreview.cpp) ----
    bool EnsureMapViewer(const springlobby::BattleInfo& battle);
    void ResetMapCamera();
    void DrawMapPreview3D(const springlobby::BattleInfo& battle, double x1, double top, double x2, double bottom);
    // The preparation's result on the main thread: applied only when it
    // answers the newest request.
    void ApplyMapViewerResult(std::uint64_t generation, const std::string& key, const std::string& error,
                              PreparedMapMesh& mesh);

    // ---- text regions and selection (TextRegions.cpp) ----
    int TextRegionAt(double x, double y) const;
    int CharIndexAt(int id, double x) const;
    void DrawSelection(const TextRegion& region);
    std::string SelectedText() const;
    bool CopySelection();

    // ---- icons (RankIcons.cpp, FactionIcons.cpp) ----
    IconTexture& RankIcon(int rank);
    void DrawRankIcon(int rank, double x1, double top, double x2, double bottom);
    FactionIconTexture& FactionIcon(const std::string& sideName);
    void DrawFactionBadge(const std::string& sideName, double x1, double top, double x2, double bottom);

    // ---- members, in declaration order ----
    SpringLobbyWindow* window = nullptr;
    std::vector<ClickRegion> clickRegions;
    std::unordered_map<std::string, FactionIconTexture> factionIcons;
    std::unordered_map<int, IconTexture> rankIcons;
    // The Room page's wrapped battle chat, and the message count, channel
    // revision, wrap width in thousandths and founder it was built for.
    std::deque<RoomChatRow> roomChatRows;
    std::deque<std::size_t> roomChatRowsPerMessage;  // the rows of each message wrapped, in order
    std::int64_t roomChatFirst = 0;  // the number (MessageLog) of the first message wrapped
    std::int64_t roomChatMessageCount = -1, roomChatSecondKey = -1, roomChatWidthKey = 0;
    std::string roomChatFounder;
    double roomChatCell = 0;  // the text cell the battle chat was wrapped with
    // A text drawn cut under the pointer: shown whole in a tooltip over the
    // frame (OfferCutTooltip).
    bool cutTooltipPending = false;
    std::string cutTooltipText;
    std::string chatTitle;  // the Chat page's title line, kept from frame to frame
    double cutTooltipX = 0, cutTooltipY = 0;
    bool rankTooltipPending = false;
    int rankTooltipRank = -1;
    double rankTooltipX = 0, rankTooltipY = 0;
    bool factionIconLogged = false;
    int dropDownAction = 2;
    bool dropDownOpen = false;
    double dropDownX0 = 0, dropDownY = 0, dropDownX1 = 0;
    int lastBattleRow = -1;
    double lastBattleRowTime = 0;
    int lastMirrorRow = -1;
    double lastMirrorRowTime = 0;
    // The Battles columns' shares of the table: the room left once every
    // column has what its texts want takes each towards its share, and a
    // share dragged above its first value widens its column past its texts.
    static constexpr std::array<double, 7> kColumnShares = {0.045, 0.16, 0.22, 0.225, 0.145, 0.11, 0.095};
    std::array<double, 7> columnWidths = kColumnShares;
    double columnBorders[6] = {0, 0, 0, 0, 0, 0};
    bool columnResizeActive = false;
    int columnResizeIndex = -1;
    int repeatAction = 0;
    double nextRepeatTime = 0;
    bool fpsCached = false;
    std::uint64_t fpsLastRefreshMs = 0;
    double fpsValue = 0;
    std::string fpsLabel;
    double tableX0 = 0, tableX1 = 0, tableTop = 0, tableBottom = 0, headerTop = 0, headerBottom = 0;
    double roomSplitRatio = 0.48;
    bool roomSplitDragging = false;
    UiRect roomSplitHandle;
    double roomSplitTrackTop = 0, roomSplitTrackBottom = 0;
    UiRect roomChatPane;
    ScrollArea roomChatScroll;  // position counted back from the newest line
    UiRect roomMemberRect;
    UiRect roomHeaderRect;  // the Room page's header box
    UiRect roomStaleBand;  // the band that says the room's state is stale, while it shows
    UiRect battlesStaleBand;  // the band that says the battles are the last connection's, while it shows
    ScrollArea roomMemberScroll;
    UiRect downloadsListRect;
    ScrollArea downloadsScroll;
    bool downloadsMissingOnly = false;
    MirrorListCache mirrorList;
    std::string engineLabel, engineLabelSetting;
    std::uint64_t engineLabelContentRevision = 0;
    double engineLabelTime = -1;  // lobby clock; -1: not worked out yet
    SettingsPagePaths settingsPaths;
    bool battlesSyncedOnly = false;
    bool battlesJoinableOnly = false;
    int battlesSortMode = 0;  // 0 host, 1 players, 2 map, 3 game, 4 sync
    BattleRowOrder battleRowOrder;
    // The Battles table's rows: the first one shown, the rows area and how
    // many rows it shows (set by its drawing).
    ScrollArea battlesScroll;
    UiRect battlesListRect;
    int battlesVisibleRows = 0;
    // The Log page: its lines after wrapping, the page's area, how many lines
    // it shows and the position counted back from the newest line.
    ChatWrapCache logWrap;
    UiRect logRect;
    int logVisibleLines = 0;
    ScrollArea logScroll;
    bool chatChannelsCollapsed = true;
    UiRect chatMessagePane;
    ScrollArea chatMessageScroll;  // position counted back from the newest line
    ChatWrapCache chatWrap;
    std::vector<TextRegion> textRegions;
    bool selecting = false;
    bool linkMenuOpen = false;
    double linkMenuX = 0, linkMenuY = 0;
    std::string linkMenuLink;
    int anchorRegion = -1, focusRegion = -1;
    int anchorIndex = 0, focusIndex = 0;
    int nextTextRegionId = 0;
    UiRect chatChannelRect;
    ScrollArea chatChannelScroll;
    // The Chat page's private chats and online users: where each list is and
    // how far it is scrolled; the newest private chat and the current channel
    // the last frame showed (a new one is scrolled into view).
    UiRect chatPrivateRect, chatUserRect;
    ScrollArea chatPrivateScroll, chatUserScroll;
    std::string chatNewestPrivate, chatShownChannel;
    MapViewer mapViewer;
    std::string mapViewerKey;         // the map loaded in the viewer
    std::string mapViewerPendingKey;  // the map being prepared
    std::string mapViewerMissingKey;  // the last map logged as missing
    std::string mapViewerFailedKey;   // the last map whose preparation failed; cleared by a content scan
    std::string mapViewerStatus;
    std::uint64_t mapViewerGeneration = 0;
    bool mapViewerLoading = false;
    std::shared_ptr<bool> aliveToken;
    double cameraYaw = 35, cameraPitch = 52;
    double cameraDistance = 1000, cameraMinDistance = 20, cameraMaxDistance = 5000, cameraZoomStep = 40;
    double cameraTargetX = 0, cameraTargetY = 0, cameraTargetZ = 0;
    bool orbiting = false, panning = false;
    int lastPointerX = 0, lastPointerY = 0;
    UiRect viewport;
    bool pointerOverViewport = false;
    // The modal and the trust dialog's lines where they do not all fit, and
    // their text areas (for the wheel).
    ScrollArea modalScroll, trustScroll;
    UiRect modalTextRect, trustTextRect;
    // Where the notifications go, in window pixels (PlaceNotifications).
    NotificationArea notificationArea;
    // The agreement dialog's text area and how many of its lines it shows,
    // of how many (set by its drawing, read by the wheel).
    UiRect agreementTextRect;
    int agreementVisibleLines = 1, agreementLineCount = 0;
};

// The agreement's lines as the dialog shows them: each of the text's lines
// wrapped into lines of at most capacity bytes (an empty line kept).
std::vector<std::string> WrapAgreementText(const std::string& text, std::size_t capacity);

// ---- theme (ViewFrame.cpp) ----
extern const GLColor ThemeBackground;  // the margin round the window's edge
extern const GLColor ThemePanel;       // the frame inside it, round and between the panels
extern const GLColor ThemePanelFill;   // the panels: the tab area and the side panel
extern const GLColor ThemeAccent;
extern const GLColor ThemeButton;
extern const GLColor ThemeButtonHover;
extern const GLColor ThemeBrightGreen;
extern const GLColor ThemeGreen;
extern const GLColor ThemeYellow;
extern const GLColor ThemeRed;
extern const GLColor ThemeBlue;
extern const GLColor ThemePurple;

// ---- drawing primitives (ViewFrame.cpp) ----
// Every one draws nothing without a core or renderer (text also without a font).
struct TextMeasure {
    double width = 0;  // bytes times the cell width
    double cell = 0;   // one character
};
// The pixel size lobby text of a nominal size is drawn at: raised to 20
// (scaled), or, for an exact size (ExactTextSize), as it is.
int UiTextPixelSize(int size);
void DrawUiText(const std::string& text, int size, const GLColor& color, double x, double y);
TextMeasure MeasureUiText(const std::string& text, int size);
void DrawUiLine(const GLColor& color, double x0, double y0, double x1, double y1, double width);
void FillUiRect(const GLColor& color, double x0, double top, double x1, double bottom);
// Fills the rectangle but for the count holes in it, which its caller
// fills: no pixel of a hole drawn twice.
void FillUiRectAround(const GLColor& color, const UiRect& rect, const UiRect* holes, std::size_t count);
// Fills the track and the thumb of a list showing `visible` of `count` lines,
// and records where the thumb went for the mouse handling.
void DrawScrollBar(ScrollArea& s, int visible, int count, const ScrollBarLook& look);
// A dialog's box: filled, edged in the accent colour, its top edge in topEdge.
void DrawDialogBox(const GLColor& fill, const GLColor& topEdge, double x0, double top, double x1, double bottom);
// Clips what follows to the room chat pane between x0 and x1, inside the
// renderer's clip (read it with Rend::ClipBox first to put it back).
void ClipToRoomChat(double x0, double x1, const SpringLobbyView& view);
// The view's surfaces, each pixel drawn once: the panels' fill over the
// whole view, then the margin (the view outside the frame) and the frame
// outside the page and the side panel (none on the Room page).
void DrawSurfaces(const UiRect& view, const UiRect& frame, const UiRect& page, const UiRect* side);
// A panel's edges and title over the panels' fill, which DrawSurfaces put
// under it.
void DrawPanel(const std::string& title, double x0, double top, double x1, double bottom);
// The tallest stretch of the column, from its top to its bottom, that no
// click region reaches into (as wide as the column).
UiRect FreeColumnSpan(const std::vector<ClickRegion>& regions, const UiRect& column);
// The side panel's width in a frame from frameX0 to frameX1.
double SidePanelWidth(double frameX0, double frameX1);
// Whether the core's pointer lies in the rectangle, edges included.
bool PointerOver(double x0, double top, double x1, double bottom);

// ---- widgets without view state (ViewWidgets.cpp) ----
// What the modal dialog shows of its body, however long: its first bytes
// (the whole text is in the log) and at most so many lines.
inline constexpr std::size_t kMaxDialogBodyBytes = 16384;
inline constexpr std::size_t kMaxDialogLines = 200;
// The modal dialog's body as lines of at most capacity cells: each of its
// paragraphs (its lines with text) escaped and wrapped, the first in
// yellow, the others bright green, within the bounds above; the last line
// ends in "..." when the body goes on. True when it does.
bool LayDialogBody(std::string_view body, std::size_t capacity, std::vector<DialogLine>& lines);
// A dialog's paragraph, every line of it wrapped at capacity cells, in a colour.
void AddDialogParagraph(std::vector<DialogLine>& lines, const std::string& text, std::size_t capacity,
                        const GLColor& color);
// How far apart a dialog's lines at a size are: a line of text.
double DialogLineStep(int size);
// The height its lines take at a size.
double DialogLinesHeight(const std::vector<DialogLine>& lines, int size);
// Where the frame-rate box with a text lies in a frame whose bottom right
// corner is (x, y).
UiRect FpsOverlayBox(double x, double y, const std::string& label);
// scanning: not looked for yet ("...").
void DrawStatusBadge(const std::string& name, const std::string& value, bool ok, double x, double y,
                     bool scanning = false);
// A padlock, the mark of a battle that needs a password, from x with its
// middle at y, about as high as a line of text's capitals; returns its right
// edge.
double DrawLockMark(const GLColor& color, double x, double y);

// ---- Settings page (SettingsPage.cpp) ----
// The pr-downloader that the download jobs run with these settings (the one
// FindPrDownloader finds), as its canonical path; a configured one that is
// not a program followed by " (not found)" when nothing else is found;
// "(not found)" when none is. found gets the path as found (empty when
// none).
std::string PrDownloaderLabel(const springlobby::Settings& settings, std::string* found = nullptr);

// ---- text regions (TextRegions.cpp) ----
void AppendWithinLimit(std::string& text, const std::string& addition, std::size_t limit);
std::string JoinComma(const std::vector<std::string>& list);
std::string TeamSizeLabel(const springlobby::RoomMemberList& members);
// The same into out, reusing its storage.
void TeamSizeLabelInto(const springlobby::RoomMemberList& members, std::string& out);
std::string FirstNonEmpty(const std::string* texts, int count);

// ---- text layout (TextLayout.cpp) ----
std::vector<WrappedLine> WrapChatText(const std::string& prefix, const std::string& text, int size, int maxLines,
                                      double maxWidth);
void AppendWrappedLine(std::vector<WrappedLine>& lines, const std::string& prefix, const std::string& part,
                       const std::string& link);
// Its lines are those of WrapLabelLines (app/util/Text.h).
double DrawWrappedText(std::string_view text, int size, const GLColor& color, int maxLines, double x, double y,
                       double width);
std::string EllipsizeText(const std::string& text, double maxWidth, int size = 13);
// The same into out, whose storage is kept from call to call.
void EllipsizeTextInto(const std::string& text, double maxWidth, int size, std::string& out);

// ---- room side column (RoomSideColumn.cpp) ----
// The value of the first of the keys that the battle's script tags carry
// (keys compared as NormalizeContentName gives them); empty when none.
const std::string& FirstScriptTagValue(const springlobby::BattleInfo& battle, const char* const* keys, int count);
// The script-tag keys of a battle's water level, in the order they are tried.
extern const char* const kWaterLevelTagKeys[5];
// One option row of the Room page's side column.
struct RoomOptionRow {
    std::string label;
    std::string value;  // empty: not known (shown as a dash)
};
// The battle's option rows in the order shown: each value from the battle's
// script tags, else what the installed map itself says (its size from its
// SMF header, given as mapSize, empty when not known; a water level of 0
// for a map with water), else nothing. The water level row is left out when
// it has no value.
std::vector<RoomOptionRow> RoomOptionRows(const springlobby::BattleInfo& battle, bool mapHasWater,
                                          const std::string& mapSize = "");
// The same into rows, whose strings are kept from call to call.
void RoomOptionRowsInto(const springlobby::BattleInfo& battle, bool mapHasWater, const std::string& mapSize,
                        std::vector<RoomOptionRow>& rows);
// A map's size as the lobby shows it: its SMF width and height in squares,
// each divided by 64 (one size unit is 512 map units), "WxH"; empty when
// either is not above 0.
std::string MapSizeText(int squaresX, int squaresY);

// ---- map preview (MapPreview.cpp) ----
// What the map viewer must show for a battle: map, map hash and water level.
std::string MapViewerRequestKey(const springlobby::BattleInfo& battle);
// The same into key, reusing its storage.
void MapViewerRequestKeyInto(const springlobby::BattleInfo& battle, std::string& key);
// How well a local map answers to a battle's map name: 1000 (same name or
// file stem), 950 (same file name), 900 and 850 (the same without a final
// ".0"), 0 (not at all), all compared as normalised content names.
int LocalMapScore(const springlobby::LocalMap& local, const std::string& battleMap);
// The water plane's height in the preview of the battle's map.
float PreviewWaterLevel(const springlobby::BattleInfo& battle, const SmfTerrain& terrain);

// ---- chat lines (LogChatPages.cpp) ----
struct ChatLineLayout {
    double textX = 0;
    SpringLobbyView* view = nullptr;
    std::string localNameLower;
};
void DrawChatLine(const ChatLineLayout& layout, const RoomChatRow& line, double y);

// ---- links (Links.cpp) ----
// One piece of a line of text: plain text or a web address to open.
struct LinkSegment {
    std::string text;
    bool link = false;
};
// The line cut into plain text and "http://" / "https://" addresses. An
// address ends before a blank, tab, line break, "<" or ">"; closing
// punctuation (! ) , . : ; ? ] }) at its end belongs to the text after it.
// Addresses that may not be opened (IsOpenableLink) stay plain text, and
// neighbouring plain pieces are one segment.
std::vector<LinkSegment> SplitLinks(const std::string& text);
// The same into the first segments (the count returned); those after them
// are kept for their storage.
std::size_t SplitLinksInto(const std::string& text, std::vector<LinkSegment>& segments);
// Whether a link may be opened: it starts with "http://" or "https://" and
// is printable ASCII throughout.
bool IsOpenableLink(std::string_view link);
void DrawLinkedText(SpringLobbyView& view, const std::string& text, int size, const GLColor& color,
                    const std::string& highlight, double x, double y);
// One link's text from x: in the link colour, underlined under its base
// line, a click region of action 29 carrying link over it; its width.
double DrawLink(SpringLobbyView& view, const std::string& text, const std::string& link, int size, double x, double y);

// ---- icons (RankIcons.cpp, FactionIcons.cpp) ----
std::filesystem::path RankIconPath(int rank);
void DrawRankTooltip(int rank, double x, double y);
// A one-line tooltip box with the text, right of x (left of it at the
// window's edge), its top a little above y.
void DrawTooltip(const std::string& text, double x, double y);
unsigned CreateTexture(const std::vector<std::uint8_t>& pixels, int width, int height);
// Draws a whole icon texture over the rectangle, untinted.
void DrawIconTexture(unsigned texture, double x0, double top, double x1, double bottom);
void RemoveIconBackground(std::vector<std::uint8_t>& pixels, int width, int height);
void FactionIconCandidates(const std::string& sideName, const std::string& normalizedSide,
                           const std::filesystem::path& folder, bool asset, std::vector<std::filesystem::path>& files,
                           std::vector<std::filesystem::path>& assets);
bool LoadIconTexture(FactionIconTexture& entry, const std::filesystem::path& path, const std::string& sourceLabel);
