#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgePayloadTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgePlaceholderPayload.hpp"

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
    EXPECT_EQ(names, (std::vector<std::string>{"TovikBridgeCertificationProducerAttestationResponse"}));
}

TEST(TovikBridgePlaceholderPayload, ListsTheUsesWaitingForARecordOnlyWhileItIsAPlaceholder) {
    std::set<std::string_view> placeholders;
    std::apply(
        [&placeholders](auto... placeholder) { (placeholders.insert(decltype(placeholder)::typeName), ...); },
        TovikBridgePlaceholderTypes{});
    std::vector<std::pair<std::string, std::string>> uses;
    for (const TovikBridgePlaceholderUse& use : TovikBridgePlaceholderUses) {
        // A record built while a use of it is still listed fails here until that use is built too.
        EXPECT_TRUE(placeholders.contains(use.placeholder)) << use.member;
        EXPECT_FALSE(use.once.empty() || use.meanwhile.empty()) << use.member;
        uses.emplace_back(use.placeholder, use.member);
    }
    EXPECT_TRUE(uses.empty());
}

TEST(TovikBridgePlaceholderPayload, KeepsWhatItReadAndFailsClosed) {
    const std::string text =
        R"({"wide":18446744073709551615,"narrow":-9223372036854775808,"real":0.5,"nested":[{"b":null,"a":true}]})";
    std::apply([&text](auto... placeholder) { (expectFailsClosed<decltype(placeholder)>(text), ...); },
               TovikBridgePlaceholderTypes{});
}

} // namespace
} // namespace tovik::bridge
