#include "Ulmark/AccessibilityCommandLayer/AXElementData.hpp"

#include <gtest/gtest.h>

#include "Platform/Desktop/Value.hpp"
#include "Ulmark/AccessibilityCommandLayer/DecodingFailure.hpp"

namespace ulmark {
namespace {

namespace json = platform::json;
using Strings = std::vector<std::string>;
using Wrappers = std::map<std::string, AXValueWrapper>;

std::string encoded(const AXElementData& data) {
    return json::encode(data, json::CoderOptions::plain());
}
AXElementData decoded(std::string_view text) {
    return json::decode<AXElementData>(text, json::CoderOptions::plain());
}

AXElementData sample() {
    return AXElementData{
        .briefDescription = "AXButton \"OK\"",
        .role = "AXButton",
        .attributes = Wrappers{{"AXTitle", AXValueWrapper(PlainValue::text("OK"))},
                               {"AXHelp", AXValueWrapper(std::nullopt)},
                               {"AXPosition", AXValueWrapper(PlainValue::point({10, 20}))}},
        .allPossibleAttributes = Strings{"AXRole", "AXTitle"},
        .textualContent = "OK",
        .childrenBriefDescriptions = Strings{},
        .fullAXDescription = "Button OK",
        .path = Strings{"AXApplication", "AXWindow", "AXButton"},
    };
}

TEST(AXElementData, AnEmptyRecordIsAnEmptyObjectBothWays) {
    EXPECT_EQ(encoded(AXElementData{}), "{}");
    EXPECT_EQ(decoded("{}"), AXElementData{});
    EXPECT_EQ(decoded(R"({"role":null,"path":null,"unknown":3})"), AXElementData{});
}

TEST(AXElementData, EveryFieldIsWrittenInOrderAndReadsBackEqual) {
    const std::string text =
        R"({"briefDescription":"AXButton \"OK\"","role":"AXButton",)"
        R"j("attributes":{"AXHelp":{},"AXPosition":{"anyValue":"(10.0, 20.0)"},"AXTitle":{"anyValue":"OK"}},)j"
        R"("allPossibleAttributes":["AXRole","AXTitle"],"textualContent":"OK","childrenBriefDescriptions":[],)"
        R"("fullAXDescription":"Button OK","path":["AXApplication","AXWindow","AXButton"]})";
    EXPECT_EQ(encoded(sample()), text);
    EXPECT_EQ(decoded(text), sample());
}

TEST(AXElementData, EqualityComparesEveryFieldAndTellsAbsentFromEmpty) {
    EXPECT_EQ(sample(), sample());
    AXElementData emptyList = sample();
    emptyList.childrenBriefDescriptions.reset();
    EXPECT_NE(emptyList, sample());
    AXElementData reordered = sample();
    reordered.path = Strings{"AXWindow", "AXApplication", "AXButton"};
    EXPECT_NE(reordered, sample());
    AXElementData otherValue = sample();
    (*otherValue.attributes)["AXTitle"] = AXValueWrapper(PlainValue::text("Cancel"));
    EXPECT_NE(otherValue, sample());
    AXElementData noValue = sample();
    (*noValue.attributes)["AXTitle"] = AXValueWrapper();
    EXPECT_NE(noValue, sample());
}

TEST(AXElementData, FieldsOfTheWrongTypeFailTheRead) {
    EXPECT_EQ(testing::decodingFailure<AXElementData>(R"({"role":1})"),
              "typeMismatch at role: Expected to decode String but found a number instead.");
    EXPECT_EQ(
        testing::decodingFailure<AXElementData>(R"({"attributes":{"AXTitle":"OK"}})"),
        "typeMismatch at attributes.AXTitle: Expected to decode Dictionary<String, Any> but found a string "
        "instead.");
    EXPECT_EQ(testing::decodingFailure<AXElementData>("[]"),
              "typeMismatch at : Expected to decode Dictionary<String, Any> but found an array instead.");
}

} // namespace
} // namespace ulmark
