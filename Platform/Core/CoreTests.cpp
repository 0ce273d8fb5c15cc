/*
 * Checks the core helpers by feeding each one values at and just past the edge of what it accepts
 * and comparing the answers with literals worked out beforehand. A small enum, a nested enum and a
 * two-case payload class are declared first, so that the macros behind them are tested on types
 * used nowhere else here. Conversions that cannot give a right answer are expected to yield
 * `std::nullopt`, and lookups of the wrong type to yield a null pointer. The tests share no state
 * and can run in any order. The later sections include their own headers and cover rectangles and
 * the aborting precondition.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>

#include "Platform/Core/Box.hpp"
#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Core/Time.hpp"

namespace {

// Each entry pairs an enumerator with its raw text. The keyword `default` cannot be an enumerator,
// so that case is spelled `default_` while its raw value stays "default".
#define SAMPLE_CASES(X) X(confirmedChange, "confirmed_change") X(default_, "default") X(refused, "refused")
PLATFORM_ENUM(Sample, SAMPLE_CASES)
#undef SAMPLE_CASES

struct Holder {
// Integer raw values with a gap between them, so the lookup has to match values and cannot treat
// them as positions.
#define CODE_CASES(X) X(noSuchFile, 4) X(readNoSuchFile, 260)
    PLATFORM_NESTED_ENUM(Code, CODE_CASES)
#undef CODE_CASES
};

// A payload enum with one struct for each case. The class body declares only the two factories, so
// the constructor they call, and the `is`, `as`, `visit` and `==` used by the test, come from the
// accessor macro.
class Shape {
public:
    struct Circle {
        double radius;
        // Compares the payload itself: two circles are equal when their radii are.
        bool operator==(const Circle&) const = default;
    };
    struct Named {
        std::string name;
        bool operator==(const Named&) const = default;
    };
    static Shape circle(double radius) { return Shape(Circle{radius}); }
    static Shape named(std::string name) { return Shape(Named{std::move(name)}); }
    PLATFORM_PAYLOAD_ACCESSORS(Shape, Circle, Named)
};

TEST(EnumTable, RawValuesRoundTripInDeclarationOrder) {
    // Evaluated while compiling, so a change in the number of cases stops the build and not just
    // the test run.
    static_assert(platform::enumCaseCount<Sample>() == 3);
    constexpr auto cases = platform::allCases<Sample>();
    // Positions count from zero in declaration order, so index 1 is the second entry of the list.
    EXPECT_EQ(cases[1], Sample::default_);
    EXPECT_EQ(platform::rawValue(Sample::default_), "default");
    EXPECT_EQ(platform::fromRawValue<Sample>("refused"), Sample::refused);
    // The match is case-sensitive, and the next check shows that the enumerator's C++ spelling is
    // no raw value either.
    EXPECT_EQ(platform::fromRawValue<Sample>("Refused"), std::nullopt);
    EXPECT_EQ(platform::fromRawValue<Sample>("default_"), std::nullopt);

    EXPECT_EQ(platform::rawValue(Holder::Code::readNoSuchFile), 260);
    EXPECT_EQ(platform::fromRawValue<Holder::Code>(4), Holder::Code::noSuchFile);
    // 5 falls in the gap between 4 and 260, so it names no case.
    EXPECT_EQ(platform::fromRawValue<Holder::Code>(5), std::nullopt);
}

TEST(PayloadEnum, CaseAndPayloadDecideEquality) {
    const Shape a = Shape::circle(2);
    EXPECT_TRUE(a.is<Shape::Circle>());
    // An assertion that ends the test, because the next line dereferences the pointer.
    ASSERT_NE(a.as<Shape::Circle>(), nullptr);
    EXPECT_EQ(a.as<Shape::Circle>()->radius, 2);
    // Asking for the case the shape does not hold answers null and does not throw.
    EXPECT_EQ(a.as<Shape::Named>(), nullptr);
    EXPECT_EQ(a, Shape::circle(2));
    EXPECT_FALSE(a == Shape::circle(3));
    // One lambda for each payload. The first wraps its literal in `std::string` so that both
    // return the same type.
    const auto text = Shape::named("x").visit(platform::Overloaded{
        [](const Shape::Circle&) { return std::string("circle"); },
        [](const Shape::Named& n) { return "named " + n.name; }});
    EXPECT_EQ(text, "named x");
}

TEST(Checked, NarrowingAndArithmeticReportOverflow) {
    // 2147483647 is 2^31 - 1, the largest 32-bit signed value; the next line goes one past it.
    EXPECT_EQ(platform::narrow<std::int32_t>(std::int64_t{2147483647}), 2147483647);
    EXPECT_EQ(platform::narrow<std::int32_t>(std::int64_t{2147483648}), std::nullopt);
    // A plain cast would wrap -1 to 4294967295; the checked form refuses it.
    EXPECT_EQ(platform::narrow<std::uint32_t>(-1), std::nullopt);
    EXPECT_EQ(platform::checkedAdd<std::int64_t>(std::numeric_limits<std::int64_t>::max(), 1), std::nullopt);
    // 2^32 times 2^32 is 2^64, one more than the type holds, and would wrap to 0 if unchecked.
    EXPECT_EQ(platform::checkedMultiply<std::uint64_t>(1ULL << 32, 1ULL << 32), std::nullopt);
    EXPECT_EQ(platform::checkedMultiply<std::int64_t>(-3, 4), -12);
}

TEST(Checked, RealToIntegerConversionsRefuseWhatDoesNotFit) {
    // 2^63 is one past the largest `std::int64_t` yet exact as a double, while the maximum itself,
    // 2^63 - 1, rounds up to 2^63 when converted. A range check against the converted maximum must
    // therefore exclude equality.
    const double two63 = std::ldexp(1.0, 63);
    struct Case {
        double value;
        std::optional<std::int64_t> truncated;
        std::optional<std::int64_t> exact;
    };
    // Truncation goes toward zero, so -1.5 gives -1, while the exact form refuses any fraction.
    // The range is lopsided: -2^63 fits and 2^63 does not. Doubles just below 2^63 are 1024 apart,
    // which makes the largest one that fits 9223372036854774784.
    const Case cases[] = {
        {1.5, 1, std::nullopt},
        {-1.5, -1, std::nullopt},
        {42.0, 42, 42},
        {two63, std::nullopt, std::nullopt},
        {-two63, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()},
        {std::nextafter(two63, 0.0), std::int64_t{9223372036854774784}, std::int64_t{9223372036854774784}},
        {std::nan(""), std::nullopt, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The value is streamed into the message so that a failure tells which row of the table it
        // came from.
        EXPECT_EQ(platform::truncatingInteger<std::int64_t>(c.value), c.truncated) << c.value;
        EXPECT_EQ(platform::exactInteger<std::int64_t>(c.value), c.exact) << c.value;
    }
    // 2^64 is exact as a double and one past the largest `std::uint64_t`.
    EXPECT_EQ(platform::exactInteger<std::uint64_t>(std::ldexp(1.0, 64)), std::nullopt);
    EXPECT_EQ(platform::exactInteger<std::uint64_t>(-1.0), std::nullopt);
    // 2^32 - 1, the top of the 32-bit unsigned range, is still accepted.
    EXPECT_EQ(platform::exactInteger<std::uint32_t>(4294967295.0), 4294967295u);
}

TEST(ScopeExitAndBox, CleanUpRunsUnlessReleasedAndBoxesCopyValues) {
    int runs = 0;
    {
        // Fires when its block closes and brings the count to 1. The guard in the second block is
        // released first, so the count stays there.
        platform::ScopeExit guard([&] { ++runs; });
    }
    {
        platform::ScopeExit guard([&] { ++runs; });
        guard.release();
    }
    EXPECT_EQ(runs, 1);

    platform::Box<std::string> a(std::string("one"));
    // The copy gets a string of its own, so the write through `b` below must leave `a` at "one".
    platform::Box<std::string> b = a;
    *b = "two";
    EXPECT_EQ(*a, "one");
    EXPECT_FALSE(a == b);
}

TEST(Errors, ViewsOfTheBuiltInErrors) {
    const platform::FileError missing(platform::FileError::Kind::noSuchFile, "/tmp/x.png");
    EXPECT_EQ(missing.domain(), "NSCocoaErrorDomain");
    EXPECT_EQ(missing.code(), 4);
    // The user info keeps the whole path, while the description below quotes only its last
    // component.
    EXPECT_EQ(std::get<std::string>(missing.userInfo().at("NSFilePath")), "/tmp/x.png");
    EXPECT_EQ(missing.localizedDescription(), "The file \u201cx.png\u201d doesn\u2019t exist.");
    EXPECT_EQ(platform::FileError(platform::FileError::Kind::readNoSuchFile, "/a/b").code(), 260);

    const platform::PosixError posix(ENOENT, "open", "/nowhere");
    EXPECT_EQ(posix.symbol(), "ENOENT");
    EXPECT_EQ(posix.code(), ENOENT);
    EXPECT_EQ(posix.domain(), "NSPOSIXErrorDomain");
    // The text is put together from the operation, the path, the symbol and the system's own
    // wording for the error number.
    EXPECT_EQ(posix.localizedDescription(), "open /nowhere: ENOENT (No such file or directory)");

    const platform::CancellationError cancelled;
    // Without a description, the sentence names neither the type nor the case.
    EXPECT_EQ(cancelled.localizedDescription(), "The operation couldn\u2019t be completed.");
    // Both ways of reading the error must give the same text, so code that catches
    // `std::exception` logs what a user would be shown.
    EXPECT_STREQ(cancelled.what(), cancelled.localizedDescription().c_str());

    // A description supplied in the user info takes the place of the general sentence.
    const platform::ErrorObject object("Other", 7, {{"NSLocalizedDescription", std::string("custom text")}});
    EXPECT_EQ(object.localizedDescription(), "custom text");
    // Without a description, the sentence names neither the domain nor the code.
    EXPECT_EQ(platform::ErrorObject("Other", 7).localizedDescription(), "The operation couldn\u2019t be completed.");
}

TEST(Errors, ForeignExceptionsAreNormalized) {
    const auto foreign = std::make_exception_ptr(std::runtime_error("boom"));
    // An exception from outside the platform's own types is described by its `what()` text.
    EXPECT_EQ(platform::localizedDescriptionOf(foreign), "boom");
    EXPECT_EQ(platform::errorAs<platform::ForeignError>(platform::normalizeError(foreign)) != nullptr, true);
    const auto own = std::make_exception_ptr(platform::PosixError(EACCES, "chmod"));
    // Equal `std::exception_ptr` values refer to the same exception object, so this shows that an
    // error of the platform's own passes through without being wrapped or copied.
    EXPECT_EQ(platform::normalizeError(own), own);
    ASSERT_NE(platform::errorAs<platform::PosixError>(own), nullptr);
    EXPECT_EQ(platform::errorAs<platform::PosixError>(own)->errorNumber(), EACCES);
    EXPECT_EQ(platform::errorAs<platform::FileError>(own), nullptr);
}

TEST(Time, DatesConvertBetweenEpochsAndISO8601) {
    // A fraction of .75 is exact in binary, so the millisecond count below can be compared without
    // a tolerance.
    const auto date = platform::Date::fromSecondsSince1970(1709294400.75);
    EXPECT_EQ(date.iso8601(), "2024-03-01T12:00:00Z");
    // 978307200 is the number of seconds from the start of 1970 to the start of 2001, the
    // reference date.
    EXPECT_DOUBLE_EQ(date.timeIntervalSinceReferenceDate(), 1709294400.75 - 978307200.0);
    EXPECT_EQ(date.millisecondsSince1970Floor(), 1709294400750);
    // Half a second before 1970 floors to second -1, hence 23:59:59 of the day before. Truncating
    // toward zero would give midnight of 1970-01-01.
    EXPECT_EQ(platform::Date::fromSecondsSince1970(-0.5).iso8601(), "1969-12-31T23:59:59Z");
    EXPECT_EQ(platform::Date::fromSecondsSince1970(-0.5).millisecondsSince1970Floor(), -500);
    EXPECT_EQ(platform::Date::fromReferenceDateSeconds(0).iso8601(), "2001-01-01T00:00:00Z");
    // Instants without an internet date-time have no text rather than a wrong one.
    for (const double seconds : {std::nan(""), HUGE_VAL, -HUGE_VAL, -62167219201.0, 253402300800.0, 1e300}) {
        EXPECT_EQ(platform::Date::fromSecondsSince1970(seconds).iso8601(), std::nullopt) << seconds;
    }
    // The first and last seconds with a four-digit year. The loop above tries the seconds just
    // outside them, -62167219201 and 253402300800.
    EXPECT_EQ(platform::Date::fromSecondsSince1970(-62167219200.0).iso8601(), "0000-01-01T00:00:00Z");
    EXPECT_EQ(platform::Date::fromSecondsSince1970(253402300799.0).iso8601(), "9999-12-31T23:59:59Z");

    // The millisecond form floors as the whole-second form does, before 1970 too.
    EXPECT_EQ(platform::Date::fromSecondsSince1970(1709296245.25).iso8601WithMilliseconds(),
              "2024-03-01T12:30:45.250Z");
    // .9999 floors to 999 milliseconds; rounding would carry into the next second, 12:30:46.
    EXPECT_EQ(platform::Date::fromSecondsSince1970(1709296245.9999).iso8601WithMilliseconds(),
              "2024-03-01T12:30:45.999Z");
    EXPECT_EQ(platform::Date::fromSecondsSince1970(-0.5).iso8601WithMilliseconds(), "1969-12-31T23:59:59.500Z");
    // -0.0001 seconds is -0.1 milliseconds, which floors to -1 and so to .999 of the second
    // before.
    EXPECT_EQ(platform::Date::fromSecondsSince1970(-0.0001).iso8601WithMilliseconds(), "1969-12-31T23:59:59.999Z");
    for (const double seconds : {std::nan(""), HUGE_VAL, -HUGE_VAL, 253402300800.0, 1e300}) {
        EXPECT_EQ(platform::Date::fromSecondsSince1970(seconds).iso8601WithMilliseconds(), std::nullopt) << seconds;
    }

    EXPECT_EQ(platform::Date::parseISO8601("2024-03-01T12:00:00Z"), platform::Date::fromSecondsSince1970(1709294400));
    // 14:00 at two hours ahead of UTC is 12:00 UTC, the same instant as above.
    EXPECT_EQ(platform::Date::parseISO8601("2024-03-01T14:00:00+02:00"),
              platform::Date::fromSecondsSince1970(1709294400));
    // Fractional seconds are refused unless the second argument allows them.
    EXPECT_EQ(platform::Date::parseISO8601("2024-03-01T12:00:00.5Z"), std::nullopt);
    EXPECT_EQ(platform::Date::parseISO8601("2024-03-01T12:00:00.5Z", true),
              platform::Date::fromSecondsSince1970(1709294400.5));
    // Among these are February 29 in a year that is not a leap year, a thirteenth month, a space
    // in place of the `T`, a missing zone and trailing text. Fractions are allowed in the call,
    // which shows that the option relaxes none of these rules.
    for (const char* bad : {"2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-03-01 12:00:00Z",
                            "2024-03-01T12:00:00", "2024-03-01T12:00:00Zjunk", ""}) {
        EXPECT_EQ(platform::Date::parseISO8601(bad, true), std::nullopt) << bad;
    }
}

TEST(Time, SecondsToNanosecondsRefusesWhatCannotBeADuration) {
    EXPECT_EQ(platform::nanosecondsFromSeconds(1.5), std::chrono::nanoseconds(1500000000));
    EXPECT_EQ(platform::nanosecondsFromSeconds(-1), std::nullopt);
    EXPECT_EQ(platform::nanosecondsFromSeconds(std::nan("")), std::nullopt);
    // 1e10 seconds is 1e19 nanoseconds, above the signed 64-bit maximum of about 9.2e18.
    EXPECT_EQ(platform::nanosecondsFromSeconds(1e10), std::nullopt);
    EXPECT_EQ(platform::nanosecondsFromSeconds(std::numeric_limits<double>::infinity()), std::nullopt);
}

} // namespace

#include "Platform/Core/Geometry.hpp"
#include "Platform/Testing/BoundsTesting.hpp"

namespace {

TEST(Geometry, RectangleRulesFollowThePlatform) {
    using platform::Rect;
    // Negative sizes extend left and up from the origin: x runs from 10 - 4 = 6 to 10, and y from
    // 10 - 6 = 4 to 10.
    const Rect negative(10, 10, -4, -6);
    EXPECT_EQ(negative.standardized(), Rect(6, 4, 4, 6));
    // Equality compares the standardized forms, so the two spellings of one area are equal.
    EXPECT_EQ(negative, Rect(6, 4, 4, 6));
    EXPECT_EQ(negative.minX(), 6);
    EXPECT_EQ(negative.maxY(), 10);

    EXPECT_TRUE(Rect::null().isNull());
    EXPECT_TRUE(Rect::null().isEmpty());
    EXPECT_FALSE(Rect::null().isInfinite());
    EXPECT_TRUE(Rect::infinite().isInfinite());
    EXPECT_FALSE(Rect::infinite().isEmpty());
    EXPECT_TRUE(Rect(0, 0, 0, 5).isEmpty());
    EXPECT_EQ(Rect::null(), Rect::null());
    // The null rectangle is a value apart from an empty one at the origin, although both are
    // empty.
    EXPECT_FALSE(Rect::null() == Rect(0, 0, 0, 0));

    // The minimum edges belong to the rectangle and the maximum edges do not, so x = 10 is
    // outside.
    EXPECT_TRUE(Rect(0, 0, 10, 10).contains(platform::Point{0, 0}));
    EXPECT_FALSE(Rect(0, 0, 10, 10).contains(platform::Point{10, 5}));
    EXPECT_TRUE(Rect(0, 0, 10, 10).contains(Rect(2, 2, 3, 3)));
    // 8 + 3 = 11 passes the edge at 10, and a rectangle must lie wholly inside to be contained.
    EXPECT_FALSE(Rect(0, 0, 10, 10).contains(Rect(8, 8, 3, 3)));

    EXPECT_EQ(Rect(0, 0, 10, 10).intersection(Rect(5, 5, 10, 10)), Rect(5, 5, 5, 5));
    // Disjoint rectangles meet in the null rectangle, not in one of zero size.
    EXPECT_TRUE(Rect(0, 0, 10, 10).intersection(Rect(20, 20, 1, 1)).isNull());
    EXPECT_FALSE(Rect(0, 0, 10, 10).intersects(Rect(20, 20, 1, 1)));
    // Null adds nothing to a union, so it can serve as the starting value when bounds are gathered
    // up.
    EXPECT_EQ(Rect::null().unionWith(Rect(1, 1, 2, 2)), Rect(1, 1, 2, 2));
    EXPECT_EQ(Rect(0, 0, 1, 1).unionWith(Rect(4, 4, 1, 1)), Rect(0, 0, 5, 5));
}

TEST(Geometry, ExactlyEqualBoundsCompareTheFieldsAsRecorded) {
    using platform::Rect;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(platform::exactlyEqualBounds(Rect(1, 2, 3, 4), Rect(1, 2, 3, 4)));
    EXPECT_FALSE(platform::exactlyEqualBounds(Rect(1, 2, 3, 4), Rect(1, 2, 3, 4.5)));
    // NaN differs from itself, so bounds holding one are not equal even to an identical copy.
    EXPECT_FALSE(platform::exactlyEqualBounds(Rect(nan, 2, 3, 4), Rect(nan, 2, 3, 4)));
    // Not standardised, unlike `==`: the same area drawn from the other corner is another one.
    EXPECT_EQ(Rect(4, 6, -3, -4), Rect(1, 2, 3, 4));
    EXPECT_FALSE(platform::exactlyEqualBounds(Rect(4, 6, -3, -4), Rect(1, 2, 3, 4)));
}

// The table every exact-bounds check is tested against: only the mirror parts the two rules.
TEST(Geometry, ExactBoundsPairsPartFromStandardisingEqualityOnlyAtTheMirror) {
    using platform::Rect;
    for (const platform::testing::BoundsPair& pair :
         platform::testing::exactBoundsPairs(Rect(0, 20, 300, 200))) {
        // Adds the pair's name to any failure in this pass of the loop.
        SCOPED_TRACE(pair.name);
        EXPECT_EQ(platform::exactlyEqualBounds(pair.recorded, pair.presented), pair.exactlyEqual);
        // The arguments are swapped to show that the order does not matter.
        EXPECT_EQ(platform::exactlyEqualBounds(pair.presented, pair.recorded), pair.exactlyEqual);
        EXPECT_TRUE(pair.recorded == pair.presented) << "the platform's equality standardises";
        const std::optional<Rect> recorded = pair.recorded;
        EXPECT_EQ(platform::exactlyEqualBounds(recorded, std::optional<Rect>(pair.presented)),
                  pair.exactlyEqual);
        // A present rectangle differs from an absent one, while two absent ones, checked after the
        // loop, are equal.
        EXPECT_FALSE(platform::exactlyEqualBounds(recorded, std::nullopt));
    }
    EXPECT_TRUE(platform::exactlyEqualBounds(std::optional<Rect>(), std::optional<Rect>()));
}

} // namespace

#include "Platform/Core/Precondition.hpp"

namespace {

TEST(PreconditionDeathTest, AbortsWithTheMessageInEveryBuild) {
    // Runs the death test by starting the test binary afresh, so the child does not inherit the
    // state of other threads in mid-operation.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected text is a regular expression, so the parentheses and the plus sign of the
    // quoted condition are escaped.
    EXPECT_DEATH(PLATFORM_PRECONDITION(1 + 1 == 3, "arithmetic broke"),
                 "Precondition failed: arithmetic broke \\(1 \\+ 1 == 3\\)");
}

} // namespace
