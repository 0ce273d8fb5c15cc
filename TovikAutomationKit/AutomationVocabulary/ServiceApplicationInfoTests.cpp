/*
 * Pins how ServiceApplicationInfo travels as JSON and how its eligibility and copy methods answer.
 * Two starting points feed the tests: short JSON texts with just the required keys, and
 * fullInfo(), in which every optional holds a value. Decoding is checked for absent, null, unknown
 * and wrong input, encoding for exact text and key order. The remaining tests change one or two
 * fields of the full value and compare the results, relying on the struct's memberwise equality to
 * notice any field that moved by accident.
 */
#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using platform::testing::expectJsonEquals;
using Policy = ServiceApplicationActivationPolicy;

// Shared by the encode and decode calls made directly here, so the literal JSON texts below depend
// on these options, including the escaped slashes in paths.
const json::CoderOptions kPlain = json::CoderOptions::plain();

// Returns the same value on each call, so two infos built by fullInfo() compare equal.
SelectorResolutionProof someProof() {
    return SelectorResolutionProof{SelectorResolutionProof::Scope::application,
                                   "Editor",
                                   SelectorResolutionProof::MatchKind::exactName,
                                   3,
                                   {501, 9},
                                   std::nullopt,
                                   std::string(64, '0'),
                                   1,
                                   1,
                                   false};
}

// The initialiser is positional: adding or reordering fields in the struct shifts these values.
// The start identity is the largest unsigned 64-bit number, which a trip through a signed integer
// or a double would damage. The warnings list is present but empty, which must stay distinct from
// absent.
ServiceApplicationInfo fullInfo() {
    return ServiceApplicationInfo{501,
                                  18446744073709551615ULL,
                                  "com.example.Editor",
                                  "Editor",
                                  "/Applications/Editor.app",
                                  "/Applications/Editor.app/Contents/MacOS/Editor",
                                  true,
                                  false,
                                  true,
                                  2,
                                  std::vector<std::int64_t>{7, 8},
                                  Policy::accessory,
                                  true,
                                  std::vector<std::string>{},
                                  std::vector<SelectorResolutionProof>{someProof()}};
}

// Covers the smallest accepted object: five required keys, with each of the ten optionals left
// out.
TEST(ServiceApplicationInfoTest, MinimalObjectHasEveryOptionalAbsent) {
    const auto info = json::decode<ServiceApplicationInfo>(
        R"({"processIdentifier": 42, "name": "X", "isActive": false, "isHidden": false, "windowCount": 0})", kPlain);
    // Each empty brace pair stands for an absent optional, in the declaration order of the struct.
    EXPECT_EQ(info, (ServiceApplicationInfo{42, {}, {}, "X", {}, {}, false, false, {}, 0, {}, {}, {}, {}, {}}));
    EXPECT_FALSE(info.processIdentity().has_value());
    // With neither a policy nor a hidden-state report, discovery and background input are still
    // allowed, while bulk quit demands an explicit regular policy and so refuses.
    EXPECT_TRUE(info.isUsableForBroadAutomationDiscovery());
    EXPECT_TRUE(info.isEligibleForBackgroundInput());
    EXPECT_FALSE(info.isEligibleForBulkQuit());
}

// Output order is part of the expectation here, because the text is compared as a string rather
// than as parsed JSON.
TEST(ServiceApplicationInfoTest, EncodesInFieldOrderKeepingEmptyValuesAndRoundTrips) {
    const ServiceApplicationInfo info = fullInfo();
    const std::string text = json::encode(info, kPlain);
    // The comparison stops where the proofs begin, leaving their own JSON to the round trip below.
    // If that key were missing, find would return npos, substr would yield the whole text, and the
    // check would fail on the closing brace.
    EXPECT_EQ(text.substr(0, text.find("\"selectorResolutionProofs\"")),
              R"({"processIdentifier":501,"processStartIdentity":18446744073709551615,)"
              R"("bundleIdentifier":"com.example.Editor","name":"Editor","bundlePath":"\/Applications\/Editor.app",)"
              R"("executablePath":"\/Applications\/Editor.app\/Contents\/MacOS\/Editor","isActive":true,)"
              R"("isHidden":false,"isHiddenKnown":true,"windowCount":2,"windowIDs":[7,8],)"
              R"("activationPolicy":"accessory","isFinishedLaunching":true,"metadataWarnings":[],)");
    EXPECT_EQ(json::decode<ServiceApplicationInfo>(text, kPlain), info);
    // Both halves of the process identity come from the info itself, the process number 501 and
    // the start identity.
    EXPECT_EQ(info.processIdentity(), (ApplicationProcessIdentity{501, 18446744073709551615ULL}));
}

