#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeAuthenticatedHostIdentity.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Desktop/Bundle.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeSocketIO/PeerProcessTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHostIdentity.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeReleaseTeamsOverride.hpp"
#include "TovikFoundation/SharedVocabulary/SharedVocabularyTesting.hpp"

namespace tovik::bridge {
namespace {

namespace codesign = platform::codesign;
namespace json = platform::json;
using platform::Value;

constexpr const char* kCommit = "0123456789abcdef0123456789abcdef01234567";

Value::Dictionary::value_type entry(std::string key, Value value) { return {Value::string(std::move(key)), std::move(value)}; }

std::int32_t ownProcess() { return static_cast<std::int32_t>(::getpid()); }

// The own process as a signed one: its signature is the dictionary the test gives, valid for
// a requirement on its identifier and team unless told otherwise, and its live hash is
// `liveHash`.
class ScriptedOwnSignature final : public codesign::Backend {
public:
    ScriptedOwnSignature(Value information, platform::Bytes liveHash, bool valid)
        : information_(std::move(information)), liveHash_(std::move(liveHash)), valid_(valid) {}

    std::optional<codesign::Code> copySelf() override { return codesign::Code{ownProcess(), 1, {}}; }
    std::optional<codesign::Code> copyGuest(std::int32_t) override { return std::nullopt; }
    std::optional<codesign::Code> copyGuestWithToken(std::span<const std::uint8_t>) override { return std::nullopt; }
    std::optional<codesign::StaticCode> copyStaticCode(const codesign::Code& code) override {
        if (code.processIdentifier != ownProcess()) return std::nullopt;
        return codesign::StaticCode{"/opt/tovik/host"};
    }
    std::optional<codesign::StaticCode> createStaticCode(const std::string&) override { return std::nullopt; }
    std::optional<Value> copySigningInformation(const codesign::StaticCode&) override { return information_; }
    bool checkValidity(const codesign::StaticCode&, std::uint32_t flags,
                       const std::optional<codesign::Requirement>& requirement) override {
        return flags == codesign::kSecCSDoNotValidateResources && satisfied(requirement);
    }
    bool checkValidity(const codesign::Code&, const std::optional<codesign::Requirement>& requirement) override {
        return satisfied(requirement);
    }
    std::optional<platform::Bytes> liveHash(std::int32_t pid) override {
        if (pid != ownProcess()) return std::nullopt;
        return liveHash_;
    }
    std::optional<platform::Bytes> liveHash(std::span<const std::uint8_t>) override { return std::nullopt; }

private:
    bool satisfied(const std::optional<codesign::Requirement>& requirement) const {
        if (!valid_ || !requirement || !requirement->requiresAnchor()) return false;
        const Value* identifier = information_.find(codesign::kSecCodeInfoIdentifier);
        const Value* team = information_.find(codesign::kSecCodeInfoTeamIdentifier);
        return identifier != nullptr && team != nullptr && requirement->identifier() == *identifier->stringValue() &&
               requirement->teamIdentifier() == *team->stringValue();
    }

    Value information_;
    platform::Bytes liveHash_;
    bool valid_;
};

platform::Backends backendsWith(std::shared_ptr<codesign::Backend> codeSigning) {
    platform::Backends backends = testing::peerBackends({});
    backends.codeSigning = std::move(codeSigning);
    return backends;
}

TEST(TovikBridgeAuthenticatedHostIdentity, CodesItsFieldsWithTheTwoVersionsOptional) {
    const TovikBridgeAuthenticatedHostIdentity identity{
        4242, 1234567, "app.tovik.host", "TEAMA12345", std::string(40, 'c'), kCommit, "1.2.0", std::nullopt};
    const std::string text = json::encode(identity, json::CoderOptions::bridge());
    platform::testing::expectJsonEquals(text, R"({"processIdentifier":4242,"processStartIdentity":1234567,
        "signingIdentifier":"app.tovik.host","teamIdentifier":"TEAMA12345",
        "codeSignatureHash":"cccccccccccccccccccccccccccccccccccccccc",
        "sourceCommit":"0123456789abcdef0123456789abcdef01234567","bundleShortVersion":"1.2.0"})");
    EXPECT_EQ(json::decode<TovikBridgeAuthenticatedHostIdentity>(text, json::CoderOptions::bridge()), identity);

    const std::string withoutCommit = R"({"processIdentifier":1,"processStartIdentity":2,"signingIdentifier":"a",
        "teamIdentifier":"T","codeSignatureHash":"h","bundleVersion":"3","unknown":true})";
    EXPECT_TRUE(tovik::testing::failsWith<TovikBridgeAuthenticatedHostIdentity>(
        withoutCommit, json::DecodingError::Kind::keyNotFound, "sourceCommit"));
    const auto decoded = json::decode<TovikBridgeAuthenticatedHostIdentity>(
        R"({"processIdentifier":1,"processStartIdentity":2,"signingIdentifier":"a","teamIdentifier":"T",
            "codeSignatureHash":"h","sourceCommit":"c","bundleShortVersion":"1","unknown":true})",
        json::CoderOptions::bridge());
    EXPECT_EQ(decoded.bundleShortVersion, "1");
    EXPECT_EQ(decoded.bundleVersion, std::nullopt);
}

