#include <functional>

#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeProtocolVersion.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using Version = TovikBridgeProtocolVersion;

TEST(TovikBridgeProtocolVersion, OrdersNumericallyByMajorThenMinor) {
    EXPECT_GT((Version{1, 10}), (Version{1, 9}));
    EXPECT_GT((Version{2, 0}), (Version{1, 43}));
    EXPECT_LT((Version{0, 99}), (Version{1, 0}));
    EXPECT_LE((Version{1, 43}), (Version{1, 43}));
    EXPECT_GE((Version{1, 43}), (Version{1, 43}));
    EXPECT_EQ((Version{1, 43}), (Version{1, 43}));
    EXPECT_NE((Version{1, 43}), (Version{43, 1}));
    EXPECT_EQ(std::hash<Version>{}({1, 43}), std::hash<Version>{}({1, 43}));
    EXPECT_EQ((Version{1, 9}).description(), "1.9");
}

TEST(TovikBridgeProtocolVersion, CodesAsAnObjectOfTwoIntegers) {
    EXPECT_EQ(json::encode(Version{1, 43}, json::CoderOptions::bridge()), R"({"major":1,"minor":43})");
    EXPECT_EQ(json::decode<Version>(R"({"minor":43,"major":1,"patch":7})", json::CoderOptions::bridge()),
              (Version{1, 43}));
    for (const char* text : {R"({"major":1})", R"({"major":1,"minor":null})", R"({"major":1,"minor":1.5})",
                             R"({"major":"1","minor":0})", R"({"major":1,"minor":9223372036854775808})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(json::decode<Version>(text, json::CoderOptions::bridge()), json::DecodingError);
    }
}

} // namespace
} // namespace tovik::bridge
