#include "Ulmark/AccessibilityVocabulary/AXValue.hpp"

#include <gtest/gtest.h>

namespace ulmark {
namespace {

using platform::BoxType;
using platform::ValueBox;

TEST(AXValueTest, CreatedBoxesCarryThePlatformTypeCodes) {
    EXPECT_EQ(static_cast<std::uint32_t>(AXValue::valueType(*AXValue::create(platform::Point{1, 2}))), 1U);
    EXPECT_EQ(static_cast<std::uint32_t>(AXValue::valueType(*AXValue::create(platform::Size{1, 2}))), 2U);
    EXPECT_EQ(static_cast<std::uint32_t>(AXValue::valueType(*AXValue::create(platform::Rect{1, 2, 3, 4}))),
              3U);
    EXPECT_EQ(static_cast<std::uint32_t>(AXValue::valueType(*AXValue::create(platform::Range{1, 2}))), 4U);
    EXPECT_EQ(static_cast<std::uint32_t>(AXValue::valueType(*AXValue::create(AXError::noValue))), 5U);
}

TEST(AXValueTest, EachReaderAnswersOnlyForItsOwnType) {
    const ValueBox point = ValueBox::point({1.5, -2});
    const ValueBox size = ValueBox::size({3, 4});
    EXPECT_EQ(AXValue::cgPoint(point), (platform::Point{1.5, -2}));
    EXPECT_EQ(AXValue::cgPoint(size), std::nullopt);
    EXPECT_EQ(AXValue::cgSize(size), (platform::Size{3, 4}));
    EXPECT_EQ(AXValue::cgSize(point), std::nullopt);
    EXPECT_EQ(AXValue::cgRect(ValueBox::rect({1, 2, 3, 4})), (platform::Rect{1, 2, 3, 4}));
    EXPECT_EQ(AXValue::cgRect(point), std::nullopt);
    EXPECT_EQ(AXValue::cfRange(ValueBox::range({5, 6})), (platform::Range{5, 6}));
    EXPECT_EQ(AXValue::cfRange(size), std::nullopt);
    EXPECT_EQ(AXValue::axError(ValueBox::error(-25202)), AXError::invalidUIElement);
    EXPECT_EQ(AXValue::axError(point), std::nullopt);
}

TEST(AXValueTest, ValueFollowsTheBoxType) {
    EXPECT_EQ(AXValue::value(ValueBox::point({1, 2})), PlainValue::point({1, 2}));
    EXPECT_EQ(AXValue::value(ValueBox::size({1, 2})), PlainValue::size({1, 2}));
    EXPECT_EQ(AXValue::value(ValueBox::rect({1, 2, 3, 4})), PlainValue::rect({1, 2, 3, 4}));
    EXPECT_EQ(AXValue::value(ValueBox::range({1, 2})), PlainValue::range({1, 2}));
    EXPECT_EQ(AXValue::value(ValueBox::error(-25212)), PlainValue::axError(-25212));
    const auto illegal = ValueBox::make(BoxType::illegal, std::monostate{});
    ASSERT_TRUE(illegal.has_value());
    EXPECT_EQ(AXValue::value(*illegal), std::nullopt);
}

} // namespace
} // namespace ulmark
