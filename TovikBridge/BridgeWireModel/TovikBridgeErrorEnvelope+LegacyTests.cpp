#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using Envelope = TovikBridgeErrorEnvelope;
using Outcome = DesktopActionOutcome;
using Delivery = Outcome::Delivery;

const Delivery kComposite{Delivery::Mechanism::composite, Delivery::Mode::background};

DesktopSelectedLeafEvidence menuBarLeaf() {
    return DesktopSelectedLeafEvidence(
        DesktopSelectedLeafEvidence::Kind::menuBarItem, "wi-fi",
        DesktopSelectedLeafEvidence::MatchKind::index, DesktopActionTargetReceipt{412, 77, std::nullopt}, 0,
        "Wi‑Fi", "com.apple.menuextra.wifi", "AXMenuBarItem", std::nullopt, platform::Rect(1200, 0, 30, 24),
        DesktopSelectedLeafEvidence::digestCandidateSet({"Wi‑Fi"}), 1, 1, false);
}

// A composite typing failure that dispatched: everything an envelope can carry beside the
// legacy fields.
Envelope compositeFailure() {
    const DesktopActionFailure failure = *DesktopActionFailure::make(
        Outcome::dispatchedUnverified(Outcome::Route::bridge, kComposite,
                                      Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, std::nullopt),
        "Typing could not be verified / “Ünïcode”", "Observe the field before retrying", "AX value unchanged",
        std::nullopt, DesktopActionTargetReceipt{412, 18446744073709551615ULL, 88},
        std::vector{menuBarLeaf()},
        ScreenCaptureKitOwnershipDiagnostic(ScreenCaptureKitOwnershipDiagnostic::Kind::ownedByAnotherProcess,
                                            ScreenCaptureKitOwnershipDiagnostic::Stage::admission, "held"));
    return Envelope(TovikBridgeErrorCode::timeout, failure, "after 3 of 5 units",
                    TovikBridgePermissionKind::accessibility, TovikBridgeErrorKind::snapshotStale,
                    "standard_error:TIMEOUT");
}

// The envelope as an older peer would see it on the wire; the local-only flag beside it.
struct Seen {
    std::string bytes;
    bool isLocalHostAuthenticationFailure;
    friend bool operator==(const Seen&, const Seen&) = default;
};

Seen seen(const Envelope& envelope) {
    return Seen{json::encode(envelope, bridge), envelope.isLocalHostAuthenticationFailure()};
}

TEST(TovikBridgeErrorEnvelopeLegacy, KeepsTheLegacyFieldsAndDropsTheActionVocabulary) {
    const Envelope full = compositeFailure();
    ASSERT_TRUE(full.actionOutcome() && full.actionTargetReceipt() && full.actionSelectedLeafEvidence() &&
                full.screenCaptureKitOwnershipDiagnostic() && full.actionFailureHint() &&
                full.actionFailureCauseDescription());
    const Envelope legacy = full.legacyCompatible();

    EXPECT_EQ(legacy.errorCode(), TovikBridgeErrorCode::timeout);
    EXPECT_EQ(legacy.message(), "Typing could not be verified / “Ünïcode”");
    EXPECT_EQ(legacy.details(), std::optional<std::string>("after 3 of 5 units"));
    EXPECT_EQ(legacy.permission(), TovikBridgePermissionKind::accessibility);
    EXPECT_EQ(legacy.kind(), TovikBridgeErrorKind::snapshotStale);
    EXPECT_EQ(legacy.context(), std::optional<std::string>("standard_error:TIMEOUT"));
    EXPECT_TRUE(legacy.operationMayHaveCompleted());
    EXPECT_FALSE(legacy.actionOutcome() || legacy.actionFailureHint() ||
                 legacy.actionFailureCauseDescription() || legacy.actionTargetReceipt() ||
                 legacy.actionSelectedLeafEvidence() || legacy.screenCaptureKitOwnershipDiagnostic());
    EXPECT_FALSE(legacy.desktopActionFailure());
    // The standard error code still reads from the kept context.
    EXPECT_EQ(legacy.standardizedErrorCode(), StandardErrorCode::timeout);

    platform::testing::expectJsonEquals(
        json::encode(legacy, bridge),
        R"({"code":"timeout","message":"Typing could not be verified / “Ünïcode”","details":"after 3 of 5 units",)"
        R"("permission":"accessibility","kind":"snapshotStale","context":"standard_error:TIMEOUT",)"
        R"("operationMayHaveCompleted":true})");
    // What an older peer decodes is the same envelope: the kept compatibility flag stands alone.
    EXPECT_EQ(seen(json::decode<Envelope>(json::encode(legacy, bridge), bridge)), seen(legacy));
    EXPECT_EQ(seen(legacy.legacyCompatible()), seen(legacy));
}

TEST(TovikBridgeErrorEnvelopeLegacy, EnvelopesWithoutActionFieldsChangeOnlyTheLocalFlag) {
    const std::vector<Envelope> plain{
        Envelope(TovikBridgeErrorCode::invalidRequest, "Projected Bridge action requests cannot be nested"),
        Envelope(TovikBridgeErrorCode::decodingFailed, "Failed to decode request", "line 1: bad key",
                 std::nullopt, std::nullopt, std::nullopt, false),
        // The flag stands on its own without an outcome and must survive, true or false.
        Envelope(TovikBridgeErrorCode::internalError, "lost", std::nullopt,
                 TovikBridgePermissionKind::postEvent, TovikBridgeErrorKind::snapshotStale, "ctx", true),
        Envelope::connectedHostAuthenticationFailure("Host signature is not trusted", "team mismatch"),
    };
    for (const Envelope& envelope : plain) {
        SCOPED_TRACE(envelope.message());
        const Envelope legacy = envelope.legacyCompatible();
        EXPECT_EQ(seen(legacy), (Seen{json::encode(envelope, bridge), false}));
        EXPECT_EQ(legacy.operationMayHaveCompleted(), envelope.operationMayHaveCompleted());
        EXPECT_EQ(seen(legacy.legacyCompatible()), seen(legacy));
    }
}

TEST(TovikBridgeErrorEnvelopeLegacy, DropsACaptureDiagnosticAndKeepsARefusalsFlag) {
    const Envelope diagnosed(
        TovikBridgeErrorCode::permissionDenied, "Screen capture is owned elsewhere", std::nullopt,
        TovikBridgePermissionKind::screenRecording, std::nullopt, std::nullopt, false,
        ScreenCaptureKitOwnershipDiagnostic(ScreenCaptureKitOwnershipDiagnostic::Kind::ownedByAnotherProcess,
                                            ScreenCaptureKitOwnershipDiagnostic::Stage::admission, "held"));
    platform::testing::expectJsonEquals(
        json::encode(diagnosed.legacyCompatible(), bridge),
        R"({"code":"permissionDenied","message":"Screen capture is owned elsewhere","permission":"screenRecording"})");

    const DesktopActionFailure refused = *DesktopActionFailure::make(
        Outcome::refused(Outcome::Route::bridge, Outcome::RefusalReason::targetUnavailable), "Window is gone",
        "Observe again", std::nullopt, StandardErrorCode::windowNotFound, std::nullopt, std::nullopt,
        std::nullopt);
    const Envelope legacy = Envelope(TovikBridgeErrorCode::notFound, refused).legacyCompatible();
    EXPECT_FALSE(legacy.operationMayHaveCompleted());
    platform::testing::expectJsonEquals(
        json::encode(legacy, bridge),
        R"({"code":"notFound","message":"Window is gone","context":"standard_error:WINDOW_NOT_FOUND"})");
}

} // namespace
} // namespace tovik::bridge
