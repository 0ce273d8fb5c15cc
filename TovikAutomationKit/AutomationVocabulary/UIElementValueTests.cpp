/*
 * Pins down the JSON form, equality and display text of UIElementValue. Two helpers write and read
 * JSON with the same coder options, and a table of rows sends values through both, listing the
 * expected text and the value read back separately because the two values can differ in case.
 */
#include "TovikAutomationKit/AutomationVocabulary/UIElementValue.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {
namespace {

using platform::json::CoderOptions;
using platform::json::DecodingError;

std::string encoded(const UIElementValue& value) { return platform::json::encode(value, CoderOptions::bridge()); }

UIElementValue decoded(std::string_view json) {
    return platform::json::decode<UIElementValue>(json, CoderOptions::bridge());
}

TEST(UIElementValue, JsonFixtures) {
    // The two ends of the signed range must survive as integers, with no detour through a double
    // that would round the largest one.
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    constexpr auto smallest = std::numeric_limits<std::int64_t>::min();
    struct Row {
        UIElementValue value;
        const char* json;      // written byte for byte
        UIElementValue readAs;  // what the written text decodes to
    };
    // In the 0x1p63 row the text ends in 776000 although the number ends in 775808. The gap of 192
    // is less than half the spacing of doubles there, so the text reads back as the same double.
    const Row rows[] = {
        {UIElementValue::bool_(true), "true", UIElementValue::bool_(true)},
        {UIElementValue::int_(5), "5", UIElementValue::int_(5)},
        {UIElementValue::int_(largest), "9223372036854775807", UIElementValue::int_(largest)},
        {UIElementValue::int_(smallest), "-9223372036854775808", UIElementValue::int_(smallest)},
        {UIElementValue::double_(2.5), "2.5", UIElementValue::double_(2.5)},
        // The writer prints a whole double without a fraction, so it comes back as an integer.
        {UIElementValue::double_(2.0), "2", UIElementValue::int_(2)},
        {UIElementValue::double_(-0.0), "0", UIElementValue::int_(0)},
        {UIElementValue::double_(0.0), "0", UIElementValue::int_(0)},
        // Beyond the signed range a whole double stays a double.
        {UIElementValue::double_(0x1p63), "9223372036854776000", UIElementValue::double_(0x1p63)},
        {UIElementValue::string("5"), "\"5\"", UIElementValue::string("5")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        EXPECT_EQ(encoded(row.value), row.json);
        const UIElementValue back = decoded(row.json);
        // Compared with readAs, not value: the double 2.0 returns as the integer 2, and the two
        // are not equal.
        EXPECT_EQ(back, row.readAs);
        // Checks the case on its own, so a failure shows directly that the wrong alternative was
        // chosen.
        EXPECT_EQ(back.storage().index(), row.readAs.storage().index());
    }
    // The reader's own spellings: a fraction or an exponent that is whole still reads as an
    // integer, one past the signed maximum as a double.
    EXPECT_EQ(decoded("1.0"), UIElementValue::int_(1));
    EXPECT_EQ(decoded("1e3"), UIElementValue::int_(1000));
    EXPECT_EQ(decoded("-0.0"), UIElementValue::int_(0));
    // This is exactly 2 to the power 63, which a double holds without rounding, so exact
    // comparison works.
    EXPECT_EQ(decoded("9223372036854775808"), UIElementValue::double_(0x1p63));
    EXPECT_EQ(decoded("false"), UIElementValue::bool_(false));
}

TEST(UIElementValue, OnlyBooleansNumbersAndStringsDecode) {
    for (const char* json : {"null", "[]", "[1]", "{}", "{\"value\": 1}"}) {
        SCOPED_TRACE(json);
        // Caught by hand rather than with EXPECT_THROW because the error's kind and message are
        // checked too.
        try {
            decoded(json);
            // Reached only when decoding returned a value; it records a failure and lets the loop
            // go on to the next text.
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
            EXPECT_EQ(error.debugDescription(), "UIElementValue must be a boolean, number, or string");
        }
    }
    // A non-finite double cannot be written at all.
    EXPECT_THROW(encoded(UIElementValue::double_(std::nan(""))), platform::json::EncodingError);
}

TEST(UIElementValue, EqualityKeepsCasesApartAndComparesDoublesNumerically) {
    EXPECT_NE(UIElementValue::int_(1), UIElementValue::double_(1.0));
    EXPECT_NE(UIElementValue::int_(1), UIElementValue::bool_(true));
    EXPECT_NE(UIElementValue::double_(1.0), UIElementValue::bool_(true));
    EXPECT_NE(UIElementValue::string("1"), UIElementValue::int_(1));
    EXPECT_EQ(UIElementValue::double_(-0.0), UIElementValue::double_(0.0));
    const auto nan = UIElementValue::double_(std::nan(""));
    // Both operands are the same object, so equality must not take a shortcut through identity.
    EXPECT_NE(nan, nan);
}

TEST(UIElementValue, DisplayStringKeepsTheRoundTripTextOfDoubles) {
    EXPECT_EQ(UIElementValue::bool_(false).displayString(), "false");
    EXPECT_EQ(UIElementValue::int_(-7).displayString(), "-7");
    EXPECT_EQ(UIElementValue::double_(1.0).displayString(), "1.0");
    EXPECT_EQ(UIElementValue::double_(0.1).displayString(), "0.1");
    EXPECT_EQ(UIElementValue::double_(1e16).displayString(), "1e+16");
    EXPECT_EQ(UIElementValue::string("a b").displayString(), "a b");
}

} // namespace
} // namespace tovik::automation
