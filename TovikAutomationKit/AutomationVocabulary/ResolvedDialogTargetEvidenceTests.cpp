/*
 * Tests the evidence from construction to matching, using shared fixtures for an owner, a window
 * and a target that agree with each other. The tests cover the facts and proofs taken over, the
 * JSON form, the refusal of facts that disagree, the replacement of window proofs and the selector
 * rules. Most cases start from the agreeing fixtures and change one fact, so that a failure points
 * at a single rule.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/DialogPreparedActions/DialogTestFixtures.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using namespace testing;

const json::CoderOptions kBridge = json::CoderOptions::bridge();
// Kept as a separate copy of the message, so that a change of wording in the implementation makes
// these tests fail.
const std::string kMismatch = "Resolved dialog selector evidence does not match its exact target receipt";

TEST(ResolvedDialogTargetEvidenceTest, TakesTheOwnerAndWindowFactsAndRebindsApplicationProofs) {
    const auto evidence = dialogEvidence(std::vector{applicationProof()}, windowProof());
    EXPECT_EQ(evidence.target(), exactWindow(focusedField()));
    EXPECT_EQ(evidence.applicationBundleIdentifier(), "com.apple.TextEdit");
    EXPECT_EQ(evidence.applicationName(), "TextEdit");
    EXPECT_EQ(evidence.applicationActivationPolicy(), ServiceApplicationActivationPolicy::regular);
    EXPECT_EQ(evidence.windowTitle(), "Untitled Document");
    EXPECT_EQ(evidence.windowIndex(), 1);
    ASSERT_TRUE(evidence.selectorResolutionProofs().has_value());
    // List equality also fixes the order: the application proof, bound to the window, comes before
    // the window proof.
    EXPECT_EQ(*evidence.selectorResolutionProofs(),
              (std::vector{applicationProof().selecting(windowIdentity()), windowProof()}));

    // The round trip is done with proofs present, so that the optional list is covered as well.
    const std::string text = json::encode(evidence, kBridge);
    EXPECT_EQ(json::decode<ResolvedDialogTargetEvidence>(text, kBridge), evidence);

    // Without any proof the key is left out; the required keys stay.
    const std::string bare = json::encode(dialogEvidence(), kBridge);
    // Eight keys are expected, with "selectorResolutionProofs" missing from them. The comparison
    // also depends on the order in which the helper returns the keys.
    EXPECT_EQ(keysOf(bare),
              (std::vector<std::string>{"applicationActivationPolicy", "applicationBundleIdentifier",
                                        "applicationBundlePath", "applicationExecutablePath",
                                        "applicationName", "target", "windowIndex", "windowTitle"}));
    // Removing any one of these must fail and name the removed key. The other four keys in the
    // bare form are optional.
    for (const char* required : {"target", "applicationName", "windowTitle", "windowIndex"}) {
        SCOPED_TRACE(required);
        const auto error = decodingFailure<ResolvedDialogTargetEvidence>(withoutKey(bare, required), kBridge);
        EXPECT_EQ(error.kind(), json::DecodingError::Kind::keyNotFound);
        EXPECT_EQ(failingKey(error), required);
    }
}

TEST(ResolvedDialogTargetEvidenceTest, RefusesFactsThatDisagreeWithTheTarget) {
    using Change = std::function<void(ServiceApplicationInfo&, ServiceWindowInfo&)>;
    // Each entry spoils one fact of a matching pair, so that no other check can be the cause of
    // the refusal. The changes to the mutation identity leave the window's own id and bounds
    // intact.
    const std::vector<std::pair<std::string, Change>> changes = {
        {"unknown start", [](auto& app, auto&) { app.processStartIdentity.reset(); }},
        {"other pid", [](auto& app, auto&) { app.processIdentifier = kPid + 1; }},
        {"other start", [](auto& app, auto&) { app.processStartIdentity = kStart + 1; }},
        {"other window id", [](auto&, auto& window) { window.windowID = kWindowID + 1; }},
        {"no mutation identity", [](auto&, auto& window) { window.mutationIdentity.reset(); }},
        {"identity of other window", [](auto&, auto& window) { window.mutationIdentity->windowID = 1; }},
        {"identity of other owner",
         [](auto&, auto& window) { window.mutationIdentity->ownerProcessIdentifier = 1; }},
        {"identity of other start",
         [](auto&, auto& window) { window.mutationIdentity->ownerProcessStartIdentity = 1; }},
        {"captured bounds missing",
         [](auto&, auto& window) { window.mutationIdentity->capturedBounds.reset(); }},
        {"captured bounds differ",
         [](auto&, auto& window) {
             // Only the height differs, 601 against 600, which shows that captured bounds are
             // compared by value and not just by presence.
             window.mutationIdentity->capturedBounds = platform::Rect(100, 200, 800, 601);
         }},
        {"bounds differ", [](auto&, auto& window) { window.bounds = platform::Rect(100.5, 200, 800, 600); }},
        {"negative index", [](auto&, auto& window) { window.index = -1; }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // Fresh copies for each entry keep one change from carrying over into the next.
        ServiceApplicationInfo application = dialogOwner();
        ServiceWindowInfo window = dialogWindow();
        change(application, window);
        const auto error = thrown<TovikError>(
            [&] { ResolvedDialogTargetEvidence(exactWindow(), application, window, std::nullopt); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->as<TovikError::InvalidInput>()->message, kMismatch);
    }
    // Captured bounds on the window's identity but not on the target's.
    const UIAutomationTarget::ExactWindow uncaptured(windowIdentity(std::nullopt), kWindowBounds,
                                                     std::nullopt);
    // The reverse of the "captured bounds missing" entry: presence has to agree in both
    // directions.
    EXPECT_TRUE(thrown<TovikError>(
        [&] { ResolvedDialogTargetEvidence(uncaptured, dialogOwner(), dialogWindow(), std::nullopt); }));
    // A bounds rectangle written with a negative size is the same rectangle.
    ServiceWindowInfo flipped = dialogWindow();
    // The origin lies at the opposite corner: 900 - 800 = 100 and 800 - 600 = 200, which gives the
    // rectangle (100, 200, 800, 600). The agreement check must therefore not compare raw
    // components.
    flipped.bounds = platform::Rect(900, 800, -800, -600);
    EXPECT_NO_THROW(ResolvedDialogTargetEvidence(exactWindow(), dialogOwner(), flipped, std::nullopt));
}

TEST(ResolvedDialogTargetEvidenceTest, AddingAWindowProofKeepsApplicationProofsOnlyAndPutsTheNewProofLast) {
    // The window proof "Old" is there to be replaced; the application proof must survive.
    const auto evidence = dialogEvidence(std::vector{applicationProof()}, windowProof("Old"));
    const auto added = evidence.addingWindowResolutionProof(windowProof("New"));
    EXPECT_EQ(added.target(), evidence.target());
    EXPECT_EQ(added.windowTitle(), evidence.windowTitle());
    // The kept application proof has been bound twice by now, once for each construction, yet it
    // equals one bound once. Binding again to the same window must therefore change nothing.
    EXPECT_EQ(*added.selectorResolutionProofs(),
              (std::vector{applicationProof().selecting(windowIdentity()), windowProof("New")}));

    // Starting without proofs, the result holds the new one alone.
    const auto withoutProofs = dialogEvidence().addingWindowResolutionProof(windowProof());
    EXPECT_EQ(*withoutProofs.selectorResolutionProofs(), std::vector{windowProof()});

    // Evidence from the wire is checked when it is rebuilt.
    std::string text = json::encode(dialogEvidence(), kBridge);
    // The pattern is 15 characters long and expects JSON without a space after the colon. If it
    // were not found, replace would throw std::out_of_range and the test would fail.
    text.replace(text.find(R"("windowIndex":1)"), 15, R"("windowIndex":-1)");
    const auto received = json::decode<ResolvedDialogTargetEvidence>(text, kBridge);
    // Decoding accepts the negative index, which shows that the private constructor does not check
    // it.
    EXPECT_EQ(received.windowIndex(), -1);
    // The same value is refused as soon as the evidence is rebuilt through the checking
    // constructor.
    const auto error = thrown<TovikError>([&] { received.addingWindowResolutionProof(windowProof()); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->as<TovikError::InvalidInput>()->message, kMismatch);
}

TEST(ResolvedDialogTargetEvidenceTest, MatchesEveryPresentSelectorField) {
    const auto evidence = dialogEvidence();
    struct Row {
        DialogTargetSelector selector;
        bool matches;
    };
    // Most matching rows have a counterpart that differs in one value, such as "PID:812" and
    // "PID:813". The title rows also name the right process and the index rows the right
    // application, so the outcome there turns on the title or the index alone.
    const std::vector<Row> rows = {
        {DialogTargetSelector(), true},
        {DialogTargetSelector("PID:812"), true},
        {DialogTargetSelector("PID:813"), false},
        {DialogTargetSelector("com.apple.TextEdit"), true},
        {DialogTargetSelector("Text"), true},
        {DialogTargetSelector("Preview"), false},
        {DialogTargetSelector(std::nullopt, kPid), true},
        {DialogTargetSelector(std::nullopt, kPid + 1), false},
        {DialogTargetSelector(std::nullopt, std::nullopt, kWindowID), true},
        {DialogTargetSelector(std::nullopt, std::nullopt, kWindowID + 1), false},
        {DialogTargetSelector(std::nullopt, kPid, std::nullopt, "untitled DOC"), true},
        {DialogTargetSelector(std::nullopt, kPid, std::nullopt, "Saved"), false},
        {DialogTargetSelector("TextEdit", std::nullopt, std::nullopt, std::nullopt, 1), true},
        {DialogTargetSelector("TextEdit", std::nullopt, std::nullopt, std::nullopt, 0), false},
    };
    for (const Row& row : rows) {
        // The selector's JSON labels a failure, since the rows have no names.
        SCOPED_TRACE(json::encode(row.selector, kBridge));
        EXPECT_EQ(evidence.matches(row.selector), row.matches);
    }

    // A background-only owner is reachable by exact kinds only.
    ServiceApplicationInfo agent = dialogOwner();
    // The policy is not part of the agreement check, so construction still succeeds and only
    // matching is affected.
    agent.activationPolicy = ServiceApplicationActivationPolicy::prohibited;
    const ResolvedDialogTargetEvidence prohibited(exactWindow(), agent, dialogWindow(), std::nullopt);
    // "Text" is just a part of the name and matched the regular owner above; the full name
    // "TextEdit" still matches here.
    EXPECT_FALSE(prohibited.matches(DialogTargetSelector("Text")));
    EXPECT_TRUE(prohibited.matches(DialogTargetSelector("TextEdit")));
}

} // namespace
} // namespace tovik::automation
