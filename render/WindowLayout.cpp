/*
 * Turns the window manager's state into a JSON document and back. Saving walks the windows, their
 * children and the draw order, and stores window rectangles as they would be at UI scale 1.
 * Loading reads a file of bounded size, refuses another layout revision or graphics preset, then
 * writes the values into windows that must already exist, since none are created here. Rectangles
 * go in first, then the scale, then maximising, then the draw order. A file with an incomplete
 * draw order is saved again once it has been applied.
 */
#include "render/WindowLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <map>
#include <set>

#include "app/Core.h"
#include "app/util/GLColor.h"
#include "app/util/JsonFile.h"
#include "app/util/RuntimeConfig.h"
#include "render/Velloc.h"
#include "widgets/GLChildWindow.h"
#include "widgets/GLWindow.h"

namespace {

using nlohmann::json;

// A saved layout is a few kilobytes; one is not read past this size.
constexpr std::size_t kMaxWindowStateBytes = std::size_t{8} << 20;

// Treats a missing key, a null value and a parent that is not an object alike, as absent. The
// pointer looks into the document, so it must not outlive it.
const json* Member(const json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    if (it == value.end() || it->is_null()) return nullptr;
    return &*it;
}

int ClampToInt(double v) {
    // Casting a double outside the range of int is undefined, so NaN becomes 0 and the rest is cut
    // and clamped first: -2.9 gives -2 and 1e12 gives 2147483647.
    if (std::isnan(v)) return 0;
    v = std::trunc(v);
    v = std::clamp(v, static_cast<double>(std::numeric_limits<int>::min()),
                   static_cast<double>(std::numeric_limits<int>::max()));
    return static_cast<int>(v);
}

int IntOf(const json& v) {
    // is_number_integer is also true for unsigned values, so these are taken first; read as
    // signed, a value of 2^63 or more would turn negative instead of stopping at the largest int.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                                : static_cast<int>(u);
    }
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        return static_cast<int>(std::clamp<std::int64_t>(i, std::numeric_limits<int>::min(),
                                                         std::numeric_limits<int>::max()));
    }
    return ClampToInt(v.get<double>());
}

// An id named by a "draw_order" element: integers that are not negative.
std::optional<std::uint64_t> IdOf(const json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    return std::nullopt;
}

}  // namespace

// Accepts true and false as 1 and 0, and cuts fractions; a string such as "5" gives the fallback.
int JsonGetInt(const json& value, const char* key, int fallback) {
    const json* m = Member(value, key);
    if (!m) return fallback;
    if (m->is_boolean()) return m->get<bool>() ? 1 : 0;
    if (m->is_number()) return IntOf(*m);
    return fallback;
}

// Unlike the number readers, this one converts nothing: a 1 does not count as true but gives the
// fallback.
bool JsonGetBool(const json& value, const char* key, bool fallback) {
    const json* m = Member(value, key);
    return m && m->is_boolean() ? m->get<bool>() : fallback;
}

double JsonGetDouble(const json& value, const char* key, double fallback) {
    const json* m = Member(value, key);
    if (!m) return fallback;
    if (m->is_boolean()) return m->get<bool>() ? 1.0 : 0.0;
    if (m->is_number()) return m->get<double>();
    return fallback;
}

std::string JsonGetString(const json& value, const char* key, const std::string& fallback) {
    const json* m = Member(value, key);
    return m && m->is_string() ? m->get<std::string>() : fallback;
}

// Visits every value in the document. An object with id 18002 gets set weights for keys 1 and 2
// and loses its fixed pixel sizes for them; running it again changes nothing more.
void RepairLegacyLayout(json& value) {
    // An explicit stack: a hostile file may nest deeper than the call stack.
    std::vector<json*> pending{&value};
    while (!pending.empty()) {
        json& v = *pending.back();
        pending.pop_back();
        if (v.is_object() && JsonGetInt(v, "id", -1) == 18002) {
            json& weights = v["auto_layout_weights"];
            // Indexing by key throws on a number, string or array, so such a value is replaced by
            // an empty object first. The node is edited before pointers to its children are
            // pushed, so none of them can point at an erased entry.
            if (!weights.is_object()) weights = json::object();
            weights["1"] = 0.53;
            weights["2"] = 0.47;
            auto fixed = v.find("auto_layout_fixed_px");
            if (fixed != v.end() && fixed->is_object()) {
                fixed->erase("1");
                fixed->erase("2");
            }
        }
        if (v.is_object() || v.is_array())
            for (json& child : v) pending.push_back(&child);
    }
}

