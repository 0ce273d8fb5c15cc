/*
 * Tests the JSON value tree: number equality across kinds, object and array comparison, member
 * replacement, and copies that run out of memory. A last test checks the helper that explains how
 * two JSON texts differ. Most cases compare values directly or through parsed and written text,
 * while the memory test runs a sweep of refused allocations in a child process.
 */
#include <cstdint>
#include <limits>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Core/Json/Text.hpp"
#include "Platform/Core/Json/Value.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "Platform/Testing/JsonTesting.hpp"

namespace platform::json {
namespace {

TEST(JsonValue, NumbersCompareByValueAcrossKinds) {
    struct Case {
        Value a;
        Value b;
        bool equal;
    };
    // The -1 row pairs values with the same 64 bits, and the row with 2^64 pairs the unsigned
    // maximum with the double it would round to; neither may compare equal.
    const Case cases[] = {
        {Value(std::int64_t{1}), Value(std::uint64_t{1}), true},
        {Value(std::int64_t{1}), Value(1.0), true},
        {Value(std::uint64_t{1}), Value(1.0), true},
        {Value(std::int64_t{-1}), Value(std::numeric_limits<std::uint64_t>::max()), false},
        {Value(std::int64_t{1}), Value(1.5), false},
        // 2^53 + 1 has no double; the nearest double is 2^53, which must not compare equal.
        {Value(std::int64_t{9007199254740993}), Value(9007199254740992.0), false},
        {Value(std::uint64_t{9007199254740992}), Value(9007199254740992.0), true},
        {Value(std::numeric_limits<std::uint64_t>::max()), Value(18446744073709551616.0), false},
        {Value(0.0), Value(-0.0), true},
        {Value(true), Value(std::int64_t{1}), false},
        {Value(), Value(false), false},
        {Value("1"), Value(std::int64_t{1}), false},
    };
    for (const Case& c : cases) {
        // Prints the pair as a two-element array, so that a failure shows which row it came from.
        SCOPED_TRACE(write(Value(Value::Array{c.a, c.b}), CoderOptions::plain()));
        EXPECT_EQ(c.a == c.b, c.equal);
        // The reverse order takes other branches, since the comparison swaps its operands for some
        // pairs of kinds.
        EXPECT_EQ(c.b == c.a, c.equal);
    }
}

TEST(JsonValue, ObjectsIgnoreMemberOrderArraysDoNot) {
    EXPECT_EQ(parse(R"({"a":1,"b":{"c":[1,2]}})"), parse(R"({"b":{"c":[1,2.0]},"a":1})"));
    EXPECT_FALSE(parse(R"({"b":{"c":[2,1]},"a":1})") == parse(R"({"a":1,"b":{"c":[1,2]}})"));
    // The one member on the left is also on the right, so only the size check tells these apart; a
    // null member is not the same as an absent one.
    EXPECT_FALSE(parse(R"({"a":1})") == parse(R"({"a":1,"b":null})"));
}

TEST(JsonValue, SetReplacesInPlaceAndFindReadsMembers) {
    Value object = Value::object();
    object.set("a", Value(1));
    object.set("b", Value(2));
    object.set("a", Value(3));
    // `a` keeps its first place after being replaced; removing and adding it again would print `b`
    // first.
    EXPECT_EQ(write(object, CoderOptions::plain()), R"({"a":3,"b":2})");
    EXPECT_EQ(object.find("c"), nullptr);
    // Looking up a member of a number gives null rather than failing a precondition.
    EXPECT_EQ(Value(1).find("a"), nullptr);
}

// A copy that finds no memory at one of its steps throws it and leaves both trees whole: the
// copied one as it was, and one being assigned to either as it was or a whole copy. Each
// allocation of a copy and of an assignment is refused once in turn, in a child process of the
// test's own.
TEST(JsonValue, ACopyWithoutMemoryAtAnyStepThrowsAndLeavesBothTreesWhole) {
    using platform::testing::AllocationRefusal;
    // This style runs the test binary afresh for the child rather than continuing from a bare
    // fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto sweep = [] {
        // Forty characters exceed the inline buffer of the common string implementations, so
        // copying this text allocates and gives the sweep more steps to refuse.
        const std::string longText(40, 'x');
        Value tree = Value::object();
        tree.set("text", Value(longText));
        Value inner = Value::object();
        inner.set("list", Value(Value::Array{Value(longText), Value(std::int64_t{7})}));
        tree.set("inner", inner);
        const Value original = tree;
        const Value before(longText + "before");
        std::string complaints;
        std::int64_t refused = 0;
        // The first pass builds a separate copy and then assigns it, the second assigns straight
        // from the tree.
        for (const bool assigning : {false, true}) {
            for (std::int64_t ordinal = 1; ordinal <= 100; ++ordinal) {
                // Built before the refusal is armed, so its own allocations are not counted.
                Value target = before;
                AllocationRefusal::arm(AllocationRefusal::thisThread(), ordinal);
                try {
                    if (assigning) {
                        target = tree;
                    } else {
                        const Value copy(tree);
                        target = copy;
                    }
                } catch (const std::bad_alloc&) {
                }
                // Lifted before the checks, because building the complaint strings may allocate
                // too.
                const bool unmet = AllocationRefusal::lift();
                if (!(tree == original)) complaints += "the copied tree changed\n";
                // `before` differs from the tree, so a target matching neither value must be a
                // partial copy.
                if (!(target == before) && !(target == original))
                    complaints += "allocation " + std::to_string(ordinal) + ": the target is neither\n";
                // No allocation was refused, so the copy needs fewer than `ordinal` and each of
                // its steps has had its turn. With six allocations, ordinals 1 to 6 are refused
                // and 7 ends the pass, adding six to `refused`.
                if (unmet) break;
                ++refused;
            }
        }
        platform::testing::endSweepWithVerdict(complaints, refused, "every copy left both trees whole");
    };
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every copy left both trees whole");
}

TEST(JsonTesting, JsonEqualsExplainsDifferencesByPath) {
    EXPECT_TRUE(platform::testing::jsonEquals(R"({"a": [1, {"b": "x"}], "c": 1.0})", R"({"c":1,"a":[1,{"b":"x"}]})"));
    // Holds three differences at once: a changed string deep in an array, a missing member and an
    // extra one. The first argument is the actual text, the second the expected.
    const ::testing::AssertionResult differs =
        platform::testing::jsonEquals(R"({"a":[1,{"b":"y"}],"extra":true})", R"({"a":[1,{"b":"x"}],"gone":null})");
    ASSERT_FALSE(differs);
    const std::string message = differs.message();
    EXPECT_NE(message.find("$.a[1].b: expected \"x\", got \"y\""), std::string::npos) << message;
    EXPECT_NE(message.find("$.gone: missing, expected null"), std::string::npos) << message;
    EXPECT_NE(message.find("$.extra: unexpected true"), std::string::npos) << message;
    // Malformed actual text must come back as a failed result with its own message.
    const ::testing::AssertionResult broken = platform::testing::jsonEquals("{", "{}");
    ASSERT_FALSE(broken);
    EXPECT_NE(std::string(broken.message()).find("actual JSON does not parse"), std::string::npos);
}

} // namespace
} // namespace platform::json
