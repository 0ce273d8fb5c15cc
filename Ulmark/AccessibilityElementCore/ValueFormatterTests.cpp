#include "Ulmark/AccessibilityElementCore/ValueFormatter.hpp"

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"

namespace ulmark {
namespace {

using platform::Value;
using platform::ValueBox;
using platform::testing::Desktop;
using testing::LoggedLine;
using testing::ScopedAXLogCapture;

constexpr ValueFormatOption kAllOptions[] = {ValueFormatOption::smart, ValueFormatOption::raw,
                                             ValueFormatOption::textContent, ValueFormatOption::stringified};

std::string format(const Value& value, ValueFormatOption option = ValueFormatOption::smart) {
    return testing::outsideEveryDomain([&] { return formatCFTypeRef(value, option); });
}

Value numbers(std::int64_t count) {
    Value::Array items;
    for (std::int64_t i = 1; i <= count; ++i)
        items.push_back(Value::integer(i));
    return Value::array(std::move(items));
}

Value dictionaryOf(std::int64_t count) {
    Value::Dictionary entries;
    for (std::int64_t i = 0; i < count; ++i)
        entries.emplace_back(Value::string(std::string(1, static_cast<char>('a' + i))), Value::integer(i));
    return Value::dictionary(std::move(entries));
}

TEST(ValueFormatterTest, ScalarsInEveryOption) {
    struct Case {
        Value value;
        std::string expected;
    };
    const Case cases[] = {
        {Value::boolean(true), "true"},
        {Value::boolean(false), "false"},
        {Value::integer(-42), "-42"},
        {Value::unsignedInteger(18446744073709551615ULL), "18446744073709551615"},
        // The number's own text: no ".0" on whole reals, unlike the double description.
        {Value::real(100.0), "100"},
        {Value::real(2.5), "2.5"},
        {Value::real(0.1), "0.1"},
        {Value::string("plain"), "\"plain\""},
        {Value::string(""), "\"\""},
        {Value::attributedString("styled"), "\"styled\""},
        {Value::box(ValueBox::point({10, 20.5})), "<CGPoint: x=10.0 y=20.5>"},
    };
    for (const auto& c : cases) {
        for (const auto option : kAllOptions) {
            const std::string expected =
                option == ValueFormatOption::raw && c.value.kind() == Value::Kind::box ? "x=10.0 y=20.5" : c.expected;
            EXPECT_EQ(format(c.value, option), expected) << c.expected << " / " << platform::rawValue(option);
        }
    }
    EXPECT_EQ(testing::outsideEveryDomain([] { return formatCFTypeRef(std::nullopt, ValueFormatOption::smart); }), "<nil>");
}

TEST(ValueFormatterTest, QuotedTextsEscapeFiveCharactersOnly) {
    EXPECT_EQ(format(Value::string("say \"hi\"\\\n")), R"("say \"hi\"\\\n")");
    EXPECT_EQ(format(Value::string("a\tb\rc")), R"("a\tb\rc")");
    // A backslash is doubled before quotes gain theirs, so an escaped quote stays one escape.
    EXPECT_EQ(format(Value::string("\\\"")), R"("\\\"")");
    EXPECT_EQ(format(Value::string("v\vt\x01")), "\"v\vt\x01\"");
    EXPECT_EQ(format(Value::string("naïve ✓"), ValueFormatOption::raw), "\"naïve ✓\"");
}

TEST(ValueFormatterTest, ArraysAreShortenedOnlyWhenRawAndLong) {
    EXPECT_EQ(format(numbers(6), ValueFormatOption::raw), "<Array of size 6>");
    EXPECT_EQ(format(numbers(5), ValueFormatOption::raw), "[1, 2, 3, 4, 5]");
    for (const auto option : {ValueFormatOption::smart, ValueFormatOption::textContent, ValueFormatOption::stringified})
        EXPECT_EQ(format(numbers(6), option), "[1, 2, 3, 4, 5, 6]");
    EXPECT_EQ(format(Value::array({})), "[]");
    EXPECT_EQ(format(Value::array({Value::null(), Value::string("x"), Value::box(ValueBox::range({3, 4}))}),
                     ValueFormatOption::raw),
              "[<nil_in_array>, \"x\", <CFRange: pos=3 len=4>]");
}

TEST(ValueFormatterTest, NestedValuesAreAlwaysSmart) {
    EXPECT_EQ(format(Value::array({dictionaryOf(5)}), ValueFormatOption::raw),
              R"([{"a": 0, "b": 1, "c": 2, "d": 3, "e": 4}])");
    EXPECT_EQ(format(Value::dictionary({{Value::string("k"), numbers(6)}}), ValueFormatOption::raw),
              R"({"k": [1, 2, 3, 4, 5, 6]})");
}

TEST(ValueFormatterTest, DictionariesAreSortedByEntryText) {
    EXPECT_EQ(format(Value::dictionary({{Value::string("b"), Value::boolean(true)},
                                        {Value::string("a"), Value::boolean(true)}})),
              R"({"a": true, "b": true})");
    EXPECT_EQ(format(dictionaryOf(4), ValueFormatOption::raw), "<Dictionary with 4 entries>");
    EXPECT_EQ(format(dictionaryOf(3), ValueFormatOption::raw), R"({"a": 0, "b": 1, "c": 2})");
    EXPECT_EQ(format(Value::dictionary({})), "{}");
    // Code-point order, not a locale's: "é" sorts after "z", and keys are escaped like values.
    EXPECT_EQ(format(Value::dictionary({{Value::string("é"), Value::integer(1)},
                                        {Value::string("z"), Value::integer(2)},
                                        {Value::string("q\"k"), Value::string("v\n")}})),
              R"({"q\"k": "v\n", "z": 2, "é": 1})");
}

TEST(ValueFormatterTest, DictionaryWithANonTextKeyHasNoEntriesAndWarns) {
    ScopedAXLogCapture capture;
    EXPECT_EQ(format(Value::dictionary({{Value::integer(1), Value::string("one")},
                                        {Value::string("two"), Value::integer(2)}})),
              "{}");
    const std::vector<LoggedLine> lines = capture.lines();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].level, AXLogLevel::warning);
    EXPECT_EQ(lines[0].message,
              "formatCFDictionary: Failed to bridge CFDictionary to [String: AnyObject]. Iteration might be incomplete.");
}

