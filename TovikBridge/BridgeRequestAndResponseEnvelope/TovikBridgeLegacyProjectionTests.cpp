/*
 * Pins down which action fields the legacy projection strips from an error envelope or a dialog
 * result, and which it must leave alone. Shared builders hold the other inputs steady, so the
 * cases differ in the delivery mechanism and in whether the receipt names a window. Composite
 * delivery costs the outcome, while under accessibility delivery a receipt without a window is
 * what has to go. Error cases are compared field by field where something is removed and by
 * encoded bytes where nothing may change.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace tovik::bridge {
namespace {

using Outcome = DesktopActionOutcome;
using Delivery = Outcome::Delivery;
using Envelope = TovikBridgeErrorEnvelope;

// The mechanism is the sole input, so two outcomes built here differ in nothing else and a changed
// projection can be traced to it.
Outcome dispatched(Delivery::Mechanism mechanism) {
    return Outcome::dispatchedUnverified(Outcome::Route::bridge, Delivery{mechanism, Delivery::Mode::background},
                                         Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, std::nullopt);
}

// The leaf's own receipt has no window even when the failure's receipt has one. The byte
// comparison with window 7 shows that this alone does not cause the leaf to be removed.
DesktopSelectedLeafEvidence leaf() {
    return DesktopSelectedLeafEvidence(
        DesktopSelectedLeafEvidence::Kind::dockItem, "safari", DesktopSelectedLeafEvidence::MatchKind::exact,
        DesktopActionTargetReceipt{900, 7, std::nullopt}, 2, "Safari", std::nullopt, "AXDockItem", std::nullopt,
        platform::Rect(0, 1000, 64, 64), DesktopSelectedLeafEvidence::digestCandidateSet({"Finder", "Safari"}), 2, 1,
        false);
}

// A failed action with every action field set, pinned to a process and, when given, a window.
Envelope failedAction(Delivery::Mechanism mechanism, std::optional<std::int64_t> windowID) {
    const auto failure = DesktopActionFailure::make(
        dispatched(mechanism), "Click could not be verified", "Observe first", "AX timeout",
        StandardErrorCode::windowNotFound, DesktopActionTargetReceipt{900, 7, windowID}, std::vector{leaf()},
        ScreenCaptureKitOwnershipDiagnostic(ScreenCaptureKitOwnershipDiagnostic::Kind::ownedByAnotherProcess,
                                            ScreenCaptureKitOwnershipDiagnostic::Stage::admission, "held"));
    EXPECT_TRUE(failure.has_value());
    return Envelope(TovikBridgeErrorCode::internalError, *failure, "details/ü", TovikBridgePermissionKind::accessibility,
                    TovikBridgeErrorKind::windowNotFound, "standard_error:WINDOW_NOT_FOUND");
}

// Compares whole envelopes as canonical JSON, so a field that has no assertion of its own still
// counts if it is encoded.
std::string bytes(const Envelope& envelope) {
    return platform::json::encode(envelope, platform::json::CoderOptions::canonical());
}

// These fields must survive both kinds of stripping. Action fields are left to the callers,
// because which of them stay depends on the mechanism and the receipt.
void expectPlainFieldsKept(const Envelope& projected, const Envelope& original) {
    EXPECT_EQ(projected.errorCode(), original.errorCode());
    EXPECT_EQ(projected.message(), original.message());
    EXPECT_EQ(projected.details(), original.details());
    EXPECT_EQ(projected.permission(), original.permission());
    EXPECT_EQ(projected.kind(), original.kind());
    EXPECT_EQ(projected.context(), original.context());
    EXPECT_EQ(projected.operationMayHaveCompleted(), original.operationMayHaveCompleted());
}

// Pass an error response that outlives the result: the reference points into it. The tests
// therefore keep the projected response in a local or use the result within one expression.
const Envelope& errorOf(const TovikBridgeResponse& response) {
    return response.as<TovikBridgeResponse::Error>()->value;
}

TEST(TovikBridgeLegacyProjection, ACompositeErrorLosesEveryActionField) {
    // Window 7 is given so that the receipt is not process-only; what disappears below is then due
    // to the composite mechanism.
    const Envelope original = failedAction(Delivery::Mechanism::composite, 7);
    const TovikBridgeResponse response = TovikBridgeResponse::error(original);
    EXPECT_TRUE(response.carriesCompositeActionOutcome());
    const TovikBridgeResponse legacy = response.removingLegacyIncompatibleActionFields();
    const Envelope& projected = errorOf(legacy);
    expectPlainFieldsKept(projected, original);
    // With the outcome gone, this flag still tells the reader that the click may have taken
    // effect.
    EXPECT_TRUE(projected.operationMayHaveCompleted());
    EXPECT_FALSE(projected.actionOutcome().has_value());
    EXPECT_FALSE(projected.actionTargetReceipt().has_value());
    EXPECT_FALSE(projected.actionFailureHint().has_value());
    EXPECT_FALSE(projected.actionSelectedLeafEvidence().has_value());
    EXPECT_FALSE(projected.screenCaptureKitOwnershipDiagnostic().has_value());
}

TEST(TovikBridgeLegacyProjection, AnotherMechanismLosesOnlyAProcessOnlyReceipt) {
    const Envelope withWindow = failedAction(Delivery::Mechanism::accessibilityAction, 7);
    EXPECT_FALSE(TovikBridgeResponse::error(withWindow).carriesCompositeActionOutcome());
    // A receipt {900, 7, 7} names a window, so the envelope must come back byte for byte, through
    // the direct call here and through the response below.
    EXPECT_EQ(bytes(withWindow.removingProcessOnlyTargetReceiptForLegacyProjection()), bytes(withWindow));
    const TovikBridgeResponse legacy = TovikBridgeResponse::error(withWindow).removingLegacyIncompatibleActionFields();
    EXPECT_EQ(bytes(errorOf(legacy)), bytes(withWindow));

    // Receipt {900, 7, none} is process-only. The leaf evidence and the ownership diagnostic go
    // with it, while the outcome, hint and cause description stay.
    const Envelope processOnly = failedAction(Delivery::Mechanism::accessibilityAction, std::nullopt);
    const Envelope projected = processOnly.removingProcessOnlyTargetReceiptForLegacyProjection();
    expectPlainFieldsKept(projected, processOnly);
    EXPECT_EQ(projected.actionOutcome(), processOnly.actionOutcome());
    EXPECT_EQ(projected.actionFailureHint(), processOnly.actionFailureHint());
    EXPECT_EQ(projected.actionFailureCauseDescription(), processOnly.actionFailureCauseDescription());
    EXPECT_FALSE(projected.actionTargetReceipt().has_value());
    EXPECT_FALSE(projected.actionSelectedLeafEvidence().has_value());
    EXPECT_FALSE(projected.screenCaptureKitOwnershipDiagnostic().has_value());

    // Without an action outcome there is nothing to rebuild.
    const Envelope plain(TovikBridgeErrorCode::invalidRequest, "bad");
    EXPECT_EQ(bytes(plain.removingProcessOnlyTargetReceiptForLegacyProjection()), bytes(plain));
    EXPECT_FALSE(TovikBridgeResponse::error(plain).carriesCompositeActionOutcome());
}

TEST(TovikBridgeLegacyProjection, DialogResultsKeepOnlyWindowReceiptsAndNonCompositeOutcomes) {
    const auto dialog = [](Delivery::Mechanism mechanism, std::optional<std::int64_t> windowID) {
        return TovikBridgeResponse::dialogResult(automation::DialogActionResult(
            false, DialogActionType::clickButton, {{"button", "OK"}}, dispatched(mechanism),
            DesktopActionTargetReceipt{900, 7, windowID}));
    };
    // Returns the result by value, so it does not depend on the temporary projected response.
    const auto projected = [](const TovikBridgeResponse& response) {
        return response.removingLegacyIncompatibleActionFields().as<TovikBridgeResponse::DialogResult>()->value;
    };
    const auto processOnly = projected(dialog(Delivery::Mechanism::accessibilityAction, std::nullopt));
    EXPECT_EQ(processOnly.outcome, dispatched(Delivery::Mechanism::accessibilityAction));
    EXPECT_FALSE(processOnly.targetReceipt.has_value());

    // The reverse of the case above: the outcome goes and the window receipt stays. A composite
    // error envelope, by contrast, loses its receipt too.
    const auto composite = dialog(Delivery::Mechanism::composite, 7);
    EXPECT_TRUE(composite.carriesCompositeActionOutcome());
    EXPECT_FALSE(projected(composite).outcome.has_value());
    EXPECT_EQ(projected(composite).targetReceipt, (DesktopActionTargetReceipt{900, 7, 7}));

    EXPECT_FALSE(TovikBridgeResponse::ok().carriesCompositeActionOutcome());
}

} // namespace
} // namespace tovik::bridge
