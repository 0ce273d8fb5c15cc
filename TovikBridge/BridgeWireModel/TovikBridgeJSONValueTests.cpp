#include <gtest/gtest.h>

#include <limits>

#include "Platform/Core/Concurrency/RunDetached.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeJSONValue.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using V = TovikBridgeJSONValue;

V read(std::string_view text) {
    return json::decode<V>(text, bridge);
}

TEST(TovikBridgeJSONValue, DecodingFollowsTheRuleOrder) {
    EXPECT_EQ(read("7"), V::int_(7));
    EXPECT_EQ(read("-9223372036854775808"), V::int_(std::numeric_limits<std::int64_t>::min()));
    EXPECT_EQ(read("5.0"), V::int_(5));
    EXPECT_EQ(read("7.5"), V::double_(7.5));
    EXPECT_EQ(read("9223372036854775808"), V::double_(9223372036854775808.0));
    EXPECT_EQ(read("18446744073709551615"), V::double_(18446744073709551615.0));
    EXPECT_EQ(read("true"), V::bool_(true));
    EXPECT_NE(read("true"), V::int_(1));
    EXPECT_EQ(read(R"("1")"), V::string("1"));
    EXPECT_EQ(read("null"), V::null());
    EXPECT_EQ(read("[]"), V::array({}));
    EXPECT_EQ(read("{}"), V::object({}));
    const V mixed = read(R"([1,"a",null,{"k":[true]}])");
    EXPECT_EQ(mixed, V::array({V::int_(1), V::string("a"), V::null(),
                               V::object({{"k", V::array({V::bool_(true)})}})}));
    platform::testing::expectJsonEquals(json::encode(mixed, bridge), R"([1,"a",null,{"k":[true]}])");
}

TEST(TovikBridgeJSONValue, EqualityKeepsIntsApartFromDoublesAndFoldsCanonicalText) {
    EXPECT_NE(V::int_(1), V::double_(1.0));
    EXPECT_EQ(V::double_(0.0), V::double_(-0.0));
    EXPECT_NE(V::double_(std::numeric_limits<double>::quiet_NaN()),
              V::double_(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(V::string("\xC3\xA9"), V::string("e\xCC\x81"));
    EXPECT_NE(V::string("e"), V::string("\xC3\xA9"));
    EXPECT_EQ(V::object({{"\xC3\xA9", V::null()}}), V::object({{"e\xCC\x81", V::null()}}));
    EXPECT_NE(V::object({{"a", V::null()}}), V::object({{"a", V::null()}, {"b", V::null()}}));
    EXPECT_NE(V::object({{"a", V::int_(1)}}), V::object({{"a", V::double_(1)}}));
    EXPECT_NE(V::array({V::null()}), V::array({V::null(), V::null()}));
    EXPECT_NE(V::null(), V::bool_(false));
}

TEST(TovikBridgeJSONValue, EncodingWritesZeroPlainlyAndRefusesNonFiniteNumbers) {
    EXPECT_EQ(json::encode(V::double_(-0.0), bridge), "0");
    EXPECT_EQ(json::encode(V::double_(0.25), bridge), "0.25");
    EXPECT_THROW(json::encode(V::array({V::double_(std::numeric_limits<double>::infinity())}), bridge),
                 json::EncodingError);
    const V typical = V::object({{"n", V::int_(-3)},
                                 {"d", V::double_(2.5)},
                                 {"s", V::string("ü")},
                                 {"a", V::array({V::bool_(false), V::null()})}});
    EXPECT_EQ(json::encode(read(json::encode(typical, bridge)), canonical), json::encode(typical, canonical));
    EXPECT_EQ(read(json::encode(typical, bridge)), typical);
}

TEST(TovikBridgeJSONValue, NestingIsBoundedByTheParserOnAWorkerStack) {
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const auto outcome = platform::runDetached([&nested] {
        V deepest = read(nested(512));
        std::int64_t depth = 0;
        const V* value = &deepest;
        while (const auto* array = value->as<V::Array>()) {
            ++depth;
            if (array->value.empty())
                break;
            value = &array->value.front();
        }
        return depth;
    });
    EXPECT_EQ(outcome->wait(), 512);
    try {
        read(nested(513));
        ADD_FAILURE() << "decoded";
    } catch (const json::DecodingError& error) {
        EXPECT_EQ(error.kind(), json::DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.debugDescription(), "The given data was not valid JSON.");
    }
}

} // namespace
} // namespace tovik::bridge
