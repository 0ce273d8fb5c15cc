/*
 * Checks the conversion of notification values by kind, by object identity and by the log lines it
 * leaves. The convert helper enters the main domain for each call, and a ScopedAXLogCapture made
 * before the conversions collects what they log. The last test runs the same inputs through
 * ValueUnwrapper and AttributeValue, so a change that brings the three conversions into line with
 * each other fails here.
 */
#include "Ulmark/AccessibilityVocabulary/NotificationValueConversion.hpp"

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"
#include "Ulmark/AccessibilityVocabulary/AttributeValue.hpp"
#include "Ulmark/AccessibilityVocabulary/ValueUnwrapper.hpp"

namespace ulmark {
namespace {

using platform::Value;
using platform::ValueBox;
using testing::LoggedLine;
using testing::ScopedAXLogCapture;

// Converting an array item checks for the main domain, so the call is wrapped in MainActor::run
// rather than made directly from the test body.
PlainValue convert(const std::optional<Value>& value) {
    return platform::MainActor::run([&] { return convertCFValueToNative(value); });
}

TEST(NotificationValueConversionTest, KnownTypesConvert) {
    const auto element = platform::ax::ElementRef::node(1, 2, 3);
    EXPECT_TRUE(convert(std::nullopt).isNone());
    EXPECT_EQ(convert(Value::string("s")), PlainValue::text("s"));
    EXPECT_EQ(convert(Value::boolean(true)), PlainValue::boolean(true));
    EXPECT_EQ(convert(Value::element(element)), PlainValue::element(element));
    const Value number = Value::real(1.25);
    const PlainValue converted = convert(number);
    ASSERT_TRUE(converted.is<PlainValue::Number>());
    // The identity check shows that the platform number is handed on as it is, not read and
    // rebuilt.
    EXPECT_TRUE(converted.as<PlainValue::Number>()->object.sameObject(number));
    // Recursion passes through three levels here: a dictionary holding an array that holds a
    // dictionary. Both dictionaries have text keys, so neither falls back to opaque.
    EXPECT_EQ(
        convert(Value::dictionary({{Value::string("a"), Value::array({Value::dictionary(
                                                            {{Value::string("b"), Value::integer(1)}})})}})),
        PlainValue::map(
            {{"a", PlainValue::list({PlainValue::map({{"b", PlainValue::number(Value::integer(1))}})})}}));
}

TEST(NotificationValueConversionTest, BoxesAndAttributedTextStayOpaqueWithADebugEntry) {
    ScopedAXLogCapture capture;
    const Value box = Value::box(ValueBox::point({1, 2}));
    const PlainValue list = convert(Value::array({Value::string("s"), box, Value::boolean(false)}));
    const auto* items = list.as<PlainValue::List>();
    ASSERT_NE(items, nullptr);
    // All three items are still there: an opaque result is not none, so the box keeps index 1
    // between its neighbours.
    ASSERT_EQ(items->items.size(), 3U);
    EXPECT_EQ(items->items[0], PlainValue::text("s"));
    ASSERT_TRUE(items->items[1].is<PlainValue::Opaque>());
    EXPECT_TRUE(items->items[1].as<PlainValue::Opaque>()->object.sameObject(box));
    EXPECT_EQ(items->items[2], PlainValue::boolean(false));
    const auto lines = capture.lines();
    // The string and the boolean convert silently, which leaves the box as the source of the
    // single entry.
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].level, AXLogLevel::debug);
    // The type id is asked of the platform instead of written out, while the value part is the
    // text describeObject gives a box holding a point.
    EXPECT_EQ(lines[0].message, "Unhandled CFTypeRef in convertCFValueToNative: typeID " +
                                    std::to_string(Value::typeIDOf(Value::Kind::box)) +
                                    ". Value: <AXValue type 1>");

    // This conversion logs a debug entry too. It comes after the lines were copied out, so the
    // count of one above is not affected.
    EXPECT_TRUE(convert(Value::attributedString("styled")).is<PlainValue::Opaque>());
}

TEST(NotificationValueConversionTest, ADictionaryWithANonTextKeyComesBackOpaqueWithAWarning) {
    ScopedAXLogCapture capture;
    // The integer key has no string form, so the loop stops at the first entry and the value "x"
    // is never converted.
    const Value dictionary = Value::dictionary({{Value::integer(1), Value::string("x")}});
    const PlainValue converted = convert(dictionary);
    ASSERT_TRUE(converted.is<PlainValue::Opaque>());
    EXPECT_TRUE(converted.as<PlainValue::Opaque>()->object.sameObject(dictionary));
    const auto lines = capture.lines();
    // The warning path returns from convertCFDictionary directly and does not pass the debug
    // message for unhandled kinds, hence one line and not two.
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].level, AXLogLevel::warning);
    EXPECT_EQ(lines[0].message, "Failed to convert nested CFDictionary from userInfo.");
}

// The three conversions look alike and are kept apart on purpose: they differ on null entries,
// unreadable containers and value boxes.
TEST(NotificationValueConversionTest, DiffersFromTheUnwrapperAndFromAttributeValues) {
    const Value withNull = Value::array({Value::string("a"), Value::null()});
    const Value badDictionary = Value::dictionary({{Value::integer(1), Value::string("x")}});
    const Value box = Value::box(ValueBox::size({3, 4}));
    // Passes the value's own type id, so the unwrapper is told the true type of each input.
    const auto unwrap = [](const Value& v) { return ValueUnwrapper::unwrapByTypeID(v, v.typeID()); };

    // Null entries: dropped here, kept as none by the unwrapper, null in an attribute value.
    EXPECT_EQ(convert(withNull), PlainValue::list({PlainValue::text("a")}));
    // Two items against one above: code that relies on array positions gets different indexes from
    // the two conversions.
    EXPECT_EQ(unwrap(withNull), PlainValue::list({PlainValue::text("a"), PlainValue::none()}));
    EXPECT_EQ(platform::MainActor::run([&] { return AttributeValue::from(unwrap(withNull)); }),
              AttributeValue::array({AttributeValue::string("a"), AttributeValue::null()}));

    // An unreadable dictionary: opaque here, an empty map in the unwrapper.
    EXPECT_TRUE(convert(badDictionary).is<PlainValue::Opaque>());
    EXPECT_EQ(unwrap(badDictionary), PlainValue::map({}));

    // A value box: opaque here, its content in the unwrapper, the content's text in an
    // attribute value.
    EXPECT_TRUE(convert(box).is<PlainValue::Opaque>());
    EXPECT_EQ(unwrap(box), PlainValue::size({3, 4}));
    // The attribute value is built from the unwrapped size, not from the box, and its text has the
    // same shape as PlainValue's description of a size.
    EXPECT_EQ(platform::MainActor::run([&] { return AttributeValue::from(unwrap(box)); }),
              AttributeValue::string("(3.0, 4.0)"));
}

} // namespace
} // namespace ulmark