// Works on the centre and the half sizes, so swapped corners come out in order. At zoom 2, (-0.5,
// 0.8, 0.5, 0.4) has centre (0, 0.6) and half sizes 0.5 and 0.2, which gives (-0.25, 0.4, 0.25,
// 0.2). A zoom near zero leaves the size as it is instead of dividing by it.
LayoutRect LayoutRectForZoom(double x1, double y1, double x2, double y2, double zoom) {
    double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    double hw = std::fabs(x2 - x1) / 2, hh = std::fabs(y1 - y2) / 2;
    if (std::fabs(zoom) > 1e-9) {
        cx /= zoom;
        cy /= zoom;
        hw /= zoom;
        hh /= zoom;
    }
    return {cx - hw, cy + hh, cx + hw, cy - hh};
}

double LayoutBandHeightToSave(double heightPx) { return std::clamp(heightPx, 44.0, 240.0); }

int LayoutPanelRowsToSave(int rows) { return std::clamp(rows, 1, 6); }

// An empty result means the document has no say and the current scale stays; that covers schema 1,
// where the field is ignored even if present. A value of 5 is clamped to 3.
std::optional<double> LayoutUiScale(const json& doc, int schema) {
    const json* m = Member(doc, "ui_scale");
    if (schema < 2 || !m || !m->is_number()) return std::nullopt;
    return std::clamp(m->get<double>(), 0.2, 3.0);
}

std::optional<double> LayoutBandHeight(const json& doc, int schema) {
    const json* m = Member(doc, "global_status_bar_height_px");
    if (schema < 3 || !m || !m->is_number()) return std::nullopt;
    return std::clamp(m->get<double>(), 44.0, 240.0);
}

std::optional<int> LayoutPanelRows(const json& doc, int schema) {
    const json* m = Member(doc, "top_panel_rows");
    if (schema < 4 || !m) return std::nullopt;
    // Only integers that are not negative count: -1 and 2.0 give no result, 0 gives 1 and 9 gives
    // 6. The clamp runs on 64 bits, so a huge value is limited before the cast to int.
    const std::optional<std::uint64_t> rows = IdOf(*m);
    if (!rows) return std::nullopt;
    return static_cast<int>(std::clamp<std::uint64_t>(*rows, 1, 6));
}

// Keeps the first mention of each existing window, then adds the windows the order left out by
// ascending id. An order of 7, 3, 7, 9 with windows 3, 5 and 7 gives 7, 3, 5.
std::vector<std::uint64_t> LayoutDrawOrderToSave(const std::list<std::uint64_t>& order,
                                                 const std::vector<std::uint64_t>& windows) {
    const std::set<std::uint64_t> exists(windows.begin(), windows.end());
    std::set<std::uint64_t> listed;
    std::vector<std::uint64_t> out;
    for (std::uint64_t id : order)
        if (exists.count(id) && listed.insert(id).second) out.push_back(id);
    for (std::uint64_t id : exists)
        if (listed.insert(id).second) out.push_back(id);
    return out;
}

bool LayoutDrawOrderComplete(const json& doc, const std::vector<std::uint64_t>& windows) {
    const std::set<std::uint64_t> exists(windows.begin(), windows.end());
    auto it = doc.is_object() ? doc.find("draw_order") : doc.end();
    if (!doc.is_object() || it == doc.end() || !it->is_array()) return exists.empty();
    std::set<std::uint64_t> seen;
    for (const json& e : *it) {
        const std::optional<std::uint64_t> id = IdOf(e);
        if (!id || !exists.count(*id) || !seen.insert(*id).second) return false;
    }
    // The ids seen are known and unique at this point, so equal counts mean that no window is
    // missing. With windows 3 and 5, [5, 3] passes, while [5] and [5, 3, 3] fail.
    return seen.size() == exists.size();
}

