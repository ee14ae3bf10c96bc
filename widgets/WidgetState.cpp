/*
 * Writes a widget's state into a JSON object and reads it back, with the state mask choosing the
 * parts in both directions. On reading, each field's current value is the fallback, so a missing
 * or mistyped key leaves that field as it was. Custom state must also match the current version or
 * get through MigrateState first.
 */
#include "widgets/WidgetState.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "app/Core.h"
#include "widgets/GLChildWindow.h"

namespace {

const nlohmann::json* Member(const nlohmann::json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    // The pointer refers into value, so it must not outlive it.
    return it == value.end() ? nullptr : &*it;
}

}  // namespace

bool JsonBoolOr(const nlohmann::json& value, const char* key, bool fallback) {
    const nlohmann::json* m = Member(value, key);
    return m && m->is_boolean() ? m->get<bool>() : fallback;
}

double JsonNumberOr(const nlohmann::json& value, const char* key, double fallback) {
    const nlohmann::json* m = Member(value, key);
    return m && m->is_number() ? m->get<double>() : fallback;
}

int SavedStateVersion(const nlohmann::json& state) {
    const nlohmann::json* m = Member(state, "state_version");
    if (!m) return 1;
    constexpr auto lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    if (m->is_boolean()) return m->get<bool>() ? 1 : 0;
    // Tested first because is_number_integer is also true for unsigned values. The minimum is
    // taken in 64 bits, so 5000000000 becomes 2147483647 instead of wrapping.
    if (m->is_number_unsigned()) return static_cast<int>(std::min<std::uint64_t>(m->get<std::uint64_t>(), hi));
    if (m->is_number_integer()) return static_cast<int>(std::clamp<std::int64_t>(m->get<std::int64_t>(), lo, hi));
    if (m->is_number_float()) {
        const double v = m->get<double>();
        // NaN would pass through clamp unchanged, and converting it to int is undefined.
        if (std::isnan(v)) return 1;
        // Clamping before the cast keeps 1e12 or an infinity within int; 2.9 gives 2.
        return static_cast<int>(std::clamp(std::trunc(v), static_cast<double>(lo), static_cast<double>(hi)));
    }
    return 1;
}

// ---- the widget base's state operations ----

void GLChildWindow::SaveState(nlohmann::json& out, const SaveChildFn&) {
    if (!ShouldSaveState()) {
        out = nullptr;
        return;
    }
    const int m = GetStateMask() & 0xff;
    // An object passed in keeps its other keys; anything else is replaced.
    if (!out.is_object()) out = nlohmann::json::object();
    out["id"] = ChildWindowID;
    out["type"] = GetStateType();
    out["state_version"] = GetStateVersion();
    if (m & kStateRect) {
        out["sx1"] = sx1;
        out["sy1"] = sy1;
        out["sx2"] = sx2;
        out["sy2"] = sy2;
    }
    if (m & kStateActive) out["active"] = Active;
    if (m & kStateVisible) out["visible"] = Visible;
    if (m & kStateDebugOverlay) out["debug_overlay"] = DebugOverlay;
    if (m & kStateCustom) SaveCustomState(out);
}

void GLChildWindow::ApplyState(const nlohmann::json& in, const ApplyChildFn&) {
    const int m = GetStateMask();
    if (m & kStateRect) {
        sx1 = JsonNumberOr(in, "sx1", sx1);
        sy1 = JsonNumberOr(in, "sy1", sy1);
        sx2 = JsonNumberOr(in, "sx2", sx2);
        sy2 = JsonNumberOr(in, "sy2", sy2);
    }
    if (m & kStateActive) Active = JsonBoolOr(in, "active", Active);
    if (m & kStateVisible) Visible = JsonBoolOr(in, "visible", Visible);
    if (m & kStateDebugOverlay) DebugOverlay = JsonBoolOr(in, "debug_overlay", DebugOverlay);
    // The parts above are applied whatever the saved version; only custom state is versioned.
    if (!(m & kStateCustom)) return;
    const int saved = SavedStateVersion(in);
    const int current = GetStateVersion();
    if (saved == current) {
        ApplyCustomState(in);
        return;
    }
    // Migration edits a copy, since the caller's JSON is const and keeps its saved version.
    nlohmann::json copy = in;
    if (MigrateState(copy, saved)) {
        if (g_Core)
            g_Core->Log("(II) GLChildWindow::ApplyState() migrated widget state type='%s' id=%lu from v%d to v%d\n",
                        GetStateType().c_str(), static_cast<unsigned long>(ChildWindowID), saved, GetStateVersion());
        ApplyCustomState(copy);
    } else if (g_Core) {
        g_Core->Log("(WW) GLChildWindow::ApplyState() skipped incompatible widget state type='%s' id=%lu saved_v=%d "
                    "current_v=%d\n",
                    GetStateType().c_str(), static_cast<unsigned long>(ChildWindowID), saved, current);
    }
}

// Only restamps the version and leaves the custom keys alone, so after this version of the
// migration ApplyCustomState receives them in their saved form.
bool GLChildWindow::MigrateState(nlohmann::json& state, int savedVersion) {
    if (!CanMigrateState(savedVersion)) return false;
    state["state_version"] = GetStateVersion();
    return true;
}
