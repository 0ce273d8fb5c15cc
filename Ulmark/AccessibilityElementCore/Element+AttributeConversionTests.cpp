#include "Ulmark/AccessibilityElementCore/Element.hpp"

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"

namespace ulmark {
namespace {

using platform::Value;
using platform::ValueBox;
using testing::ScopedAXLogCapture;

template <AttributeType T> std::optional<T> convert(const Value& value) {
    return platform::MainActor::run(
        [&] { return Element::convertCFTypeToNativeType(value, Attribute<T>("AXValue")); });
}

TEST(ConvertCFTypeToNativeTypeTest, CommonScalarsConvertWithoutALogEntry) {
    ScopedAXLogCapture capture;
    EXPECT_EQ(convert<std::string>(Value::string("plain")), "plain");
    EXPECT_EQ(convert<std::string>(Value::attributedString("styled")), "styled");
    EXPECT_EQ(convert<bool>(Value::boolean(true)), true);
    EXPECT_EQ(convert<std::int64_t>(Value::integer(-9)), -9);
    EXPECT_EQ(convert<std::int64_t>(Value::real(2.0)), 2);
    const auto element = platform::ax::ElementRef::node(7, 8, 1);
    EXPECT_EQ(convert<platform::ax::ElementRef>(Value::element(element)), element);
    EXPECT_TRUE(capture.messages().empty());
}

TEST(ConvertCFTypeToNativeTypeTest, OtherConversionsNameTheirRoute) {
    ScopedAXLogCapture capture;
    EXPECT_EQ(convert<std::int64_t>(Value::boolean(true)), 1);
    EXPECT_EQ(convert<double>(Value::integer(3)), 3.0);
    EXPECT_EQ(convert<platform::Point>(Value::box(ValueBox::point({1, 2}))), (platform::Point{1, 2}));
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 5U);
    EXPECT_EQ(messages[0], "Basic conversion succeeded with direct cast for T = Int, Attribute: AXValue.");
    EXPECT_EQ(messages[1], "Basic conversion succeeded with direct cast for T = Double, Attribute: AXValue.");
    EXPECT_EQ(messages[2], "Attempting ValueUnwrapper for T = CGPoint, Attribute: AXValue.");
    // Then the unwrapper's own two entries about the box.
    EXPECT_EQ(messages[3].rfind("ValueUnwrapper.unwrapAXValue: Encountered AXValue", 0), 0U);
}

TEST(ConvertCFTypeToNativeTypeTest, RefusedConversionsGiveNothing) {
    ScopedAXLogCapture capture;
    EXPECT_EQ(convert<std::int64_t>(Value::real(3.5)), std::nullopt);
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{"Attempting ValueUnwrapper for T = Int, Attribute: AXValue."});
    // An object of a type the unwrapper does not know comes back unchanged, and it is no text.
    EXPECT_EQ(convert<std::string>(Value::opaque("CGColor")), std::nullopt);
    EXPECT_EQ(convert<std::int64_t>(Value::unsignedInteger(std::numeric_limits<std::uint64_t>::max())),
              std::nullopt);
    EXPECT_EQ(convert<std::vector<std::string>>(Value::array({Value::string("a"), Value::boolean(true)})),
              std::nullopt);
    EXPECT_EQ(convert<AttributedString>(Value::string("plain")), std::nullopt);
}

TEST(ConvertCFTypeToNativeTypeTest, AnyValueAlwaysGoesThroughTheUnwrapper) {
    ScopedAXLogCapture capture;
    EXPECT_EQ(convert<PlainValue>(Value::string("x")), PlainValue::text("x"));
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{"Attribute AXValue: T is Any/AnyObject. Using ValueUnwrapper."});

    capture.clear();
    EXPECT_EQ(convert<PlainValue>(Value::array({Value::integer(1), Value::null()})),
              PlainValue::list({PlainValue::number(Value::integer(1)), PlainValue::none()}));
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{"Attribute AXValue: T is Any/AnyObject. Using ValueUnwrapper."});

    // Whatever the unwrapper hands back is the answer, an unknown object included.
    const Value color = Value::opaque("CGColor");
    const auto unknown = convert<PlainValue>(color);
    ASSERT_TRUE(unknown.has_value() && unknown->is<PlainValue::Opaque>());
    EXPECT_TRUE(unknown->as<PlainValue::Opaque>()->object.sameObject(color));
}

} // namespace
} // namespace ulmark
