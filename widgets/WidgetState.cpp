#include "widgets/WidgetState.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

const nlohmann::json* Member(const nlohmann::json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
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
    if (m->is_number_unsigned()) return static_cast<int>(std::min<std::uint64_t>(m->get<std::uint64_t>(), hi));
    if (m->is_number_integer()) return static_cast<int>(std::clamp<std::int64_t>(m->get<std::int64_t>(), lo, hi));
    if (m->is_number_float()) {
        const double v = m->get<double>();
        if (std::isnan(v)) return 1;
        return static_cast<int>(std::clamp(std::trunc(v), static_cast<double>(lo), static_cast<double>(hi)));
    }
    return 1;
}
