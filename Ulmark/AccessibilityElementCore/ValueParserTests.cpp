#include "Ulmark/AccessibilityElementCore/ValueParser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogCapture.hpp"
#include "Ulmark/AccessibilityVocabulary/NumberText.hpp"
#include "Ulmark/AccessibilityVocabulary/Scanner.hpp"

namespace ulmark {
namespace {

using platform::BoxType;
using platform::Value;
using platform::ValueBox;
using platform::testing::Desktop;
using testing::LoggedLine;
using testing::ScopedAXLogCapture;

template <typename F> AccessibilityError thrownBy(F&& parse) {
    try {
        testing::outsideEveryDomain(std::forward<F>(parse));
    } catch (const AccessibilityError& error) {
        return error;
    }
    ADD_FAILURE() << "no AccessibilityError thrown";
    return AccessibilityError::genericError("none");
}

bool logged(const ScopedAXLogCapture& capture, AXLogLevel level, const std::string& message) {
    const auto lines = capture.lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const LoggedLine& line) { return line.level == level && line.message == message; });
}

TEST(NumberTextTest, WholeTextRealsFollowTheCLibraryInTheCLocale) {
    struct Case {
        std::string text;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"42", 42.0},          {"-2.5", -2.5},     {"+.5", 0.5},          {"1e3", 1000.0},
        {"1E-2", 0.01},        {"0x10", 16.0},     {"0x1p-2", 0.25},      {"1e999", HUGE_VAL},
        {"-infinity", -HUGE_VAL}, {"5.", 5.0},
        {"", std::nullopt},    {" 42", std::nullopt}, {"\t1", std::nullopt}, {"42 ", std::nullopt},
        {"4 2", std::nullopt}, {"1,5", std::nullopt}, {"42abc", std::nullopt}, {"e5", std::nullopt},
        {std::string("1\0" "2", 3), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseWholeDouble(c.text), c.expected) << "'" << c.text << "'";
    const auto nan = parseWholeDouble("nan");
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
}

TEST(NumberTextTest, WholeTextIntegersTakeASignAndStayInRange) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {"0", 0},
        {"+5", 5},
        {"-5", -5},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"+-5", std::nullopt},
        {" 5", std::nullopt},
        {"5.0", std::nullopt},
        {"0x5", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseWholeInteger(c.text), c.expected) << "'" << c.text << "'";
}

TEST(ScannerTest, PositionsCountUserPerceivedCharacters) {
    // "é" written as "e" and a combining accent is one character; so is "0" with an accent,
    // which therefore is not a digit.
    Scanner scanner("e\xCC\x81" "10\xCC\x81");
    EXPECT_EQ(scanner.scanCharacters(CustomCharacterSet{{"e"}}), std::nullopt);
    EXPECT_EQ(scanner.scanCharacters(CustomCharacterSet{{"\xC3\xA9"}}), "e\xCC\x81");
    EXPECT_EQ(scanner.location(), 1);
    EXPECT_EQ(scanner.scanInteger(), 1);
    EXPECT_EQ(scanner.location(), 2);
    EXPECT_FALSE(scanner.isAtEnd());
    EXPECT_EQ(scanner.scanCharacters(CustomCharacterSet{}), std::nullopt);
    EXPECT_EQ(scanner.scan("0"), std::nullopt);
    EXPECT_EQ(scanner.scan("0\xCC\x81"), "0\xCC\x81");
    EXPECT_TRUE(scanner.isAtEnd());
    EXPECT_EQ(scanner.scan("0"), std::nullopt);
}

TEST(ScannerTest, ACharacterMayBeLongerThanAnyFixedWindow) {
    std::string accented = "e";
    for (int i = 0; i < 100; ++i)
        accented += "\xCC\x81";
    Scanner scanner(accented + "5 " + accented);
    EXPECT_EQ(scanner.scan(accented), accented);
    EXPECT_EQ(scanner.scanInteger(), 5);
    EXPECT_EQ(scanner.scanCharacters(CustomCharacterSet{{" "}}), " ");
    EXPECT_EQ(scanner.location(), 3);
    EXPECT_EQ(scanner.scan("e"), std::nullopt);
    EXPECT_EQ(scanner.scan(accented), accented);
    EXPECT_TRUE(scanner.isAtEnd());
}

