#include <gtest/gtest.h>

#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserChannelRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserStatus.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgePayloadTesting.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using platform::testing::expectJsonEquals;
using Observation = TovikBridgeBrowserStatusObservation;

TovikBridgeBrowserConnectionReceipt browserStatusTestReceipt() {
    return TovikBridgeBrowserConnectionReceipt(
        "stable", 812, 1734489999000001ULL, "com.google.Chrome", "http://127.0.0.1:9222",
        "ws://127.0.0.1:9222/devtools/browser/abc", "abc", "Chrome/131", "1.3");
}

TEST(TovikBridgeBrowserChannelRequest, WritesTheHandoffOnlyWhenAskedAndReadsItsAbsenceAsFalse) {
    EXPECT_EQ(json::encode(TovikBridgeBrowserChannelRequest(), bridge), "{}");
    const auto empty = json::decode<TovikBridgeBrowserChannelRequest>("{}", bridge);
    EXPECT_EQ(empty, TovikBridgeBrowserChannelRequest());
    for (const char* text : {R"({"requestsHandoff":false})", R"({"requestsHandoff":null})"}) {
        SCOPED_TRACE(text);
        const auto read = json::decode<TovikBridgeBrowserChannelRequest>(text, bridge);
        EXPECT_EQ(read, empty);
        EXPECT_EQ(json::encode(read, bridge), "{}");
    }
    const auto session = *platform::UUID::make("c0ffee00-1234-4567-89ab-cdef01234567");
    const TovikBridgeBrowserChannelRequest full{"beta", "http://[::1]:9222", true, session};
    const std::string text = json::encode(full, bridge);
    expectJsonEquals(text, R"({"channel":"beta","browserURL":"http://[::1]:9222","requestsHandoff":true,)"
                           R"("sessionID":"C0FFEE00-1234-4567-89AB-CDEF01234567"})");
    EXPECT_EQ(json::decode<TovikBridgeBrowserChannelRequest>(text, bridge), full);
    testing::expectDecodeFails<TovikBridgeBrowserChannelRequest>(R"({"requestsHandoff":"true"})");
    testing::expectDecodeFails<TovikBridgeBrowserChannelRequest>(R"({"requestsHandoff":1})");
    testing::expectDecodeFails<TovikBridgeBrowserChannelRequest>(R"({"sessionID":"not-a-uuid"})");
}

TEST(TovikBridgeBrowserStatus, KeepsItsRequiredKeysAndLeavesAbsentOnesOut) {
    const TovikBridgeBrowserStatus status{true,
                                          3,
                                          {TovikBridgeBrowserInfo("Google Chrome", "com.google.Chrome", 812,
                                                                  1734489999000001ULL, "131.0", "stable")},
                                          browserStatusTestReceipt(),
                                          "none",
                                          platform::UUID::random(),
                                          Observation::confirmed};
    testing::expectKeyRules<TovikBridgeBrowserStatus>(
        json::encode(status, bridge), {"isConnected", "toolCount", "detectedBrowsers"},
        {"connectionReceipt", "error", "providerSessionEpoch", "observation"});
    expectJsonEquals(json::encode(TovikBridgeBrowserStatus(), bridge),
                     R"({"isConnected":false,"toolCount":0,"detectedBrowsers":[]})");
    testing::expectDecodeFails<TovikBridgeBrowserStatus>(
        R"({"isConnected":false,"toolCount":0,"detectedBrowsers":[],"observation":"Confirmed"})");
    EXPECT_EQ(platform::fromRawValue<Observation>(std::string_view("indeterminate")),
              Observation::indeterminate);
    EXPECT_EQ(platform::fromRawValue<Observation>(std::string_view("unknown")), std::nullopt);
}

TEST(TovikBridgeBrowserInfo, DerivesItsDecimalWhenBuiltAndKeepsBothAsSentWhenRead) {
    const TovikBridgeBrowserInfo zero("Chrome", "com.google.Chrome", 1, 0, std::nullopt, "stable");
    EXPECT_EQ(zero.processStartIdentityDecimal(), "0");
    EXPECT_EQ(TovikBridgeBrowserInfo("Chrome", "com.google.Chrome", 1, std::nullopt, std::nullopt, "stable")
                  .processStartIdentityDecimal(),
              std::nullopt);
    const auto read = json::decode<TovikBridgeBrowserInfo>(
        R"({"name":"Chrome","bundleIdentifier":"x","processIdentifier":7,"processStartIdentity":5,)"
        R"("processStartIdentityDecimal":"6","channel":"Stable"})",
        bridge);
    EXPECT_EQ(read.processStartIdentity(), 5u);
    EXPECT_EQ(read.processStartIdentityDecimal(), "6");
    EXPECT_EQ(read.channel(), "Stable");
    testing::expectKeyRules<TovikBridgeBrowserInfo>(
        json::encode(read, bridge), {"name", "bundleIdentifier", "processIdentifier", "channel"},
        {"processStartIdentity", "processStartIdentityDecimal"});
}

TEST(TovikBridgeBrowserStatus, StandsForAScopedSessionOnlyInItsCanonicalShape) {
    const platform::UUID epoch = platform::UUID::random();
    TovikBridgeBrowserConnectionReceipt localProcess("stable", 812, 1734489999000001ULL, "com.google.Chrome",
                                                     std::nullopt, std::nullopt, std::nullopt, "Chrome/131",
                                                     std::nullopt);
    const auto status = [&](bool connected, std::int64_t tools, bool withReceipt,
                            std::optional<platform::UUID> e, std::optional<Observation> observation) {
        return TovikBridgeBrowserStatus{
            connected,    tools,
            {},           withReceipt ? std::optional(browserStatusTestReceipt()) : std::nullopt,
            std::nullopt, e,
            observation};
    };
    const struct {
        const char* name;
        TovikBridgeBrowserStatus status;
        bool canonical;
    } rows[] = {
        {"confirmed, connected, receipt and epoch, no tools",
         status(true, 0, true, epoch, Observation::confirmed), true},
        {"the same without the epoch", status(true, 0, true, std::nullopt, Observation::confirmed), false},
        {"the same with the zero epoch", status(true, 0, true, platform::UUID(), Observation::confirmed),
         false},
        {"confirmed, connected, no receipt", status(true, 2, false, std::nullopt, Observation::confirmed),
         false},
        {"confirmed, disconnected, nothing", status(false, 0, false, std::nullopt, Observation::confirmed),
         true},
        {"confirmed, disconnected, three tools",
         status(false, 3, false, std::nullopt, Observation::confirmed), false},
        {"confirmed, disconnected, with receipt", status(false, 0, true, epoch, Observation::confirmed),
         false},
        {"indeterminate, connected", status(true, 0, true, epoch, Observation::indeterminate), false},
        {"indeterminate, disconnected, receipt and epoch",
         status(false, 0, true, epoch, Observation::indeterminate), true},
        {"indeterminate, disconnected, nothing",
         status(false, 0, false, std::nullopt, Observation::indeterminate), true},
        {"no observation", status(false, 0, false, std::nullopt, std::nullopt), false},
        {"negative tool count", status(false, -1, false, std::nullopt, Observation::indeterminate), false},
        {"a local-process receipt",
         TovikBridgeBrowserStatus{true, 1, {}, localProcess, std::nullopt, epoch, Observation::confirmed},
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.status.isCanonicalScopedSessionStatus(), row.canonical);
    }
}

} // namespace
} // namespace tovik::bridge
