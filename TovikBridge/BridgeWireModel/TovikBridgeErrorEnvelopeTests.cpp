/*
 * Pins the envelope's JSON text, its decoding refusals and the views other code takes of it, by
 * building envelopes or decoding hand-written text and comparing what comes out. The fixtures at
 * the top build on one another: a dispatched and a refused outcome, a leaf made of awkward values,
 * and a failure that carries both the dispatched outcome and the leaf. The round-trip tests send
 * these through the bridge coder and back, while the refusal test splices encoded fixtures into
 * raw text, so that it can form combinations decoding must reject. The last test throws envelopes
 * and reads them through their interfaces from a handler that knows only the platform error.
 */
#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/SnapshotStore/PendingSnapshotCleanupPolicy.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikFoundation/SharedVocabulary/SharedVocabularyTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using Envelope = TovikBridgeErrorEnvelope;
using Code = TovikBridgeErrorCode;
using Outcome = DesktopActionOutcome;
using Delivery = Outcome::Delivery;
using Kind = json::DecodingError::Kind;
using tovik::testing::editedJson;
using tovik::testing::MemberEdit;

// Shared by the dispatched outcome and by the confirmed one in the refusal table, so those two
// differ in what was established and not in how the action was delivered.
const Delivery kAx{Delivery::Mechanism::accessibilityAction, Delivery::Mode::background};
// The outcome that may carry leaf evidence, and from which an envelope derives
// `operationMayHaveCompleted` as true.
const Outcome kDispatched = Outcome::dispatchedUnverified(
    Outcome::Route::bridge, kAx, Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, std::nullopt);
// The counterpart that never reached its target: the derived flag is false, and leaf evidence
// beside it makes the envelope inconsistent.
const Outcome kRefused = Outcome::refused(Outcome::Route::bridge, Outcome::RefusalReason::targetUnavailable);

// The number 18446744073709551615 is the largest unsigned 64-bit value, so a pass through a signed
// integer or a double would change it. The non-ASCII letters and the slashes test string escaping
// in the same round trip.
DesktopSelectedLeafEvidence leaf() {
    // A negative zero in the frame: the leaf digest covers the frame's bits, so a sign lost on the
    // way would make the evidence non-canonical on the other side.
    return DesktopSelectedLeafEvidence(
        DesktopSelectedLeafEvidence::Kind::dockItem, "safari/ü",
        DesktopSelectedLeafEvidence::MatchKind::exact,
        DesktopActionTargetReceipt{900, 18446744073709551615ULL, std::nullopt}, 2, "Safari/Ünïcode",
        std::nullopt, "AXDockItem", std::nullopt, platform::Rect(-0.0, 1000.5, 64, 64),
        DesktopSelectedLeafEvidence::digestCandidateSet({"Finder", "Safari"}), 2, 1, false);
}

// Dereferences the result of `make` unchecked, so the arguments must go on forming a valid
// failure. In particular the leaf needs a dispatched outcome: putting the refused one here would
// leave nothing to dereference.
DesktopActionFailure fullFailure() {
    return *DesktopActionFailure::make(
        kDispatched, "Click could not be verified / “quoted”", "Observe first", "AX timeout",
        StandardErrorCode::windowNotFound, DesktopActionTargetReceipt{900, 18446744073709551615ULL, 7},
        std::vector{leaf()},
        ScreenCaptureKitOwnershipDiagnostic(ScreenCaptureKitOwnershipDiagnostic::Kind::ownedByAnotherProcess,
                                            ScreenCaptureKitOwnershipDiagnostic::Stage::admission, "held"));
}

// Encodes the projection because that is the form an envelope stores. The text is a complete JSON
// value, ready to be placed after `"actionOutcome":`.
std::string outcomeJson(const Outcome& outcome) {
    return json::encode(outcome.projection(), bridge);
}

// Turns the expected throw into a value, so the caller can check its kind, path and description
// separately. An exception of another type is not caught here and fails the running test.
json::DecodingError decodingError(const std::string& text) {
    try {
        json::decode<Envelope>(text, bridge);
    } catch (const json::DecodingError& error) {
        return error;
    }
    // A non-fatal failure is needed because the fatal assertions return without a value and so
    // only work in void functions. The placeholder returned next has an empty path, and the
    // caller's loop goes on to its remaining rows.
    ADD_FAILURE() << "decoded: " << text;
    return json::DecodingError::dataCorrupted({}, "");
}

