#include "Ulmark/AccessibilityElementCore/ValueCasting.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"

namespace ulmark {
namespace {

using platform::Value;
using testing::ScopedAXLogCapture;

template <CastTarget T> std::optional<T> cast(const PlainValue& value) {
    return testing::outsideEveryDomain([&] { return castValueToType<T>(value, "AXValue"); });
}

PlainValue number(double value) {
    return PlainValue::number(Value::real(value));
}

TEST(ValueCastingTest, ARealNumberCastsToEachNumericKindButNotToText) {
    ScopedAXLogCapture capture;
    EXPECT_EQ(cast<std::int64_t>(number(3.7)), 3);
    EXPECT_EQ(cast<std::int64_t>(number(-3.7)), -3);
    EXPECT_EQ(cast<double>(number(3.7)), 3.7);
    EXPECT_EQ(cast<bool>(number(3.7)), true);
    EXPECT_EQ(cast<bool>(number(0)), false);
    EXPECT_TRUE(capture.messages().empty());

    EXPECT_EQ(cast<std::string>(number(3.7)), std::nullopt);
    EXPECT_EQ(
        capture.messages(),
        (std::vector<std::string>{"axValue: Expected String for attribute 'AXValue', but got NSNumber: 3.7",
                                  "axValue: Fallback cast attempt for attribute 'AXValue' to type String "
                                  "FAILED. Unwrapped value was "
                                  "NSNumber: 3.7"}));
}

TEST(ValueCastingTest, BooleansCastToNumbers) {
    EXPECT_EQ(cast<std::int64_t>(PlainValue::boolean(true)), 1);
    EXPECT_EQ(cast<std::int64_t>(PlainValue::boolean(false)), 0);
    EXPECT_EQ(cast<double>(PlainValue::boolean(true)), 1.0);
}

TEST(ValueCastingTest, AnIntegerCastFromANumberWithoutAnIntegerPartYieldsNothing) {
    const PlainValue cases[] = {
        number(std::numeric_limits<double>::quiet_NaN()),
        number(std::numeric_limits<double>::infinity()),
        number(-std::numeric_limits<double>::infinity()),
        number(9223372036854775808.0), // 2^63
        number(-1e300),
        PlainValue::number(Value::unsignedInteger(std::numeric_limits<std::uint64_t>::max())),
    };
    for (const auto& value : cases)
        EXPECT_EQ(cast<std::int64_t>(value), std::nullopt) << value.description();
    EXPECT_EQ(cast<std::int64_t>(number(-9223372036854775808.0)), std::numeric_limits<std::int64_t>::min());
}

TEST(ValueCastingTest, NoCasterParsesText) {
    EXPECT_EQ(cast<std::int64_t>(PlainValue::text("42")), std::nullopt);
    EXPECT_EQ(cast<bool>(PlainValue::text("true")), std::nullopt);
    EXPECT_EQ(cast<double>(PlainValue::text("1.5")), std::nullopt);
}

TEST(ValueCastingTest, ListCastsToTextsAreAllOrNothingToElementsKeepOnlyElements) {
    const auto element = platform::ax::ElementRef::node(3, 4, 1);
    const PlainValue mixed = PlainValue::list(
        {PlainValue::text("a"), PlainValue::text("b"), PlainValue::number(Value::integer(1))});
    EXPECT_EQ(cast<std::vector<std::string>>(mixed), std::nullopt);
    EXPECT_EQ(cast<std::vector<std::string>>(PlainValue::list({PlainValue::text("a"), PlainValue::none()})),
              std::nullopt);
    EXPECT_EQ(cast<std::vector<std::string>>(PlainValue::list({})), std::vector<std::string>{});
    EXPECT_EQ(
        cast<std::vector<std::string>>(PlainValue::list({PlainValue::text("a"), PlainValue::text("b")})),
        (std::vector<std::string>{"a", "b"}));

    ScopedAXLogCapture capture;
    EXPECT_EQ(cast<std::vector<platform::ax::ElementRef>>(mixed), std::vector<platform::ax::ElementRef>{});
    const PlainValue withElement =
        PlainValue::list({PlainValue::text("a"), PlainValue::element(element), PlainValue::none()});
    EXPECT_EQ(cast<std::vector<platform::ax::ElementRef>>(withElement),
              std::vector<platform::ax::ElementRef>{element});
    const auto elements = cast<std::vector<Element>>(withElement);
    ASSERT_TRUE(elements.has_value());
    ASSERT_EQ(elements->size(), 1U);
    EXPECT_EQ(elements->front().underlyingElement, element);
    EXPECT_FALSE(elements->front().attributes.has_value());
    EXPECT_TRUE(capture.messages().empty());

    EXPECT_EQ(cast<std::vector<platform::ax::ElementRef>>(PlainValue::text("x")), std::nullopt);
    EXPECT_EQ(capture.messages().front(),
              "axValue: Expected [AXUIElement] for attribute 'AXValue', but got String: x");
}

TEST(ValueCastingTest, ValuesWithoutACasterPassThroughTheFallback) {
    ScopedAXLogCapture capture;
    EXPECT_EQ(cast<platform::Rect>(PlainValue::rect({1, 2, 3, 4})), (platform::Rect{1, 2, 3, 4}));
    EXPECT_EQ(cast<platform::Range>(PlainValue::range({1, 2})), (platform::Range{1, 2}));
    EXPECT_EQ(cast<AXError>(PlainValue::axError(-25212)), AXError::noValue);
    EXPECT_TRUE(capture.messages().empty());

    EXPECT_EQ(cast<platform::Point>(PlainValue::rect({1, 2, 3, 4})), std::nullopt);
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{
                  "axValue: Expected CGPoint for attribute 'AXValue', but got CGRect: (1.0, 2.0, 3.0, 4.0)",
                  "axValue: Fallback cast attempt for attribute 'AXValue' to type CGPoint FAILED. Unwrapped "
                  "value was "
                  "CGRect: (1.0, 2.0, 3.0, 4.0)"}));
}

TEST(ValueCastingTest, AxValueReadsUnwrapsAndCasts) {
    platform::testing::Desktop desktop;
    platform::ScopedBackends backends(desktop.backends());
    const std::int32_t pid = desktop.launch(platform::testing::mixerApp());
    const auto slider = *desktop.element(pid, "volume");
    ScopedAXLogCapture capture;
    testing::outsideEveryDomain([&] {
        EXPECT_EQ(axValue<double>(slider, "AXValue"), 50.0);
        EXPECT_EQ(axValue<std::int64_t>(slider, "AXValueIncrement"), 5);
        EXPECT_EQ(axValue<std::string>(slider, "AXRole"), "AXSlider");
        EXPECT_EQ(axValue<std::string>(slider, "AXNoSuchAttribute"), std::nullopt);
    });
    EXPECT_EQ(
        capture.messages(),
        std::vector<std::string>{"axValue: ValueUnwrapper returned nil for attribute 'AXNoSuchAttribute'."});
}

} // namespace
} // namespace ulmark
