// Saving and restoring a widget's layout-relevant state as a JSON object:
// the mask bits that select the parts, and the readers the widget base uses.
#pragma once

#include <nlohmann/json.hpp>

// Parts of a widget's saved state, selected by its state mask.
enum WidgetStatePart : int {
    kStateRect = 1,          // "sx1", "sy1", "sx2", "sy2"
    kStateActive = 2,        // "active"
    kStateVisible = 4,       // "visible"
    kStateDebugOverlay = 8,  // "debug_overlay"
    kStateCustom = 16,       // the class's own keys; also gates the version check
};

// The member's boolean; fallback when value is not an object or the member is
// missing, null or of another type.
bool JsonBoolOr(const nlohmann::json& value, const char* key, bool fallback);
// The member as a double when it is a number (not a boolean); else fallback.
double JsonNumberOr(const nlohmann::json& value, const char* key, double fallback);
// The saved "state_version": a boolean as 0 or 1, an integer as it is, a
// floating number truncated toward zero; 1 when missing, null or otherwise.
int SavedStateVersion(const nlohmann::json& state);