TEST(ScannerTest, InvalidBytesAreOneReplacementCharacterEach) {
    Scanner scanner(std::string("\xFF\xFE" "7"));
    EXPECT_EQ(scanner.scan("\xEF\xBF\xBD"), "\xEF\xBF\xBD");
    EXPECT_EQ(scanner.scan("\xEF\xBF\xBD"), "\xEF\xBF\xBD");
    EXPECT_EQ(scanner.scanInteger(), 7);
}

TEST(ScannerTest, ScanComparesWithOptions) {
    Scanner scanner("Ex");
    EXPECT_EQ(scanner.scan("e"), std::nullopt);
    EXPECT_EQ(scanner.scan("e", Scanner::CompareOptions{.caseInsensitive = true}), "E");
    EXPECT_EQ(scanner.location(), 1);
}

TEST(ScannerTest, ScanDoubleReadsTheLongestNumberAndBacksOffDanglingParts) {
    struct Case {
        std::string text;
        std::optional<double> expected;
        std::int64_t location;
    };
    const Case cases[] = {
        {"  -1.5e3rest", -1500.0, 8},
        {"1.e5", 1.0, 1},
        {"1e", 1.0, 1},
        {"1E+2,", 100.0, 4},
        {"2e-x", 2.0, 1},
        {".5", 0.5, 2},
        {"+7", 7.0, 2},
        {"0x10", 0.0, 1},
        // Failures keep the white space consumed and nothing else.
        {" \t\n\rabc", std::nullopt, 4},
        {"-", std::nullopt, 0},
        {" .e3", std::nullopt, 1},
        {"", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        Scanner scanner(c.text);
        EXPECT_EQ(scanner.scanDouble(), c.expected) << "'" << c.text << "'";
        EXPECT_EQ(scanner.location(), c.location) << "'" << c.text << "'";
    }
}

TEST(ScannerTest, ScanIntegerRestoresThePositionOnFailure) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> expected;
        std::int64_t location;
    };
    const Case cases[] = {
        {" 12x", 12, 3},
        {"\n-7", -7, 3},
        {"+0", 0, 2},
        {"5.5", 5, 1},
        {" x", std::nullopt, 0},
        {"  -", std::nullopt, 0},
        {"99999999999999999999", std::nullopt, 0},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), 20},
    };
    for (const auto& c : cases) {
        Scanner scanner(c.text);
        EXPECT_EQ(scanner.scanInteger(), c.expected) << "'" << c.text << "'";
        EXPECT_EQ(scanner.location(), c.location) << "'" << c.text << "'";
    }
}

std::optional<Value> parsed(std::optional<Value> (*parser)(const std::string&), const std::string& text) {
    return testing::outsideEveryDomain([&] { return parser(text); });
}

