/*
 * Checks the dialog request types and the prepared-action receipt: which input they accept, which
 * of several errors is reported first, and what their JSON looks like. Invalid construction and
 * decoding run through `verdict`, which turns the outcome into one text, so the expected order of
 * checks can be read from the messages. Several cases are wrong in more than one way on purpose,
 * because only such input shows the order. The later parts encode a value, compare keys or text,
 * and decode it again to an equal value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogActionPreparationRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogForcedDismissExecutionRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogInputExecutionRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogLegacyInputExecutionRequest.hpp"
#include "TovikAutomationKit/DialogPreparedActions/DialogTestFixtures.hpp"
#include "TovikAutomationKit/AutomationVocabulary/PreparedDialogActionReceipt.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using namespace testing;
using platform::testing::expectJsonEquals;
using Outcome = DesktopActionOutcome;

const json::CoderOptions kBridge = json::CoderOptions::bridge();
// A valid policy, for tests whose errors should come from other arguments. In order: auto focus, a
// time-out of 5, 3 retries, no space switch, and no move to the current space.
const DialogForegroundFocusPolicy kPolicy{true, 5.0, 3, false, false};
// The smallest explicit target: no application, just process 812. It encodes as
// {"processIdentifier":812}.
const DialogTargetSelector kTarget(std::nullopt, 812);
// The hint expected after the "|" in every refusal for a missing target, whichever request type
// raises it.
const std::string kTargetHint = "List the dialog, then name its application, its process or its window by id.";

// What a request construction ended with, as one comparable text: "ok", the invalid-input
// message, or "refused <reason>: <message> | <hint>".
std::string verdict(const std::function<void()>& build) {
    // Two error families are told apart: TovikError for malformed values and DesktopActionFailure
    // for refusals. Any other exception, such as a decoding error, leaves this function and fails
    // the test.
    try {
        build();
    } catch (const TovikError& error) {
        if (const auto* invalid = error.as<TovikError::InvalidInput>())
            return invalid->message;
        // The prefix keeps an error of another kind from matching an expected message by accident.
        return "unexpected: " + error.localizedDescription();
    } catch (const DesktopActionFailure& failure) {
        const Outcome& outcome = failure.outcome();
        // Checked here so that each refusal a test provokes must also be local, with no mutation
        // dispatched and no underlying cause. A mismatch fails the test, yet the text is still
        // returned for comparison.
        EXPECT_EQ(outcome.state(), Outcome::State::refused);
        EXPECT_EQ(outcome.route(), Outcome::Route::local);
        EXPECT_FALSE(outcome.dispatchState().mutationDispatched());
        EXPECT_FALSE(failure.causeDescription().has_value());
        EXPECT_FALSE(failure.standardErrorCode().has_value());
        return "refused " + std::string(platform::rawValue(*outcome.refusalReason())) + ": " +
               failure.message() + " | " + failure.hint().value_or("");
    }
    return "ok";
}

// Varies just the two numbers that the requests validate; the flags stay fixed.
DialogForegroundFocusPolicy policy(double timeout, std::int64_t retryCount) {
    return DialogForegroundFocusPolicy{true, timeout, retryCount, false, false};
}

// Runs each policy through three request types. Both input requests share one wording and the
// forced dismissal has its own, hence two expected texts per row.
TEST(DialogFocusPolicyTest, EveryEmbeddingRequestChecksTimeoutBeforeRetries) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        DialogForegroundFocusPolicy focus;
        std::string input;
        std::string dismissal;
    };
    // Infinity and NaN get the same message as zero and negative time-outs, so a finite positive
    // value is required. The last row, 0 and 0, breaks both rules and expects the time-out
    // message, which fixes the order; 5 and 0 reaches the retry rule.
    const std::vector<Row> rows = {
        {policy(0.25, 1), "ok", "ok"},
        {policy(0, 3), "Dialog input focus timeout must be greater than zero",
         "Dialog dismissal focus timeout must be greater than zero"},
        {policy(-1, 3), "Dialog input focus timeout must be greater than zero",
         "Dialog dismissal focus timeout must be greater than zero"},
        {policy(inf, 3), "Dialog input focus timeout must be greater than zero",
         "Dialog dismissal focus timeout must be greater than zero"},
        {policy(nan, 3), "Dialog input focus timeout must be greater than zero",
         "Dialog dismissal focus timeout must be greater than zero"},
        {policy(5, 0), "Dialog input focus retry count must be greater than zero",
         "Dialog dismissal focus retry count must be greater than zero"},
        {policy(0, 0), "Dialog input focus timeout must be greater than zero",
         "Dialog dismissal focus timeout must be greater than zero"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.focus.timeout) + "/" + std::to_string(row.focus.retryCount));
        // Empty text, a blank field and no target are passed on purpose: the first row still
        // expects "ok", so this request checks the policy but not those values.
        EXPECT_EQ(verdict([&] {
                      DialogLegacyInputExecutionRequest("", "  ", false, std::nullopt, std::nullopt,
                                                        row.focus);
                  }),
                  row.input);
        EXPECT_EQ(verdict([&] { DialogInputExecutionRequest(kTarget, "x", std::nullopt, false, row.focus); }),
                  row.input);
        EXPECT_EQ(verdict([&] { DialogForcedDismissExecutionRequest(kTarget, row.focus); }), row.dismissal);
    }
}

TEST(DialogInputRequestTest, ChecksTargetThenFieldThenPolicyAndKeepsTheTrimmedField) {
    const std::string missingTarget =
        "refused invalid_request: Exact dialog input requires an explicit app, PID, or "
        "window target. | " +
        kTargetHint;
    // Target, field and policy are all invalid here, and the target is reported. The next case
    // repairs the target alone, which brings up the field error ahead of the policy error.
    EXPECT_EQ(
        verdict([] { DialogInputExecutionRequest(DialogTargetSelector(), "x", " ", false, policy(0, 0)); }),
        missingTarget);
    EXPECT_EQ(verdict([] { DialogInputExecutionRequest(kTarget, "x", " \n", false, policy(0, 0)); }),
              "Dialog input field identifier must not be empty");
    EXPECT_EQ(
        verdict([] { DialogForcedDismissExecutionRequest(DialogTargetSelector(), policy(0, 0)); }),
        "refused invalid_request: Exact forced dialog dismissal requires an explicit app, PID, or window "
        "target. | " +
            kTargetHint);

    // The field identifier is trimmed, but the text to type keeps its spaces, since they are part
    // of what the user wants entered.
    const DialogInputExecutionRequest request(kTarget, "  hello ", "  Name  ", true, kPolicy);
    EXPECT_EQ(request.fieldIdentifier(), "Name");
    EXPECT_EQ(request.text(), "  hello ");
    const std::string text = json::encode(request, kBridge);
    expectJsonEquals(text,
                     R"({"target":{"processIdentifier":812},"text":"  hello ","fieldIdentifier":"Name",)"
                     R"("clearExisting":true,"focus":{"autoFocus":true,"timeout":5,"retryCount":3,)"
                     R"("switchSpace":false,"bringToCurrentSpace":false}})");
    EXPECT_EQ(json::decode<DialogInputExecutionRequest>(text, kBridge), request);
    // fieldIdentifier is not in this list because a request may go without it. For the others, the
    // decoding error has to name the very key that was removed.
    for (const char* key : {"target", "text", "clearExisting", "focus"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(failingKey(decodingFailure<DialogInputExecutionRequest>(withoutKey(text, key), kBridge)),
                  key);
    }
    // Each key of the focus policy is required.
    for (const char* key : {"autoFocus", "timeout", "retryCount", "switchSpace", "bringToCurrentSpace"}) {
        SCOPED_TRACE(key);
        // The policy is encoded and decoded on its own, so the failing key is its own and not the
        // enclosing "focus".
        const std::string focus = withoutKey(json::encode(kPolicy, kBridge), key);
        EXPECT_EQ(failingKey(decodingFailure<DialogForegroundFocusPolicy>(focus, kBridge)), key);
    }
}

// Decoding must not be a way around the constructor's rules, so the same messages are expected
// from JSON input.
TEST(DialogInputRequestTest, DecodingValidatesLikeConstruction) {
    // The selector's own error comes before any check of the request.
    EXPECT_EQ(verdict([] {
                  json::decode<DialogInputExecutionRequest>(
                      R"({"target":{"windowTitle":"Save"},"text":"x","clearExisting":false,"focus":{}})",
                      kBridge);
              }),
              "Dialog window title and index selectors require an app or PID");
    EXPECT_EQ(
        verdict([] {
            // An empty target object is readable JSON, so the refusal comes from the request's own
            // check. The blank field and zero policy are invalid too, and again the target wins.
            json::decode<DialogInputExecutionRequest>(
                R"({"target":{},"text":"x","fieldIdentifier":" ","clearExisting":false,)"
                R"("focus":{"autoFocus":true,"timeout":0,"retryCount":0,"switchSpace":false,)"
                R"("bringToCurrentSpace":false}})",
                kBridge);
        }),
        "refused invalid_request: Exact dialog input requires an explicit app, PID, or window target. | " +
            kTargetHint);
    EXPECT_EQ(
        verdict([] {
            // A time-out of 1 is valid, which lets the check go on to the retry count of 0.
            json::decode<DialogForcedDismissExecutionRequest>(
                R"({"target":{"applicationIdentifier":"TextEdit"},"focus":{"autoFocus":false,"timeout":1,)"
                R"("retryCount":0,"switchSpace":true,"bringToCurrentSpace":true}})",
                kBridge);
        }),
        "Dialog dismissal focus retry count must be greater than zero");
    EXPECT_EQ(verdict([] {
                  // The empty text is acceptable here; the time-out of -2 is what fails.
                  json::decode<DialogLegacyInputExecutionRequest>(
                      R"({"text":"","clearExisting":false,"focus":{"autoFocus":true,"timeout":-2,)"
                      R"("retryCount":1,"switchSpace":false,"bringToCurrentSpace":false}})",
                      kBridge);
              }),
              "Dialog input focus timeout must be greater than zero");

    // The legacy request keeps its texts exactly and leaves absent ones out.
    const DialogLegacyInputExecutionRequest legacy("", "  ", false, std::nullopt, std::nullopt, kPolicy);
    const std::string text = json::encode(legacy, kBridge);
    // Two optional arguments were given as nullopt, and neither shows up as a key, not even with a
    // null value.
    EXPECT_EQ(keysOf(text), (std::vector<std::string>{"clearExisting", "fieldIdentifier", "focus", "text"}));
    EXPECT_EQ(json::decode<DialogLegacyInputExecutionRequest>(text, kBridge), legacy);
    // The blank identifier comes back with both spaces, although DialogInputExecutionRequest
    // rejects a blank one.
    EXPECT_EQ(json::decode<DialogLegacyInputExecutionRequest>(text, kBridge).fieldIdentifier(), "  ");
}

// The rules differ by kind: a dismissal needs a target and takes no button text, while a click
// needs button text and may leave the target open.
TEST(DialogPreparationRequestTest, ChecksByKindAndTrimsTheButtonText) {
    const std::string mutationTarget =
        "refused invalid_request: Dialog mutations require an explicit app, PID, or window target. | " +
        kTargetHint;
    const std::string emptyButton =
        "refused invalid_request: Dialog click requires a nonempty button name. | "
        "Run dialog list, then provide one exact button name.";
    const DialogTargetSelector none;
    struct Row {
        DialogTargetSelector target;
        DialogPreparedActionKind kind;
        std::optional<std::string> button;
        std::string verdict;
    };
    // Button text of two spaces counts as present for a dismissal, so it is rejected rather than
    // trimmed away. With no target as well, the missing target is reported first. For a click, a
    // blank text and an absent one give the same refusal.
    const std::vector<Row> rows = {
        {kTarget, DialogPreparedActionKind::dismiss, std::nullopt, "ok"},
        {kTarget, DialogPreparedActionKind::dismiss, "  ",
         "Prepared dialog dismiss cannot include button text"},
        {none, DialogPreparedActionKind::dismiss, "  ", mutationTarget},
        {none, DialogPreparedActionKind::clickButton, "OK", "ok"},
        {kTarget, DialogPreparedActionKind::clickButton, " \n", emptyButton},
        {kTarget, DialogPreparedActionKind::clickButton, std::nullopt, emptyButton},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button.value_or("<none>"));
        EXPECT_EQ(verdict([&] { DialogActionPreparationRequest(row.target, row.kind, row.button); }),
                  row.verdict);
    }

    // Trimming removes the outer spaces only; the inner space and the typographic apostrophe must
    // reach the JSON unchanged.
    const DialogActionPreparationRequest click(none, DialogPreparedActionKind::clickButton, "  Don’t Save ");
    EXPECT_EQ(click.buttonText(), "Don’t Save");
    const std::string text = json::encode(click, kBridge);
    expectJsonEquals(text, R"({"target":{},"kind":"click_button","buttonText":"Don’t Save"})");
    EXPECT_EQ(json::decode<DialogActionPreparationRequest>(text, kBridge), click);
    EXPECT_EQ(verdict([] {
                  json::decode<DialogActionPreparationRequest>(R"({"target":{},"kind":"dismiss"})", kBridge);
              }),
              mutationTarget);
    // An unknown kind is a decoding error located at "kind", not a refusal. The target is valid,
    // so nothing else in the input can be the cause.
    const auto kindError = decodingFailure<DialogActionPreparationRequest>(
        R"({"target":{"processIdentifier":1},"kind":"press"})", kBridge);
    EXPECT_EQ(kindError.kind(), json::DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(failingKey(kindError), "kind");
}

// Fills in the optional parts too, so that the test below can change or remove them one at a time.
PreparedDialogActionReceipt fullReceipt() {
    DialogDiscoverySelectionProof proof{{ApplicationProcessIdentity{kPid, kStart}}, true, 1, 1, "Don’t Save"};
    // The sixteen bytes become the token text in hexadecimal: 1 and 2 give "0102", and 10, 11 and
    // 0xab give the ending "0A0BAB".
    return PreparedDialogActionReceipt{platform::UUID(platform::UUID::ByteArray{
                                           0xde, 0xad, 0xbe, 0xef, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xab}),
                                       DialogPreparedActionKind::clickButton, exactWindow(focusedField()),
                                       dialogEvidence(std::vector{applicationProof()}, windowProof()), proof};
}

TEST(PreparedDialogActionReceiptTest, RoundTripsToAnEqualReceiptAndEveryFieldCounts) {
    const PreparedDialogActionReceipt receipt = fullReceipt();
    const std::string text = json::encode(receipt, kBridge);
    EXPECT_NE(text.find(R"("token":"DEADBEEF-0102-0304-0506-0708090A0BAB")"), std::string::npos) << text;
    EXPECT_EQ(json::decode<PreparedDialogActionReceipt>(text, kBridge), receipt);

    // The token is read in either letter case.
    std::string lower = text;
    // 36 is the length of the token text, 32 digits and 4 hyphens, so exactly the token is
    // replaced and the rest of the JSON stays as encoded.
    lower.replace(lower.find("DEADBEEF-0102-0304-0506-0708090A0BAB"), 36,
                  "deadbeef-0102-0304-0506-0708090a0bab");
    EXPECT_EQ(json::decode<PreparedDialogActionReceipt>(lower, kBridge), receipt);

    // A start identity beyond 2^53 survives the trip.
    PreparedDialogActionReceipt large = receipt;
    // The start identity is the largest 64-bit unsigned value, 2^64 - 1. Passed through a double
    // it would round to 2^64 and the equality below would fail.
    large.target = UIAutomationTarget::ExactWindow(
        WindowMutationIdentity{kWindowID, kPid, 18446744073709551615ULL, kWindowBounds, std::nullopt},
        kWindowBounds, std::nullopt);
    large.resolvedTarget.reset();
    large.discoveryProof.reset();
    const std::string largeText = json::encode(large, kBridge);
    // With the resolved target and discovery proof reset, just the three required keys remain, so
    // absent parts are omitted rather than written as null.
    EXPECT_EQ(keysOf(largeText), (std::vector<std::string>{"kind", "target", "token"}));
    EXPECT_EQ(json::decode<PreparedDialogActionReceipt>(largeText, kBridge), large);

    // Each entry alters one part of a copy and names it for the trace. A new receipt field needs
    // an entry here, or nothing shows that equality takes it into account.
    const std::vector<std::pair<std::string, std::function<void(PreparedDialogActionReceipt&)>>> changes = {
        {"token", [](auto& r) { r.token = platform::UUID(); }},
        {"kind", [](auto& r) { r.kind = DialogPreparedActionKind::dismiss; }},
        {"focused element", [](auto& r) { r.target = exactWindow(); }},
        {"proof inside evidence",
         [](auto& r) { r.resolvedTarget = dialogEvidence(std::vector{applicationProof()}); }},
        {"discovery proof", [](auto& r) { r.discoveryProof->buttonTitle = "Don't Save"; }},
        {"no discovery proof", [](auto& r) { r.discoveryProof.reset(); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        PreparedDialogActionReceipt changed = receipt;
        change(changed);
        EXPECT_FALSE(changed == receipt);
    }
    // These three are required; the receipt above without its two optional parts already decoded
    // successfully.
    for (const char* key : {"token", "kind", "target"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(failingKey(decodingFailure<PreparedDialogActionReceipt>(withoutKey(text, key), kBridge)),
                  key);
    }
}

} // namespace
} // namespace tovik::automation
