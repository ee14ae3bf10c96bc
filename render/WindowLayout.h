// The window-state document: the saved layout of the inner windows (zoom,
// status band and panel, transform-edit mode, draw order, and per window its
// rectangle, flags, restore rectangle and widget states). This header holds
// the typed readers, the repair of old layouts and the pure rules of writing
// and reading the top-level values and the draw order.
#pragma once

#include <cstdint>
#include <list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// The document's format number and the layout revision it must carry.
inline constexpr int kLayoutSchema = 4;
inline constexpr int kLayoutRevision = 24;
// The graphics preset a document without one was written under.
inline constexpr const char* kDefaultLayoutPreset = "1440p";

// Typed readers: the default when value is not an object, the key is missing
// or its value is null. Int: booleans as 0 or 1, integers, floating numbers
// truncated. Bool: booleans only. Double: numbers and booleans. String:
// strings only. Other types give the default; they never throw.
int JsonGetInt(const nlohmann::json& value, const char* key, int fallback);
bool JsonGetBool(const nlohmann::json& value, const char* key, bool fallback);
double JsonGetDouble(const nlohmann::json& value, const char* key, double fallback);
std::string JsonGetString(const nlohmann::json& value, const char* key, const std::string& fallback);

// Repairs an old layout in place, at every depth: an object whose "id" is
// 18002 gets the auto-layout weights 0.53 and 0.47 and loses fixed pixel
// sizes for those two panes.
void RepairLegacyLayout(nlohmann::json& value);

// A window rectangle as written: centred the same, its half-sizes divided by
// the zoom (when the zoom is not about 0), y1 the top.
struct LayoutRect {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
LayoutRect LayoutRectForZoom(double x1, double y1, double x2, double y2, double zoom);

// The values written for the status band height (44..240) and the panel
// rows (0 as 1, above 6 as 6).
double LayoutBandHeightToSave(double heightPx);
int LayoutPanelRowsToSave(int rows);

// Top-level values read back; empty when the document does not set them
// under its schema (or sets them with a wrong type). Already clamped.
std::optional<double> LayoutUiScale(const nlohmann::json& doc, int schema);
std::optional<double> LayoutBandHeight(const nlohmann::json& doc, int schema);
std::optional<int> LayoutPanelRows(const nlohmann::json& doc, int schema);

// The draw order written: the entries of order that have a window, each
// once, then the ids of windows (ascending, existing) not yet listed.
std::vector<std::uint64_t> LayoutDrawOrderToSave(const std::list<std::uint64_t>& order,
                                                 const std::vector<std::uint64_t>& windows);
// Whether the document's "draw_order" lists every existing window exactly
// once and nothing else (a missing one counts only when no window exists).
bool LayoutDrawOrderComplete(const nlohmann::json& doc, const std::vector<std::uint64_t>& windows);
// The draw order applied from a "draw_order" array: its integer elements
// that name a window, each once, then the rest of the current order, then
// the remaining windows; ids without a window are dropped.
std::vector<std::uint64_t> LayoutDrawOrderToApply(const nlohmann::json& drawOrder,
                                                  const std::list<std::uint64_t>& current,
                                                  const std::vector<std::uint64_t>& windows);
