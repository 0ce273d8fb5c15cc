#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "TovikBridge/BridgeWireModel/TovikBridgePayloadTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgePlaceholderPayload.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;

// Each placeholder keeps the tree it read, wide integers included, and answers every question
// with the refusing value.
template <typename T> void expectFailsClosed(const std::string& text) {
    SCOPED_TRACE(std::string(T::typeName));
    const T value = json::decode<T>(text, bridge);
    EXPECT_EQ(json::encode(value, bridge), json::write(json::parse(text), bridge));
    testing::expectRoundTrip(value);
    ASSERT_TRUE(value.tree().asObject());
    const json::Value* wide = value.tree().find("wide");
    ASSERT_TRUE(wide && wide->asUnsignedInteger());
    EXPECT_EQ(*wide->asUnsignedInteger(), 18446744073709551615ULL);
    EXPECT_EQ(value.actionSemantics(), BrowserToolActionSemantics::mutating);
    EXPECT_FALSE(value.isCanonicalTarget() || value.isCanonicalExternalTarget() ||
                 value.isCanonicalProcessBoundTarget() || value.isCanonicalExecutionTarget() ||
                 value.hasCanonicalDevToolsIdentity() || value.isCanonicalScopedSessionStatus());
    for (const auto& check : {&T::validate, &T::validateEnvelope}) {
        try {
            (value.*check)();
            ADD_FAILURE() << "validated";
        } catch (const json::DecodingError& error) {
            EXPECT_EQ(error.kind(), json::DecodingError::Kind::typeMismatch);
            EXPECT_EQ(error.debugDescription(), std::string(T::typeName) + " is not supported by this host");
        }
    }
}

TEST(TovikBridgePlaceholderPayload, ListsThePlaceholdersStillInUse) {
    std::vector<std::string> names;
    std::apply([&names](auto... placeholder) { (names.emplace_back(decltype(placeholder)::typeName), ...); },
               TovikBridgePlaceholderTypes{});
    EXPECT_EQ(names,
              (std::vector<std::string>{
                  "TovikBridgeAgentExecutionTraceRequest", "TovikBridgeAgentExecutionTraceResponse",
                  "TovikBridgeCertificationProducerAttestationRequest",
                  "TovikBridgeCertificationProducerAttestationResponse", "TovikBridgeBrowserChannelRequest",
                  "TovikBridgeBrowserExecuteRequest", "TovikBridgeBrowserSessionBootstrapRequest",
                  "TovikBridgeBrowserSessionControlRequest", "TovikBridgeBrowserStatus",
                  "TovikBridgeBrowserToolResponse", "TovikBridgeBrowserSessionBootstrapResponse",
                  "TovikBridgeBrowserConnectionReceipt", "TovikBridgeBrowserHandoffOperationContext"}));
}

TEST(TovikBridgePlaceholderPayload, KeepsWhatItReadAndFailsClosed) {
    const std::string text =
        R"({"wide":18446744073709551615,"narrow":-9223372036854775808,"real":0.5,"nested":[{"b":null,"a":true}]})";
    std::apply([&text](auto... placeholder) { (expectFailsClosed<decltype(placeholder)>(text), ...); },
               TovikBridgePlaceholderTypes{});
}

} // namespace
} // namespace tovik::bridge
