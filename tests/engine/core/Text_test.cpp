/*
 * Checks number and vector formatting and the repair of broken UTF-8. The tables pair each input
 * with its exact expected text, and the UTF-8 table drives both the repair function and the
 * validity check, so the two cannot disagree. The functions keep no state that the tests rely on.
 */
#include "engine/core/Text.h"

#include <cmath>

#include <gtest/gtest.h>

namespace th {
namespace {

TEST(Text, FloatsPrintInTheirShortestFormAndWholeNumbersWithoutDecimals) {
    struct Case {
        float value;
        const char* text;
    };
    // Negative zero loses its sign, and 1e7 prints in full without an exponent.
    const Case cases[] = {
        {10, "10"},         {0.5f, "0.5"},  {297.6f, "297.6"}, {-3, "-3"},
        {0, "0"},           {-0.0f, "0"},   {100, "100"},      {1500, "1500"},
        {1e7f, "10000000"}, {0.1f, "0.1"},  {-0.75f, "-0.75"}, {123456.7f, "123456.7"},
        {2.25f, "2.25"},    {-150, "-150"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.value), c.text) << c.value;
    EXPECT_EQ(FormatFloat(std::nanf("")), "NaN");
    EXPECT_EQ(FormatFloat(-INFINITY), "-Infinity");
}

TEST(Text, VectorsPrintWithTwoDecimals) { EXPECT_EQ(FormatVec3({1, 2.5f, -3}), "(1.00, 2.50, -3.00)"); }

TEST(Text, BrokenUtf8BytesAreReplacedAndValidTextIsKept) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    // Each broken byte gets its own replacement, so a three-byte surrogate becomes three. The text
    // with a NUL is built with an explicit length, as it would otherwise end at the NUL.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8C\xB2", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8C\xB2"},  // 2, 3, 4 bytes
        {"bad \xFF byte", "bad " + r + " byte"},
        {"cut \xE2\x82", "cut " + r + r},                      // a sequence cut short
        {"\xC0\xAF", r + r},                                   // overlong '/'
        {"\xED\xA0\x80", r + r + r},                           // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},                    // above U+10FFFF
        {std::string("nul\0in", 6), std::string("nul\0in", 6)},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(ValidUtf8(text), valid) << text;
        // Text counts as valid exactly when the repair leaves it unchanged.
        EXPECT_EQ(IsValidUtf8(text), text == valid) << text;
        EXPECT_TRUE(IsValidUtf8(ValidUtf8(text)));
    }
}

}  // namespace
}  // namespace th
