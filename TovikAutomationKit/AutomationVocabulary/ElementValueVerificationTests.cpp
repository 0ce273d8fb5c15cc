/*
 * Follows an element's value from its native form through typed read-back, text, coercion of the
 * request, comparison, the final proof of the write and its JSON record. Most tests are tables
 * whose rows are run through one function and compared with an expected result. Text forms matter
 * throughout, because the display string, the recorded native text and the coerced text of the
 * same number can all differ.
 */
#include "TovikAutomationKit/AutomationVocabulary/ElementValueVerification.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Desktop/Value.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementValueMutationSemantics.hpp"
#include "TovikAutomationKit/AccessibilityReading/NativeElementValuePresentation.hpp"

namespace tovik::automation {
namespace {

using platform::json::CoderOptions;
using platform::json::DecodingError;
using Native = platform::Value;
using Presentation = NativeElementValuePresentation;
using Readback = ElementValueReadback;
using Semantics = ElementValueMutationSemantics;
using Kind = ElementValueKind;
using Attribute = ElementValueVerification::Attribute;

constexpr auto kLargest = std::numeric_limits<std::int64_t>::max();
constexpr auto kSmallest = std::numeric_limits<std::int64_t>::min();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// `std::nan` is not a constant expression, so this one is `const` where its neighbours are
// `constexpr`.
const double kNaN = std::nan("");

TEST(ElementValueReadback, ReadsNativeValuesAndDescribesThem) {
    struct Row {
        const char* name;
        std::optional<Native> native;
        std::optional<Readback> readback;
        std::optional<std::string> described;
    };
    // Each row carries two independent expectations. The read-back keeps the native type, while
    // the described text turns the numbers 1 and 0 into "true" and "false" whether they are
    // integers or reals. A value can also have a text without a read-back: unsigned 2^63 is
    // exactly a double and prints as one, whereas the unsigned maximum is not and prints all its
    // digits.
    const Row rows[] = {
        {"nothing", std::nullopt, std::nullopt, std::nullopt},
        {"Boolean object", Native::boolean(true), Readback::bool_(true), "true"},
        {"integer one is an int described as true", Native::integer(1), Readback::int_(1), "true"},
        {"integer zero", Native::integer(0), Readback::int_(0), "false"},
        {"unsigned one", Native::unsignedInteger(1), Readback::int_(1), "true"},
        {"negative integer", Native::integer(-7), Readback::int_(-7), "-7"},
        {"fractional real", Native::real(2.5), Readback::double_(2.5), "2.5"},
        {"whole real stays a double, described as an integer", Native::real(3.0), Readback::double_(3.0), "3"},
        {"real negative zero", Native::real(-0.0), Readback::double_(-0.0), "false"},
        {"real one", Native::real(1.0), Readback::double_(1.0), "true"},
        {"real beyond the signed range", Native::real(0x1p63), Readback::double_(0x1p63), "9.223372036854776e+18"},
        {"unsigned above the signed maximum", Native::unsignedInteger(1ULL << 63), std::nullopt,
         "9.223372036854776e+18"},
        {"unsigned maximum has no exact double", Native::unsignedInteger(std::numeric_limits<std::uint64_t>::max()),
         std::nullopt, "18446744073709551615"},
        {"largest integer", Native::integer(kLargest), Readback::int_(kLargest), "9223372036854775807"},
        {"text", Native::string("a b"), Readback::string("a b"), "a b"},
        {"geometry value", Native::box(platform::ValueBox::point({1, 2})), std::nullopt, "<CGPoint: x=1.0 y=2.0>"},
        {"array", Native::array({Native::integer(1)}), std::nullopt, "<CFArray>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto readback = Readback::make(row.native);
        EXPECT_EQ(readback, row.readback);
        // Guards the dereferences below. If just one side is empty, the comparison above has
        // already recorded the failure.
        if (readback && row.readback) {
            EXPECT_EQ(readback->kind(), row.readback->kind());
        }
        EXPECT_EQ(Presentation::describe(row.native), row.described);
    }
}

TEST(ElementValueReadback, DisplayStringsWriteWholeDoublesAsIntegers) {
    // The two powers of two mark the edge of the integer form: -2^63 is the smallest signed 64-bit
    // integer and prints as digits, while +2^63 is one too large and prints as a real. Negative
    // zero shows "0" here, although the native description of the same value is "false".
    const std::pair<Readback, const char*> rows[] = {
        {Readback::bool_(false), "false"},
        {Readback::int_(-7), "-7"},
        {Readback::double_(3.0), "3"},
        {Readback::double_(-0.0), "0"},
        {Readback::double_(-0x1p63), "-9223372036854775808"},
        {Readback::double_(0x1p63), "9.223372036854776e+18"},
        {Readback::double_(2.5), "2.5"},
        {Readback::double_(kInfinity), "inf"},
        {Readback::double_(kNaN), "nan"},
        {Readback::string("x"), "x"},
    };
    for (const auto& [readback, text] : rows) EXPECT_EQ(readback.displayString(), text);
}

TEST(NativeElementValuePresentation, AcceptsEveryTextTheNativeValueCouldBeRecordedAs) {
    // Widening the float nearest to 0.1 gives a double that prints as 0.10000000149011612, not as
    // 0.1. It stands for a native value that was held in single precision.
    const double widenedTenth = static_cast<double>(0.1F);
    struct Row {
        Readback readback;
        const char* presentation;
        bool accepted;
    };
    // A number may have been recorded in more than one way, and each accepted row is one of them.
    // 3.0 passes as "3" or "3.0", but 1.0 passes as "true" or "1.0" and not as "1", because the
    // native description never writes one that way. A zero accepts either sign, since the
    // read-back's own comparison ignores it. The widened tenth passes in its short and its long
    // form, while the true double 0.1 refuses the long one. Non-finite read-backs are refused even
    // with their own text.
    const Row rows[] = {
        {Readback::int_(1), "1", true},
        {Readback::int_(1), "true", true},
        {Readback::int_(1), "false", false},
        {Readback::int_(0), "false", true},
        {Readback::int_(5), "5.0", false},
        {Readback::double_(1.0), "true", true},
        {Readback::double_(1.0), "1.0", true},
        {Readback::double_(1.0), "1", false},
        {Readback::double_(3.0), "3", true},
        {Readback::double_(3.0), "3.0", true},
        {Readback::double_(3.0), "true", false},
        {Readback::double_(0.0), "-0.0", true},
        {Readback::double_(0.0), "0.0", true},
        {Readback::double_(-0.0), "false", true},
        {Readback::double_(0.0), "0", false},
        {Readback::double_(widenedTenth), "0.1", true},
        {Readback::double_(widenedTenth), "0.10000000149011612", true},
        {Readback::double_(0.1), "0.10000000149011612", false},
        {Readback::double_(1e300), "inf", false},
        {Readback::double_(kInfinity), "inf", false},
        {Readback::double_(kNaN), "nan", false},
        {Readback::bool_(true), "true", true},
        {Readback::bool_(true), "1", false},
        {Readback::string("x"), "x", true},
        {Readback::string("x"), "X", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Presentation::accepts(row.presentation, row.readback), row.accepted)
            << row.readback.displayString() << " / " << row.presentation;
    }
}

// Gives the message of a refused coercion. If the coercion succeeds, the returned "coerced to …"
// text cannot equal the expected message, so the caller's check fails and shows the value that
// slipped through. Other exception types are not caught and fail the test by themselves.
std::string failureOf(const UIElementValue& value, Kind kind, const std::optional<std::string>& role = std::nullopt) {
    try {
        const UIElementValue coerced = Semantics::coerce(value, kind, role);
        return "coerced to " + coerced.displayString();
    } catch (const ActionInputError& error) {
        EXPECT_TRUE(error.is<ActionInputError::Failed>());
        return error.localizedDescription();
    }
}

TEST(ElementValueMutationSemantics, BooleanValues) {
    // Words are read without regard to case or surrounding whitespace. Among numbers only one and
    // zero count, negative zero included.
    const std::pair<UIElementValue, bool> accepted[] = {
        {UIElementValue::bool_(false), false},      {UIElementValue::int_(1), true},
        {UIElementValue::int_(0), false},           {UIElementValue::double_(1.0), true},
        {UIElementValue::double_(-0.0), false},     {UIElementValue::string("  YES \n"), true},
        {UIElementValue::string("Off"), false},     {UIElementValue::string("1"), true},
        {UIElementValue::string("\tfalse"), false}, {UIElementValue::string("ON"), true},
    };
    for (const auto& [value, expected] : accepted) {
        EXPECT_EQ(Semantics::booleanValue(value, std::nullopt), expected) << value.displayString();
        // Coercion to the Boolean kind must agree with `booleanValue` for every accepted input.
        EXPECT_EQ(Semantics::coerce(value, Kind::bool_, std::nullopt), UIElementValue::bool_(expected));
    }
    // A number other than zero is not simply taken as true: 2 and 0.5 are refused, as is an empty
    // text.
    for (const auto& value : {UIElementValue::int_(2), UIElementValue::double_(0.5), UIElementValue::string("maybe"),
                              UIElementValue::string("")}) {
        EXPECT_EQ(failureOf(value, Kind::bool_), "Expected a boolean value") << value.displayString();
    }
    // With a role given, the message names it; the rows above pass none and get the shorter text.
    EXPECT_EQ(failureOf(UIElementValue::string("maybe"), Kind::bool_, "AXCheckBox"),
              "Expected a boolean value for AXCheckBox");
}

TEST(ElementValueMutationSemantics, IntegerValues) {
    // Texts are judged by their exact decimal value, not by way of a double:
    // "9.223372036854775807e18" must give the largest integer, whereas the nearest double is 2^63
    // and out of range. In "-92233720368547758.08e2" the exponent moves the point two places and
    // lands exactly on the smallest integer. A zero stays zero even under an exponent that does
    // not fit 64 bits itself.
    const std::pair<UIElementValue, std::int64_t> accepted[] = {
        {UIElementValue::string(" 42 "), 42},
        {UIElementValue::string("+7"), 7},
        {UIElementValue::string("1e3"), 1000},
        {UIElementValue::string("2.000"), 2},
        {UIElementValue::string("1.50e1"), 15},
        {UIElementValue::string("-1.5E1"), -15},
        {UIElementValue::string("-0.0"), 0},
        {UIElementValue::string("10e-1"), 1},
        {UIElementValue::string("0e99999999999999999999"), 0},
        {UIElementValue::string("9223372036854775807"), kLargest},
        {UIElementValue::string("-9223372036854775808"), kSmallest},
        {UIElementValue::string("9.223372036854775807e18"), kLargest},
        {UIElementValue::string("-92233720368547758.08e2"), kSmallest},
        {UIElementValue::bool_(true), 1},
        {UIElementValue::int_(kSmallest), kSmallest},
        {UIElementValue::double_(-2.0), -2},
        {UIElementValue::double_(-0x1p63), kSmallest},
    };
    for (const auto& [value, expected] : accepted) {
        EXPECT_EQ(Semantics::coerce(value, Kind::int_, std::nullopt), UIElementValue::int_(expected))
            << value.displayString();
    }
    // Some rows are well formed but not whole, such as "1e-1"; some are one past the range, such
    // as 9223372036854775808; others are malformed. In "1.5e-9223372036854775807", reading 1.5 as
    // 15 lowers the exponent by one to the 64-bit minimum, which has no positive counterpart, so
    // exponent arithmetic must allow for it.
    const UIElementValue refused[] = {
        UIElementValue::string("1.5"),
        UIElementValue::string("1e-1"),
        UIElementValue::string("1e19"),
        UIElementValue::string("9223372036854775808"),
        UIElementValue::string("9.223372036854775808e18"),
        UIElementValue::string("0x10"),
        UIElementValue::string("1e"),
        UIElementValue::string("e5"),
        UIElementValue::string("1e1e1"),
        UIElementValue::string("1.2.3"),
        UIElementValue::string("--5"),
        UIElementValue::string(""),
        UIElementValue::string("   "),
        // Exponents at either end of the 64-bit range.
        UIElementValue::string("1e-9223372036854775808"),
        UIElementValue::string("1.5e-9223372036854775807"),
        UIElementValue::string("1e9223372036854775807"),
        UIElementValue::string("1e9223372036854775808"),
        UIElementValue::double_(2.5),
        UIElementValue::double_(0x1p63),
        UIElementValue::double_(kNaN),
        UIElementValue::double_(kInfinity),
    };
    for (const auto& value : refused) {
        EXPECT_EQ(failureOf(value, Kind::int_), "Expected an integer value") << value.displayString();
    }
}

TEST(ElementValueMutationSemantics, DoubleValues) {
    // A digit may be missing on one side of the point, as in ".5" and "5.", and integers and
    // Booleans widen to a double.
    const std::pair<UIElementValue, double> accepted[] = {
        {UIElementValue::string("0.5"), 0.5},    {UIElementValue::string(" -3 "), -3.0},
        {UIElementValue::string("1e3"), 1000.0}, {UIElementValue::string(".5"), 0.5},
        {UIElementValue::string("5."), 5.0},     {UIElementValue::string("+2.5E-1"), 0.25},
        {UIElementValue::int_(3), 3.0},          {UIElementValue::bool_(true), 1.0},
        {UIElementValue::double_(2.5), 2.5},
    };
    for (const auto& [value, expected] : accepted) {
        EXPECT_EQ(Semantics::coerce(value, Kind::double_, std::nullopt), UIElementValue::double_(expected))
            << value.displayString();
    }
    // Infinities, NaN and hexadecimal forms are refused although the C library's number parser
    // takes them. "1e999" is well formed but too large for a finite double, and a lone "." has no
    // digit at all.
    for (const char* text : {"inf", "-infinity", "nan", "NaN", "0x10", "0x1p3", "abc", "", " ", ".", "1e", "1,5",
                             "1e999"}) {
        EXPECT_EQ(failureOf(UIElementValue::string(text), Kind::double_), "Expected a finite numeric value") << text;
    }
    // Finiteness is required of values that are already doubles, not just of parsed texts.
    EXPECT_EQ(failureOf(UIElementValue::double_(kNaN), Kind::double_), "Expected a finite numeric value");
    EXPECT_EQ(failureOf(UIElementValue::double_(-kInfinity), Kind::double_), "Expected a finite numeric value");
}

TEST(ElementValueMutationSemantics, TextsAreDisplayStrings) {
    // The request's text form of 3.0 is "3.0", unlike the read-back's display string "3".
    EXPECT_EQ(Semantics::coerce(UIElementValue::double_(3.0), Kind::string, std::nullopt),
              UIElementValue::string("3.0"));
    // Spaces survive here, while the numeric and Boolean coercions ignore them: a text is written
    // as it was given.
    EXPECT_EQ(Semantics::coerce(UIElementValue::string(" x "), Kind::string, std::nullopt),
              UIElementValue::string(" x "));
    EXPECT_EQ(Semantics::coerce(UIElementValue::bool_(true), Kind::string, std::nullopt),
              UIElementValue::string("true"));
    EXPECT_EQ(Semantics::coerce(UIElementValue::int_(-7), Kind::string, std::nullopt), UIElementValue::string("-7"));
}

TEST(ElementValueMutationSemantics, TypedComparison) {
    struct Row {
        std::optional<Readback> readback;
        UIElementValue expected;
        bool matches;
    };
    // The expected value's type sets the rule. Against a double the rows allow 1e-9 near zero and
    // a proportional margin for large values: at 1e12 that is about 1000, so 900 off passes and
    // 1100 off fails. Integers and Booleans compare with each other by value, yet a double
    // read-back of 3.0 does not satisfy the integer 3. Texts must agree byte for byte, so a
    // decomposed "é" differs from the composed one. An infinity never matches, not even itself.
    const Row rows[] = {
        {std::nullopt, UIElementValue::string(""), false},
        {Readback::double_(0.1000000000001), UIElementValue::double_(0.1), true},
        {Readback::double_(1e-9), UIElementValue::double_(0), true},
        {Readback::double_(-1e-9), UIElementValue::double_(0), true},
        {Readback::double_(2e-9), UIElementValue::double_(0), false},
        {Readback::double_(1e12 + 900), UIElementValue::double_(1e12), true},
        {Readback::double_(1e12 + 1100), UIElementValue::double_(1e12), false},
        {Readback::int_(1), UIElementValue::double_(1.0), true},
        {Readback::bool_(true), UIElementValue::double_(1.0), true},
        {Readback::double_(kInfinity), UIElementValue::double_(kInfinity), false},
        {Readback::double_(1.0), UIElementValue::double_(kInfinity), false},
        {Readback::double_(kNaN), UIElementValue::double_(0), false},
        {Readback::string("1"), UIElementValue::double_(1.0), false},
        {Readback::double_(3.0), UIElementValue::int_(3), false},
        {Readback::int_(3), UIElementValue::int_(3), true},
        {Readback::bool_(true), UIElementValue::int_(1), true},
        {Readback::bool_(false), UIElementValue::int_(1), false},
        {Readback::int_(1), UIElementValue::bool_(true), true},
        {Readback::int_(2), UIElementValue::bool_(true), false},
        {Readback::double_(1.0), UIElementValue::bool_(true), true},
        {Readback::double_(-0.0), UIElementValue::bool_(false), true},
        {Readback::bool_(true), UIElementValue::bool_(true), true},
        {Readback::string("true"), UIElementValue::bool_(true), false},
        {Readback::int_(3), UIElementValue::string("3"), false},
        {Readback::string("3"), UIElementValue::string("3"), true},
        {Readback::string("e\xCC\x81"), UIElementValue::string("\xC3\xA9"), false},
    };
    for (const Row& row : rows) {
        // An absent read-back has no display string, so the message prints "nothing" in its place.
        EXPECT_EQ(Semantics::matches(row.readback, row.expected), row.matches)
            << (row.readback ? row.readback->displayString() : "nothing") << " / " << row.expected.displayString();
    }
}

TEST(ElementValueVerification, ProvesOnlyTheRequestItRecords) {
    // No recorded text is passed, so the record keeps "3.0" while its display string is "3". The
    // checks below depend on that difference.
    const ElementValueVerification slider(Attribute::value, Kind::double_, Readback::double_(3.0));
    EXPECT_EQ(slider.legacyPresentation, "3.0");
    EXPECT_EQ(slider.displayString(), "3");
    EXPECT_TRUE(slider.matches(UIElementValue::double_(3.0), "3", "AXSetValue"));
    // The request is coerced to the record's double kind before the comparison, so the text "3"
    // proves the write as 3.0 does.
    EXPECT_TRUE(slider.matches(UIElementValue::string("3"), "3", "AXSetValue"));
    EXPECT_FALSE(slider.matches(UIElementValue::double_(3.0), "3", std::nullopt));
    EXPECT_FALSE(slider.matches(UIElementValue::double_(3.0), "3", "AXSelected"));
    // `newValue` has to equal the display string exactly; the recorded text "3.0" is no
    // substitute.
    EXPECT_FALSE(slider.matches(UIElementValue::double_(3.0), "3.0", "AXSetValue"));
    EXPECT_FALSE(slider.matches(UIElementValue::double_(3.0), std::nullopt, "AXSetValue"));
    EXPECT_FALSE(slider.matches(UIElementValue::double_(3.5), "3", "AXSetValue"));
    EXPECT_FALSE(slider.matches(UIElementValue::string("abc"), "3", "AXSetValue"));  // coercion fails
    // A recorded "3" is another accepted form of 3.0, but "3.5" belongs to a different value and
    // voids the proof even though request and read-back agree.
    EXPECT_TRUE(ElementValueVerification(Attribute::value, Kind::double_, Readback::double_(3.0), "3")
                    .matches(UIElementValue::double_(3.0), "3", "AXSetValue"));
    EXPECT_FALSE(ElementValueVerification(Attribute::value, Kind::double_, Readback::double_(3.0), "3.5")
                     .matches(UIElementValue::double_(3.0), "3", "AXSetValue"));

    const ElementValueVerification counter(Attribute::value, Kind::int_, Readback::int_(5));
    // 5.0 coerces to the integer 5 and matches. 5.5 has no integer form, and that failed coercion
    // yields false.
    EXPECT_TRUE(counter.matches(UIElementValue::double_(5.0), "5", "AXSetValue"));
    EXPECT_FALSE(counter.matches(UIElementValue::double_(5.5), "5", "AXSetValue"));

    const ElementValueVerification infinite(Attribute::value, Kind::double_, Readback::double_(kInfinity));
    EXPECT_EQ(infinite.legacyPresentation, "inf");
    // Request, read-back and texts all say infinity, yet a non-finite read-back proves nothing.
    EXPECT_FALSE(infinite.matches(UIElementValue::double_(kInfinity), "inf", "AXSetValue"));

    const ElementValueVerification checkBox(Attribute::selected, Kind::bool_, Readback::bool_(true));
    // "yes" coerces to true, and a selection is proved only under "AXSelected"; the same request
    // under "AXSetValue" fails.
    EXPECT_TRUE(checkBox.matches(UIElementValue::string("yes"), "true", "AXSelected"));
    EXPECT_FALSE(checkBox.matches(UIElementValue::string("yes"), "true", "AXSetValue"));
    // The integer 1 would match on both sides as a plain value, but a selection needs a Boolean
    // resolved kind.
    EXPECT_FALSE(ElementValueVerification(Attribute::selected, Kind::int_, Readback::int_(1))
                     .matches(UIElementValue::int_(1), "1", "AXSelected"));
    // Here the kind is Boolean and the read-back is not. The typed comparison alone would accept 1
    // for true, so this isolates the rule for the read-back's side.
    EXPECT_FALSE(ElementValueVerification(Attribute::selected, Kind::bool_, Readback::int_(1))
                     .matches(UIElementValue::bool_(true), "1", "AXSelected"));
}

TEST(ElementValueVerification, JsonFixtures) {
    // The integer rows sit at both ends of the 64-bit range, where a detour through a double would
    // lose digits.
    const std::pair<Readback, const char*> readbacks[] = {
        {Readback::bool_(true), R"({"kind":"bool","value":true})"},
        {Readback::int_(kLargest), R"({"kind":"int","value":9223372036854775807})"},
        {Readback::int_(kSmallest), R"({"kind":"int","value":-9223372036854775808})"},
        {Readback::double_(-0.0), R"({"kind":"double","value":0})"},
        {Readback::double_(2.5), R"({"kind":"double","value":2.5})"},
        {Readback::string("x"), R"({"kind":"string","value":"x"})"},
    };
    for (const auto& [readback, json] : readbacks) {
        EXPECT_EQ(platform::json::encode(readback, CoderOptions::bridge()), json);
        const auto back = platform::json::decode<Readback>(json, CoderOptions::bridge());
        // The negative zero row comes back as positive zero and still compares equal, because
        // doubles compare numerically.
        EXPECT_EQ(back, readback);
        EXPECT_EQ(back.kind(), readback.kind());
    }
    const auto zero = platform::json::decode<Readback>(R"({"kind":"double","value":-0.0})", CoderOptions::bridge());
    // Equality cannot tell the two zeros apart, so the sign bit is inspected directly.
    EXPECT_FALSE(std::signbit(zero.as<Readback::Double>()->value));

    const ElementValueVerification verification(Attribute::selected, Kind::bool_, Readback::bool_(false), "false");
    // Written in field order where the writer keeps it.
    const std::string json = platform::json::encode(verification, CoderOptions::plain());
    EXPECT_EQ(json, R"({"attribute":"selected","resolvedKind":"bool","readback":{"kind":"bool","value":false},)"
                    R"("legacyPresentation":"false"})");
    // The text was written with the plain options and is read with the bridge ones, so the record
    // must not depend on using the same options both ways.
    EXPECT_EQ(platform::json::decode<ElementValueVerification>(json, CoderOptions::bridge()), verification);
}

TEST(ElementValueVerification, RefusesNonFiniteAndMalformedRecords) {
    for (const double value : {kInfinity, -kInfinity, kNaN}) {
        try {
            platform::json::encode(Readback::double_(value), CoderOptions::bridge());
            // Reached only when `encode` returns normally, which would mean a non-finite value was
            // written.
            ADD_FAILURE() << "encoded";
        } catch (const platform::json::EncodingError& error) {
            EXPECT_EQ(error.debugDescription(), "Native readback must be finite");
        }
    }
    // JSON text has no notation for infinity, so the record is built as a value tree and decoded
    // from there.
    platform::json::Value infinite = platform::json::Value::object();
    infinite.set("kind", "double");
    infinite.set("value", kInfinity);
    try {
        platform::json::fromValue<Readback>(infinite, CoderOptions::bridge());
        ADD_FAILURE() << "decoded";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.debugDescription(), "Native readback must be finite");
        // A fatal check, because calling `back` on an empty path would be undefined. The path must
        // end at "value", the field at fault.
        ASSERT_FALSE(error.codingPath().empty());
        EXPECT_EQ(error.codingPath().back().stringValue, "value");
    }

    struct Row {
        const char* json;
        DecodingError::Kind kind;
    };
    // Each row spoils one detail of an otherwise valid record. The recorded text is optional in
    // the constructor but required in JSON, and names are case-sensitive, so "Int" is unknown. A
    // quoted "1" is the wrong type, while 1.5 is a number that no integer can hold, hence the two
    // different error kinds.
    const Row rows[] = {
        {R"({"attribute":"value","resolvedKind":"int","readback":{"kind":"int","value":1}})",
         DecodingError::Kind::keyNotFound},
        {R"({"attribute":"checked","resolvedKind":"int","readback":{"kind":"int","value":1},"legacyPresentation":"1"})",
         DecodingError::Kind::dataCorrupted},
        {R"({"attribute":"value","resolvedKind":"Int","readback":{"kind":"int","value":1},"legacyPresentation":"1"})",
         DecodingError::Kind::dataCorrupted},
        {R"({"attribute":"value","resolvedKind":"int","readback":{"kind":"float","value":1},"legacyPresentation":"1"})",
         DecodingError::Kind::dataCorrupted},
        {R"({"attribute":"value","resolvedKind":"int","readback":{"kind":"int","value":"1"},"legacyPresentation":"1"})",
         DecodingError::Kind::typeMismatch},
        {R"({"attribute":"value","resolvedKind":"int","readback":{"kind":"int","value":1.5},"legacyPresentation":"1"})",
         DecodingError::Kind::dataCorrupted},
        {R"({"attribute":"value","resolvedKind":"int","readback":{"kind":"int"},"legacyPresentation":"1"})",
         DecodingError::Kind::keyNotFound},
    };
    for (const Row& row : rows) {
        try {
            platform::json::decode<ElementValueVerification>(row.json, CoderOptions::bridge());
            ADD_FAILURE() << "decoded " << row.json;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), row.kind) << row.json;
        }
    }
}

} // namespace
} // namespace tovik::automation
