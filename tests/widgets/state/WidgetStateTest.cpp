// Saving and applying the base widget's state: the mask's parts, versions
// and migration, and members of the wrong type.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "render/Velloc.h"
#include "tests/app/core/CoreFixture.h"
#include "widgets/GLChildWindow.h"

namespace {

using nlohmann::json;

// A widget whose mask and version a case chooses, which counts and records
// what reaches its class-specific state.
class Probe : public GLChildWindow {
public:
    // The default mask 31 sets the five low bits, which select all the parts tested here. With
    // migrateFrom -1, none of the saved versions in the cases below is migratable.
    explicit Probe(std::uint64_t id, int mask = 31, int version = 1, int migrateFrom = -1)
        : GLChildWindow(id), mask_(mask), version_(version), migrateFrom_(migrateFrom) {}
    int GetStateMask() const override { return mask_; }
    int GetStateVersion() const override { return version_; }
    bool CanMigrateState(int saved) const override { return saved == version_ || saved == migrateFrom_; }
    void SaveCustomState(json& out) override { out["zoom"] = 2; }
    // Counts the calls as well as keeping the last JSON, so a case can tell a skipped custom state
    // from one applied with nothing useful in it.
    void ApplyCustomState(const json& in) override {
        ++customApplied;
        custom = in;
    }
    int customApplied = 0;
    json custom;

private:
    int mask_, version_, migrateFrom_;
};

struct Log {
    CoreFixture f;
    std::size_t offset = 0;
    // Returns only what was logged since the previous call. The min keeps substr from throwing if
    // the log is now shorter than the offset.
    std::string Take() {
        const std::string all = f.InfoLogText();
        const std::string out = all.substr(std::min(offset, all.size()));
        offset = all.size();
        return out;
    }
};

TEST(WidgetStateSave, MaskSelectsTheParts) {
    struct Case {
        int mask;
        const char* want;
    };
    // Bit 1 selects the four coordinates, 2 active, 4 visible and 16 the custom state;
    // debug_overlay appears only with 31. Bit 256 adds nothing, so 256 | 2 saves just active. The
    // id, type and state_version accompany each of these masks, even without the custom bit.
    const Case cases[] = {
        {31, R"({"id": 5, "type": "widget", "state_version": 1, "sx1": 0.25, "sy1": 0.0, "sx2": 1.0, "sy2": 1.0,
                 "active": true, "visible": false, "debug_overlay": false, "zoom": 2})"},
        {1, R"({"id": 5, "type": "widget", "state_version": 1, "sx1": 0.25, "sy1": 0.0, "sx2": 1.0, "sy2": 1.0})"},
        {4 | 16, R"({"id": 5, "type": "widget", "state_version": 1, "visible": false, "zoom": 2})"},
        {256 | 2, R"({"id": 5, "type": "widget", "state_version": 1, "active": true})"},
    };
    for (const Case& c : cases) {
        Probe p(5, c.mask);
        p.sx1 = 0.25;
        p.Visible = false;
        EXPECT_EQ(Velloc::SaveChildStates(&p), json::parse(c.want)) << c.mask;
    }
    // Mask 0 gives null rather than an object holding only the id and type, and so does a null
    // widget.
    Probe none(5, 0);
    EXPECT_TRUE(Velloc::SaveChildStates(&none).is_null());
    EXPECT_TRUE(Velloc::SaveChildStates(nullptr).is_null());
}

TEST(WidgetStateApply, PartsVersionsAndWrongTypes) {
    struct Case {
        const char* name;
        const char* state;
        int mask, version, migrateFrom;
        double sx1;
        bool active, visible;
        int customApplied;
        const char* logLine;  // "" for none
        int appliedVersion;   // "state_version" the custom state saw (-1: not looked at)
    };
    // The version governs only the custom state: with saved version 0, sx1 still becomes 0.2 and
    // active false, while customApplied stays 0. In the migration case the saved 1 reaches the
    // custom state as 2. A document that is not an object changes no base member, yet the custom
    // state is still called once.
    const Case cases[] = {
        {"partial object", R"({"id": 5, "type": "widget", "sx1": 0.1, "visible": false})", 31, 1, -1, 0.1, true,
         false, 1, "", -1},
        {"wrong types keep the current values", R"({"sx1": "0.1", "active": 1, "visible": null})", 31, 1, -1, 0.5,
         true, true, 1, "", -1},
        {"2.9 counts as version 2", R"({"state_version": 2.9})", 31, 2, -1, 0.5, true, true, 1, "", -1},
        {"true counts as version 1", R"({"state_version": true})", 31, 1, -1, 0.5, true, true, 1, "", -1},
        {"a string counts as version 1", R"({"state_version": "2", "sx1": 0.75})", 31, 1, -1, 0.75, true, true, 1,
         "", -1},
        {"version 0 on a base widget is skipped", R"({"state_version": 0, "sx1": 0.2, "active": false})", 31, 1, -1,
         0.2, false, true, 0,
         "(WW) GLChildWindow::ApplyState() skipped incompatible widget state type='widget' id=5 saved_v=0 current_v=1",
         -1},
        {"a migratable version is migrated", R"({"state_version": 1})", 31, 2, 1, 0.5, true, true, 1,
         "(II) GLChildWindow::ApplyState() migrated widget state type='widget' id=5 from v1 to v2", 2},
        {"without the custom bit the version is never read", R"({"state_version": 0, "visible": false})", 15, 1, -1,
         0.5, true, false, 0, "", -1},
        {"mask 0 restores nothing", R"({"sx1": 0.1, "active": false, "visible": false})", 0, 1, -1, 0.5, true, true,
         0, "", -1},
        {"not an object", R"([1, 2])", 31, 1, -1, 0.5, true, true, 1, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so the text taken below starts at offset 0 and is not mixed
        // with a position kept from an earlier case.
        Log log;
        Probe p(5, c.mask, c.version, c.migrateFrom);
        // 0.5 equals none of the saved sx1 values, so a kept value can't pass for an applied one.
        p.sx1 = 0.5;
        Velloc::ApplyChildStates(&p, json::parse(c.state));
        EXPECT_DOUBLE_EQ(p.sx1, c.sx1);
        EXPECT_EQ(p.Active, c.active);
        EXPECT_EQ(p.Visible, c.visible);
        // No case saves sy1, sx2 or debug_overlay, so these must still hold the widget's defaults.
        EXPECT_DOUBLE_EQ(p.sy1, 0);
        EXPECT_DOUBLE_EQ(p.sx2, 1);
        EXPECT_FALSE(p.DebugOverlay);
        EXPECT_EQ(p.customApplied, c.customApplied);
        // Looked up only where a case asks for it, since indexing by key throws on a JSON array
        // and adds the key to a null value.
        if (c.appliedVersion >= 0) {
            EXPECT_EQ(p.custom["state_version"], c.appliedVersion);
        }
        const std::string text = log.Take();
        if (*c.logLine) {
            EXPECT_NE(text.find(c.logLine), std::string::npos) << text;
        } else {
            // With no expected line, neither a skip nor a migration message may appear, so a
            // silent case that starts to log fails here.
            EXPECT_EQ(text.find("GLChildWindow::ApplyState()"), std::string::npos) << text;
        }
    }
}

}  // namespace