TEST(GeometryParserTest, KeyedPlainAndScannerForms) {
    struct Case {
        std::optional<Value> (*parser)(const std::string&);
        std::string text;
        ValueBox expected;
    };
    const Case cases[] = {
        {parseCGPoint, "x=10,y=20", ValueBox::point({10, 20})},
        {parseCGPoint, "10,20", ValueBox::point({10, 20})},
        {parseCGPoint, "10, 20", ValueBox::point({10, 20})},
        {parseCGPoint, " x = 10 , y = 20 ", ValueBox::point({10, 20})},
        {parseCGPoint, "x:10 y:20", ValueBox::point({10, 20})},
        {parseCGPoint, "10 20", ValueBox::point({10, 20})},
        // Keys are not read: position decides.
        {parseCGPoint, "y=20,x=10", ValueBox::point({20, 10})},
        {parseCGPoint, "a=b=3,4", ValueBox::point({3, 4})},
        {parseCGPoint, "10,20,30", ValueBox::point({10, 20})},
        {parseCGPoint, "1e3,-2.5", ValueBox::point({1000, -2.5})},
        {parseCGPoint, "X=1,Y=2", ValueBox::point({1, 2})},
        {parseCGPoint, ",,10,,20,", ValueBox::point({10, 20})},
        {parseCGSize, "w=100,h=50", ValueBox::size({100, 50})},
        {parseCGSize, "w:100\th:50", ValueBox::size({100, 50})},
        {parseCGRect, "0,0,100,50", ValueBox::rect({0, 0, 100, 50})},
        {parseCGRect, "x=0,y=0,w=100,h=50", ValueBox::rect({0, 0, 100, 50})},
        {parseCGRect, "x 1 y 2\nw 3 h 4", ValueBox::rect({1, 2, 3, 4})},
        {parseCFRange, "loc=5,len=10", ValueBox::range({5, 10})},
        {parseCFRange, "5,10", ValueBox::range({5, 10})},
        {parseCFRange, "+5,-10", ValueBox::range({5, -10})},
        {parseCFRange, "loc5,len10", ValueBox::range({5, 10})},
        {parseCFRange, "len: 5 loc: 10", ValueBox::range({5, 10})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsed(c.parser, c.text), Value::box(c.expected)) << "'" << c.text << "'";
}

TEST(GeometryParserTest, TextMatchingNoFormFailsWithTheExpectedFormat) {
    struct Case {
        std::optional<Value> (*parser)(const std::string&);
        std::string text;
        std::string warning;
        std::string details;
        std::string typeName;
    };
    const Case cases[] = {
        {parseCGPoint, "(10, 20)", "parseCGPoint: Parsing failed for '(10, 20)' via scanner.",
         "Could not parse '(10, 20)' into CGPoint. Expected format like 'x=10,y=20' or '10,20'.", "CGPoint"},
        {parseCGSize, "", "parseCGSize: Parsing failed for '' via scanner.",
         "Could not parse '' into CGSize. Expected format like 'w=100,h=50' or '100,50'.", "CGSize"},
        {parseCGRect, "0,0,100", "parseCGRect: Parsing failed for '0,0,100' via scanner.",
         "Could not parse '0,0,100' into CGRect. Expected format like 'x=0,y=0,w=100,h=50' or '0,0,100,50'.",
         "CGRect"},
        // No integers for the keyed and plain forms; the scanner stops at the point.
        {parseCFRange, "5.5,10", "parseCFRange: Parsing failed for '5.5,10' via scanner.",
         "Could not parse '5.5,10' into CFRange. Expected format like 'loc=0,len=10' or '0,10'.", "CFRange"},
        {parseCFRange, "9223372036854775808,1", "parseCFRange: Parsing failed for '9223372036854775808,1' via scanner.",
         "Could not parse '9223372036854775808,1' into CFRange. Expected format like 'loc=0,len=10' or '0,10'.",
         "CFRange"},
    };
    for (const auto& c : cases) {
        ScopedAXLogCapture capture;
        const AccessibilityError error = thrownBy([&] { c.parser(c.text); });
        EXPECT_EQ(error, AccessibilityError::valueParsingFailed(c.details, c.typeName)) << error.description();
        EXPECT_TRUE(logged(capture, AXLogLevel::warning, c.warning)) << c.warning;
    }
}

TEST(ScalarParserTest, BooleansInAnyCaseOnly) {
    EXPECT_EQ(testing::outsideEveryDomain([] { return parseBooleanValue("TRUE", "AXEnabled"); }), Value::boolean(true));
    EXPECT_EQ(testing::outsideEveryDomain([] { return parseBooleanValue("False", "AXEnabled"); }), Value::boolean(false));
    for (const std::string text : {"yes", "1", " true", "true ", ""}) {
        ScopedAXLogCapture capture;
        const std::string message =
            "Could not parse '" + text + "' as Bool (true/false) for CFBoolean attribute 'AXEnabled'";
        EXPECT_EQ(thrownBy([&] { parseBooleanValue(text, "AXEnabled"); }),
                  AccessibilityError::valueParsingFailed(message, "AXEnabled"));
        EXPECT_TRUE(logged(capture, AXLogLevel::warning, message));
        EXPECT_TRUE(logged(capture, AXLogLevel::debug,
                           "Attribute 'AXEnabled' is CFBoolean. Attempting to parse stringValue as Bool."));
    }
}

TEST(ScalarParserTest, NumbersAlwaysBecomeReals) {
    const Value number = testing::outsideEveryDomain([] { return parseNumberValue("42", "AXValue"); });
    EXPECT_EQ(number.kind(), Value::Kind::number);
    EXPECT_TRUE(number.isRealNumber());
    EXPECT_EQ(number.doubleValue(), 42.0);
    for (const std::string text : {"4 2", "", " 42", "forty"}) {
        ScopedAXLogCapture capture;
        const std::string message = "Could not parse '" + text + "' as Double or Int for CFNumber attribute 'AXValue'";
        EXPECT_EQ(thrownBy([&] { parseNumberValue(text, "AXValue"); }),
                  AccessibilityError::valueParsingFailed(message, "AXValue"));
        EXPECT_TRUE(logged(capture, AXLogLevel::warning, message));
    }
}

TEST(ScalarParserTest, BoxTypesWithoutAParser) {
    ScopedAXLogCapture capture;
    EXPECT_EQ(thrownBy([] { parseStringToAXValue("1", BoxType::illegal); }),
              AccessibilityError::attributeUnsupported("AXValueType.illegal"));
    EXPECT_EQ(thrownBy([] { parseStringToAXValue("1", BoxType::axError); }),
              AccessibilityError::attributeUnsupported("AXValueType.axError"));
    EXPECT_EQ(thrownBy([] { parseStringToAXValue("1", static_cast<BoxType>(9)); }),
              AccessibilityError::attributeUnsupported(
                  "Parsing string to AXValue of type Unknown AXValueType (rawValue: 9)"));
    EXPECT_TRUE(logged(capture, AXLogLevel::error, "parseStringToAXValue: Attempted to parse unsupported type AXValueType.illegal."));
    EXPECT_TRUE(logged(capture, AXLogLevel::error, "parseStringToAXValue: Attempted to parse unsupported type AXValueType.axError."));
    EXPECT_TRUE(logged(capture, AXLogLevel::warning,
                       "parseDefaultAXValueType: Unhandled AXValueType 'Unknown AXValueType (rawValue: 9)' (rawValue 9) "
                       "for string parsing."));
    EXPECT_EQ(testing::outsideEveryDomain([] { return parseStringToAXValue("loc=1,len=2", BoxType::cfRange); }),
              Value::box(ValueBox::range({1, 2})));
}

// One element carrying an attribute of every kind the parser meets.
class ValueParserElementTest : public ::testing::Test {
protected:
    ValueParserElementTest() : backends_(desktop.backends()) {
        Desktop::NodeSpec probe;
        probe.name = "probe";
        probe.role = "AXGroup";
        probe.title = "Probe";
        probe.frame = platform::Rect(1, 2, 3, 4);
        probe.value = Value::integer(7);
        probe.attributes["AXLabel"] = Value::string("label");
        probe.attributes["AXBusyFlag"] = Value::boolean(false);
        probe.attributes["AXBounds"] = Value::box(ValueBox::rect({0, 0, 1, 1}));
        probe.attributes["AXRange"] = Value::box(ValueBox::range({0, 1}));
        probe.attributes["AXLastError"] = Value::box(ValueBox::error(-25200));
        probe.attributes["AXList"] = Value::array({Value::string("a")});
        probe.attributes["AXEmpty"] = Value::null();

        Desktop::WindowSpec window;
        window.name = "window";
        window.title = "Window";
        window.frame = platform::Rect(100, 100, 300, 200);
        window.chrome = false;
        window.children = {probe};
        Desktop::AppSpec app;
        app.name = "Parser";
        app.windows = {window};
        pid = desktop.launch(app);
    }

    Element probe() const { return Element(*desktop.element(pid, "probe")); }

    Value create(const std::string& text, const std::string& attribute) const {
        return testing::outsideEveryDomain([&] { return createCFTypeRefFromString(text, probe(), attribute); });
    }
    AccessibilityError failure(const std::string& text, const std::string& attribute) const {
        return thrownBy([&] { createCFTypeRefFromString(text, probe(), attribute); });
    }
    std::string smartDescription() const {
        return testing::outsideEveryDomain([&] { return probe().briefDescription(ValueFormatOption::smart); });
    }

    Desktop desktop;
    platform::ScopedBackends backends_;
    std::int32_t pid = 0;
};

TEST_F(ValueParserElementTest, TextBecomesAValueOfTheAttributesCurrentType) {
    EXPECT_EQ(create("x=5,y=6", "AXPosition"), Value::box(ValueBox::point({5, 6})));
    EXPECT_EQ(create("10,20", "AXSize"), Value::box(ValueBox::size({10, 20})));
    EXPECT_EQ(create("1 2 3 4", "AXBounds"), Value::box(ValueBox::rect({1, 2, 3, 4})));
    EXPECT_EQ(create("loc=2,len=3", "AXRange"), Value::box(ValueBox::range({2, 3})));
    EXPECT_EQ(create("", "AXLabel"), Value::string(""));
    EXPECT_EQ(create(" keep  as is ", "AXLabel"), Value::string(" keep  as is "));
    EXPECT_EQ(create("TRUE", "AXBusyFlag"), Value::boolean(true));
    const Value number = create("42", "AXValue");
    EXPECT_TRUE(number.isRealNumber());
    EXPECT_EQ(number.doubleValue(), 42.0);
}

TEST_F(ValueParserElementTest, DispatchIsLogged) {
    ScopedAXLogCapture capture;
    create("1,2", "AXPosition");
    create("x", "AXLabel");
    create("1", "AXValue");
    EXPECT_TRUE(logged(capture, AXLogLevel::debug,
                       "Attribute 'AXPosition' is AXValue of type: CGPoint (kAXValueCGPointType)"));
    EXPECT_TRUE(logged(capture, AXLogLevel::debug,
                       "Attribute 'AXLabel' is CFString. Returning stringValue as CFString."));
    EXPECT_TRUE(logged(capture, AXLogLevel::debug,
                       "Attribute 'AXValue' is CFNumber. Attempting to parse stringValue."));
}

TEST_F(ValueParserElementTest, AttributesThatCannotBeWrittenFromText) {
    {
        ScopedAXLogCapture capture;
        EXPECT_EQ(failure("1", "AXEmpty"), AccessibilityError::attributeNotReadable("AXEmpty", smartDescription()));
        EXPECT_TRUE(logged(capture, AXLogLevel::error,
                           "createCFTypeRefFromString: Could not read current value for attribute\n'AXEmpty' to "
                           "determine type."));
    }
    {
        ScopedAXLogCapture capture;
        const std::string message = "Setting attribute 'AXList' of CFTypeID " +
                                    std::to_string(Value::typeIDOf(Value::Kind::array)) +
                                    " (CFArray)\nfrom string is not supported yet.";
        EXPECT_EQ(failure("a", "AXList"), AccessibilityError::attributeUnsupported(message, smartDescription()));
        EXPECT_TRUE(logged(capture, AXLogLevel::error, message));
    }
    EXPECT_EQ(failure("1", "AXLastError"), AccessibilityError::attributeUnsupported("AXValueType.axError"));
    EXPECT_EQ(failure("1", "AXParent"),
              AccessibilityError::attributeUnsupported(
                  "Setting attribute 'AXParent' of CFTypeID " + std::to_string(Value::typeIDOf(Value::Kind::element)) +
                      " (AXUIElement)\nfrom string is not supported yet.",
                  smartDescription()));
    EXPECT_EQ(failure("on", "AXBusyFlag"),
              AccessibilityError::valueParsingFailed(
                  "Could not parse 'on' as Bool (true/false) for CFBoolean attribute 'AXBusyFlag'", "AXBusyFlag"));
    EXPECT_EQ(failure("(1, 2)", "AXPosition"),
              AccessibilityError::valueParsingFailed(
                  "Could not parse '(1, 2)' into CGPoint. Expected format like 'x=10,y=20' or '10,20'.", "CGPoint"));
}

TEST_F(ValueParserElementTest, TypeQueries) {
    ScopedAXLogCapture capture;
    testing::outsideEveryDomain([&] {
        EXPECT_EQ(getCFTypeIDForAttribute(probe(), "AXLabel"), Value::typeIDOf(Value::Kind::string));
        EXPECT_EQ(getCFTypeIDForAttribute(probe(), "AXEmpty"), std::nullopt);
        EXPECT_EQ(getAXValueTypeForAttribute(probe(), "AXRange"), BoxType::cfRange);
        EXPECT_EQ(getAXValueTypeForAttribute(probe(), "AXLabel"), std::nullopt);
        EXPECT_EQ(getAXValueTypeForAttribute(probe(), "AXEmpty"), std::nullopt);
    });
    EXPECT_TRUE(logged(capture, AXLogLevel::debug,
                       "getCFTypeIDForAttribute: Failed to get raw attribute value for 'AXEmpty'"));
    EXPECT_TRUE(logged(capture, AXLogLevel::debug,
                       "getAXValueTypeForAttribute: Attribute 'AXLabel' is not an AXValue. TypeID: " +
                           std::to_string(Value::typeIDOf(Value::Kind::string))));
    EXPECT_TRUE(logged(capture, AXLogLevel::debug,
                       "getAXValueTypeForAttribute: Failed to get raw attribute value for 'AXEmpty'"));
}

} // namespace
} // namespace ulmark