TEST(TovikBridgeErrorEnvelope, CodeAndMessageAloneRoundTripAsTwoKeys) {
    // The input has its keys out of order and one unknown key. The encoding below shows the
    // unknown key dropped, the rest sorted, and neither absent optionals nor a false flag written.
    const Envelope envelope =
        json::decode<Envelope>(R"({"message":"gone","code":"notFound","extra":1})", bridge);
    EXPECT_EQ(envelope.errorCode(), Code::notFound);
    EXPECT_EQ(envelope.message(), "gone");
    EXPECT_FALSE(envelope.operationMayHaveCompleted());
    EXPECT_FALSE(envelope.actionOutcome() || envelope.details() || envelope.kind() || envelope.context());
    EXPECT_EQ(json::encode(envelope, bridge), R"({"code":"notFound","message":"gone"})");
    EXPECT_EQ(envelope.localizedDescription(), "gone");
    // The envelope supplies only a description to the platform error, so the other localized texts
    // stay empty.
    EXPECT_FALSE(envelope.failureReason() || envelope.recoverySuggestion() || envelope.helpAnchor());

    // Without an outcome the flag is taken as given, and being true it is written. The expected
    // text is in alphabetical key order, not in the order of the constructor's arguments.
    const Envelope plain(Code::permissionDenied, "m", "d", TovikBridgePermissionKind::postEvent,
                         TovikBridgeErrorKind::snapshotStale, "c", true);
    EXPECT_EQ(json::encode(plain, bridge),
              R"({"code":"permissionDenied","context":"c","details":"d","kind":)"
              R"("snapshotStale","message":"m","operationMayHaveCompleted":true,)"
              R"("permission":"postEvent"})");
}