// The document's order comes first, then the current order, then ids that neither names. For [5,
// 99], a current order of 3, 5, 7 and windows 3, 5, 7 and 8, the result is 5, 3, 7, 8; 99 has no
// window and is dropped.
std::vector<std::uint64_t> LayoutDrawOrderToApply(const json& drawOrder, const std::list<std::uint64_t>& current,
                                                  const std::vector<std::uint64_t>& windows) {
    const std::set<std::uint64_t> exists(windows.begin(), windows.end());
    std::set<std::uint64_t> listed;
    std::vector<std::uint64_t> out;
    auto add = [&](std::uint64_t id) {
        if (exists.count(id) && listed.insert(id).second) out.push_back(id);
    };
    if (drawOrder.is_array())
        for (const json& e : drawOrder)
            if (const std::optional<std::uint64_t> id = IdOf(e)) add(*id);
    for (std::uint64_t id : current) add(id);
    for (std::uint64_t id : exists) add(id);
    return out;
}

// ---- the window manager's layout operations ----

using nlohmann::json;

namespace {

std::vector<std::uint64_t> ExistingWindowIds(const std::map<std::uint64_t, GLWindow*>& windows) {
    std::vector<std::uint64_t> ids;
    for (const auto& [id, w] : windows)
        if (w) ids.push_back(id);
    return ids;
}

void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogLine(const char* format, ...) {
    if (!g_Core) return;
    char line[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The finished line goes through %s so that a percent sign in a path is not read as a format
    // again. Text longer than the buffer has been cut by vsnprintf.
    g_Core->Log("%s", line);
}

}  // namespace

json Velloc::BuildWindowStateJson() const {
    const double zoom = GetUiScale();
    json doc = json::object();
    doc["schema"] = kLayoutSchema;
    doc["layout_revision"] = kLayoutRevision;
    doc["gfx_preset"] = RuntimeConfig::GfxPreset();
    doc["ui_scale"] = zoom;
    doc["global_status_bar_height_px"] = LayoutBandHeightToSave(StatusBandHeightPx);
    doc["top_panel_rows"] = LayoutPanelRowsToSave(TopPanelRows);
    doc["transform_edit_enabled"] = TransformEdit;
    doc["draw_order"] = LayoutDrawOrderToSave(DrawOrder, ExistingWindowIds(Windows));
    json windows = json::array();
    for (const auto& [id, w] : Windows) {
        if (!w) continue;
        json o = json::object();
        o["id"] = id;
        // Dividing by the current scale makes the saved rectangle independent of it;
        // ApplyWindowStateJson scales it up again.
        const LayoutRect r = LayoutRectForZoom(w->x1, w->y1, w->x2, w->y2, zoom);
        o["x1"] = r.x1;
        o["y1"] = r.y1;
        o["x2"] = r.x2;
        o["y2"] = r.y2;
        o["active"] = w->Active;
        o["visible"] = w->Visible;
        o["iconified"] = w->Iconified;
        o["maximized"] = w->Maximized;
        if (w->HasRestoreRect) {
            o["windowed_x1"] = w->RestoreRect[0];
            o["windowed_y1"] = w->RestoreRect[1];
            o["windowed_x2"] = w->RestoreRect[2];
            o["windowed_y2"] = w->RestoreRect[3];
        }
        o["debug_overlay"] = w->DebugOverlay;
        json extra = json::object();
        w->SaveExtraState(extra);
        if (!extra.is_null() && !extra.empty()) o["extra"] = extra;
        json children = json::array();
        for (const auto& [key, child] : w->Children) {
            // A null state, as for a child that declines saving, adds no entry.
            json state = SaveChildStates(child);
            if (state.is_null()) continue;
            children.push_back({{"key", key}, {"state", std::move(state)}});
        }
        o["children"] = std::move(children);
        windows.push_back(std::move(o));
    }
    doc["windows"] = std::move(windows);
    return doc;
}

bool Velloc::SaveWindowState(const std::string& path) {
    if (path.empty()) return false;
    const bool ok = WriteJsonFileAtomic(path, BuildWindowStateJson());
    if (!ok) LogLine("(WW) Velloc::SaveWindowState() failed to write '%s'\n", path.c_str());
    return ok;
}

bool Velloc::LoadWindowState(const std::string& path) {
    if (path.empty()) return false;
    // A regular file of a bounded size only, never a pipe waited on, and
    // no document nested deeper than the layout's own.
    json doc;
    switch (ReadJsonFile(path, kMaxWindowStateBytes, doc)) {
    case JsonFileRead::Parsed: break;
    case JsonFileRead::Missing: return false;
    case JsonFileRead::NotUsable:
        LogLine("(WW) Velloc::LoadWindowState() '%s' is not a regular file of at most %zu bytes\n", path.c_str(),
                kMaxWindowStateBytes);
        return false;
    case JsonFileRead::NotJson:
        LogLine("(WW) Velloc::LoadWindowState() parse error '%s': not a JSON document\n", path.c_str());
        return false;
    case JsonFileRead::TooDeep:
        LogLine("(WW) Velloc::LoadWindowState() '%s' nests deeper than %d levels\n", path.c_str(), kMaxJsonDepth);
        return false;
    }
    // A document without a revision counts as 0, and one without a preset as kDefaultLayoutPreset.
    const int revision = JsonGetInt(doc, "layout_revision", 0);
    const std::string saved = JsonGetString(doc, "gfx_preset", kDefaultLayoutPreset);
    const std::string current = RuntimeConfig::GfxPreset();
    if (revision != kLayoutRevision) {
        LogLine("(II) Velloc::LoadWindowState() ignoring stale layout state '%s' (saved revision %d, current %d)\n",
                path.c_str(), revision, kLayoutRevision);
        return false;
    }
    if (saved != current) {
        LogLine("(II) Velloc::LoadWindowState() ignoring layout state '%s' for gfx preset '%s' while current preset "
                "is '%s'\n",
                path.c_str(), saved.c_str(), current.c_str());
        return false;
    }
    // Checked before the next line, which moves the document away. If the order was incomplete,
    // the whole current state is written back to the same path, not only the order.
    const bool complete = LayoutDrawOrderComplete(doc, ExistingWindowIds(Windows));
    const bool result = ApplyWindowStateJson(std::move(doc));
    if (result && !complete && SaveWindowState(path))
        LogLine("(II) Velloc::LoadWindowState() normalized stale draw order in '%s'\n", path.c_str());
    return result;
}

// Takes the document by value because the legacy repair edits it. The revision and preset are
// tested here as well, for a document that does not come through LoadWindowState. A refusal comes
// before the first window or setting is changed.
bool Velloc::ApplyWindowStateJson(json doc) {
    NormalizeLegacyLayout(doc);
    const int schema = JsonGetInt(doc, "schema", 1);
    const int revision = JsonGetInt(doc, "layout_revision", 0);
    const std::string saved = JsonGetString(doc, "gfx_preset", kDefaultLayoutPreset);
    const std::string current = RuntimeConfig::GfxPreset();
    if (revision != kLayoutRevision) {
        LogLine("(II) Velloc::ApplyWindowStateJson() ignoring stale layout state (saved revision %d, current %d)\n",
                revision, kLayoutRevision);
        return false;
    }
    if (saved != current) {
        LogLine("(II) Velloc::ApplyWindowStateJson() ignoring layout state for gfx preset '%s' while current preset "
                "is '%s'\n",
                saved.c_str(), current.c_str());
        return false;
    }
    const std::optional<double> zoom = LayoutUiScale(doc, schema);
    if (const std::optional<double> band = LayoutBandHeight(doc, schema)) StatusBandHeightPx = *band;
    if (const std::optional<int> rows = LayoutPanelRows(doc, schema)) TopPanelRows = *rows;
    TransformEdit = JsonGetBool(doc, "transform_edit_enabled", TransformEdit);

    std::vector<std::uint64_t> maximize;
    const json* windows = doc.contains("windows") ? &doc["windows"] : nullptr;
    if (windows && windows->is_array()) {
        for (const json& o : *windows) {
            if (!o.is_object()) continue;
            std::uint64_t id = 0;
            if (const json* v = o.contains("id") ? &o["id"] : nullptr) {
                // Float ids are accepted too, so 18002.0 names window 18002; the bound of 1.8e19
                // keeps that cast inside 64 bits.
                if (v->is_number_unsigned()) id = v->get<std::uint64_t>();
                else if (v->is_number_integer()) id = static_cast<std::uint64_t>(v->get<std::int64_t>());
                else if (v->is_number_float() && v->get<double>() >= 0 && v->get<double>() < 1.8e19)
                    id = static_cast<std::uint64_t>(v->get<double>());
            }
            GLWindow* w = FindWindow(id);
            if (!w) continue;
            w->x1 = JsonGetDouble(o, "x1", w->x1);
            w->y1 = JsonGetDouble(o, "y1", w->y1);
            w->x2 = JsonGetDouble(o, "x2", w->x2);
            w->y2 = JsonGetDouble(o, "y2", w->y2);
            w->EnforceMinSize();
            w->Active = JsonGetBool(o, "active", w->Active);
            w->Visible = JsonGetBool(o, "visible", w->Visible);
            const bool iconified = JsonGetBool(o, "iconified", w->Iconified);
            if (o.contains("windowed_x1") && o.contains("windowed_y1") && o.contains("windowed_x2") &&
                o.contains("windowed_y2"))
                w->SetRestoreRect(JsonGetDouble(o, "windowed_x1", w->x1), JsonGetDouble(o, "windowed_y1", w->y1),
                                  JsonGetDouble(o, "windowed_x2", w->x2), JsonGetDouble(o, "windowed_y2", w->y2));
            const bool maximized = JsonGetBool(o, "maximized", false);
            // Maximising waits for the loop after the rescale, so that the rescale meets the saved
            // rectangle and not a maximised one.
            w->Maximized = false;
            if (maximized) maximize.push_back(id);
            // An iconified window comes back hidden, not iconified.
            w->Iconified = false;
            if (iconified && w->Active) w->Visible = false;
            w->DebugOverlay = JsonGetBool(o, "debug_overlay", w->DebugOverlay);
            if (o.contains("children") && o["children"].is_array()) {
                for (const json& entry : o["children"]) {
                    if (!entry.is_object()) continue;
                    const int key = JsonGetInt(entry, "key", -1);
                    if (key < 0) continue;
                    GLChildWindow* child = w->FindChild(key);
                    if (!child || !entry.contains("state") || !entry["state"].is_object()) continue;
                    ApplyChildStates(child, entry["state"]);
                }
            }
            if (o.contains("extra") && o["extra"].is_object()) w->ApplyExtraState(o["extra"]);
        }
    }
    if (zoom) {
        // The saved rectangles are those of scale 1, so the scale is set to 1 to match before the
        // windows are rescaled to the saved one. Without a scale in the document, the rectangles
        // stay as read.
        SetUiScale(1);
        RescaleWindowsChecked(*zoom);
        SetUiScale(*zoom);
    }
    for (std::uint64_t id : maximize) {
        if (GLWindow* w = FindWindow(id)) {
            w->Maximize(true);
            w->Iconified = false;
        }
    }
    // Comes last, so the document's order has the final word over the steps above. Windows missing
    // from it are kept behind the listed ones.
    if (doc.contains("draw_order") && doc["draw_order"].is_array()) {
        const std::vector<std::uint64_t> order =
            LayoutDrawOrderToApply(doc["draw_order"], DrawOrder, ExistingWindowIds(Windows));
        DrawOrder.assign(order.begin(), order.end());
    }
    return true;
}

void Velloc::NormalizeLegacyLayout(json& value) { RepairLegacyLayout(value); }

// Returns null for a child that is absent or declines saving. Nested children come back here
// through the callback, so the same rule holds at deeper levels.
json Velloc::SaveChildStates(GLChildWindow* child) {
    if (!child || !child->ShouldSaveState()) return nullptr;
    json out;
    child->SaveState(out, [](GLChildWindow* nested, json& state) { state = SaveChildStates(nested); });
    return out;
}

void Velloc::ApplyChildStates(GLChildWindow* child, const json& state) {
    if (!child) return;
    child->ApplyState(state, [](GLChildWindow* nested, const json& s) { ApplyChildStates(nested, s); });
}
