#include "Ulmark/AccessibilityElementCore/AttributeValueFormatting.hpp"

#include <gtest/gtest.h>

#include <algorithm>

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
using testing::ScopedAXLogCapture;

constexpr ValueFormatOption kAllOptions[] = {ValueFormatOption::smart, ValueFormatOption::raw,
                                             ValueFormatOption::textContent, ValueFormatOption::stringified};

TEST(FormatAXValueTest, BodiesAndTypeNames) {
    struct Case {
        ValueBox box;
        std::string raw;
        std::string other;
    };
    const Case cases[] = {
        {ValueBox::point({10, 20.5}), "x=10.0 y=20.5", "<CGPoint: x=10.0 y=20.5>"},
        {ValueBox::size({100, 50}), "w=100.0 h=50.0", "<CGSize: w=100.0 h=50.0>"},
        // Width and height are the extent; the origin stays as stored.
        {ValueBox::rect({0, 0, -10, 5}), "x=0.0 y=0.0 w=10.0 h=5.0", "<CGRect: x=0.0 y=0.0 w=10.0 h=5.0>"},
        {ValueBox::rect({-3.25, 7, 1e20, 0.5}), "x=-3.25 y=7.0 w=1e+20 h=0.5",
         "<CGRect: x=-3.25 y=7.0 w=1e+20 h=0.5>"},
        {ValueBox::range({3, 4}), "pos=3 len=4", "<CFRange: pos=3 len=4>"},
        {ValueBox::error(-25200), "failure", "<AXError: failure>"},
        {ValueBox::error(-1), "unknownError (-1)", "<AXError: unknownError (-1)>"},
    };
    for (const auto& c : cases) {
        for (const auto option : kAllOptions)
            EXPECT_EQ(formatAXValue(c.box, option), option == ValueFormatOption::raw ? c.raw : c.other) << c.other;
    }
    const ValueBox illegal = *ValueBox::make(platform::BoxType::illegal, std::monostate{});
    for (const auto option : kAllOptions)
        EXPECT_EQ(formatAXValue(illegal, option), "Illegal AXValue");
}

TEST(FormatRawCFValueForTextContentTest, ReadableTextPerType) {
    struct Case {
        std::optional<Value> value;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, "n/a"},
        {Value::string("a \"b\"\n"), "a \"b\"\n"},
        {Value::attributedString("styled"), "styled"},
        {Value::integer(7), "7"},
        {Value::real(100.0), "100"},
        {Value::real(2.5), "2.5"},
        {Value::boolean(true), "true"},
        {Value::boolean(false), "false"},
    };
    for (const auto& c : cases) {
        for (const auto option : kAllOptions)
            EXPECT_EQ(formatRawCFValueForTextContent(c.value, option), c.expected) << c.expected;
    }
    EXPECT_EQ(formatRawCFValueForTextContent(Value::box(ValueBox::point({1, 2})), ValueFormatOption::smart),
              "<CGPoint: x=1.0 y=2.0>");
    EXPECT_EQ(formatRawCFValueForTextContent(Value::box(ValueBox::point({1, 2})), ValueFormatOption::raw),
              "x=1.0 y=2.0");
}

TEST(FormatRawCFValueForTextContentTest, OtherTypesGiveTheirDescriptionAndOneDebugEntry) {
    ScopedAXLogCapture capture;
    const Value date = Value::date(platform::Date::fromReferenceDateSeconds(0));
    const Value list = Value::array({Value::string("x")});
    testing::outsideEveryDomain([&] {
        EXPECT_EQ(formatRawCFValueForTextContent(date, ValueFormatOption::smart), "<CFDate>");
        EXPECT_EQ(formatRawCFValueForTextContent(list, ValueFormatOption::smart), "<CFArray>");
    });
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{
                  "formatRawCFValueForTextContent: Encountered unhandled CFTypeID " +
                      std::to_string(date.typeID()) + " - CFDate. Returning placeholder.",
                  "formatRawCFValueForTextContent: Encountered unhandled CFTypeID " +
                      std::to_string(list.typeID()) + " - CFArray. Returning placeholder."}));
}

