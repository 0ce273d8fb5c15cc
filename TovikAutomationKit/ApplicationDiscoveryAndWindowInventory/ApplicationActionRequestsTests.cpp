/*
 * Checks how application launch, relaunch, quit, activation and hide requests are built, written
 * as JSON and read back, and how the result checks judge a reported outcome. The request tests
 * compare values, exact JSON and refusals, while the semantics tests pass hand-built outcomes to
 * throwing check functions. Small helpers turn an expected exception into a value, so a test can
 * compare its message, hint, outcome and receipt. One pinned process, pid 812 with a fixed start
 * identity, runs through both halves, and the cases depend on its numbers agreeing wherever they
 * are repeated.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationActionResultSemantics.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationActivationRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationHideRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationLaunchRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationQuitRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationRelaunchRequest.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using Kind = json::DecodingError::Kind;
using Outcome = DesktopActionOutcome;
// The direct encode and decode calls share these options, so a round trip reads a text under the
// same options that wrote it.
const auto kPlain = json::CoderOptions::plain();
// A pid together with its start identity names one process generation. The 812 must match the
// "PID:812" texts and the number set in `discovered`.
const ApplicationProcessIdentity kTerminal{812, 1700000000000001};

// A decoding error is not caught here, so it fails the calling test; inputs meant to fail go
// through `expectRefused` instead.
template <typename T> T decoded(std::string_view text) {
    return json::decode<T>(text, kPlain);
}

// With 1700000000000001 the record describes the same generation as `kTerminal`. With no start
// identity it is the input that the activation and hide constructors refuse.
ServiceApplicationInfo discovered(std::optional<std::uint64_t> startIdentity) {
    ServiceApplicationInfo application;
    application.processIdentifier = 812;
    application.processStartIdentity = startIdentity;
    application.name = "Terminal";
    return application;
}

// The description of the `TovikError` that `build` throws; empty when it throws none.
std::string refusal(const std::function<void()>& build) {
    // Only `TovikError` is turned into text; an exception of another type passes through and fails
    // the test.
    try {
        build();
    } catch (const TovikError& error) {
        return error.localizedDescription();
    }
    // The callers compare against a full sentence, so a `build` that throws nothing fails the
    // comparison through this empty text.
    return {};
}

TEST(ApplicationActionRequestsTest, LaunchRequestDefaultsItsOptionalFlagsAndWritesEveryFlag) {
    // Both identifiers, `waitForWindow` and `createsNewInstance` are left out, and decoding must
    // still succeed.
    const auto request =
        decoded<ApplicationLaunchRequest>(R"({"openURLs": [], "activates": true, "waitUntilReady": false})");
    // The values are positional: two absent identifiers, no URLs, then `activates`,
    // `waitUntilReady`, `waitForWindow` and `createsNewInstance`. Reordering the struct's flags
    // would change what this line checks without a compile error.
    EXPECT_EQ(request, (ApplicationLaunchRequest{std::nullopt, std::nullopt, {}, true, false, false, false}));
    // Absent identifiers leave no key behind, but a flag that was defaulted is still written as
    // false. The output therefore has five keys although the input had three.
    platform::testing::expectJsonEquals(
        json::encode(request, kPlain),
        R"({"openURLs":[],"activates":true,"waitUntilReady":false,"waitForWindow":false,"createsNewInstance":false})");

    // An explicit null for `waitForWindow` must be accepted just as a missing key is.
    const auto withURLs = decoded<ApplicationLaunchRequest>(
        R"({"applicationBundleIdentifier":"com.example.editor","openURLs":["file:///tmp/a%20b.txt","https://example.com/x?y=1"],
            "activates":false,"waitUntilReady":true,"waitForWindow":null,"createsNewInstance":true})");
    // This has to stop the test on a mismatch, because the next line indexes the first URL.
    ASSERT_EQ(withURLs.openURLs.size(), 2U);
    // The escape stays as %20; decoding the URL must not turn it into a space.
    EXPECT_EQ(withURLs.openURLs[0].absoluteString(), "file:///tmp/a%20b.txt");
    EXPECT_TRUE(withURLs.createsNewInstance);
    EXPECT_EQ(decoded<ApplicationLaunchRequest>(json::encode(withURLs, kPlain)), withURLs);

    using testing::RefusedText;
    // The first three rows each drop one required key, so none of the three may gain a default.
    // The last row has every required key but a raw space in the URL, which makes it corrupt data
    // rather than a missing key.
    for (const RefusedText& row : {
             RefusedText{R"({"activates":true,"waitUntilReady":false})", Kind::keyNotFound, "openURLs"},
             RefusedText{R"({"openURLs":[],"waitUntilReady":false})", Kind::keyNotFound, "activates"},
             RefusedText{R"({"openURLs":[],"activates":true})", Kind::keyNotFound, "waitUntilReady"},
             RefusedText{R"({"openURLs":["file:///a b"],"activates":true,"waitUntilReady":false})",
                         Kind::dataCorrupted, "openURLs", "Invalid URL string."},
         }) {
        testing::expectRefused<ApplicationLaunchRequest>(row);
    }
}

// Starts from a request that counts as a no-op even though both waits are on and both identifiers
// are set. Each later step changes one field and undoes the previous change, so every false result
// has a single cause: activation, a new instance or a URL to open.
TEST(ApplicationActionRequestsTest, SafeBackgroundNoOpIgnoresWaitingAndIdentifiers) {
    ApplicationLaunchRequest request{"Terminal", "com.apple.Terminal", {}, false, true, true, false};
    EXPECT_TRUE(request.isSafeBackgroundNoOp());
    request.activates = true;
    EXPECT_FALSE(request.isSafeBackgroundNoOp());
    request.activates = false;
    request.createsNewInstance = true;
    EXPECT_FALSE(request.isSafeBackgroundNoOp());
    request.createsNewInstance = false;
    // The dereference relies on this literal being a valid URL.
    request.openURLs.push_back(*platform::Url::make("file:///tmp/a.txt"));
    EXPECT_FALSE(request.isSafeBackgroundNoOp());
}

TEST(ApplicationActionRequestsTest, PinnedRequestsOmitAbsentIdentitiesAndRoundTrip) {
    // The fractional wait of 2.5 would not survive the round trip if it were stored as a whole
    // number.
    const ApplicationRelaunchRequest relaunch{"PID:812", kTerminal, ApplicationLaunchRequest{}, true, 2.5};
    EXPECT_EQ(decoded<ApplicationRelaunchRequest>(json::encode(relaunch, kPlain)), relaunch);
    const ApplicationRelaunchRequest unpinned{"Terminal", std::nullopt, ApplicationLaunchRequest{}, false, 0};
    // Searching for the bare key name also rules out a key written with a null value.
    EXPECT_EQ(json::encode(unpinned, kPlain).find("expectedTargetIdentity"), std::string::npos);
    // `expectedTargetIdentity` is missing from this text too, yet the error names `waitSeconds`:
    // the identity is optional and the wait has no default.
    testing::expectRefused<ApplicationRelaunchRequest>(
        {R"({"targetIdentifier":"x","launchRequest":{"openURLs":[],"activates":true,"waitUntilReady":true},"force":true})",
         Kind::keyNotFound, "waitSeconds"});

    platform::testing::expectJsonEquals(
        json::encode(ApplicationQuitRequest{"Terminal", true, std::nullopt}, kPlain),
        R"({"identifier":"Terminal","force":true})");
    const ApplicationQuitRequest quit{"PID:812", false, kTerminal};
    EXPECT_EQ(decoded<ApplicationQuitRequest>(json::encode(quit, kPlain)), quit);

    // Building from a discovered application pins the request: pid 812 gives the identifier
    // "PID:812", and both numbers together give the expected identity.
    const ApplicationActivationRequest activation(discovered(1700000000000001));
    EXPECT_EQ(activation, ApplicationActivationRequest("PID:812", kTerminal));
    EXPECT_EQ(decoded<ApplicationActivationRequest>(json::encode(activation, kPlain)), activation);
    // A request built from an identifier alone stays unpinned, and its JSON has no identity key.
    platform::testing::expectJsonEquals(json::encode(ApplicationActivationRequest("Mail"), kPlain),
                                        R"({"identifier":"Mail"})");
    // Without a start identity the constructor throws; it does not fall back to an unpinned
    // request.
    EXPECT_EQ(
        refusal([] { ApplicationActivationRequest{discovered(std::nullopt)}; }),
        "Service unavailable: Application discovery did not return a process-generation identity for exact "
        "activation");
}

// Unlike activation, a hide request needs its identity, and the identifier has to repeat the pid
// of that identity.
TEST(ApplicationActionRequestsTest, HideRequestIdentifierMustBeThePinnedFormExactly) {
    const ApplicationHideRequest hide(discovered(1700000000000001));
    EXPECT_EQ(hide.identifier(), "PID:812");
    EXPECT_EQ(hide.expectedIdentity(), kTerminal);
    EXPECT_EQ(decoded<ApplicationHideRequest>(json::encode(hide, kPlain)), hide);

    // "PID:0812" and "PID:+812" could both be read as the number 812, so the check has to compare
    // the text itself and not a parsed pid. The other rows vary the case, add a space or use a
    // name.
    for (const std::string identifier : {"PID:0812", "Terminal", "pid:812", "PID: 812", "PID:+812"}) {
        EXPECT_EQ(
            refusal([&] { ApplicationHideRequest(identifier, kTerminal); }),
            "Invalid input: Exact application hide identifier must match its process-generation identity")
            << identifier;
    }
    EXPECT_EQ(
        refusal([] { ApplicationHideRequest{discovered(std::nullopt)}; }),
        "Service unavailable: Application discovery did not return a process-generation identity for exact "
        "hide");
    // Decoding enforces the same rule as the constructor, but reports it as corrupt data at
    // `identifier` with its own wording. The start identity of 1 plays no part, since "Terminal"
    // already fails to match pid 812.
    testing::expectRefused<ApplicationHideRequest>(
        {R"({"identifier":"Terminal","expectedIdentity":{"processIdentifier":812,"processStartIdentity":1}})",
         Kind::dataCorrupted, "identifier",
         "Exact application hide identifier contradicts its process identity"});
    testing::expectRefused<ApplicationHideRequest>(
        {R"({"identifier":"PID:812"})", Kind::keyNotFound, "expectedIdentity"});
}

// One delivery shared by the outcomes below, so that they differ in state and evidence and not in
// how the action was delivered.
const Outcome::Delivery kNative{Outcome::Delivery::Mechanism::nativeFramework,
                                Outcome::Delivery::Mode::foreground};

// Returns a copy of the thrown failure so that its parts can be checked one by one. Exceptions of
// other types pass through to the test.
DesktopActionFailure failureOf(const std::function<void()>& check) {
    try {
        check();
    } catch (const DesktopActionFailure& failure) {
        return failure;
    }
    // This records the failure without leaving the function, which a fatal assertion could not do
    // in a function that returns a value. The result below only gives the caller something to
    // read.
    ADD_FAILURE() << "expected a failure";
    return DesktopActionFailure::refused(Outcome::Route::local, Outcome::RefusalReason::invalidRequest,
                                         "none", std::nullopt, std::nullopt);
}

TEST(ApplicationActionResultSemanticsTest, SuccessfulOutcomeAcceptsConfirmedOrDispatchedOnly) {
    using ApplicationActionResultSemantics::requireSuccessfulOutcome;
    const auto dispatched = Outcome::dispatchedUnverified(
        Outcome::Route::bridge, kNative, Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
        Outcome::DispatchUnitCount::make(2));
    // A missing outcome passes this check, while the exact-process check further down refuses it.
    EXPECT_NO_THROW(requireSuccessfulOutcome(std::nullopt, "Application launch"));
    EXPECT_NO_THROW(requireSuccessfulOutcome(dispatched, "Application launch"));
    EXPECT_NO_THROW(
        requireSuccessfulOutcome(Outcome::confirmedNoChange(Outcome::Route::local), "Application launch"));

    // A refused outcome must travel inside the failure unchanged. The action's name opens the
    // message, and there is no receipt because this check is given no process identity.
    const auto refused = Outcome::refused(Outcome::Route::local, Outcome::RefusalReason::targetUnavailable);
    const DesktopActionFailure carried =
        failureOf([&] { requireSuccessfulOutcome(refused, "Application launch"); });
    EXPECT_EQ(carried.outcome(), refused);
    EXPECT_EQ(carried.message(), "Application launch did not return a successful application outcome.");
    EXPECT_EQ(carried.hint(), "Follow the canonical escalation metadata before deciding whether to retry.");
    EXPECT_EQ(carried.targetReceipt(), std::nullopt);
}

// A result passes only with an outcome present, a target present, that target equal to the pinned
// generation, and a successful outcome.
TEST(ApplicationActionResultSemanticsTest, ExactProcessResultNeedsAnAcceptedOutcomeForThePinnedGeneration) {
    using ApplicationActionResultSemantics::requireSuccessfulExactProcessResult;
    const auto confirmed =
        Outcome::confirmedChange(Outcome::Route::local, kNative, Outcome::DispatchUnitCount::one());
    const DesktopTargetIdentity pinned(kTerminal);
    // Same pid, start identity one higher: a later process that reuses 812 must not pass for the
    // pinned one.
    const DesktopTargetIdentity other(ApplicationProcessIdentity{812, 1700000000000002});
    const std::string observe =
        "Observe the selected application before retrying and update the runtime host.";

    EXPECT_NO_THROW(requireSuccessfulExactProcessResult(UIAutomationActionResult<>({}, confirmed, pinned),
                                                        kTerminal, "Application activation"));
    // Each row breaks one condition and keeps the others valid. The first three share the hint to
    // observe the application; the last has the right target but an unsuccessful outcome, so it
    // gets the message and hint of the general outcome check.
    const struct {
        UIAutomationActionResult<> result;
        std::string message;
        std::string hint;
    } rows[] = {
        {UIAutomationActionResult<>({}, std::nullopt, pinned),
         "Application activation returned without a canonical outcome.", observe},
        {UIAutomationActionResult<>({}, confirmed, std::nullopt),
         "Application activation returned without the exact process-generation target.", observe},
        {UIAutomationActionResult<>({}, confirmed, other),
         "Application activation returned a different process-generation target.", observe},
        {UIAutomationActionResult<>({}, Outcome::suspectedNoop(Outcome::Route::local, kNative, std::nullopt),
                                    pinned),
         "Application activation did not return a successful application outcome.",
         "Follow the canonical escalation metadata before deciding whether to retry."},
    };
    for (const auto& row : rows) {
        const DesktopActionFailure failure = failureOf(
            [&] { requireSuccessfulExactProcessResult(row.result, kTerminal, "Application activation"); });
        EXPECT_EQ(failure.message(), row.message);
        EXPECT_EQ(failure.hint(), row.hint);
    }
}

// The quit check compares two reports, the boolean and the outcome, and throws when they disagree
// or when the outcome is unsuccessful. Its failures carry a receipt for the pinned process.
TEST(ApplicationActionResultSemanticsTest, QuitReportMustAgreeWithTermination) {
    using ApplicationActionResultSemantics::requireConsistentQuitResult;
    const DesktopActionTargetReceipt receipt{812, 1700000000000001, std::nullopt};
    // This differs from `accepted` only in its evidence, and that alone decides whether a false
    // result is consistent.
    const auto still = Outcome::dispatchedUnverified(
        Outcome::Route::local, kNative, Outcome::DispatchedUnverifiedEvidence::operationStillRunning,
        Outcome::DispatchUnitCount::one());
    const auto accepted = Outcome::dispatchedUnverified(
        Outcome::Route::local, kNative, Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
        Outcome::DispatchUnitCount::one());
    const auto noop =
        Outcome::suspectedNoop(Outcome::Route::local, kNative, Outcome::DispatchUnitCount::one());

    EXPECT_NO_THROW(
        requireConsistentQuitResult({false, still}, kTerminal, "Quit", true, Outcome::Route::bridge));
    EXPECT_NO_THROW(
        requireConsistentQuitResult({true, accepted}, kTerminal, "Quit", true, Outcome::Route::bridge));
    // The fourth argument decides whether an outcome is required: false lets a missing one through
    // here, and true makes the same result fail in the last case.
    EXPECT_NO_THROW(
        requireConsistentQuitResult({true, std::nullopt}, kTerminal, "Quit", false, Outcome::Route::bridge));

    // A false result contradicts accepted delivery, so neither report is believed: the failure's
    // outcome is indeterminate and not the one passed in.
    const auto falseSuccess = failureOf([&] {
        requireConsistentQuitResult({false, accepted}, kTerminal, "Quit", true, Outcome::Route::bridge);
    });
    EXPECT_EQ(falseSuccess.message(), "Quit returned false with a successful canonical outcome.");
    EXPECT_EQ(falseSuccess.hint(),
              "Observe the pinned application before retrying and update the runtime host.");
    EXPECT_EQ(falseSuccess.outcome().state(), Outcome::State::indeterminate);
    EXPECT_EQ(falseSuccess.targetReceipt(), receipt);

    // With a true result the unsuccessful outcome is what fails, and it is carried on unchanged.
    const auto carried = failureOf([&] {
        requireConsistentQuitResult({true, noop}, kTerminal, "Quit", true, Outcome::Route::bridge);
    });
    EXPECT_EQ(carried.outcome(), noop);
    EXPECT_EQ(carried.message(), "Quit did not return a successful application outcome.");
    EXPECT_EQ(carried.targetReceipt(), receipt);

    // A false result does not turn a suspected no-op into an indeterminate outcome; the original
    // is kept.
    const auto falseNoop = failureOf([&] {
        requireConsistentQuitResult({false, noop}, kTerminal, "Quit", true, Outcome::Route::bridge);
    });
    EXPECT_EQ(falseNoop.outcome(), noop);
    EXPECT_EQ(falseNoop.targetReceipt(), receipt);

    // Nothing was reported, so an outcome has to be made up: its route is the bridge route passed
    // as the last argument, and delivery and unit count stay absent.
    const auto missing = failureOf([&] {
        requireConsistentQuitResult({true, std::nullopt}, kTerminal, "Quit", true, Outcome::Route::bridge);
    });
    EXPECT_EQ(missing.outcome(),
              Outcome::indeterminate(Outcome::Route::bridge, std::nullopt,
                                     Outcome::IndeterminateEvidence::completionUnknown, std::nullopt));
    EXPECT_EQ(missing.message(), "Quit returned without a canonical outcome.");
    EXPECT_EQ(missing.targetReceipt(), receipt);
}

} // namespace
} // namespace tovik::automation
