/*
 * Checks describe and fixed in two ways. Tables pin the exact text of chosen values, above all
 * those on either side of a change of layout. Loops over generated doubles and floats then check
 * two properties instead of exact text: the text parses back to the same value, and exponent form
 * appears exactly outside the decimal range.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <random>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Platform/Core/Text/Describe.hpp"

namespace platform::text {
namespace {

TEST(Describe, DoublesUseTheShortestRoundTripText) {
    struct Case {
        double value;
        std::string text;
    };
    // The decimal rows follow from the scientific digits: 0.00012 is 1.2e-04, so exponent -4 puts
    // three zeros between "0." and "12", while 1e15 has the single digit 1 and needs 16 integer
    // digits, so 15 zeros and ".0" are added.
    const std::vector<Case> cases = {
        {30.0, "30.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1.0 / 3.0, "0.3333333333333333"},
        {123.456, "123.456"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {0.00001, "1e-05"},
        {-0.000015, "-1.5e-05"},
        {1e15, "1000000000000000.0"},
        {9007199254740991.0, "9007199254740991.0"},  // 2^53 - 1
        {9007199254740992.0, "9.007199254740992e+15"},
        {1e16, "1e+16"},
        {1.5e300, "1.5e+300"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(c.value), c.text) << c.text;
}

TEST(Describe, EveryFiniteTextReadsBackExactlyInTheRightForm) {
    // The fixed seed repeats the same generator output on each run, so a failing value can be met
    // again.
    std::mt19937_64 generator(20261217);
    std::vector<double> values = {0.1 + 0.2, 1e-4 * 3, 4503599627370497.0, 2.0 / 3.0 * 1e10};
    // Random bit patterns mostly land in exponent form; scaled uniform values cover the
    // decimal range as well.
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // The powers straddle both limits of the decimal form: at -4 the values fall below 1e-4, and
    // at 17 most exceed 2^53, about 9.007e15.
    for (int power = -4; power <= 17; ++power) {
        for (int i = 0; i < 500; ++i) {
            const double value = unit(generator) * std::pow(10.0, power);
            if (value != 0) values.push_back(value);
        }
    }
    while (values.size() < 30000) {
        const double value = std::bit_cast<double>(generator());
        // NaN would fail the equality check below, and zero prints as "0.0" although its magnitude
        // is under 1e-4, which would break the rule for exponent form.
        if (std::isfinite(value) && value != 0) values.push_back(value);
    }
    for (const double value : values) {
        const std::string text = describe(value);
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
        // These limits must change together with those in describe: 2^53 itself already takes
        // exponent form, while 1e-4 itself stays decimal.
        const bool exponentForm = std::fabs(value) >= 0x1p53 || std::fabs(value) < 1e-4;
        ASSERT_EQ(text.find('e') != std::string::npos, exponentForm) << text;
        if (!exponentForm) {
            ASSERT_NE(text.find('.'), std::string::npos) << text;
        }
    }
}

TEST(Describe, FloatsUseTheirOwnShortestDigits) {
    struct Case {
        float value;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0.1F, "0.1"},  // the double of the same value would print 0.10000000149011612
        {30.0F, "30.0"},
        {-0.0F, "-0.0"},
        {1.0F / 3.0F, "0.33333334"},
        {0.0001F, "0.0001"},
        {0.00001F, "1e-05"},
        {16777215.0F, "16777215.0"},  // 2^24 - 1
        {16777216.0F, "1.6777216e+07"},
        {1e10F, "1e+10"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(c.value), c.text) << c.text;

    std::mt19937 generator(20261218);
    for (int i = 0; i < 20000; ++i) {
        const float value = std::bit_cast<float>(static_cast<std::uint32_t>(generator()));
        if (!std::isfinite(value) || value == 0) continue;
        const std::string text = describe(value);
        // strtof rounds the text directly to a float. Read as a double, "0.1" would give a value
        // different from 0.1F.
        ASSERT_EQ(std::strtof(text.c_str(), nullptr), value) << text;
        const bool exponentForm = std::fabs(value) >= 0x1p24F || std::fabs(value) < 1e-4F;
        ASSERT_EQ(text.find('e') != std::string::npos, exponentForm) << text;
    }
}

TEST(Describe, FixedDecimalsAsPrintfWritesThemInTheCLocale) {
    struct Case {
        double value;
        int digits;
        const char* text;
    };
    // 2.5 and 0.125 are exact in binary, so they are true ties and go to the even digit: "2" and
    // "0.12". A negative value that rounds to zero keeps its sign.
    const Case cases[] = {{0.87, 2, "0.87"},   {2.5, 0, "2"},          {3.0, 1, "3.0"},
                          {-0.001, 2, "-0.00"}, {0.125, 2, "0.12"},     {1e20, 1, "100000000000000000000.0"},
                          {INFINITY, 2, "inf"}, {-INFINITY, 1, "-inf"}, {NAN, 2, "nan"}};
    for (const Case& c : cases)
        EXPECT_EQ(fixed(c.value, c.digits), c.text) << c.value;
    // The longest case for two fraction digits: 1 sign, 309 integer digits, 1 point and 2 fraction
    // digits make 313.
    EXPECT_EQ(fixed(-1.7976931348623157e308, 2).size(), 313U);
}

TEST(Describe, IntegersAndBooleans) {
    EXPECT_EQ(describe(std::int64_t{0}), "0");
    EXPECT_EQ(describe(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(describe(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
    // The 32-bit values go through the integral template, which widens by signedness, so -42 keeps
    // its sign and 4000000000 stays positive.
    EXPECT_EQ(describe(std::int32_t{-42}), "-42");
    EXPECT_EQ(describe(std::uint32_t{4000000000u}), "4000000000");
    EXPECT_EQ(describe(true), "true");
    EXPECT_EQ(describe(false), "false");
}

} // namespace
} // namespace platform::text