// A window holding a "plain" group without "AXEnabled", a "hidden" group, a "busy" slider with
// a numeric value and an "odd" element whose "AXValue" is an illegal box.
class AttributeFormattingTest : public ::testing::Test {
protected:
    AttributeFormattingTest() : backends_(desktop.backends()) {
        Desktop::NodeSpec plain;
        plain.name = "plain";
        plain.role = "AXGroup";
        plain.title = "Plain";
        plain.attributes["AXEnabled"] = Value::null();

        Desktop::NodeSpec hidden;
        hidden.name = "hidden";
        hidden.role = "AXGroup";
        hidden.attributes["AXHidden"] = Value::boolean(true);
        hidden.attributes["AXDescription"] = Value::string("secret");

        Desktop::NodeSpec busy;
        busy.name = "busy";
        busy.role = "AXSlider";
        busy.value = Value::real(2.5);
        busy.attributes["AXElementBusy"] = Value::boolean(false);

        Desktop::NodeSpec odd;
        odd.name = "odd";
        odd.role = "AXGroup";
        odd.value = Value::box(*ValueBox::make(platform::BoxType::illegal, std::monostate{}));

        Desktop::WindowSpec window;
        window.name = "window";
        window.title = "Window";
        window.chrome = false;
        window.children = {plain, hidden, busy, odd};
        Desktop::AppSpec app;
        app.name = "Formatting";
        app.windows = {window};
        pid = desktop.launch(app);
    }

    Element node(const std::string& name) const { return Element(*desktop.element(pid, name)); }

    std::optional<AttributeValue> extract(const std::string& name, const std::string& attribute, OutputFormat format,
                                          ValueFormatOption option = ValueFormatOption::smart) const {
        return testing::outsideEveryDomain([&] { return extractAndFormatAttribute(node(name), attribute, format, option); });
    }

    Desktop desktop;
    platform::ScopedBackends backends_;
    std::int32_t pid = 0;
};

TEST_F(AttributeFormattingTest, RuledAttributesByOutputFormat) {
    struct Case {
        std::string element;
        std::string attribute;
        OutputFormat format;
        std::optional<AttributeValue> expected;
    };
    const Case cases[] = {
        {"hidden", "AXHidden", OutputFormat::json, AttributeValue::bool_(true)},
        {"hidden", "AXHidden", OutputFormat::textContent, AttributeValue::string("true")},
        {"hidden", "IsIgnored", OutputFormat::verbose, AttributeValue::bool_(true)},
        {"busy", "AXElementBusy", OutputFormat::textContent, AttributeValue::string("false")},
        {"busy", "AXEnabled", OutputFormat::smart, AttributeValue::bool_(true)},
        // Nothing from the rule and nothing raw: no entry, or "n/a" as text.
        {"plain", "AXEnabled", OutputFormat::json, std::nullopt},
        {"plain", "AXEnabled", OutputFormat::textContent, AttributeValue::string("n/a")},
        {"plain", "IsIgnored", OutputFormat::textContent, AttributeValue::string("false")},
        {"plain", "IsIgnored", OutputFormat::json, AttributeValue::bool_(false)},
        {"plain", "AXTitle", OutputFormat::textContent, AttributeValue::string("Plain")},
        {"hidden", "AXDescription", OutputFormat::jsonString, AttributeValue::string("secret")},
        {"plain", "AXSubrole", OutputFormat::json, std::nullopt},
        {"plain", "PID", OutputFormat::json, AttributeValue::int_(pid)},
        {"plain", "PID", OutputFormat::textContent, AttributeValue::string(std::to_string(pid))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extract(c.element, c.attribute, c.format), c.expected)
            << c.element << " " << c.attribute << " " << platform::rawValue(c.format);
    }
}

