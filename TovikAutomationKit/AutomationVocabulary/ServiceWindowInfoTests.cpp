/*
 * Checks the JSON form of a listed window, its shareability rule and the replacement of its
 * evidence. Nearly everything starts from kMinimal, the smallest accepted window text: tests
 * decode it and set fields, or edit the text itself to make it invalid. Failures are judged by
 * both the error kind and the key blamed where that matters.
 */
#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using platform::testing::expectJsonEquals;
using testing::decodingFailure;
using testing::failingKey;

const json::CoderOptions kPlain = json::CoderOptions::plain();

// The keys stand in encode's order and without spaces, because one test expects re-encoding to
// give back exactly this text. It must also end in a closing brace, which other tests rely on when
// they insert keys.
const char* const kMinimal =
    R"({"window_id":12,"title":"Untitled","bounds":[[10,20],[300,200]],"isMinimized":false,"isMainWindow":true,)"
    R"("windowLevel":0,"alpha":1,"index":0,"isOffScreen":false,"layer":0,"isOnScreen":true,)"
    R"("isExcludedFromWindowsMenu":false})";

TEST(ServiceWindowInfoTest, MinimalWindowHasNoOptionalsAndIsShareable) {
    const auto window = json::decode<ServiceWindowInfo>(kMinimal, kPlain);
    EXPECT_EQ(window.windowID, 12);
    EXPECT_EQ(window.bounds, platform::Rect(10, 20, 300, 200));
    EXPECT_FALSE(window.sharingState.has_value());
    EXPECT_TRUE(window.isShareableWindow());
    // Equality of the whole text shows that no absent optional leaks into the output and that
    // bounds keep their nested array form.
    EXPECT_EQ(json::encode(window, kPlain), kMinimal);
}

// Sets each optional so that all keys appear, then checks the order, two sample values and the
// round trip.
TEST(ServiceWindowInfoTest, FullWindowWritesEveryKeyInOrderAndRoundTrips) {
    ServiceWindowInfo window = json::decode<ServiceWindowInfo>(kMinimal, kPlain);
    window.isKeyWindow = true;
    window.isFrontmost = false;
    window.subrole = "AXStandardWindow";
    window.spaceID = 18446744073709551615ULL;
    // An empty name is still a present value, so its key is expected in the list below.
    window.spaceName = "";
    window.screenIndex = 1;
    window.screenName = "Studio Display";
    window.sharingState = WindowSharingState::readOnly;
    window.observationCapability = WindowObservationCapability::combinedEligible();
    window.mutationIdentity = WindowMutationIdentity{12, 501, 9, platform::Rect(10, 20, 300, 200), false};
    window.mutationPostconditionEvidence = WindowMutationPostconditionEvidence{true, platform::Rect(0, 24, 1440, 876)};
    const std::string text = json::encode(window, kPlain);
    // Keys are collected from the parsed top-level object, so key names inside nested values do
    // not mix into the comparison.
    std::vector<std::string> keys;
    const json::Value parsed = json::parse(text);
    for (const auto& member : *parsed.asObject()) keys.push_back(member.key);
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "window_id", "title", "bounds", "isMinimized", "isMainWindow", "isKeyWindow", "isFrontmost",
                        "subrole", "windowLevel", "alpha", "index", "spaceID", "spaceName", "screenIndex",
                        "screenName", "isOffScreen", "layer", "isOnScreen", "sharingState",
                        "isExcludedFromWindowsMenu", "observationCapability", "mutationIdentity",
                        "mutationPostconditionEvidence"}));
    // The state travels as its number, 1 for readOnly, not as a name.
    EXPECT_NE(text.find(R"("sharingState":1,)"), std::string::npos);
    EXPECT_NE(text.find(R"("spaceID":18446744073709551615,)"), std::string::npos);
    EXPECT_EQ(json::decode<ServiceWindowInfo>(text, kPlain), window);
}

// Covers the three listed states; the absent one is covered by the minimal window test.
TEST(ServiceWindowInfoTest, SharingStateDecidesShareability) {
    ServiceWindowInfo window = json::decode<ServiceWindowInfo>(kMinimal, kPlain);
    for (const auto& [state, shareable] : {std::pair{WindowSharingState::none, false},
                                           std::pair{WindowSharingState::readOnly, true},
                                           std::pair{WindowSharingState::readWrite, true}}) {
        window.sharingState = state;
        // Prints the raw value on failure to tell which state was being tried.
        EXPECT_EQ(window.isShareableWindow(), shareable) << platform::rawValue(state);
    }
}

// Three edits of the minimal text, each of which must be refused for its own reason.
TEST(ServiceWindowInfoTest, RefusesTheCamelCaseIdAndUnlistedSharingState) {
    std::string camel = kMinimal;
    // Nine is the length of "window_id". The id is then present under the wrong spelling, which
    // counts as missing.
    camel.replace(camel.find("window_id"), 9, "windowID");
    const json::DecodingError missing = decodingFailure<ServiceWindowInfo>(camel);
    EXPECT_EQ(missing.kind(), json::DecodingError::Kind::keyNotFound);
    EXPECT_EQ(failingKey(missing), "window_id");

    std::string shared = kMinimal;
    // Inserting at size minus one puts the new key just before the closing brace. The number 3
    // matches no listed state and is refused rather than read as absent.
    shared.insert(shared.size() - 1, R"(,"sharingState":3)");
    const json::DecodingError corrupted = decodingFailure<ServiceWindowInfo>(shared);
    EXPECT_EQ(corrupted.kind(), json::DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(failingKey(corrupted), "sharingState");

    std::string capability = kMinimal;
    capability.insert(capability.size() - 1, R"(,"observationCapability":{"mode":"pixels_only"})");
    // The capability is optional, but once present it must be complete: the blame falls on the
    // inner missing key, not on the capability's own.
    EXPECT_EQ(failingKey(decodingFailure<ServiceWindowInfo>(capability)), "reason");
}

// The minimal window has no evidence, so adding some and clearing it again must lead back to an
// equal value.
TEST(ServiceWindowInfoTest, EvidenceReplacementTouchesNothingElse) {
    const ServiceWindowInfo window = json::decode<ServiceWindowInfo>(kMinimal, kPlain);
    const WindowMutationPostconditionEvidence evidence{true, std::nullopt};
    const ServiceWindowInfo withEvidence = window.withMutationPostconditionEvidence(evidence);
    EXPECT_EQ(withEvidence.mutationPostconditionEvidence, evidence);
    EXPECT_NE(withEvidence, window);
    EXPECT_EQ(withEvidence.withMutationPostconditionEvidence(std::nullopt), window);
}

} // namespace
} // namespace tovik::automation