TEST(ValueFormatterTest, UnhandledTypesNameTheirTypeAndLog) {
    ScopedAXLogCapture capture;
    EXPECT_EQ(format(Value::date(platform::Date::fromReferenceDateSeconds(0))), "<Unhandled CFType: CFDate>");
    EXPECT_EQ(format(Value::opaque("CGImage"), ValueFormatOption::raw), "<Unhandled CFType: CGImage>");
    EXPECT_EQ(format(Value::null()), "<Unhandled CFType: CFNull>");
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{
                  "formatCFTypeByID: Unhandled CFType: CFDate for value. Returning description string.",
                  "formatCFTypeByID: Unhandled CFType: CGImage for value. Returning description string.",
                  "formatCFTypeByID: Unhandled CFType: CFNull for value. Returning description string."}));
}

TEST(ValueFormatterTest, ValuesOfAnotherTypeThanNamedAreInvalid) {
    testing::outsideEveryDomain([] {
        const Value number = Value::integer(1);
        EXPECT_EQ(formatCFTypeByID(number, Value::typeIDOf(Value::Kind::string), ValueFormatOption::smart),
                  "<Invalid CFString>");
        EXPECT_EQ(formatCFTypeByID(number, Value::typeIDOf(Value::Kind::attributedString), ValueFormatOption::smart),
                  "<Invalid CFAttributedString>");
        EXPECT_EQ(formatCFTypeByID(Value::string("1"), Value::typeIDOf(Value::Kind::number), ValueFormatOption::smart),
                  "<Invalid CFNumber>");
    });
}

TEST(ValueFormatterTest, ElementDescriptionByTitleAndOption) {
    struct Case {
        std::optional<std::string> title;
        ValueFormatOption option;
        std::string expected;
    };
    const Case cases[] = {
        {"OK", ValueFormatOption::smart, R"(<AXButton: "OK">)"},
        {"OK", ValueFormatOption::raw, R"(AXButton:"OK")"},
        {"OK", ValueFormatOption::textContent, R"(<AXButton: "OK">)"},
        {"", ValueFormatOption::smart, "<AXButton>"},
        {"", ValueFormatOption::raw, "AXButton"},
        {std::nullopt, ValueFormatOption::stringified, "<AXButton>"},
        {std::nullopt, ValueFormatOption::raw, "AXButton"},
        {"a \"b\"", ValueFormatOption::raw, R"(AXButton:"a \"b\"")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatElementValueDescription("AXButton", c.title, c.option), c.expected) << c.expected;
}

class ValueFormatterElementTest : public ::testing::Test {
protected:
    ValueFormatterElementTest() : backends_(desktop.backends()) {
        Desktop::NodeSpec ok;
        ok.name = "ok";
        ok.role = "AXButton";
        ok.title = "OK";
        Desktop::NodeSpec bare;
        bare.name = "bare";
        bare.role = "AXGroup";
        Desktop::WindowSpec window;
        window.name = "window";
        window.title = "Window";
        window.chrome = false;
        window.children = {ok, bare};
        Desktop::AppSpec app;
        app.name = "Buttons";
        app.windows = {window};
        pid = desktop.launch(app);
    }

    Value node(const std::string& name) const { return Value::element(*desktop.element(pid, name)); }

    Desktop desktop;
    platform::ScopedBackends backends_;
    std::int32_t pid = 0;
};

TEST_F(ValueFormatterElementTest, ElementsShowTheirRoleAndTitle) {
    EXPECT_EQ(format(node("ok")), R"(<AXButton: "OK">)");
    EXPECT_EQ(format(node("ok"), ValueFormatOption::raw), R"(AXButton:"OK")");
    EXPECT_EQ(format(node("bare")), "<AXGroup>");
    EXPECT_EQ(format(Value::array({node("ok"), node("bare")}), ValueFormatOption::raw),
              R"([<AXButton: "OK">, <AXGroup>])");
}

TEST_F(ValueFormatterElementTest, AnElementThatNoLongerAnswersIsUnknown) {
    const Value gone = node("bare");
    desktop.destroyElement(pid, "bare");
    EXPECT_EQ(format(gone), "<Unknown>");
    EXPECT_EQ(format(gone, ValueFormatOption::raw), "Unknown");
}

} // namespace
} // namespace ulmark
