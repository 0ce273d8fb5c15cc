#include "Ulmark/AccessibilityCommandLayer/AXElement.hpp"

#include <gtest/gtest.h>

#include "Ulmark/AccessibilityCommandLayer/DecodingFailure.hpp"

namespace ulmark {
namespace {

namespace json = platform::json;
using AV = AttributeValue;

std::string encoded(const AXElement& element) {
    return json::encode(element, json::CoderOptions::plain());
}
AXElement decoded(std::string_view text) {
    return json::decode<AXElement>(text, json::CoderOptions::plain());
}

TEST(AXElement, WritesOnlyWhatItHolds) {
    EXPECT_EQ(encoded(AXElement{}), "{}");
    EXPECT_EQ(encoded(AXElement{.path = std::vector<std::string>{"AXApplication", "AXWindow"}}),
              R"({"path":["AXApplication","AXWindow"]})");
    const AXElement element{
        .attributes = std::map<std::string, AV>{{"AXRole", AV::string("AXButton")},
                                                {"AXEnabled", AV::bool_(true)},
                                                {"AXValue", AV::null()}},
        .path = std::vector<std::string>{"AXApplication"},
    };
    // Attributes first, then the path; each attribute as its bare JSON value.
    EXPECT_EQ(
        encoded(element),
        R"({"attributes":{"AXEnabled":true,"AXRole":"AXButton","AXValue":null},"path":["AXApplication"]})");
}

TEST(AXElement, ReadsBothKeysAsOptional) {
    const AXElement empty = decoded(R"({"unrelated":1})");
    EXPECT_FALSE(empty.attributes.has_value());
    EXPECT_FALSE(empty.path.has_value());

    const AXElement element = decoded(R"({"attributes":{"AXValue":null,"AXSize":[1,2.5]},"path":null})");
    ASSERT_TRUE(element.attributes.has_value());
    EXPECT_EQ(element.attributes->at("AXValue"), AV::null());
    EXPECT_EQ(element.attributes->at("AXSize"), AV::array({AV::int_(1), AV::double_(2.5)}));
    EXPECT_FALSE(element.path.has_value());

    EXPECT_EQ(testing::decodingFailure<AXElement>(R"({"path":["a",2]})"),
              "typeMismatch at path.Index 1: Expected to decode String but found a number instead.");
}

} // namespace
} // namespace ulmark
