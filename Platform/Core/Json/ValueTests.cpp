#include <limits>

#include <gtest/gtest.h>

#include "Platform/Core/Json/Text.hpp"
#include "Platform/Core/Json/Value.hpp"
#include "Platform/Testing/JsonTesting.hpp"

namespace platform::json {
namespace {

TEST(JsonValue, NumbersCompareByValueAcrossKinds) {
    struct Case {
        Value a;
        Value b;
        bool equal;
    };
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
        SCOPED_TRACE(write(Value(Value::Array{c.a, c.b}), CoderOptions::plain()));
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
    }
}

TEST(JsonValue, ObjectsIgnoreMemberOrderArraysDoNot) {
    EXPECT_EQ(parse(R"({"a":1,"b":{"c":[1,2]}})"), parse(R"({"b":{"c":[1,2.0]},"a":1})"));
    EXPECT_FALSE(parse(R"({"b":{"c":[2,1]},"a":1})") == parse(R"({"a":1,"b":{"c":[1,2]}})"));
    EXPECT_FALSE(parse(R"({"a":1})") == parse(R"({"a":1,"b":null})"));
}

TEST(JsonValue, SetReplacesInPlaceAndFindReadsMembers) {
    Value object = Value::object();
    object.set("a", Value(1));
    object.set("b", Value(2));
    object.set("a", Value(3));
    EXPECT_EQ(write(object, CoderOptions::plain()), R"({"a":3,"b":2})");
    EXPECT_EQ(object.find("c"), nullptr);
    EXPECT_EQ(Value(1).find("a"), nullptr);
}

TEST(JsonTesting, JsonEqualsExplainsDifferencesByPath) {
    EXPECT_TRUE(platform::testing::jsonEquals(R"({"a": [1, {"b": "x"}], "c": 1.0})", R"({"c":1,"a":[1,{"b":"x"}]})"));
    const ::testing::AssertionResult differs =
        platform::testing::jsonEquals(R"({"a":[1,{"b":"y"}],"extra":true})", R"({"a":[1,{"b":"x"}],"gone":null})");
    ASSERT_FALSE(differs);
    const std::string message = differs.message();
    EXPECT_NE(message.find("$.a[1].b: expected \"x\", got \"y\""), std::string::npos) << message;
    EXPECT_NE(message.find("$.gone: missing, expected null"), std::string::npos) << message;
    EXPECT_NE(message.find("$.extra: unexpected true"), std::string::npos) << message;
    const ::testing::AssertionResult broken = platform::testing::jsonEquals("{", "{}");
    ASSERT_FALSE(broken);
    EXPECT_NE(std::string(broken.message()).find("actual JSON does not parse"), std::string::npos);
}

} // namespace
} // namespace platform::json