TEST(TovikBridgeAuthenticatedHostIdentity, ExistsOnlyWhenEveryFactOfTheOwnProcessIsProven) {
    // A throwaway release team stands in for the configured ones, so a proven host is seen in
    // every build.
    const std::string team = "TEAMA12345";
    const TovikBridgeReleaseTeamsOverride releaseTeams({team});
    const platform::Bytes hash(20, 0x6D);
    const auto information = [&](std::string teamIdentifier, std::string commit, platform::Bytes unique) {
        return Value::dictionary({
            entry("kSecCodeInfoIdentifier", Value::string("app.tovik.host")),
            entry("kSecCodeInfoTeamIdentifier", Value::string(std::move(teamIdentifier))),
            entry("kSecCodeInfoUnique", Value::data(std::move(unique))),
            entry("kSecCodeInfoPList",
                  Value::dictionary({entry("TovikSourceCommit", Value::string(std::move(commit))),
                                     entry("CFBundleShortVersionString", Value::string("1.2.0")),
                                     entry("CFBundleVersion", Value::integer(7))})),
        });
    };
    struct Case {
        const char* name;
        Value information;
        platform::Bytes liveHash;
        bool valid;
        bool proven;
    };
    const std::vector<Case> cases = {
        {"proven", information(team, kCommit, hash), hash, true, true},
        {"untrusted team", information("ZZZZZ99999", kCommit, hash), hash, true, false},
        {"upper-case commit", information(team, "0123456789ABCDEF0123456789ABCDEF01234567", hash), hash, true, false},
        {"signature of other code", information(team, kCommit, hash), platform::Bytes(20, 0x6E), true, false},
        {"signature not anchored", information(team, kCommit, hash), hash, false, false},
    };
    for (const Case& c : cases) {
        const platform::ScopedBackends installed(
            backendsWith(std::make_shared<ScriptedOwnSignature>(c.information, c.liveHash, c.valid)));
        const auto identity = TovikBridgeAuthenticatedHostIdentity::current();
        ASSERT_EQ(identity.has_value(), c.proven) << c.name;
        if (!identity) continue;
        EXPECT_EQ(*identity, (TovikBridgeAuthenticatedHostIdentity{
                                 ownProcess(), *automation::SystemIdentityResolver::processStartIdentity(ownProcess()),
                                 "app.tovik.host", team, "6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d6d", kCommit, "1.2.0",
                                 std::nullopt}));
    }

    // With the real code identity and no anchor key, even a signed process proves nothing.
    const platform::ScopedBackends withoutAnchors(testing::peerBackends({}));
    EXPECT_EQ(TovikBridgeAuthenticatedHostIdentity::current(), std::nullopt);
}

TEST(TovikBridgeHostIdentity, AdvertisesTheBundleAndTheOwnSignatureWithoutProvingThem) {
    const platform::Bytes unique{0xAB, 0xCD, 0xEF};
    const platform::ScopedBackends installed(backendsWith(std::make_shared<ScriptedOwnSignature>(
        Value::dictionary({entry("kSecCodeInfoUnique", Value::data(unique))}), platform::Bytes{}, false)));
    const auto start = automation::SystemIdentityResolver::processStartIdentity(ownProcess());
    ASSERT_TRUE(start.has_value());

    const platform::Bundle bundle("/opt/tovik/Host.app", std::nullopt,
                                  Value::dictionary({entry("CFBundleIdentifier", Value::string("app.tovik.host")),
                                                     entry("CFBundleShortVersionString", Value::string("1.2.0")),
                                                     entry("CFBundleVersion", Value::integer(7)),
                                                     entry("TovikSourceCommit", Value::string(kCommit))}));
    const auto identity = TovikBridgeHostIdentity::current(bundle);
    EXPECT_EQ(identity, TovikBridgeHostIdentity(ownProcess(), start, "app.tovik.host", "1.2.0", std::nullopt, "abcdef",
                                                kCommit));
    EXPECT_EQ(identity.processStartIdentityDecimal(), std::to_string(*start));

    const platform::Bundle upperCommit(
        "/opt/tovik/Host.app", std::nullopt,
        Value::dictionary({entry("TovikSourceCommit", Value::string("0123456789ABCDEF0123456789ABCDEF01234567"))}));
    EXPECT_EQ(TovikBridgeHostIdentity::current(upperCommit).sourceCommit(), std::nullopt);

    const platform::ScopedBackends unsignedHost(backendsWith(
        std::make_shared<ScriptedOwnSignature>(Value::dictionary({entry("kSecCodeInfoUnique", Value::data({}))}),
                                               platform::Bytes{}, false)));
    const auto bare = TovikBridgeHostIdentity::current(platform::Bundle("/opt/tovik/Host.app", std::nullopt, std::nullopt));
    EXPECT_EQ(bare, TovikBridgeHostIdentity(ownProcess(), start, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                            std::nullopt));
}

} // namespace
} // namespace tovik::bridge
