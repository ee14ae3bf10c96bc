// The readers of a widget's saved state.
#include <gtest/gtest.h>

#include "widgets/WidgetState.h"

namespace {

using nlohmann::json;

// A wrong type, null or missing key yields the caller's fallback and no conversion is tried: the
// number 1 is not a bool, false is not a number, and the string "0.1" is not parsed.
TEST(WidgetStateReaders, BoolAndNumberKeepTheCurrentValueOnWrongTypes) {
    const json doc = json::parse(R"({"b": false, "i": 3, "u": 4, "f": 0.25, "s": "0.1", "n": null,
                                     "one": 1, "a": [], "o": {}})");
    struct Case {
        const char* key;
        bool b;
        double d;
    };
    const Case cases[] = {
        {"b", false, -1}, {"i", true, 3},  {"u", true, 4},   {"f", true, 0.25}, {"s", true, -1},
        {"n", true, -1},  {"one", true, 1}, {"a", true, -1}, {"o", true, -1},   {"missing", true, -1},
    };
    // The fallbacks true and -1 differ from the values stored under "b" and the numeric keys, so
    // reading a value can't be confused with falling back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(JsonBoolOr(doc, c.key, true), c.b);
        EXPECT_DOUBLE_EQ(JsonNumberOr(doc, c.key, -1), c.d);
    }
    EXPECT_TRUE(JsonBoolOr(json::array(), "b", true));
    EXPECT_DOUBLE_EQ(JsonNumberOr(json(5), "f", 2), 2);
}

TEST(WidgetStateReaders, SavedVersion) {
    struct Case {
        const char* doc;
        int version;
    };
    // Numbers truncate toward zero (2.9 gives 2, -2.9 gives -2), 1e300 stops at the largest int,
    // and booleans count as 1 or 0. Other types, a missing key and a non-object document give 1.
    const Case cases[] = {
        {R"({"state_version": 2.9})", 2}, {R"({"state_version": -2.9})", -2}, {R"({"state_version": true})", 1},
        {R"({"state_version": false})", 0}, {R"({"state_version": "2"})", 1}, {R"({"state_version": null})", 1},
        {R"({"state_version": 0})", 0},   {R"({"state_version": 7})", 7},     {R"({})", 1},
        {R"([2])", 1},                    {R"({"state_version": 1e300})", 2147483647},
    };
    for (const Case& c : cases) EXPECT_EQ(SavedStateVersion(json::parse(c.doc)), c.version) << c.doc;
}

}  // namespace
