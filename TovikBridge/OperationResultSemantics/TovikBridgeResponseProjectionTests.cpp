/*
 * Tests how an error envelope becomes bytes and how two projections trim a response for a receiver
 * that was not offered the newer details. Encoding has to end in a body even when the envelope
 * cannot be written or memory runs out, and the projections drop the ScreenCaptureKit diagnostic
 * or the set-value verification. Inputs come from the small builders in front of the tests or are
 * decoded from shared sample payloads, and whole responses are mostly compared by their canonical
 * encoding. The memory sweep runs in a child process and reports back through its exit code and
 * its message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using Envelope = TovikBridgeErrorEnvelope;
using Diagnostic = ScreenCaptureKitOwnershipDiagnostic;

// The bridge options serve for decoding and for wire bodies, the canonical ones for comparing
// responses. They differ visibly in the bytes, since only the bridge form escapes a slash.
const json::CoderOptions kBridge = json::CoderOptions::bridge();
const json::CoderOptions kCanonical = json::CoderOptions::canonical();

// The slash in the text shows which coder wrote it, and the timeout is a parameter so that a test
// can plant a number that JSON cannot hold.
Diagnostic diagnostic(std::optional<double> timeoutSeconds = 2.5) {
    return Diagnostic(Diagnostic::Kind::timedOut, Diagnostic::Stage::admission, "lock held/elsewhere",
                      std::nullopt, "/tmp/capture.lock", std::nullopt, timeoutSeconds);
}

// An envelope with every plain field set; `withDiagnostic` adds the ScreenCaptureKit diagnostic.
Envelope envelope(bool withDiagnostic, std::string message = "Capture is owned elsewhere / é") {
    // The default message carries a slash and a letter outside ASCII, so escaping and multi-byte
    // text are both exercised. A caller can pass a broken message instead.
    return Envelope(TovikBridgeErrorCode::permissionDenied, std::move(message), "details",
                    TovikBridgePermissionKind::screenRecording, std::nullopt, "capture", true,
                    withDiagnostic ? std::optional<Diagnostic>(diagnostic()) : std::nullopt);
}

// Stands in for equality of responses: two of them count as the same here when they encode to the
// same text.
std::string canonicalBytes(const TovikBridgeResponse& response) { return json::encode(response, kCanonical); }

TovikBridgeResponse decoded(const std::string& text) { return json::decode<TovikBridgeResponse>(text, kBridge); }

TEST(TovikBridgeResponseEncodeError, WritesTheErrorResponseWithTheGivenCoder) {
    const Envelope value = envelope(true);
    const std::string bridgeBody(TovikBridgeResponse::encodeError(value, kBridge).text());
    // The expected body wraps the envelope's own encoding in the error case, so this checks the
    // wrapper and not the spelling of the envelope's fields.
    platform::testing::expectJsonEquals(bridgeBody, R"({"error":{"_0":)" + json::encode(value, kBridge) + "}}");
    // The coder's own settings reach the bytes: the bridge escapes "/", the canonical form not.
    EXPECT_NE(bridgeBody.find(R"(elsewhere \/ )"), std::string::npos);
    // Here the bytes must match exactly, which ties encodeError to the ordinary encoding of an
    // error response under the same options.
    EXPECT_EQ(TovikBridgeResponse::encodeError(value, kCanonical).text(),
              canonicalBytes(TovikBridgeResponse::error(value)));
}

TEST(TovikBridgeResponseEncodeError, AnEnvelopeThatCannotBeWrittenGivesExactlyTheFallbackBody) {
    // The text is written out in full instead of being taken from the constant, so a changed
    // constant fails the next assertion.
    const std::string fallback =
        R"({"error":{"_0":{"code":"internalError","message":"Failed to encode bridge error response"}}})";
    ASSERT_EQ(TovikBridgeResponse::fallbackErrorData, fallback);
    ASSERT_EQ(fallback.size(), 92U);

    // Builds an envelope whose text is valid throughout, so that the number in the diagnostic is
    // the only thing that can stop the encoding.
    const auto withTimeout = [](double seconds) {
        return Envelope(TovikBridgeErrorCode::timeout, "timed out", std::nullopt, std::nullopt, std::nullopt,
                        std::nullopt, false, diagnostic(seconds));
    };
    // The cases fail for two different reasons. The bytes 0xC0 and 0xFF never occur in valid
    // UTF-8, and JSON has no spelling for not-a-number or infinity.
    const struct {
        std::string name;
        Envelope value;
    } cases[] = {
        {"message that is not UTF-8", envelope(false, "bad \xC0\xAF text")},
        {"details that are not UTF-8", Envelope(TovikBridgeErrorCode::notFound, "m", "\xFF")},
        {"not-a-number in the diagnostic", withTimeout(std::numeric_limits<double>::quiet_NaN())},
        {"infinity in the diagnostic", withTimeout(-std::numeric_limits<double>::infinity())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both coders must give the same fallback bytes, since the fallback is a fixed text and
        // does not follow the options it was called with.
        EXPECT_EQ(TovikBridgeResponse::encodeError(c.value, kBridge).text(), fallback);
        EXPECT_EQ(TovikBridgeResponse::encodeError(c.value, kCanonical).text(), fallback);
    }

    // The client reads the fallback as an ordinary error with only its code and message.
    const TovikBridgeResponse response = decoded(fallback);
    const auto* error = response.as<TovikBridgeResponse::Error>();
    // An assertion and not an expectation, because the lines below dereference the pointer.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->value.errorCode(), TovikBridgeErrorCode::internalError);
    EXPECT_EQ(error->value.message(), "Failed to encode bridge error response");
    EXPECT_FALSE(error->value.details().has_value());
    EXPECT_FALSE(error->value.context().has_value());
    // The fallback text does not mention this flag, so the check shows that a missing flag reads
    // as false.
    EXPECT_FALSE(error->value.operationMayHaveCompleted());
    EXPECT_FALSE(error->value.actionOutcome().has_value());
    EXPECT_FALSE(error->value.screenCaptureKitOwnershipDiagnostic().has_value());
}

// Out of memory at any step, the answer is still the written body or the fallback, and the
// process lives: the fallback is handed out without allocating, so an envelope that cannot be
// written, met by a want of memory for the fallback too, still gets it. Each allocation of the
// call is refused once in turn, in a child process of the test's own.
TEST(TovikBridgeResponseEncodeError, WithoutMemoryAtAnyStepAnswersTheBodyOrTheFallback) {
    using platform::testing::AllocationRefusal;
    // In this style GoogleTest runs the test binary anew for the child instead of going on from a
    // plain fork. The flag has to be set before EXPECT_EXIT starts the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The lambda's work is done in the child, where a failed expectation would not reach the
    // parent's results. Problems are therefore gathered as text and handed over at the end.
    const auto sweep = [] {
        std::string complaints;
        std::int64_t refused = 0;
        const struct {
            std::string name;
            Envelope value;
        } cases[] = {
            {"an envelope that can be written", envelope(true)},
            {"an envelope that cannot be written", envelope(false, "bad \xC0\xAF text")},
        };
        for (const auto& c : cases) {
            std::string written; // empty: it cannot be written
            // The reference body is made before any allocation is refused. If encoding throws, the
            // string stays empty, and the check below then accepts the fallback alone.
            try {
                written = json::encode(TovikBridgeResponse::error(c.value), kBridge);
            } catch (...) {
            }
            // Each round refuses the allocation with the given ordinal. If the call makes 12
            // allocations, rounds 1 to 12 each refuse one, round 13 finds none left to refuse and
            // the loop stops with 12 more counted. The limit of 5000 only bounds the sweep.
            for (std::int64_t ordinal = 1; ordinal <= 5000; ++ordinal) {
                AllocationRefusal::arm(AllocationRefusal::thisThread(), ordinal);
                const auto body = TovikBridgeResponse::encodeError(c.value, kBridge);
                // The refusal is lifted before the answer is examined, because building a
                // complaint allocates memory and could otherwise be struck itself.
                const bool unmet = AllocationRefusal::lift();
                const std::string_view text = body;
                // For an envelope that can be written both answers are accepted, as it depends on
                // the refused step which one comes. Anything else, such as a truncated body, is a
                // complaint.
                if (text != TovikBridgeResponse::fallbackErrorData && (written.empty() || text != written))
                    complaints += c.name + ", allocation " + std::to_string(ordinal) + ": answered " +
                                  std::string(text) + "\n";
                if (unmet)
                    break;
                ++refused;
            }
        }
        // The number of refusals goes along with the complaints, so the verdict can take into
        // account how much the sweep really tried.
        platform::testing::endSweepWithVerdict(complaints, refused, "every error answer was a body");
    };
    // The child must exit with code 0 and also print the verdict, so an early exit with code 0 but
    // without that message still fails.
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every error answer was a body");
}

TEST(TovikBridgeResponseScreenCaptureKitProjection, RemovesOnlyTheDiagnosticUnlessOffered) {
    const TovikBridgeResponse withDiagnostic = TovikBridgeResponse::error(envelope(true));
    const std::string withoutDiagnostic = canonicalBytes(TovikBridgeResponse::error(envelope(false)));
    // Guards the test against proving nothing: if both envelopes encoded alike, the comparison
    // below would hold even when no diagnostic was removed.
    ASSERT_NE(canonicalBytes(withDiagnostic), withoutDiagnostic);

    // Comparing with an envelope built without the diagnostic shows that every other encoded field
    // survived the removal.
    EXPECT_EQ(canonicalBytes(withDiagnostic.projectingScreenCaptureKitDiagnostics(false)), withoutDiagnostic);
    EXPECT_EQ(canonicalBytes(withDiagnostic.projectingScreenCaptureKitDiagnostics(true)),
              canonicalBytes(withDiagnostic));
}

TEST(TovikBridgeResponseScreenCaptureKitProjection, EntersProjectedActionsButNotAttestedOperations) {
    const std::string withDiagnostic = json::encode(envelope(true), kBridge);
    const std::string withoutDiagnostic = json::encode(envelope(false), kBridge);
    // Puts the same wrapper and outcome around either envelope, so the two texts differ in the
    // diagnostic alone.
    const auto projected = [](const std::string& inner) {
        return R"({"projectedAction":{"_0":{"response":{"error":{"_0":)" + inner + R"(}},"outcome":)" +
               testing::projectionJson() + "}}}";
    };
    // The diagnostic sits one level down, so this holds only if the projection goes into the
    // wrapped response and leaves the outcome as it was.
    EXPECT_EQ(canonicalBytes(decoded(projected(withDiagnostic)).projectingScreenCaptureKitDiagnostics(false)),
              canonicalBytes(decoded(projected(withoutDiagnostic))));

    // The attested response carries the diagnostic too, yet it must come out unchanged although
    // the diagnostic is not offered.
    const TovikBridgeResponse attested = decoded(R"({"attestedOperation":{"_0":{"response":{"error":{"_0":)" +
                                                 withDiagnostic + R"(}},"receipt":)" + testing::receiptJson() +
                                                 "}}}");
    EXPECT_EQ(canonicalBytes(attested.projectingScreenCaptureKitDiagnostics(false)), canonicalBytes(attested));
}

TEST(TovikBridgeResponseScreenCaptureKitProjection, OtherCasesPassUnchanged) {
    for (const auto& [name, payload] : testing::responsePayloads()) {
        // These two cases may be changed by the projection and have tests of their own. The rest
        // come from the sample table, so a payload added there is covered without a change here.
        if (name == "error" || name == "projectedAction") continue;
        SCOPED_TRACE(name);
        const TovikBridgeResponse response = decoded(R"({")" + name + R"(":{"_0":)" + payload + "}}");
        EXPECT_EQ(canonicalBytes(response.projectingScreenCaptureKitDiagnostics(false)), canonicalBytes(response));
    }
}

// A slider written with "3": read back as 3.0, shown as "3", recorded natively as "3.0".
automation::ElementValueVerification sliderVerification() {
    return automation::ElementValueVerification(automation::ElementValueVerification::Attribute::value,
                                                automation::ElementValueKind::double_,
                                                automation::ElementValueReadback::double_(3.0));
}

std::optional<automation::TextSelectionResult> selection() {
    // Both make calls return something that can be empty, and the range is dereferenced unchecked,
    // so 6 and 5 must stay values that it accepts.
    return automation::TextSelectionResult::make(*automation::TextSelectionRange::make(6, 5),
                                                 automation::TextSelectionType::cursorAfter);
}

automation::ElementActionResult elementResult(std::optional<std::string> actionName,
                                              std::optional<std::string> newValue, bool verified) {
    // Each result carries a text selection, whether verified or not. A test that expects the newer
    // details to be stripped must therefore reset the selection in its expected value.
    return automation::ElementActionResult{"e1",
                                           std::move(actionName),
                                           std::nullopt,
                                           "1",
                                           std::move(newValue),
                                           verified ? std::optional(sliderVerification()) : std::nullopt,
                                           selection()};
}

// The request writes the text "3" while the read-back in the sample verification is the number
// 3.0. The projection has to see these two as agreeing.
TovikBridgeRequest setValueRequest() {
    return TovikBridgeRequest::setValue(
        TovikBridgeSetValueRequest{"e1", automation::UIElementValue::string("3"), std::nullopt});
}

// The sample request of the named case.
TovikBridgeRequest sampleRequest(const std::string& name) {
    // The lookup throws for a name that has no sample payload, so a mistyped name fails the test
    // at once.
    return json::decode<TovikBridgeRequest>(
        R"({")" + name + R"(":{"_0":)" + testing::requestPayloads().at(name) + "}}", kBridge);
}

automation::ElementActionResult projectedResult(const TovikBridgeResponse& response) {
    const auto* element = response.as<TovikBridgeResponse::ElementActionResult>();
    // A GoogleTest assertion cannot be used in a function that returns a value. A wrong case is
    // recorded as a failure, and the empty result returned below avoids a null dereference.
    EXPECT_NE(element, nullptr);
    return element ? element->value : automation::ElementActionResult{};
}

TEST(TovikBridgeResponseSetValueProjection, AVerifiedSetValueReportsItsLegacyTextUnlessOffered) {
    const TovikBridgeResponse verified =
        TovikBridgeResponse::elementActionResult(elementResult("AXSetValue", "3", true));

    // Three things change when the verification is not offered: the new value goes from "3" to
    // "3.0", and both the verification and the text selection disappear.
    automation::ElementActionResult expected = elementResult("AXSetValue", "3.0", false);
    expected.textSelection.reset();
    EXPECT_EQ(projectedResult(verified.projectingSetValueVerification(false, setValueRequest())), expected);
    // With the verification offered, the response passes through byte for byte, selection
    // included.
    EXPECT_EQ(canonicalBytes(verified.projectingSetValueVerification(true, setValueRequest())),
              canonicalBytes(verified));
}

TEST(TovikBridgeResponseSetValueProjection, AVerificationThatDisagreesWithTheRequestFailsEvenWhenOffered) {
    // The read-back shows "3" but the result claims "4".
    const TovikBridgeResponse wrong = TovikBridgeResponse::elementActionResult(elementResult("AXSetValue", "4", true));
    // Both settings must throw, so the check against the request cannot be tied to whether the
    // verification is going to be removed.
    for (const bool offered : {false, true}) {
        SCOPED_TRACE(offered);
        try {
            (void)wrong.projectingSetValueVerification(offered, setValueRequest());
            // Reached only when no exception came. An exception of another type is not caught here
            // and fails the test as well.
            ADD_FAILURE() << "projected";
        } catch (const TovikBridgeOperationReceiptError& error) {
            EXPECT_EQ(error.localizedDescription(),
                      "Bridge operation receipt does not match set-value response request semantics");
        }
    }
    // Without a verification there is nothing to check and nothing to fold.
    const TovikBridgeResponse unverified =
        TovikBridgeResponse::elementActionResult(elementResult("AXSetValue", "4", false));
    // The claimed "4" differs from the requested "3" and is still kept, because the comparison
    // hangs on a verification being present. Only the selection is dropped.
    automation::ElementActionResult expected = elementResult("AXSetValue", "4", false);
    expected.textSelection.reset();
    EXPECT_EQ(projectedResult(unverified.projectingSetValueVerification(false, setValueRequest())), expected);
}

TEST(TovikBridgeResponseSetValueProjection, OtherElementActionsLoseTheNewerDetailsButSelectionKeepsThem) {
    const TovikBridgeResponse selected =
        TovikBridgeResponse::elementActionResult(elementResult(std::nullopt, std::nullopt, false));
    // The request decides here: the same kind of result that loses its selection under other
    // requests keeps it under a selectText request.
    EXPECT_EQ(canonicalBytes(selected.projectingSetValueVerification(false, sampleRequest("selectText"))),
              canonicalBytes(selected));

    // A perform-action result carrying both is not validated, only stripped.
    const TovikBridgeResponse pressed = TovikBridgeResponse::elementActionResult(elementResult("AXPress", "b", true));
    // The verification read back 3.0 while the new value is "b", which would be refused for a
    // set-value request. Here it causes no error, and "b" is not rewritten to "3.0".
    automation::ElementActionResult expected = elementResult("AXPress", "b", false);
    expected.textSelection.reset();
    EXPECT_EQ(projectedResult(pressed.projectingSetValueVerification(false, sampleRequest("performAction"))), expected);
}

TEST(TovikBridgeResponseSetValueProjection, EntersProjectedActionsAndLeavesOtherCasesAlone) {
    const TovikBridgeResponse projected = TovikBridgeResponse::projectedAction(TovikBridgeProjectedActionResponse{
        TovikBridgeResponse::elementActionResult(elementResult("AXSetValue", "3", true)),
        json::decode<DesktopActionOutcome::Projection>(testing::projectionJson(), kBridge)});
    const TovikBridgeResponse result = projected.projectingSetValueVerification(false, setValueRequest());
    const auto* wrapper = result.as<TovikBridgeResponse::ProjectedAction>();
    ASSERT_NE(wrapper, nullptr);
    // The inner result is folded just like a bare one, from "3" to "3.0".
    EXPECT_EQ(projectedResult(wrapper->value->response).newValue, "3.0");
    // The projected outcome must come through untouched, since only the response inside the
    // wrapper is rewritten.
    EXPECT_EQ(wrapper->value->outcome, projected.as<TovikBridgeResponse::ProjectedAction>()->value->outcome);

    for (const auto& [name, payload] : testing::responsePayloads()) {
        // Both skipped cases can be altered by this projection and are tested above. The others
        // must ignore the set-value request passed with them.
        if (name == "elementActionResult" || name == "projectedAction") continue;
        SCOPED_TRACE(name);
        const TovikBridgeResponse response = decoded(R"({")" + name + R"(":{"_0":)" + payload + "}}");
        EXPECT_EQ(canonicalBytes(response.projectingSetValueVerification(false, setValueRequest())),
                  canonicalBytes(response));
    }
}

} // namespace
} // namespace tovik::bridge
