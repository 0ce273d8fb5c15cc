/*
 * Pins the JSON form of the application, window and display identities: exact key names, which
 * fields may be missing, and which key or error kind a bad document reports. Values are built by
 * hand, encoded and compared with literal text, then decoded and compared with the start value.
 * One test also follows an application record through ApplicationIdentity::from, checking that the
 * shared fields arrive unchanged before the JSON round trip.
 */
#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentity.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DisplayIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowIdentity.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using platform::testing::expectJsonEquals;
using testing::decodingFailure;
using testing::failingKey;

// Shared by the direct encode and decode calls here, so the literal texts below, including their
// key order and escaped slashes, hold for these options.
const json::CoderOptions kPlain = json::CoderOptions::plain();

TEST(ApplicationIdentityTest, BareIdentityHasTwoKeysAndRoundTrips) {
    // Empty braces leave an optional unset; they do not make an empty string or an empty list.
    const ApplicationIdentity bare{501, {}, {}, "Editor", {}, {}, {}, {}};
    EXPECT_EQ(json::encode(bare, kPlain), R"({"processIdentifier":501,"name":"Editor"})");
    EXPECT_EQ(json::decode<ApplicationIdentity>(R"({"processIdentifier":501,"name":"Editor"})", kPlain), bare);
    // An explicit null reads the same as a missing key, and the unknown key "x" is ignored.
    EXPECT_EQ(json::decode<ApplicationIdentity>(
                  R"({"processIdentifier":501,"name":"Editor","bundlePath":null,"activationPolicy":null,"x":[]})",
                  kPlain),
              bare);
    EXPECT_EQ(failingKey(decodingFailure<ApplicationIdentity>(R"({"processIdentifier":501})")), "name");
    // An optional field may be absent, but a value that is present must be valid: "background" is
    // not an accepted policy, and the failure names that key.
    EXPECT_EQ(failingKey(decodingFailure<ApplicationIdentity>(R"({"processIdentifier":501,"name":"E",)"
                                                              R"("activationPolicy":"background"})")),
              "activationPolicy");
}

TEST(ApplicationIdentityTest, MadeFromAnInfoCarriesTheEightSharedFields) {
    // 18446744073709551615 is the largest unsigned 64-bit value. Passing through a double would
    // round it to 2 to the power 64, so it exposes any loss of precision in the JSON path.
    const SelectorResolutionProof proof{SelectorResolutionProof::Scope::application,
                                        "editor",
                                        SelectorResolutionProof::MatchKind::exactName,
                                        3,
                                        {501, 18446744073709551615ULL},
                                        std::nullopt,
                                        std::string(64, 'f'),
                                        2,
                                        1,
                                        false};
    // The extra data, such as the window list 1, 2, 3 and the warning "slow", has no counterpart
    // in the identity and must not reach it.
    const ServiceApplicationInfo info{501,
                                      18446744073709551615ULL,
                                      "com.example.Editor",
                                      "Editor",
                                      "/Applications/Editor.app",
                                      "/Applications/Editor.app/Contents/MacOS/Editor",
                                      true,
                                      true,
                                      false,
                                      3,
                                      std::vector<std::int64_t>{1, 2, 3},
                                      ServiceApplicationActivationPolicy::prohibited,
                                      false,
                                      std::vector<std::string>{"slow"},
                                      std::vector<SelectorResolutionProof>{proof}};
    const ApplicationIdentity identity = ApplicationIdentity::from(info);
    EXPECT_EQ(identity, (ApplicationIdentity{501, 18446744073709551615ULL, "com.example.Editor", "Editor",
                                             "/Applications/Editor.app",
                                             "/Applications/Editor.app/Contents/MacOS/Editor",
                                             ServiceApplicationActivationPolicy::prohibited,
                                             std::vector<SelectorResolutionProof>{proof}}));
    const std::string text = json::encode(identity, kPlain);
    // Compares only the text ahead of the proofs, whose own encoding is not this test's subject;
    // the round trip below still covers them. Slashes appear as \/ in this output.
    EXPECT_EQ(text.substr(0, text.find(",\"selectorResolutionProofs\"")),
              R"({"processIdentifier":501,"processStartIdentity":18446744073709551615,)"
              R"("bundleIdentifier":"com.example.Editor","name":"Editor","bundlePath":"\/Applications\/Editor.app",)"
              R"("executablePath":"\/Applications\/Editor.app\/Contents\/MacOS\/Editor",)"
              R"("activationPolicy":"prohibited")");
    EXPECT_EQ(json::decode<ApplicationIdentity>(text, kPlain), identity);

    // Absent stays absent, an empty proof list stays empty.
    ServiceApplicationInfo sparse = info.withSelectorResolutionProofs(std::vector<SelectorResolutionProof>{});
    sparse.processStartIdentity.reset();
    sparse.activationPolicy.reset();
    const ApplicationIdentity fromSparse = ApplicationIdentity::from(sparse);
    EXPECT_FALSE(fromSparse.processStartIdentity.has_value());
    EXPECT_FALSE(fromSparse.activationPolicy.has_value());
    // The list is set but holds nothing, so it must not compare equal to an unset optional.
    EXPECT_EQ(fromSparse.selectorResolutionProofs, std::vector<SelectorResolutionProof>{});
}

