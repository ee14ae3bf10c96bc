// Faction (side) icons from files, assets, the game's archive or drawn.
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"

FactionIconTexture& SpringLobbyView::FactionIcon(const std::string& sideName) { return factionIcons[":" + sideName]; }

void SpringLobbyView::DrawFactionBadge(const std::string&, double, double, double, double) {}

void FactionIconCandidates(const std::string&, const std::string&, const std::filesystem::path&, bool,
                           std::vector<std::filesystem::path>&, std::vector<std::filesystem::path>&) {}

bool LoadIconTexture(FactionIconTexture&, const std::filesystem::path&, const std::string&) { return false; }