TEST_F(AttributeFormattingTest, OtherAttributesByTheirRawValue) {
    EXPECT_EQ(extract("busy", "AXValue", OutputFormat::json), AttributeValue::double_(2.5));
    EXPECT_EQ(extract("busy", "AXValue", OutputFormat::textContent), AttributeValue::string("2.5"));
    // Geometry: the value's description in the JSON formats, the readable box text otherwise.
    EXPECT_EQ(extract("plain", "AXSize", OutputFormat::textContent, ValueFormatOption::raw),
              AttributeValue::string("w=0.0 h=0.0"));
    EXPECT_EQ(extract("plain", "AXSize", OutputFormat::textContent), AttributeValue::string("<CGSize: w=0.0 h=0.0>"));
    EXPECT_EQ(extract("plain", "AXSize", OutputFormat::json), AttributeValue::string("(0.0, 0.0)"));
    EXPECT_EQ(extract("plain", "AXNoSuchThing", OutputFormat::json), std::nullopt);
    EXPECT_EQ(extract("plain", "AXNoSuchThing", OutputFormat::textContent), AttributeValue::string("n/a"));
}

TEST_F(AttributeFormattingTest, AValueThatUnwrapsToNothingIsAPlaceholder) {
    ScopedAXLogCapture capture;
    const std::string boxType = std::to_string(Value::typeIDOf(Value::Kind::box));
    EXPECT_EQ(extract("odd", "AXValue", OutputFormat::json), AttributeValue::string("<Raw CFTypeRef: " + boxType + ">"));
    const auto messages = capture.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "extractAndFormatAttribute: 'AXValue' was non-nil CFTypeRef but unwrapped to nil. CFTypeID: " +
                            boxType),
              messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "extractAndFormatAttribute: 'AXValue' for element Role: AXGroup"),
              messages.end());
}

TEST_F(AttributeFormattingTest, ChildrenAttribute) {
    testing::outsideEveryDomain([&] {
        const auto children = std::optional<std::vector<Element>>({node("plain"), node("busy")});
        EXPECT_EQ(formatChildrenAttribute(children, OutputFormat::textContent, ValueFormatOption::raw),
                  AttributeValue::string("[Role: AXGroup, Role: AXSlider]"));
        EXPECT_EQ(formatChildrenAttribute(children, OutputFormat::json, ValueFormatOption::raw),
                  AttributeValue::array({AttributeValue::string("Role: AXGroup"), AttributeValue::string("Role: AXSlider")}));
        EXPECT_EQ(formatChildrenAttribute(children, OutputFormat::json, ValueFormatOption::smart),
                  AttributeValue::array({AttributeValue::string(node("plain").briefDescription(ValueFormatOption::smart)),
                                         AttributeValue::string(node("busy").briefDescription(ValueFormatOption::smart))}));
        EXPECT_EQ(formatChildrenAttribute(std::vector<Element>{}, OutputFormat::json, ValueFormatOption::raw),
                  AttributeValue::null());
        EXPECT_EQ(formatChildrenAttribute(std::nullopt, OutputFormat::textContent, ValueFormatOption::raw),
                  AttributeValue::null());
    });
}

TEST_F(AttributeFormattingTest, FocusedElementAttribute) {
    testing::outsideEveryDomain([&] {
        EXPECT_EQ(formatFocusedUIElementAttribute(node("plain"), OutputFormat::textContent, ValueFormatOption::raw),
                  AttributeValue::string("Focused: AXGroup - Plain"));
        EXPECT_EQ(formatFocusedUIElementAttribute(node("busy"), OutputFormat::textContent, ValueFormatOption::raw),
                  AttributeValue::string("Focused: AXSlider - ?Title"));
        EXPECT_EQ(formatFocusedUIElementAttribute(node("plain"), OutputFormat::json, ValueFormatOption::raw),
                  AttributeValue::string("Role: AXGroup"));
        EXPECT_EQ(formatFocusedUIElementAttribute(std::nullopt, OutputFormat::textContent, ValueFormatOption::raw),
                  AttributeValue::null());
        const Element gone = node("odd");
        desktop.destroyElement(pid, "odd");
        EXPECT_EQ(formatFocusedUIElementAttribute(gone, OutputFormat::textContent, ValueFormatOption::raw),
                  AttributeValue::string("Focused: ?Role - ?Title"));
    });
}

} // namespace
} // namespace ulmark