// In a row, `key` is the member the error must point at, and an empty `description` means the
// wording is not checked.
TEST(TovikBridgeErrorEnvelope, DecodingRefusals) {
    struct Row {
        std::string text;
        Kind kind;
        std::string key;
        std::string description;
    };
    const std::string dispatched = outcomeJson(kDispatched);
    const std::string leafJson = json::encode(std::vector{leaf()}, bridge);
    // The later rows go through the consistency rules. A hint, a receipt or a leaf list without an
    // outcome is refused, even when the list is empty. With an outcome, a confirmed change, an
    // empty leaf list and a leaf on a refused action are refused too. Last, an explicit flag must
    // agree with the outcome: false beside a dispatched one and true beside a refused one both
    // fail, and the error names the flag rather than the outcome.
    const std::vector<Row> rows = {
        {R"({"message":"m"})", Kind::keyNotFound, "code", ""},
        {R"({"code":"gone","message":"m"})", Kind::dataCorrupted, "code", ""},
        {R"({"code":"timeout"})", Kind::keyNotFound, "message", ""},
        {R"({"code":"timeout","message":"m","permission":"camera"})", Kind::dataCorrupted, "permission", ""},
        // The context is read before the kind, so its error wins.
        {R"({"code":"timeout","message":"m","context":1,"kind":2})", Kind::typeMismatch, "context", ""},
        {R"({"code":"timeout","message":"m","kind":2})", Kind::typeMismatch, "kind", ""},
        {R"({"code":"timeout","message":"m","actionFailureHint":"h"})", Kind::dataCorrupted, "actionOutcome",
         "Desktop action failure context requires a canonical outcome"},
        {R"({"code":"timeout","message":"m","actionTargetReceipt":)" +
             json::encode(DesktopActionTargetReceipt{1, 2, std::nullopt}, bridge) + "}",
         Kind::dataCorrupted, "actionOutcome", "Desktop action failure context requires a canonical outcome"},
        {R"({"code":"timeout","message":"m","actionSelectedLeafEvidence":[]})", Kind::dataCorrupted,
         "actionOutcome", "Desktop action failure context requires a canonical outcome"},
        {R"({"code":"timeout","message":"m","actionOutcome":)" +
             outcomeJson(Outcome::confirmedChange(Outcome::Route::bridge, kAx, std::nullopt)) + "}",
         Kind::dataCorrupted, "actionOutcome",
         "A Bridge error envelope carries inconsistent action failure evidence"},
        {R"({"code":"timeout","message":"m","actionSelectedLeafEvidence":[],"actionOutcome":)" + dispatched +
             "}",
         Kind::dataCorrupted, "actionOutcome",
         "A Bridge error envelope carries inconsistent action failure evidence"},
        {R"({"code":"timeout","message":"m","actionSelectedLeafEvidence":)" + leafJson +
             R"(,"actionOutcome":)" + outcomeJson(kRefused) + "}",
         Kind::dataCorrupted, "actionOutcome",
         "A Bridge error envelope carries inconsistent action failure evidence"},
        {R"({"code":"timeout","message":"m","operationMayHaveCompleted":false,"actionOutcome":)" +
             dispatched + "}",
         Kind::dataCorrupted, "operationMayHaveCompleted",
         "Compatibility field contradicts the canonical desktop action outcome"},
        {R"({"code":"timeout","message":"m","operationMayHaveCompleted":true,"actionOutcome":)" +
             outcomeJson(kRefused) + "}",
         Kind::dataCorrupted, "operationMayHaveCompleted",
         "Compatibility field contradicts the canonical desktop action outcome"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const json::DecodingError error = decodingError(row.text);
        EXPECT_EQ(error.kind(), row.kind);
        // A missing key is named by the error itself, since the coding path leads only to the
        // object that lacks it. For the other kinds the offending member is the last path element,
        // and an empty path yields an empty string instead of reading past the end.
        const std::string key =
            error.kind() == Kind::keyNotFound && error.key()
                ? error.key()->stringValue
                : (error.codingPath().empty() ? "" : error.codingPath().back().stringValue);
        EXPECT_EQ(key, row.key);
        if (!row.description.empty()) {
            EXPECT_EQ(error.debugDescription(), row.description);
        }
    }
}

TEST(TovikBridgeErrorEnvelope, LenientKindAndDerivedCompatibilityField) {
    // Leniency covers unknown names only: the refusal table shows that a `kind` of the wrong JSON
    // type still fails. Decoded on its own, the same unknown name throws.
    const Envelope unknownKind =
        json::decode<Envelope>(R"({"code":"notFound","message":"m","kind":"tabNotFound"})", bridge);
    EXPECT_FALSE(unknownKind.kind());
    EXPECT_THROW(json::decode<TovikBridgeErrorKind>(R"("tabNotFound")", bridge), json::DecodingError);
    EXPECT_EQ(
        json::decode<Envelope>(R"({"code":"notFound","message":"m","kind":"windowNotFound"})", bridge).kind(),
        TovikBridgeErrorKind::windowNotFound);

    // No flag is in the text, so its value must come from the outcome: true for the dispatched
    // one, and written out again on encoding, then false for the refused one.
    const Envelope derived = json::decode<Envelope>(
        R"({"code":"timeout","message":"m","actionOutcome":)" + outcomeJson(kDispatched) + "}", bridge);
    EXPECT_TRUE(derived.operationMayHaveCompleted());
    EXPECT_NE(json::encode(derived, bridge).find(R"("operationMayHaveCompleted":true)"), std::string::npos);
    const Envelope notDispatched = json::decode<Envelope>(
        R"({"code":"timeout","message":"m","actionOutcome":)" + outcomeJson(kRefused) + "}", bridge);
    EXPECT_FALSE(notDispatched.operationMayHaveCompleted());
    // Unlike the hint, the receipt and the leaf list, the diagnostic needs no outcome beside it.
    const Envelope diagnosticOnly = json::decode<Envelope>(
        editedJson(
            R"({"code":"internalError","message":"m"})",
            {MemberEdit::set("screenCaptureKitOwnershipDiagnostic",
                             json::toValue(*fullFailure().screenCaptureKitOwnershipDiagnostic(), bridge))}),
        bridge);
    EXPECT_TRUE(diagnosticOnly.screenCaptureKitOwnershipDiagnostic());
}

TEST(TovikBridgeErrorEnvelope, LocalHostAuthenticationFlagNeverTravels) {
    const Envelope local = Envelope::connectedHostAuthenticationFailure("Host is not trusted", std::nullopt);
    EXPECT_TRUE(local.isLocalHostAuthenticationFailure());
    EXPECT_EQ(local.errorCode(), Code::unauthorizedClient);
    EXPECT_EQ(local.context(), "connectedHostAuthentication");
    const std::string text = json::encode(local, bridge);
    EXPECT_EQ(text.find("isLocalHostAuthenticationFailure"), std::string::npos);
    EXPECT_FALSE(json::decode<Envelope>(text, bridge).isLocalHostAuthenticationFailure());
    // A member with the flag's name in the incoming text is ignored like any unknown key.
    EXPECT_FALSE(json::decode<Envelope>(
                     editedJson(text, {MemberEdit::set("isLocalHostAuthenticationFailure", true)}), bridge)
                     .isLocalHostAuthenticationFailure());
    // Same code and context as the factory gives, yet the flag stays false: it is set by the
    // factory and not inferred from the other fields.
    EXPECT_FALSE(Envelope(Code::unauthorizedClient, "m", std::nullopt, std::nullopt, std::nullopt,
                          "connectedHostAuthentication")
                     .isLocalHostAuthenticationFailure());
}

// The envelope has no separate field for the standard error code, so that code travels as the
// context string and must be read back from it when the failure is rebuilt.
TEST(TovikBridgeErrorEnvelope, CarriesAFailureWholeAcrossTheBridge) {
    const DesktopActionFailure failure = fullFailure();
    const Envelope sent(Code::timeout, failure);
    EXPECT_EQ(sent.context(), "standard_error:WINDOW_NOT_FOUND");
    EXPECT_TRUE(sent.operationMayHaveCompleted());
    EXPECT_EQ(sent.message(), failure.message());
    // An explicit context replaces the derived one. The next check gives no standard error code,
    // and then there is no context at all.
    EXPECT_EQ(Envelope(Code::timeout, failure, std::nullopt, std::nullopt, std::nullopt, "mine").context(),
              "mine");
    EXPECT_FALSE(Envelope(Code::timeout, *DesktopActionFailure::make(kRefused, "m")).context());

    const std::string wire = json::encode(sent, bridge);
    // The coder escapes slashes, and the fixture's texts contain some.
    EXPECT_NE(wire.find(R"(\/)"), std::string::npos);
    const Envelope received = json::decode<Envelope>(wire, bridge);
    // The canonical bytes of what arrived are those of what was sent.
    EXPECT_EQ(json::encode(received, canonical), json::encode(sent, canonical));
    const auto rebuilt = received.desktopActionFailure();
    // Must be fatal, because the lines below dereference the result.
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(*rebuilt, failure);
    EXPECT_EQ(rebuilt->standardErrorCode(), StandardErrorCode::windowNotFound);
    EXPECT_FALSE(Envelope(Code::timeout, "m").desktopActionFailure());
}

TEST(TovikBridgeErrorEnvelope, StandardizedErrorCodeFromContext) {
    // The part after the prefix has to match a code's name exactly: lower case, nothing at all, or
    // a trailing space gives no code, and neither does another prefix or an absent context.
    const std::pair<std::optional<std::string>, std::optional<StandardErrorCode>> rows[] = {
        {"standard_error:SNAPSHOT_STALE", StandardErrorCode::snapshotStale},
        {"standard_error:snapshot_stale", std::nullopt},
        {"standard_error:", std::nullopt},
        {"standard_error:SNAPSHOT_STALE ", std::nullopt},
        {"other:SNAPSHOT_STALE", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [context, expected] : rows) {
        SCOPED_TRACE(context.value_or("(none)"));
        EXPECT_EQ(Envelope(Code::notFound, "m", std::nullopt, std::nullopt, std::nullopt, context)
                      .standardizedErrorCode(),
                  expected);
    }
}

TEST(TovikBridgeErrorEnvelope, SnapshotDispositionAndLifecycleMetadataFoundFromACaughtError) {
    struct Row {
        Code code;
        std::string message;
        bool mayHaveCompleted;
        bool expected;
    };
    // A timeout gives true although its flag is false. For the next two codes the message decides,
    // as an exact text tied to its code: one added full stop turns the answer to false, and so
    // does the `decodingFailed` text under `internalError`. For `notFound` the flag decides.
    const Row rows[] = {
        {Code::timeout, "anything", false, true},
        {Code::decodingFailed, "Bridge host returned an invalid response", false, true},
        {Code::decodingFailed, "Bridge host returned an invalid response.", false, false},
        {Code::internalError, "Bridge host returned no response", false, true},
        {Code::internalError, "Bridge host returned an invalid response", false, false},
        {Code::notFound, "m", true, true},
        {Code::notFound, "m", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        try {
            throw Envelope(row.code, row.message, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                           row.mayHaveCompleted);
        } catch (const platform::Error& error) {
            // Catching by reference keeps the envelope's full type, which lets the cast cross from
            // the platform error to a sibling base class.
            const auto* disposition =
                dynamic_cast<const PendingSnapshotFailureDispositionProviding*>(&error);
            ASSERT_NE(disposition, nullptr);
            EXPECT_EQ(disposition->mayCompleteSnapshotWorkAfterFailure(), row.expected);
            // `std::current_exception` is null outside a handler, so this call has to stay inside
            // the catch block. The cleanup policy must reach the same answer from the exception
            // pointer alone.
            EXPECT_EQ(automation::PendingSnapshotCleanupPolicy::shouldPreserveReservation(std::current_exception()),
                      row.expected);
            EXPECT_EQ(error.localizedDescription(), row.message);
        }
    }

    // Returns a value, so the null check is a non-fatal expectation and the conditional below
    // guards the call. The envelope reaches this interface through one of its bases, not by naming
    // it.
    const auto metadata = [](Code code, std::optional<std::string> context) {
        try {
            throw Envelope(code, "m", std::nullopt, std::nullopt, std::nullopt, std::move(context));
        } catch (const platform::Error& error) {
            const auto* provider = dynamic_cast<const ApplicationLifecycleFailureMetadataProviding*>(&error);
            EXPECT_NE(provider, nullptr);
            return provider == nullptr ? std::nullopt : provider->applicationLifecycleFailureMetadata();
        }
    };
    // The context's suffix selects the hint, and the standard error code is `interactionFailed`
    // although the envelope's own code is `timeout`.
    EXPECT_EQ(metadata(Code::timeout, "application_lifecycle_refusal:foreground"),
              (ApplicationLifecycleFailureMetadata{
                  "refused", StandardErrorCode::interactionFailed,
                  "Retry the relaunch with its launch set to activate the application, which brings it to the front.", true, false}));
    EXPECT_EQ(Envelope(Code::notFound, "m", std::nullopt, std::nullopt, std::nullopt,
                       "application_lifecycle_refusal:unhide")
                  .applicationLifecycleRefusalHint(),
              "Activate the application instead: activation shows it and brings it to the front.");
    // In the read-only case the envelope's code does matter: `timeout` is kept, while `notFound`
    // in the next check becomes `unknownError`. Neither has a hint.
    EXPECT_EQ(metadata(Code::timeout, "application_lifecycle_read_only:no_dispatch"),
              (ApplicationLifecycleFailureMetadata{"unverifiable", StandardErrorCode::timeout, std::nullopt,
                                                   true, false}));
    EXPECT_EQ(metadata(Code::notFound, "application_lifecycle_read_only:no_dispatch"),
              (ApplicationLifecycleFailureMetadata{"unverifiable", StandardErrorCode::unknownError,
                                                   std::nullopt, true, false}));
    // A known prefix with an unknown suffix gives no metadata, just as an absent context does.
    EXPECT_EQ(metadata(Code::timeout, "application_lifecycle_refusal:other"), std::nullopt);
    EXPECT_EQ(metadata(Code::timeout, std::nullopt), std::nullopt);
}

} // namespace
} // namespace tovik::bridge