// Null and missing are the same on input, and absent values leave no key on output, so nulls
// disappear after one round trip. The unknown key "future" is ignored, and a window count of -1
// passes through without a range check.
TEST(ServiceApplicationInfoTest, NullOptionalsDecodeAbsentAndAreNotWrittenBack) {
    const auto info = json::decode<ServiceApplicationInfo>(
        R"({"processIdentifier":1,"processStartIdentity":null,"bundleIdentifier":null,"name":"Y","bundlePath":null,)"
        R"("executablePath":null,"isActive":true,"isHidden":true,"isHiddenKnown":null,"windowCount":-1,)"
        R"("windowIDs":null,"activationPolicy":null,"isFinishedLaunching":null,"metadataWarnings":null,)"
        R"("selectorResolutionProofs":null,"future":{"x":1}})",
        kPlain);
    expectJsonEquals(json::encode(info, kPlain),
                     R"({"processIdentifier":1,"name":"Y","isActive":true,"isHidden":true,"windowCount":-1})");
}

// Each row differs from a valid object in one place and names the error kind and the key expected
// to be blamed. Enum text is case-sensitive, so "Regular" is refused. 2147483648 is one more than
// a signed 32-bit process number can hold, and -5 does not fit the unsigned start identity. A null
// required value and a missing required key are reported as different kinds.
TEST(ServiceApplicationInfoTest, RefusesWrongValues) {
    const testing::RefusedText rows[] = {
        {R"({"processIdentifier":1,"name":"X","isActive":false,"isHidden":false,"windowCount":0,)"
         R"("activationPolicy":"Regular"})",
         json::DecodingError::Kind::dataCorrupted, "activationPolicy"},
        {R"({"processIdentifier":2147483648,"name":"X","isActive":false,"isHidden":false,"windowCount":0})",
         json::DecodingError::Kind::dataCorrupted, "processIdentifier"},
        {R"({"processIdentifier":1,"name":"X","isActive":"no","isHidden":false,"windowCount":0})",
         json::DecodingError::Kind::typeMismatch, "isActive"},
        {R"({"processIdentifier":1,"name":null,"isActive":false,"isHidden":false,"windowCount":0})",
         json::DecodingError::Kind::valueNotFound, "name"},
        {R"({"processIdentifier":1,"name":"X","isActive":false,"isHidden":false})",
         json::DecodingError::Kind::keyNotFound, "windowCount"},
        {R"({"processIdentifier":1,"name":"X","isActive":false,"isHidden":false,"windowCount":0,)"
         R"("processStartIdentity":-5})",
         json::DecodingError::Kind::dataCorrupted, "processStartIdentity"},
    };
    for (const auto& row : rows) testing::expectRefused<ServiceApplicationInfo>(row);
}

// Each case crosses a policy with a hidden-state report. An explicit false for the hidden state
// blocks everything, even for a regular application, while an absent report blocks nothing.
// Accessory and unknown policies pass discovery but not bulk quit, and prohibited fails both.
TEST(ServiceApplicationInfoTest, EligibilityFollowsPolicyAndKnownHiddenState) {
    struct Case {
        std::optional<Policy> policy;
        std::optional<bool> hiddenKnown;
        bool broad;
        bool bulkQuit;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, true, false}, {Policy::regular, std::nullopt, true, true},
        {Policy::regular, true, true, true},       {Policy::regular, false, false, false},
        {Policy::accessory, true, true, false},    {Policy::prohibited, true, false, false},
        {Policy::unknown, true, true, false},      {std::nullopt, false, false, false},
    };
    for (const Case& c : cases) {
        // Starting from a fresh full value keeps the other fields constant, so just the two fields
        // set below can explain a different answer.
        ServiceApplicationInfo info = fullInfo();
        info.activationPolicy = c.policy;
        info.isHiddenKnown = c.hiddenKnown;
        // Adds the encoded info to a failure message, since the loop would otherwise not show
        // which case failed.
        SCOPED_TRACE(json::encode(info, kPlain));
        EXPECT_EQ(info.isUsableForBroadAutomationDiscovery(), c.broad);
        // Background input has no column of its own: it is expected to agree with discovery in
        // each case.
        EXPECT_EQ(info.isEligibleForBackgroundInput(), c.broad);
        EXPECT_EQ(info.isEligibleForBulkQuit(), c.bulkQuit);
    }
}

// Exercises both overloads on a value that has proofs and a bundle path to lose.
TEST(ServiceApplicationInfoTest, ReplacingProofsChangesOnlyProofsAndBundlePath) {
    const ServiceApplicationInfo source = fullInfo();
    const ServiceApplicationInfo cleared = source.withSelectorResolutionProofs(std::nullopt, std::nullopt);
    EXPECT_NE(cleared, source);
    // The expected value is built by resetting two fields by hand, so a third field altered by the
    // method would break the equality.
    ServiceApplicationInfo expected = source;
    expected.selectorResolutionProofs.reset();
    expected.bundlePath.reset();
    EXPECT_EQ(cleared, expected);

    // The one-argument overload carries over the bundle path as it finds it, here already cleared,
    // and does not bring the old one back. An empty proof list is stored as present, not turned
    // into absent.
    const ServiceApplicationInfo kept = cleared.withSelectorResolutionProofs(std::vector<SelectorResolutionProof>{});
    EXPECT_FALSE(kept.bundlePath.has_value());
    EXPECT_EQ(kept.selectorResolutionProofs, std::vector<SelectorResolutionProof>{});
    EXPECT_EQ(source.withSelectorResolutionProofs(source.selectorResolutionProofs), source);
}

} // namespace
} // namespace tovik::automation
