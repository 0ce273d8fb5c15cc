#include "Ulmark/AccessibilityCommandLayer/AXValueWrapper.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Desktop/AXElementRef.hpp"
#include "Platform/Desktop/Value.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "Ulmark/AccessibilityCommandLayer/DecodingFailure.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"

namespace ulmark {
namespace {

namespace json = platform::json;
using platform::Value;
using AV = AttributeValue;

std::string encoded(const AXValueWrapper& wrapper) {
    return json::encode(wrapper, json::CoderOptions::plain());
}

AV wrapped(const PlainValue& value) {
    const AXValueWrapper wrapper(value);
    EXPECT_TRUE(wrapper.anyValue.has_value());
    return wrapper.anyValue.value_or(AV::string("<absent>"));
}

// `levels` lists inside one another around `innermost`.
PlainValue nestedLists(int levels, PlainValue innermost) {
    PlainValue value = std::move(innermost);
    for (int i = 0; i < levels; ++i)
        value = PlainValue::list({value});
    return value;
}
AV nestedArrays(int levels, AV innermost) {
    AV value = std::move(innermost);
    for (int i = 0; i < levels; ++i)
        value = AV::array({value});
    return value;
}

TEST(AXValueWrapper, AnAbsentValueGivesNoValueAndAnEmptyObject) {
    for (const std::optional<PlainValue>& absent :
         {std::optional<PlainValue>(), std::optional(PlainValue::none())}) {
        const AXValueWrapper wrapper(absent);
        EXPECT_FALSE(wrapper.anyValue.has_value());
        EXPECT_EQ(encoded(wrapper), "{}");
        EXPECT_EQ(wrapper, AXValueWrapper());
    }
}

TEST(AXValueWrapper, ScalarsKeepTheirKind) {
    EXPECT_EQ(encoded(AXValueWrapper(PlainValue::text("abc"))), R"({"anyValue":"abc"})");
    EXPECT_EQ(wrapped(PlainValue::boolean(false)), AV::bool_(false));
    EXPECT_EQ(wrapped(PlainValue::number(Value::integer(-3))), AV::int_(-3));
    EXPECT_EQ(wrapped(PlainValue::number(Value::real(0.5))), AV::double_(0.5));
    EXPECT_EQ(wrapped(PlainValue::opaque(Value::boolean(true))), AV::bool_(true));
    // A number object holding a whole real reads as an integer before it reads as a real.
    EXPECT_EQ(wrapped(PlainValue::number(Value::real(2.0))), AV::int_(2));
    // Texts never turn into numbers or Booleans, however they read.
    EXPECT_EQ(wrapped(PlainValue::text("1")), AV::string("1"));
    EXPECT_EQ(wrapped(PlainValue::text("true")), AV::string("true"));
}

TEST(AXValueWrapper, AbsentEntriesAndThePlatformNullObjectBecomeNull) {
    EXPECT_EQ(encoded(AXValueWrapper(PlainValue::list({PlainValue::none(), PlainValue::text("x")}))),
              R"({"anyValue":[null,"x"]})");
    EXPECT_EQ(wrapped(PlainValue::opaque(Value::null())), AV::null());
    EXPECT_EQ(wrapped(PlainValue::map({{"k", PlainValue::none()}})), AV::dictionary({{"k", AV::null()}}));
}

TEST(AXValueWrapper, ElementReferencesBecomePlaceholders) {
    const auto element = platform::ax::ElementRef::node(42, 7, 1);
    EXPECT_EQ(wrapped(PlainValue::element(element)), AV::string("<AXUIElement_RS>"));
    EXPECT_EQ(wrapped(PlainValue::opaque(Value::element(element))), AV::string("<AXUIElement_RS>"));
    EXPECT_EQ(wrapped(PlainValue::map({{"AXParent", PlainValue::element(element)}})),
              AV::dictionary({{"AXParent", AV::string("<AXUIElement_RS>")}}));
}

TEST(AXValueWrapper, ValuesOfNoJsonKindBecomeTheirDescription) {
    EXPECT_EQ(wrapped(PlainValue::point({1, 2.5})), AV::string("(1.0, 2.5)"));
    EXPECT_EQ(wrapped(PlainValue::range({3, 4})), AV::string("CFRange(location: 3, length: 4)"));
    EXPECT_EQ(wrapped(PlainValue::opaque(Value::date(platform::Date::fromSecondsSince1970(978307200)))),
              AV::string("2001-01-01 00:00:00 +0000"));
    EXPECT_EQ(wrapped(PlainValue::opaque(Value::url("https://example.com/a"))),
              AV::string("https://example.com/a"));
}

TEST(AXValueWrapper, PlatformContainersAreTakenApartLikePlainOnes) {
    const auto element = platform::ax::ElementRef::node(42, 7, 1);
    const Value array =
        Value::array({Value::string("a"), Value::integer(1), Value::null(), Value::boolean(true),
                      Value::element(element), Value::array({Value::real(1.5)})});
    const AV expected = AV::array({AV::string("a"), AV::int_(1), AV::null(), AV::bool_(true),
                                   AV::string("<AXUIElement_RS>"), AV::array({AV::double_(1.5)})});
    EXPECT_EQ(wrapped(PlainValue::opaque(array)), expected);
    EXPECT_EQ(wrapped(PlainValue::list({PlainValue::opaque(array)})), AV::array({expected}));

    const Value dictionary = Value::dictionary({{Value::string("AXSize"), Value::integer(2)}});
    EXPECT_EQ(wrapped(PlainValue::opaque(dictionary)), AV::dictionary({{"AXSize", AV::int_(2)}}));
    // Only text-keyed dictionaries read as maps; any other is described.
    const Value numberKeyed = Value::dictionary({{Value::integer(1), Value::string("one")}});
    const AV described = wrapped(PlainValue::opaque(numberKeyed));
    EXPECT_EQ(described, AV::string("<CFDictionary 1 entries>"));
}

TEST(AXValueWrapper, TheSameObjectTwiceSideBySideIsConvertedTwice) {
    const Value shared = Value::array({Value::string("s")});
    EXPECT_EQ(wrapped(PlainValue::list({PlainValue::opaque(shared), PlainValue::opaque(shared)})),
              AV::array({AV::array({AV::string("s")}), AV::array({AV::string("s")})}));
    EXPECT_EQ(wrapped(PlainValue::opaque(Value::array({shared, shared}))),
              AV::array({AV::array({AV::string("s")}), AV::array({AV::string("s")})}));
}

TEST(AXValueWrapper, NestingIsCutAtDepthFifty) {
    // Items of a list handed in directly start at depth 0: the item below is at depth 0 and
    // holds 60 further levels; depth 49 is still converted, depth 50 is replaced.
    const PlainValue deep = nestedLists(60, PlainValue::text("bottom"));
    EXPECT_EQ(wrapped(PlainValue::list({deep})),
              AV::array({nestedArrays(50, AV::string("<max_depth_reached>"))}));
    // The same under a map key, and for a value that is not a list or map itself.
    EXPECT_EQ(wrapped(PlainValue::map({{"k", deep}})),
              AV::dictionary({{"k", nestedArrays(50, AV::string("<max_depth_reached>"))}}));
    // A value exactly at depth 49 survives; even an absent value at depth 50 is replaced.
    EXPECT_EQ(wrapped(PlainValue::list({nestedLists(49, PlainValue::text("kept"))})),
              AV::array({nestedArrays(49, AV::string("kept"))}));
    EXPECT_EQ(wrapped(PlainValue::list({nestedLists(50, PlainValue::none())})),
              AV::array({nestedArrays(50, AV::string("<max_depth_reached>"))}));
    EXPECT_EQ(wrapped(PlainValue::list({nestedLists(49, PlainValue::none())})),
              AV::array({nestedArrays(49, AV::null())}));
}

TEST(AXValueWrapper, AVeryDeepPlatformArrayIsOnlyVisitedDownToTheBound) {
    Value deep = Value::string("bottom");
    for (int i = 0; i < 5000; ++i)
        deep = Value::array({deep});
    EXPECT_EQ(wrapped(PlainValue::list({PlainValue::opaque(deep)})),
              AV::array({nestedArrays(50, AV::string("<max_depth_reached>"))}));
}

TEST(AXValueWrapper, EqualityFollowsTheValues) {
    EXPECT_EQ(AXValueWrapper(PlainValue::text("a")), AXValueWrapper(PlainValue::text("a")));
    EXPECT_NE(AXValueWrapper(PlainValue::text("a")), AXValueWrapper(PlainValue::text("b")));
    EXPECT_NE(AXValueWrapper(PlainValue::opaque(Value::null())), AXValueWrapper());
    EXPECT_NE(AXValueWrapper(PlainValue::number(Value::integer(1))),
              AXValueWrapper(PlainValue::number(Value::real(1.5))));
    EXPECT_NE(AXValueWrapper(PlainValue::list({PlainValue::text("a"), PlainValue::text("b")})),
              AXValueWrapper(PlainValue::list({PlainValue::text("b"), PlainValue::text("a")})));
}

TEST(AXValueWrapper, ReadingTakesTheValueAndIgnoresOtherKeys) {
    const auto read = [](std::string_view text) {
        return json::decode<AXValueWrapper>(text, json::CoderOptions::plain());
    };
    EXPECT_FALSE(read("{}").anyValue.has_value());
    EXPECT_EQ(read(R"({"anyValue":[1,"a",{"b":2.5}],"other":true})").anyValue,
              AV::array({AV::int_(1), AV::string("a"), AV::dictionary({{"b", AV::double_(2.5)}})}));
    // A null value is written as null but reads back as no value at all.
    AXValueWrapper null;
    null.anyValue = AV::null();
    EXPECT_EQ(encoded(null), R"({"anyValue":null})");
    EXPECT_FALSE(read(encoded(null)).anyValue.has_value());
    EXPECT_EQ(testing::decodingFailure<AXValueWrapper>("\"abc\""),
              "typeMismatch at : Expected to decode Dictionary<String, Any> but found a string instead.");
    const AXValueWrapper original(PlainValue::map({{"n", PlainValue::number(Value::integer(4))}}));
    EXPECT_EQ(read(encoded(original)), original);
}

TEST(AXValueWrapper, LogsWhatItWasGivenAtDebugLevel) {
    testing::ScopedAXLogCapture capture;
    (void)AXValueWrapper(PlainValue::list({PlainValue::text("a"), PlainValue::number(Value::integer(1))}));
    (void)AXValueWrapper(PlainValue::map({{"k", PlainValue::boolean(true)}}));
    (void)AXValueWrapper(std::nullopt);
    const std::vector<std::string> expected = {
        "AXVW.init: OrigType='Optional<PlainValue>', Val=[\"a\", 1]",
        "AXVW.init: UnwrappedType='Array'",
        "AXVW.init: Detected Array. Count: 2",
        "AXVW.init: OrigType='Optional<PlainValue>', Val=[\"k\": true]",
        "AXVW.init: UnwrappedType='Dictionary'",
        "AXVW.init: Detected Dictionary. Count: 1",
        "AXVW.init: OrigType='Optional<PlainValue>', Val=nil",
        "AXVW.init: Original value was nil.",
    };
    EXPECT_EQ(capture.messages(), expected);
    for (const auto& line : capture.lines()) {
        EXPECT_EQ(line.level, AXLogLevel::debug);
        EXPECT_EQ(line.function, "init(value:)");
    }

    // The description is cut to 100 user-perceived characters.
    capture.clear();
    std::string accented;
    for (int i = 0; i < 150; ++i)
        accented += "e\u0301";
    (void)AXValueWrapper(PlainValue::text(accented));
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "AXVW.init: OrigType='Optional<PlainValue>', Val=" + accented.substr(0, 300));
    EXPECT_EQ(messages[1], "AXVW.init: UnwrappedType='String'");
}

} // namespace
} // namespace ulmark
