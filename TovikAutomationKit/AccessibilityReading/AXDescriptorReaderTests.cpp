#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXAttributeReadCompletenessPolicy.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXDescriptorReader.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXObservationReadDiagnostics.hpp"

namespace tovik::automation {
namespace {

namespace code = platform::ax::error;
using AXDescriptorReader::ReadResult;
using platform::Value;
using platform::ValueBox;
using platform::sim::AttributeFault;
using platform::sim::BatchFault;

Value errorBox(std::int32_t error) {
    return Value::box(ValueBox::error(error));
}

class AXDescriptorReaderTest : public platform::testing::EditorDesktopTest {
protected:
    void SetUp() override {
        EditorDesktopTest::SetUp();
        scoped.emplace(desktop.backends());
    }

    // Single reads made since the log was cleared.
    std::int64_t singleReads() const {
        const auto log = desktop.callLog();
        return std::count_if(log.begin(), log.end(),
                             [](const auto& call) { return call.function == "copyAttributeValue"; });
    }

    ReadResult describeField() {
        desktop.clearCallLog();
        return AXDescriptorReader::describe(el("field"));
    }

    std::optional<platform::ScopedBackends> scoped;
};

TEST_F(AXDescriptorReaderTest, ABatchedReadDescribesTheElementInOneRequest) {
    const auto result = describeField();
    const auto* described = result.as<ReadResult::Descriptor>();
    ASSERT_NE(described, nullptr);
    EXPECT_EQ(described->descriptor.role, "AXTextField");
    EXPECT_EQ(described->descriptor.value, "Hello");
    EXPECT_EQ(described->descriptor.frame.size, (platform::Size{300, 24}));
    EXPECT_EQ(singleReads(), 0);
}

TEST_F(AXDescriptorReaderTest, WholeRequestFaultsFallBackOrGiveIncomplete) {
    const ReadResult baseline = describeField();
    ASSERT_TRUE(baseline.is<ReadResult::Descriptor>());
    using Values = BatchFault::Values;
    struct Case {
        BatchFault fault;
        bool fallsBack; // else incomplete without single reads
    };
    const Case cases[] = {
        {{code::attributeUnsupported, Values::none}, true},
        {{code::notImplemented, Values::none}, true},
        {{code::parameterizedAttributeUnsupported, Values::none}, true},
        {{code::success, Values::none}, true},
        {{code::attributeUnsupported, Values::all}, true},
        {{code::notImplemented, Values::all}, true},
        {{code::success, Values::oneShort}, true}, // 13 of 14
        {{code::cannotComplete, Values::none}, false},
        {{code::noValue, Values::none}, false},
        {{code::noValue, Values::all}, false},
        {{code::invalidUIElement, Values::none}, false},
        {{code::apiDisabled, Values::none}, false},
        {{code::cannotComplete, Values::all}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fault.code << " values " << static_cast<int>(c.fault.values));
        desktop.setBatchFault(editor, "AXRole", c.fault);
        const ReadResult result = describeField();
        if (c.fallsBack) {
            EXPECT_EQ(result, baseline);
            EXPECT_EQ(singleReads(), 14);
        } else {
            EXPECT_EQ(result, ReadResult::incomplete());
            EXPECT_EQ(singleReads(), 0);
        }
    }
}

TEST_F(AXDescriptorReaderTest, EmbeddedErrorsInvalidateOnlyWhereTheyMust) {
    struct Case {
        const char* attribute;
        AttributeFault fault;
        bool incomplete;
    };
    const Case cases[] = {
        {"AXHelp", AttributeFault::errorBox(code::noValue), false},
        {"AXTitle", AttributeFault::errorBox(code::failure), false},
        {"AXTitle", AttributeFault::unreadableErrorBox(), false},
        {"AXRole", AttributeFault::errorBox(code::failure), true},
        {"AXSize", AttributeFault::unreadableErrorBox(), true},
        {"AXDescription", AttributeFault::errorBox(code::cannotComplete), true},
        {"AXPlaceholderValue", AttributeFault::errorBox(code::invalidUIElement), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        desktop.setAttributeFault(el("field"), c.attribute, c.fault);
        const ReadResult result = describeField();
        desktop.setAttributeFault(el("field"), c.attribute, std::nullopt);
        EXPECT_EQ(singleReads(), 0);
        if (c.incomplete) {
            EXPECT_EQ(result, ReadResult::incomplete());
            continue;
        }
        ASSERT_TRUE(result.is<ReadResult::Descriptor>());
        EXPECT_EQ(result.as<ReadResult::Descriptor>()->descriptor.role, "AXTextField");
    }

    // Two absences side by side leave both fields empty.
    desktop.setAttribute(el("field"), "AXHelp", Value::string("help"));
    desktop.setAttribute(el("field"), "AXPlaceholderValue", Value::string("type here"));
    ASSERT_EQ(describeField().as<ReadResult::Descriptor>()->descriptor.help, "help");
    desktop.setAttributeFault(el("field"), "AXHelp", AttributeFault::errorBox(code::noValue));
    desktop.setAttributeFault(el("field"), "AXPlaceholderValue", AttributeFault::errorBox(code::noValue));
    const auto described = describeField();
    ASSERT_TRUE(described.is<ReadResult::Descriptor>());
    EXPECT_EQ(described.as<ReadResult::Descriptor>()->descriptor.help, std::nullopt);
    EXPECT_EQ(described.as<ReadResult::Descriptor>()->descriptor.placeholder, std::nullopt);
}

TEST_F(AXDescriptorReaderTest, TheSingleReadFallbackSkipsAbsencesAndStopsAtTheFirstUntrustedRead) {
    desktop.setBatchFault(editor, "AXRole", BatchFault{code::attributeUnsupported, BatchFault::Values::none});
    struct Case {
        const char* attribute;
        AttributeFault fault;
        std::optional<std::int64_t> stopsAfter; // reads made before "incomplete"; none: a descriptor
    };
    const Case cases[] = {
        {"AXTitle", AttributeFault::error(code::failure), std::nullopt},
        {"AXHelp", AttributeFault::error(code::noValue), std::nullopt},
        {"AXHelp", AttributeFault::errorBox(code::attributeUnsupported), std::nullopt},
        {"AXTitle", AttributeFault::unreadableErrorBox(), std::nullopt},
        {"AXSize", AttributeFault::error(code::failure), 2},
        {"AXSize", AttributeFault::unreadableErrorBox(), 2},
        {"AXHelp", AttributeFault::error(code::cannotComplete), 8},
        {"AXFocused", AttributeFault::errorBox(code::invalidUIElement), 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.attribute << " " << c.fault.code);
        desktop.setAttributeFault(el("field"), c.attribute, c.fault);
        const ReadResult result = describeField();
        desktop.setAttributeFault(el("field"), c.attribute, std::nullopt);
        if (c.stopsAfter) {
            EXPECT_EQ(result, ReadResult::incomplete());
            EXPECT_EQ(singleReads(), *c.stopsAfter);
        } else {
            EXPECT_TRUE(result.is<ReadResult::Descriptor>());
            EXPECT_EQ(singleReads(), 14);
        }
    }

    // The group answers "AXHelp" with success and no value: not a read to trust.
    desktop.clearCallLog();
    EXPECT_EQ(AXDescriptorReader::describe(el("group")), ReadResult::incomplete());
    EXPECT_EQ(singleReads(), 8);
}

TEST_F(AXDescriptorReaderTest, ASecureFieldsTextAppearsInNoDescriptor) {
    for (const bool batched : {true, false}) {
        desktop.setBatchFault(editor, "AXRole",
                              batched ? std::nullopt
                                      : std::optional(BatchFault{code::attributeUnsupported, BatchFault::Values::none}));
        const auto result = AXDescriptorReader::describe(el("secret"));
        ASSERT_TRUE(result.is<ReadResult::Descriptor>());
        const auto& d = result.as<ReadResult::Descriptor>()->descriptor;
        for (const auto& field : {d.title, d.label, d.value, d.description, d.help, d.roleDescription, d.identifier,
                                  d.placeholder}) {
            EXPECT_NE(field.value_or(""), "hunter2");
        }
        EXPECT_EQ(d.value, std::nullopt);
    }
}

// A scripted element for the single-read path: attribute values by name, the rest unsupported.
ReadResult describeScripted(const std::map<std::string, Value>& attributes) {
    return AXDescriptorReader::describeWithSingleAttributeReads([&](const std::string& name) {
        const auto found = attributes.find(name);
        if (found == attributes.end())
            return AXDescriptorReader::SingleAttributeRead{code::attributeUnsupported, std::nullopt};
        return AXDescriptorReader::SingleAttributeRead{code::success, found->second};
    });
}

std::map<std::string, Value> sized(double width, double height) {
    return {{"AXPosition", Value::box(ValueBox::point({10, 20}))},
            {"AXSize", Value::box(ValueBox::size({width, height}))}};
}

TEST(AXDescriptorReaderDecoding, TheFrameMustExceedFivePointsEachWay) {
    EXPECT_EQ(describeScripted(sized(5, 100)), ReadResult::absent());
    EXPECT_EQ(describeScripted(sized(100, 5)), ReadResult::absent());
    EXPECT_EQ(describeScripted({}), ReadResult::absent());
    AXDescriptorReader::Descriptor expected;
    expected.frame = platform::Rect(10, 20, 6, 6);
    EXPECT_EQ(describeScripted(sized(6, 6)), ReadResult::descriptor(expected)); // role "Unknown"
    // A size handed over in a point box is no size.
    auto wrongBox = sized(6, 6);
    wrongBox["AXSize"] = Value::box(ValueBox::point({6, 6}));
    EXPECT_EQ(describeScripted(wrongBox), ReadResult::absent());
}

TEST(AXDescriptorReaderDecoding, ValuesAreShownAndSelectionsReadByRole) {
    auto checkbox = sized(20, 20);
    checkbox["AXRole"] = Value::string("AXCheckBox");
    checkbox["AXValue"] = Value::integer(1);
    checkbox["AXEnabled"] = Value::integer(0);
    const auto checked = describeScripted(checkbox).as<ReadResult::Descriptor>()->descriptor;
    EXPECT_EQ(checked.isSelected, true);
    EXPECT_EQ(checked.value, "1");
    EXPECT_EQ(checked.isEnabled, false);

    auto button = checkbox;
    button["AXRole"] = Value::string("AXButton");
    EXPECT_EQ(describeScripted(button).as<ReadResult::Descriptor>()->descriptor.isSelected, std::nullopt);

    const auto date = platform::Date::fromSecondsSince1970(1709296245.25);
    const std::pair<Value, std::optional<std::string>> shown[] = {
        {Value::boolean(true), "true"},
        {Value::boolean(false), "false"},
        {Value::real(2.5), "2.5"},
        {Value::integer(-7), "-7"},
        {Value::string("plain"), "plain"},
        {Value::date(date), "2024-03-01T12:30:45.250Z"},
        {Value::date(platform::Date::fromReferenceDateSeconds(HUGE_VAL)), std::nullopt},
        {Value::attributedString("styled"), std::nullopt},
        {Value::box(ValueBox::point({1, 2})), std::nullopt},
        {Value::array({}), std::nullopt},
    };
    for (const auto& [value, text] : shown) {
        EXPECT_EQ(AXDescriptorReader::displayValue(value), text) << text.value_or("none");
    }
    EXPECT_EQ(AXDescriptorReader::boolValue(Value::real(0.5)), true);
    EXPECT_EQ(AXDescriptorReader::boolValue(Value::string("true")), std::nullopt);
    EXPECT_EQ(AXDescriptorReader::stringValue(Value::attributedString("x")), std::nullopt);
}

TEST(AXDescriptorReaderDecoding, DispositionsAndFallbackRules) {
    using D = AXDescriptorReader::BatchReadDisposition;
    const std::vector<Value> fourteen(14, Value::string("x"));
    auto withRoleFailure = fourteen;
    withRoleFailure[2] = errorBox(code::failure);
    EXPECT_EQ(AXDescriptorReader::batchReadDisposition(code::success, fourteen), D::values);
    EXPECT_EQ(AXDescriptorReader::batchReadDisposition(code::success, withRoleFailure), D::incomplete);
    EXPECT_EQ(AXDescriptorReader::batchReadDisposition(code::noValue, fourteen), D::incomplete);
    EXPECT_EQ(AXDescriptorReader::batchReadDisposition(code::success, std::vector<Value>(15, Value())),
              D::fallbackRequired);

    EXPECT_TRUE(AXDescriptorReader::shouldFallbackToSingleAttributeReads(code::notImplemented, true));
    EXPECT_TRUE(AXDescriptorReader::shouldFallbackToSingleAttributeReads(code::success, false));
    EXPECT_FALSE(AXDescriptorReader::shouldFallbackToSingleAttributeReads(code::success, true));
    EXPECT_FALSE(AXDescriptorReader::shouldFallbackToSingleAttributeReads(code::noValue, false));
}

TEST(AXAttributeReadCompletenessPolicyTest, ClassesOfCodes) {
    namespace policy = AXAttributeReadCompletenessPolicy;
    for (const std::int32_t absent : {code::attributeUnsupported, code::notImplemented, code::noValue,
                                      code::parameterizedAttributeUnsupported}) {
        EXPECT_FALSE(policy::isIncomplete(absent));
        EXPECT_FALSE(policy::attributeErrorInvalidatesNode(absent, "AXRole"));
    }
    EXPECT_FALSE(policy::isIncomplete(code::success));
    EXPECT_TRUE(policy::isIncomplete(code::failure));
    EXPECT_TRUE(policy::attributeErrorInvalidatesNode(code::failure, "AXPosition"));
    EXPECT_FALSE(policy::attributeErrorInvalidatesNode(code::failure, "AXTitle"));
    EXPECT_TRUE(policy::attributeErrorInvalidatesNode(code::cannotComplete, "AXTitle"));

    EXPECT_EQ(policy::embeddedError(Value::box(ValueBox::unreadableError())), code::failure);
    EXPECT_EQ(policy::embeddedError(Value::box(ValueBox::point({0, 0}))), std::nullopt);
    EXPECT_EQ(policy::embeddedError(Value::integer(-25204)), std::nullopt);
    EXPECT_TRUE(policy::hasIncompleteErrorValue({Value(), Value::box(ValueBox::unreadableError())}));
    EXPECT_FALSE(policy::hasIncompleteErrorValue({errorBox(code::success), errorBox(code::noValue)}));
    // Pairs stop at the shorter list.
    EXPECT_FALSE(policy::hasNodeInvalidatingErrorValue({"AXTitle"}, {Value(), errorBox(code::cannotComplete)}));
}

TEST(AXObservationReadDiagnosticsTest, EmbeddedErrorDescriptionsNameEachUntrustedSlot) {
    using AXObservationReadDiagnostics::embeddedErrorDescriptions;
    EXPECT_EQ(embeddedErrorDescriptions({"AXRole", "AXTitle"},
                                        std::vector<Value>{errorBox(code::cannotComplete), errorBox(code::noValue)}),
              (std::vector<std::string>{"AXRole:-25204"}));
    EXPECT_EQ(embeddedErrorDescriptions({"AXRole", "AXSize", "AXTitle"},
                                        std::vector<Value>{Value::box(ValueBox::unreadableError()), Value::string("x"),
                                                           errorBox(code::invalidUIElement)}),
              (std::vector<std::string>{"AXRole:-25200", "AXTitle:-25202"}));
    EXPECT_EQ(embeddedErrorDescriptions({"AXRole"}, std::nullopt), std::vector<std::string>{});
    EXPECT_EQ(embeddedErrorDescriptions({}, std::vector<Value>{errorBox(code::failure)}), std::vector<std::string>{});
}

} // namespace
} // namespace tovik::automation
