#include "Ulmark/AccessibilityCommandLayer/HandlerDataRepresentable.hpp"

#include <gtest/gtest.h>

#include "Ulmark/AccessibilityCommandLayer/AXElement.hpp"
#include "Ulmark/AccessibilityCommandLayer/AXElementData.hpp"
#include "Ulmark/AccessibilityCommandLayer/AXElementDescription.hpp"
#include "Ulmark/AccessibilityCommandLayer/BatchResponsePayload.hpp"
#include "Ulmark/AccessibilityCommandLayer/DecodingFailure.hpp"
#include "Ulmark/AccessibilityCommandLayer/NoFocusPayload.hpp"
#include "Ulmark/AccessibilityCommandLayer/TextExtractionResponse.hpp"
#include "Ulmark/AccessibilityCommandLayer/TextPayload.hpp"

namespace ulmark {
namespace {

namespace json = platform::json;

static_assert(HandlerDataRepresentable<AXElement>);
static_assert(HandlerDataRepresentable<AXElementData>);
static_assert(HandlerDataRepresentable<NoFocusPayload>);
static_assert(HandlerDataRepresentable<TextPayload>);
static_assert(HandlerDataRepresentable<BatchResponsePayload>);
static_assert(HandlerDataRepresentable<TextExtractionResponse>);
// Codable records that are not payloads.
static_assert(!HandlerDataRepresentable<AXElementDescription>);
static_assert(!HandlerDataRepresentable<AXValueWrapper>);
static_assert(!HandlerDataRepresentable<std::string>);

template <typename T> T decoded(std::string_view text) {
    return json::decode<T>(text, json::CoderOptions::plain());
}
template <typename T> std::string encoded(const T& value) {
    return json::encode(value, json::CoderOptions::plain());
}

TEST(HandlerPayloads, SingleTextPayloadsNeedTheirKeyAndIgnoreOthers) {
    EXPECT_EQ(encoded(TextPayload{"line 1\nline 2"}), R"({"text":"line 1\nline 2"})");
    EXPECT_EQ(decoded<TextPayload>(R"({"text":"abc"})").text, "abc");
    EXPECT_EQ(
        testing::decodingFailure<TextPayload>("{}"),
        "keyNotFound at : No value associated with key CodingKeys(stringValue: \"text\", intValue: nil) "
        "(\"text\").");
    EXPECT_EQ(testing::decodingFailure<TextPayload>(R"({"text":null})"),
              "valueNotFound at text: Expected String value but found null instead.");

    EXPECT_EQ(encoded(NoFocusPayload{"Nothing has focus"}), R"({"message":"Nothing has focus"})");
    EXPECT_EQ(decoded<NoFocusPayload>(R"({"message":"none","extra":[1]})").message, "none");
    EXPECT_EQ(testing::decodingFailure<NoFocusPayload>(R"({"message":false})"),
              "typeMismatch at message: Expected to decode String but found bool instead.");

    EXPECT_EQ(encoded(TextExtractionResponse{}), "{}");
    EXPECT_EQ(encoded(TextExtractionResponse{"abc"}), R"({"textContent":"abc"})");
    EXPECT_EQ(decoded<TextExtractionResponse>(R"({"textContent":null})").textContent, std::nullopt);
}

TEST(HandlerPayloads, BatchResultsKeepAbsentEntriesAsNull) {
    const BatchResponsePayload payload{std::vector<std::optional<AnyCodable>>{std::nullopt, AnyCodable("ok")},
                                       std::nullopt};
    const std::string text = R"({"results":[null,"ok"]})";
    EXPECT_EQ(encoded(payload), text);
    const auto read = decoded<BatchResponsePayload>(text);
    ASSERT_EQ(read.results->size(), 2u);
    EXPECT_FALSE((*read.results)[0].has_value());
    EXPECT_EQ((*read.results)[1], AnyCodable("ok"));
    EXPECT_FALSE(read.errors.has_value());

    EXPECT_EQ(encoded(BatchResponsePayload{}), "{}");
    EXPECT_EQ(encoded(BatchResponsePayload{std::vector<std::optional<AnyCodable>>{},
                                           std::vector<std::string>{"sub-command 2 failed"}}),
              R"({"results":[],"errors":["sub-command 2 failed"]})");
    // Entries keep their JSON kind: a nested record's JSON, numbers and Booleans stay apart.
    const auto mixed = decoded<BatchResponsePayload>(R"({"results":[{"text":"t"},1,true,1.5]})");
    EXPECT_EQ(encoded(mixed), R"({"results":[{"text":"t"},1,true,1.5]})");
}

} // namespace
} // namespace ulmark
