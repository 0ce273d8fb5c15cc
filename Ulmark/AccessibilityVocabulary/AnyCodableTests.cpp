#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "Ulmark/AccessibilityVocabulary/AnyCodable.hpp"

namespace ulmark {
namespace {

namespace json = platform::json;
using platform::Value;

AnyCodable decoded(std::string_view text) { return json::decode<AnyCodable>(text, json::CoderOptions::plain()); }
std::string encoded(const AnyCodable& value) { return json::encode(value, json::CoderOptions::plain()); }

TEST(AnyCodable, DecodingKeepsEachJsonKindAndEncodingGivesTheSameJsonBack) {
    struct Case {
        std::string json;
        std::size_t kind;  // index into AnyCodable::Value
    };
    const std::vector<Case> cases = {
        {"true", 1},
        {"false", 1},
        {"1", 2},
        {"-9223372036854775808", 2},
        {"9223372036854775807", 2},
        {"9223372036854775808", 3},
        {"18446744073709551615", 3},
        {"1.5", 4},
        {"-2.25", 4},
        {"1e+300", 4},
        {"\"text\"", 5},
        {"\"a\\/b\"", 5},
        {"null", 0},
        {"[]", 6},
        {"{}", 7},
    };
    for (const Case& c : cases) {
        const AnyCodable value = decoded(c.json);
        EXPECT_EQ(value.value().index(), c.kind) << c.json;
        EXPECT_EQ(encoded(value), c.json);
    }
    EXPECT_EQ(std::get<std::uint64_t>(decoded("18446744073709551615").value()),
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(std::get<std::string>(decoded("\"a\\/b\"").value()), "a/b");
}

TEST(AnyCodable, AWholeNumberWithAFractionReadsAsAnInteger) {
    EXPECT_EQ(std::get<std::int64_t>(decoded("3.0").value()), 3);
    EXPECT_EQ(std::get<std::int64_t>(decoded("1e2").value()), 100);
    EXPECT_EQ(std::get<std::uint64_t>(decoded("9223372036854775808.0").value()), 9223372036854775808ULL);
    // 2^64 fits neither integer kind.
    EXPECT_EQ(std::get<double>(decoded("18446744073709551616.0").value()), 18446744073709551616.0);
}

TEST(AnyCodable, NestedValuesDecodeToPlainListsAndMaps) {
    const AnyCodable value = decoded(R"([1,"a",null,{"flag":false}])");
    const auto& list = std::get<AnyCodable::List>(value.value());
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(std::get<std::int64_t>(list[0].value()), 1);
    EXPECT_EQ(std::get<std::string>(list[1].value()), "a");
    EXPECT_TRUE(std::holds_alternative<AnyCodable::Null>(list[2].value()));
    const auto& map = std::get<AnyCodable::Map>(list[3].value());
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(std::get<bool>(map.at("flag").value()), false);
    EXPECT_EQ(encoded(value), R"([1,"a",null,{"flag":false}])");
}

TEST(AnyCodable, AnAbsentValueIsNull) {
    const AnyCodable absent(std::optional<std::int64_t>{});
    EXPECT_EQ(encoded(absent), "null");
    EXPECT_EQ(absent, decoded("null"));
    EXPECT_EQ(encoded(AnyCodable(std::optional<std::string>("x"))), "\"x\"");
    EXPECT_EQ(encoded(AnyCodable(std::vector<std::optional<std::int64_t>>{1, std::nullopt})), "[1,null]");
}

TEST(AnyCodable, PlatformNumbersAreWrittenByTheirExactKind) {
    struct Case {
        Value number;
        std::string json;
    };
    const std::vector<Case> cases = {
        {Value::boolean(true), "true"},
        {Value::boolean(false), "false"},
        {Value::real(2.5), "2.5"},
        {Value::real(3.0), "3"},
        {Value::integer(-7), "-7"},
        {Value::real(9223372036854775808.0), "9223372036854775808"},
        {Value::unsignedInteger(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
    };
    for (const Case& c : cases) EXPECT_EQ(encoded(AnyCodable(c.number)), c.json);
    EXPECT_EQ(encoded(AnyCodable(Value::null())), "null");
}

TEST(AnyCodable, PlatformTextsArraysAndTextKeyedDictionariesReadAsPlainValues) {
    const Value dictionary = Value::dictionary({
        {Value::string("title"), Value::string("OK")},
        {Value::string("items"), Value::array({Value::integer(1), Value::boolean(true), Value::null()})},
    });
    const AnyCodable value(dictionary);
    const auto* map = std::get_if<AnyCodable::Map>(&value.value());
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(std::get<std::string>(map->at("title").value()), "OK");
    EXPECT_EQ(encoded(value), R"({"items":[1,true,null],"title":"OK"})");
    EXPECT_EQ(value, decoded(R"({"title":"OK","items":[1,true,null]})"));
}

TEST(AnyCodable, NonFiniteRealsAreRefusedByTheEncoder) {
    for (const double real : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(encoded(AnyCodable(real)), json::EncodingError);
        EXPECT_THROW(encoded(AnyCodable(Value::real(real))), json::EncodingError);
    }
}

struct Opaque {};

struct Tagged {
    std::string tag;
    void encode(json::Encoder& encoder) const {
        auto object = encoder.object();
        object.encode("tag", tag);
    }
    static Tagged decode(const json::Decoder& decoder) { return Tagged{decoder.object().decode<std::string>("tag")}; }
};

TEST(AnyCodable, AValueWithItsOwnCodingEncodesItself) {
    EXPECT_EQ(encoded(AnyCodable(Tagged{"a/b"})), R"({"tag":"a\/b"})");
    EXPECT_EQ(encoded(AnyCodable(std::vector<Tagged>{Tagged{"x"}})), R"([{"tag":"x"}])");
    EXPECT_EQ(encoded(AnyCodable(std::uint32_t{7})), "7");
}

TEST(AnyCodable, AValueWithoutAJsonFormIsRefusedNamingItsType) {
    struct Case {
        AnyCodable value;
        std::string typeName;
    };
    const std::vector<Case> cases = {
        {AnyCodable(Opaque{}), "Opaque"},
        {AnyCodable(Value::element(platform::ax::ElementRef::application(42))), "AXUIElement"},
        {AnyCodable(AnyCodable::List{AnyCodable(1), AnyCodable(Opaque{})}), "Opaque"},
        // A dictionary with a key that is not text is no map.
        {AnyCodable(Value::dictionary({{Value::integer(1), Value::string("one")}})), "CFDictionary"},
    };
    for (const Case& c : cases) {
        try {
            encoded(c.value);
            ADD_FAILURE() << c.typeName << " was encoded";
        } catch (const json::EncodingError& error) {
            EXPECT_EQ(error.debugDescription(), "AnyCodable value (" + c.typeName +
                                                    ") cannot be encoded and does not conform to Encodable.");
            EXPECT_TRUE(error.codingPath().empty());
        }
    }
}

TEST(AnyCodable, EqualityFollowsTheNumberBooleanAndTextRules) {
    struct Case {
        AnyCodable a;
        AnyCodable b;
        bool equal;
        std::string why;
    };
    const std::vector<Case> cases = {
        {AnyCodable(true), AnyCodable(1), false, "true never equals 1"},
        {AnyCodable(Value::boolean(true)), AnyCodable(1), false, "a platform boolean is a boolean"},
        {AnyCodable(Value::integer(1)), AnyCodable(true), false, "a platform 1 is no boolean"},
        {AnyCodable(true), AnyCodable("true"), true, "compared by text"},
        {AnyCodable(1), AnyCodable("1"), true, "compared by text"},
        {AnyCodable(1), AnyCodable(1.0), false, "\"1\" against \"1.0\""},
        {AnyCodable(1), AnyCodable(1), true, "same integer"},
        {AnyCodable(1.5), AnyCodable(1.5), true, "same real"},
        {AnyCodable(std::numeric_limits<double>::quiet_NaN()), AnyCodable(std::numeric_limits<double>::quiet_NaN()),
         false, "NaN is unequal to itself"},
        {AnyCodable(std::uint64_t{5}), AnyCodable(std::uint64_t{5}), true, "unsigned by decimal text"},
        {AnyCodable(std::uint64_t{5}), AnyCodable(std::int64_t{5}), true, "unsigned against signed by text"},
        {AnyCodable(Value::integer(1)), AnyCodable(1), true, "a platform number takes part as an integer"},
        {AnyCodable(Value::integer(1)), AnyCodable(1.0), true, "a platform number takes part as a real"},
        {AnyCodable(Value::real(2.5)), AnyCodable(2.5), true, "a platform real"},
        {AnyCodable(Value::integer(0)), AnyCodable(Value::real(0.0)), true, "platform numbers as booleans"},
        {AnyCodable(Value::integer(2)), AnyCodable(Value::real(2.0)), true, "platform numbers as integers"},
        {AnyCodable(), AnyCodable(std::nullopt), true, "both null"},
        {AnyCodable(), AnyCodable(Value::null()), true, "the platform null object is null"},
        {AnyCodable(), AnyCodable(0), false, "one null"},
        {AnyCodable(), AnyCodable("nil"), false, "one null, whatever its text"},
        {AnyCodable("a"), AnyCodable("a"), true, "same text"},
        {AnyCodable("a"), AnyCodable("b"), false, "other text"},
        {decoded("[1,2]"), decoded("[1,2]"), true, "same lists"},
        {decoded("[1,2]"), decoded("[1,2,3]"), false, "lists of different lengths"},
        {decoded("[1,true]"), decoded("[1,1]"), false, "lists compare item by item"},
        {decoded(R"({"a":1,"b":[true]})"), decoded(R"({"b":[true],"a":1})"), true, "maps in another order"},
        {decoded(R"({"a":1})"), decoded(R"({"a":1,"b":2})"), false, "maps of different sizes"},
        {decoded(R"({"a":1})"), decoded(R"({"b":1})"), false, "maps with other keys"},
        {decoded(R"([1,"a"])"), AnyCodable(R"([1, "a"])"), true, "a list against its text"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.why;
        EXPECT_EQ(c.b == c.a, c.equal) << c.why << " (reversed)";
    }
}

TEST(AnyCodable, DescriptionsAreThePlatformsTexts) {
    EXPECT_EQ(AnyCodable(1).description(), "1");
    EXPECT_EQ(AnyCodable(1.0).description(), "1.0");
    EXPECT_EQ(AnyCodable(true).description(), "true");
    EXPECT_EQ(AnyCodable("plain").description(), "plain");
    EXPECT_EQ(decoded(R"([1,"a",null])").description(), R"([1, "a", nil])");
    EXPECT_EQ(decoded(R"({"k":"v"})").description(), R"(["k": "v"])");
    EXPECT_EQ(decoded("{}").description(), "[:]");
    EXPECT_EQ(AnyCodable(Value::real(2.5)).description(), "2.5");
}

} // namespace
} // namespace ulmark
