#include "render/WindowLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace {

using nlohmann::json;

const json* Member(const json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    if (it == value.end() || it->is_null()) return nullptr;
    return &*it;
}

int ClampToInt(double v) {
    if (std::isnan(v)) return 0;
    v = std::trunc(v);
    v = std::clamp(v, static_cast<double>(std::numeric_limits<int>::min()),
                   static_cast<double>(std::numeric_limits<int>::max()));
    return static_cast<int>(v);
}

int IntOf(const json& v) {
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

int JsonGetInt(const json& value, const char* key, int fallback) {
    const json* m = Member(value, key);
    if (!m) return fallback;
    if (m->is_boolean()) return m->get<bool>() ? 1 : 0;
    if (m->is_number()) return IntOf(*m);
    return fallback;
}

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

void RepairLegacyLayout(json& value) {
    if (value.is_object() && JsonGetInt(value, "id", -1) == 18002) {
        json& weights = value["auto_layout_weights"];
        if (!weights.is_object()) weights = json::object();
        weights["1"] = 0.53;
        weights["2"] = 0.47;
        auto fixed = value.find("auto_layout_fixed_px");
        if (fixed != value.end() && fixed->is_object()) {
            fixed->erase("1");
            fixed->erase("2");
        }
    }
    if (value.is_object() || value.is_array())
        for (json& child : value) RepairLegacyLayout(child);
}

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
    const std::optional<std::uint64_t> rows = IdOf(*m);
    if (!rows) return std::nullopt;
    return static_cast<int>(std::clamp<std::uint64_t>(*rows, 1, 6));
}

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
    return seen.size() == exists.size();
}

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
