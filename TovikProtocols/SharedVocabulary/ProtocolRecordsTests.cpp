/*
 * Checks the order and JSON form of the log levels, and the JSON form of the detected element
 * record. Inputs that must be refused go through decodeFailure, which turns the thrown error into
 * a value so that a test can compare its kind.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikProtocols/SharedVocabulary/DetectedElement.hpp"
#include "TovikProtocols/SharedVocabulary/LogLevel.hpp"

namespace tovik::protocols {
namespace {

namespace json = platform::json;
constexpr json::CoderOptions kShared = json::CoderOptions::shared();

// Returns the error thrown while decoding the text. If decoding succeeds, the test is marked
// failed and a dataCorrupted error is returned only to satisfy the return type, so it is the
// recorded failure that shows the problem to a caller expecting that very kind.
template <typename T> json::DecodingError decodeFailure(std::string_view text) {
    try {
        (void)json::decode<T>(text, kShared);
    } catch (const json::DecodingError& error) {
        return error;
    }
    ADD_FAILURE() << "decoding " << text << " succeeded";
    return json::DecodingError::dataCorrupted({}, "no failure");
}

TEST(LogLevel, OrderedAndCodedAsIntegers) {
    const LogLevel levels[] = {LogLevel::trace,   LogLevel::debug, LogLevel::info,
                               LogLevel::warning, LogLevel::error, LogLevel::critical};
    // The index doubles as the expected raw value, so the array must list the levels in ascending
    // order without gaps: warning, at index 3, must encode as 3.
    for (std::size_t i = 0; i < std::size(levels); ++i) {
        EXPECT_EQ(platform::rawValue(levels[i]), static_cast<std::int64_t>(i));
        EXPECT_EQ(platform::fromRawValue<LogLevel>(static_cast<std::int64_t>(i)), levels[i]);
        EXPECT_EQ(json::encode(levels[i], kShared), std::to_string(i));
        EXPECT_EQ(json::decode<LogLevel>(std::to_string(i), kShared), levels[i]);
        // Index 0 has no predecessor, and i - 1 would wrap round because i is unsigned.
        if (i > 0) {
            EXPECT_LT(levels[i - 1], levels[i]);
            EXPECT_GT(levels[i], levels[i - 1]);
        }
    }
    EXPECT_LT(LogLevel::trace, LogLevel::debug);
    EXPECT_LT(LogLevel::error, LogLevel::critical);
    EXPECT_LE(LogLevel::warning, LogLevel::warning);
    // 6 and -1 are the integers just outside the range on either side.
    EXPECT_FALSE(platform::fromRawValue<LogLevel>(6).has_value());
    EXPECT_FALSE(platform::fromRawValue<LogLevel>(-1).has_value());

    const json::DecodingError six = decodeFailure<LogLevel>("6");
    EXPECT_EQ(six.kind(), json::DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(decodeFailure<LogLevel>("-1").kind(), json::DecodingError::Kind::dataCorrupted);
    // A quoted name has the wrong JSON type, whereas 6 has the right type and an unknown value,
    // hence the different kinds.
    EXPECT_EQ(decodeFailure<LogLevel>("\"warning\"").kind(), json::DecodingError::Kind::typeMismatch);
}

TEST(DetectedElement, LeavesAbsentLabelAndValueOut) {
    const DetectedElement bare{"B1",         ElementType::button, platform::Rect(1, 2, 30, 40),
                               std::nullopt, std::nullopt,        false};
    // Compared as exact text, which also fixes the key order.
    const std::string text = json::encode(bare, json::CoderOptions::plain());
    EXPECT_EQ(text, R"({"id":"B1","type":"button","bounds":[[1,2],[30,40]],"isEnabled":false})");

    const DetectedElement full{"T1", ElementType::textField, platform::Rect(0, 0, 10, 10), "Name", "Ada",
                               true};
    platform::testing::expectJsonEquals(
        json::encode(full, kShared),
        R"({"id":"T1","type":"textField","bounds":[[0,0],[10,10]],"label":"Name","value":"Ada","isEnabled":true})");
}

TEST(DetectedElement, Decoding) {
    // One input covers three tolerances: a null label reads as absent, the unknown key "extra" is
    // ignored, and bounds may be fractional.
    const DetectedElement element = json::decode<DetectedElement>(
        R"({"id":"L","type":"link","bounds":[[1.5,2],[3,4]],"label":null,"value":"v","isEnabled":true,"extra":1})",
        kShared);
    EXPECT_EQ(element.id, "L");
    EXPECT_EQ(element.type, ElementType::link);
    EXPECT_EQ(element.bounds, platform::Rect(1.5, 2, 3, 4));
    EXPECT_EQ(element.label, std::nullopt);
    EXPECT_EQ(element.value, "v");
    EXPECT_TRUE(element.isEnabled);

    struct Row {
        std::string_view json;
        json::DecodingError::Kind kind;
    };
    // In order: isEnabled missing, id missing, a type in the wrong letter case, bounds as a flat
    // list, a number for a boolean, and a number for the optional label.
    const Row rows[] = {
        {R"({"id":"x","type":"button","bounds":[[0,0],[1,1]]})", json::DecodingError::Kind::keyNotFound},
        {R"({"type":"button","bounds":[[0,0],[1,1]],"isEnabled":true})",
         json::DecodingError::Kind::keyNotFound},
        {R"({"id":"x","type":"Button","bounds":[[0,0],[1,1]],"isEnabled":true})",
         json::DecodingError::Kind::dataCorrupted},
        {R"({"id":"x","type":"button","bounds":[0,0,1,1],"isEnabled":true})",
         json::DecodingError::Kind::typeMismatch},
        {R"({"id":"x","type":"button","bounds":[[0,0],[1,1]],"isEnabled":1})",
         json::DecodingError::Kind::typeMismatch},
        {R"({"id":"x","type":"button","bounds":[[0,0],[1,1]],"label":3,"isEnabled":true})",
         json::DecodingError::Kind::typeMismatch},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(decodeFailure<DetectedElement>(row.json).kind(), row.kind) << row.json;
    }
}

} // namespace
} // namespace tovik::protocols
