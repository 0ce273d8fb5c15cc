/*
 * Runs platform values through the classifying constructor and checks both the kind that results
 * and the JSON it writes. One table walks the edges of the two 64-bit integer ranges. Further
 * tests cover reals that are not finite, the optional answer of make for boxed and native values,
 * and the fatal precondition of the constructor.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Ulmark/AccessibilityVocabulary/FoundationNumber.hpp"

namespace ulmark {
namespace {

using platform::Value;

// Powers of two are exact as doubles, so the range edges are tested without rounding. The signed
// maximum 2^63 - 1 has no double of its own, since doubles just below 2^63 lie 1024 apart.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

// Goes through the Coding specialization, which forwards to the number's own encode, and lets an
// EncodingError pass to the caller.
std::string written(const FoundationNumber& number) {
    return platform::json::encode(number, platform::json::CoderOptions::plain());
}

TEST(FoundationNumber, ClassifiesEachPlatformNumberIntoOneKindAndWritesThatKind) {
    struct Case {
        Value number;
        FoundationNumber expected;
        std::string json;
    };
    // Whole reals become integers, so 3.0 is written as 3 and -0.0 loses its sign. The digits
    // expected for 2^64 are the shortest that read back as the same double, not its exact value,
    // which ends in 551616.
    const std::vector<Case> cases = {
        {Value::boolean(true), FoundationNumber::boolean(true), "true"},
        {Value::boolean(false), FoundationNumber::boolean(false), "false"},
        {Value::integer(0), FoundationNumber::signedInteger(0), "0"},
        {Value::integer(1), FoundationNumber::signedInteger(1), "1"},
        {Value::integer(-42), FoundationNumber::signedInteger(-42), "-42"},
        {Value::integer(std::numeric_limits<std::int64_t>::min()),
         FoundationNumber::signedInteger(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Value::real(3.0), FoundationNumber::signedInteger(3), "3"},
        {Value::real(-0.0), FoundationNumber::signedInteger(0), "0"},
        {Value::real(3.5), FoundationNumber::real(3.5), "3.5"},
        {Value::real(-2.5), FoundationNumber::real(-2.5), "-2.5"},
        {Value::unsignedInteger(5), FoundationNumber::signedInteger(5), "5"},
        {Value::unsignedInteger(9223372036854775807ULL), FoundationNumber::signedInteger(9223372036854775807LL),
         "9223372036854775807"},
        // 2^63 is one past the signed range and fits the unsigned one.
        {Value::unsignedInteger(9223372036854775808ULL), FoundationNumber::unsignedInteger(9223372036854775808ULL),
         "9223372036854775808"},
        {Value::unsignedInteger(std::numeric_limits<std::uint64_t>::max()),
         FoundationNumber::unsignedInteger(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {Value::real(kTwoTo63), FoundationNumber::unsignedInteger(9223372036854775808ULL), "9223372036854775808"},
        {Value::real(-kTwoTo63), FoundationNumber::signedInteger(std::numeric_limits<std::int64_t>::min()),
         "-9223372036854775808"},
        // 2^64 fits neither integer kind.
        {Value::real(kTwoTo64), FoundationNumber::real(kTwoTo64), "18446744073709552000"},
        {Value::real(-kTwoTo63 * 2), FoundationNumber::real(-kTwoTo63 * 2), "-18446744073709552000"},
        {Value::real(1e300), FoundationNumber::real(1e300), "1e+300"},
    };
    for (const Case& c : cases) {
        const FoundationNumber number(c.number);
        // The JSON text alone cannot tell the integer kinds apart, as a signed and an unsigned 5
        // both write 5, so the kind is compared as well.
        EXPECT_EQ(number, c.expected) << c.json;
        EXPECT_EQ(written(number), c.json);
    }
}

TEST(FoundationNumber, NonFiniteRealsStayRealAndRefuseToBeWritten) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double value : {nan, inf, -inf}) {
        const FoundationNumber number(Value::real(value));
        const auto* real = number.as<FoundationNumber::Real>();
        // A null pointer means another kind was chosen; the assertion ends the test before it is
        // dereferenced.
        ASSERT_NE(real, nullptr) << value;
        // NaN never equals itself, so it is matched by isnan and only the infinities are compared
        // by value.
        EXPECT_EQ(std::isnan(real->value), std::isnan(value));
        if (!std::isnan(value)) {
            EXPECT_EQ(real->value, value);
        }
        EXPECT_THROW(written(number), platform::json::EncodingError) << value;
    }
}

TEST(FoundationNumber, OnlyPlatformNumberObjectsAreBoxedNumbers) {
    EXPECT_EQ(FoundationNumber::make(Value::integer(7)), FoundationNumber::signedInteger(7));
    EXPECT_EQ(FoundationNumber::make(Value::boolean(true)), FoundationNumber::boolean(true));
    // The type is not platform::Value, so make answers nothing without looking at the number.
    EXPECT_EQ(FoundationNumber::make(std::int64_t{7}), std::nullopt);
    EXPECT_EQ(FoundationNumber::make(7.5), std::nullopt);
    EXPECT_EQ(FoundationNumber::make(true), std::nullopt);
    EXPECT_EQ(FoundationNumber::make(std::string("7")), std::nullopt);
    // This one has the right type but the wrong kind, so isNumberObject turns it down at run time.
    EXPECT_EQ(FoundationNumber::make(Value::string("7")), std::nullopt);
    EXPECT_EQ(FoundationNumber::make(Value::null()), std::nullopt);
    EXPECT_EQ(FoundationNumber::make(Value::array({Value::integer(1)})), std::nullopt);
}

TEST(FoundationNumberDeathTest, ANonNumberIsABrokenInvariant) {
    // Where make answers nothing for a string value, the constructor ends the process; the pattern
    // matches part of the precondition's message.
    EXPECT_DEATH(FoundationNumber(Value::string("1")), "platform number object");
}

} // namespace
} // namespace ulmark