TEST(WindowAndDisplayIdentityTest, KeysPresenceAndRoundTrip) {
    // An empty title and index 0 are real values and are still written. Bounds take the form of
    // two pairs, origin then size.
    const WindowIdentity window{42, "", platform::Rect(0, 24.5, 800, 600), 0};
    EXPECT_EQ(json::encode(window, kPlain), R"({"windowID":42,"title":"","bounds":[[0,24.5],[800,600]],"index":0})");
    EXPECT_EQ(json::decode<WindowIdentity>(json::encode(window, kPlain), kPlain), window);
    // Key names are matched literally, so window_id does not stand in for windowID and the
    // required key counts as missing.
    const json::DecodingError snake =
        decodingFailure<WindowIdentity>(R"({"window_id":42,"title":"","bounds":[[0,0],[1,1]],"index":0})");
    EXPECT_EQ(snake.kind(), json::DecodingError::Kind::keyNotFound);
    EXPECT_EQ(failingKey(snake), "windowID");
    // Four numbers in a flat array are refused: the first element must itself be a pair, so this
    // is a type mismatch and not a missing key.
    EXPECT_EQ(decodingFailure<WindowIdentity>(R"({"windowID":42,"title":"","bounds":[0,0,1,1],"index":0})").kind(),
              json::DecodingError::Kind::typeMismatch);

    // Name and scale factor are optional for a display, so this form has just two keys, and the
    // nulls further down decode back to it.
    const DisplayIdentity bare{1, std::nullopt, platform::Rect(1440, 0, 1920, 1080), std::nullopt};
    EXPECT_EQ(json::encode(bare, kPlain), R"({"index":1,"bounds":[[1440,0],[1920,1080]]})");
    const DisplayIdentity full{0, "Built-in", platform::Rect(0, 0, 1440, 900), 2};
    expectJsonEquals(json::encode(full, kPlain),
                     R"({"index":0,"name":"Built-in","bounds":[[0,0],[1440,900]],"scaleFactor":2})");
    EXPECT_EQ(json::decode<DisplayIdentity>(json::encode(full, kPlain), kPlain), full);
    EXPECT_EQ(json::decode<DisplayIdentity>(R"({"index":1,"name":null,"bounds":[[1440,0],[1920,1080]],)"
                                            R"("scaleFactor":null})",
                                            kPlain),
              bare);
    // The missing name is tolerated, so the failure names bounds, the first required key that is
    // absent.
    EXPECT_EQ(failingKey(decodingFailure<DisplayIdentity>(R"({"index":1})")), "bounds");
}

} // namespace
} // namespace tovik::automation
