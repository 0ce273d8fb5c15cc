#include "Ulmark/AccessibilityVocabulary/ValueUnwrapper.hpp"

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"

namespace ulmark {
namespace {

using platform::Value;
using platform::ValueBox;
using testing::LoggedLine;
using testing::ScopedAXLogCapture;

PlainValue unwrap(const Value& value) {
    return ValueUnwrapper::unwrapByTypeID(value, value.typeID());
}

TEST(ValueUnwrapperTest, EachPlatformTypeUnwrapsToItsPlainForm) {
    const auto element = platform::ax::ElementRef::node(12, 3, 1);
    struct Case {
        Value input;
        PlainValue expected;
    };
    const Case cases[] = {
        {Value::element(element), PlainValue::element(element)},
        {Value::string("text"), PlainValue::text("text")},
        {Value::attributedString("styled"), PlainValue::text("styled")},
        {Value::boolean(false), PlainValue::boolean(false)},
        {Value::box(ValueBox::point({1, 2})), PlainValue::point({1, 2})},
        {Value::box(ValueBox::size({3, 4})), PlainValue::size({3, 4})},
        {Value::box(ValueBox::rect({1, 2, 3, 4})), PlainValue::rect({1, 2, 3, 4})},
        {Value::box(ValueBox::range({5, 6})), PlainValue::range({5, 6})},
        {Value::box(ValueBox::error(-25202)), PlainValue::axError(-25202)},
        {Value::box(*ValueBox::make(platform::BoxType::illegal, std::monostate{})), PlainValue::none()},
        {Value::array({}), PlainValue::list({})},
        {Value::array({Value::string("a"), Value::null(), Value::boolean(true)}),
         PlainValue::list({PlainValue::text("a"), PlainValue::none(), PlainValue::boolean(true)})},
        {Value::dictionary({{Value::string("outer"), Value::array({Value::dictionary(
                                                         {{Value::string("inner"), Value::string("x")}})})}}),
         PlainValue::map(
             {{"outer", PlainValue::list({PlainValue::map({{"inner", PlainValue::text("x")}})})}})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unwrap(c.input), c.expected) << c.expected.description();
}

TEST(ValueUnwrapperTest, NumbersStayTheSameObject) {
    const Value number = Value::real(3.7);
    const PlainValue plain = unwrap(number);
    ASSERT_TRUE(plain.is<PlainValue::Number>());
    EXPECT_TRUE(plain.as<PlainValue::Number>()->object.sameObject(number));
}

TEST(ValueUnwrapperTest, UnknownTypesPassThroughOpaqueWithOneDebugEntry) {
    ScopedAXLogCapture capture;
    const Value date = Value::date(platform::Date::fromReferenceDateSeconds(0));
    const PlainValue plain = unwrap(date);
    ASSERT_TRUE(plain.is<PlainValue::Opaque>());
    EXPECT_TRUE(plain.as<PlainValue::Opaque>()->object.sameObject(date));
    const std::string typeID = std::to_string(date.typeID());
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{"Unhandled CFTypeID: " + typeID + " - CFDate. Returning raw value."});

    // A type identifier the platform does not know is described as "Unknown".
    capture.clear();
    ValueUnwrapper::unwrapByTypeID(Value::string("x"), 99999);
    EXPECT_EQ(capture.messages(),
              std::vector<std::string>{"Unhandled CFTypeID: 99999 - Unknown. Returning raw value."});
}

TEST(ValueUnwrapperTest, ADictionaryWithANonTextKeyIsEmptyWithAWarning) {
    ScopedAXLogCapture capture;
    const Value dictionary =
        Value::dictionary({{Value::string("a"), Value::integer(1)}, {Value::integer(2), Value::string("b")}});
    EXPECT_EQ(unwrap(dictionary), PlainValue::map({}));
    EXPECT_EQ(
        capture.lines(),
        std::vector<LoggedLine>({{AXLogLevel::warning,
                                  "Failed to bridge CFDictionary to [String: AnyObject]. Full iteration not "
                                  "implemented yet.",
                                  "unwrapCFDictionary"}}));
}

TEST(ValueUnwrapperTest, ValueBoxesLogTheirTypeAndContent) {
    ScopedAXLogCapture capture;
    unwrap(Value::box(ValueBox::point({1, 2})));
    EXPECT_EQ(
        capture.messages(),
        (std::vector<std::string>{
            "ValueUnwrapper.unwrapAXValue: Encountered AXValue with type: CGPoint (kAXValueCGPointType)\n"
            "(rawValue: 1)",
            "ValueUnwrapper.unwrapAXValue: axVal.value() returned: (1.0, 2.0) for type: CGPoint "
            "(kAXValueCGPointType)"}));
}

TEST(ValueUnwrapperTest, ValueTypeNames) {
    EXPECT_EQ(stringFromAXValueType(platform::BoxType::illegal), "Illegal (kAXValueIllegalType)");
    EXPECT_EQ(stringFromAXValueType(platform::BoxType::cgPoint), "CGPoint (kAXValueCGPointType)");
    EXPECT_EQ(stringFromAXValueType(platform::BoxType::cgSize), "CGSize (kAXValueCGSizeType)");
    EXPECT_EQ(stringFromAXValueType(platform::BoxType::cgRect), "CGRect (kAXValueCGRectType)");
    EXPECT_EQ(stringFromAXValueType(platform::BoxType::cfRange), "CFRange (kAXValueCFRangeType)");
    EXPECT_EQ(stringFromAXValueType(platform::BoxType::axError), "AXError (kAXValueAXErrorType)");
    EXPECT_EQ(stringFromAXValueType(static_cast<platform::BoxType>(9)), "Unknown AXValueType (rawValue: 9)");
}

TEST(CopyAttributeValueTest, AbsenceIsSilentOtherFailuresAreLogged) {
    platform::testing::Desktop desktop;
    platform::ScopedBackends backends(desktop.backends());
    const std::int32_t pid = desktop.launch(platform::testing::editorApp());
    const auto group = *desktop.element(pid, "group");
    ScopedAXLogCapture capture;

    EXPECT_EQ(copyAttributeValue(group, "AXNoSuchAttribute"), std::nullopt); // unsupported
    EXPECT_EQ(copyAttributeValue(group, "AXDescription"), std::nullopt);     // no value
    EXPECT_TRUE(capture.messages().empty());
    const auto role = copyAttributeValue(group, "AXRole");
    ASSERT_TRUE(role.has_value());
    EXPECT_EQ(*role->stringValue(), "AXGroup");

    desktop.destroyElement(pid, "group");
    EXPECT_EQ(copyAttributeValue(group, "AXRole"), std::nullopt);
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"Error copying attribute 'AXRole': -25202"});
}

} // namespace
} // namespace ulmark
