/*
 * Gives the exact spelling of the capability strings as compile-time constants that need no
 * instance of the struct. On the wire a capability is plain text in the response's
 * `hostCapabilities`, not an enum, so a name unknown to the reader does not make decoding fail as
 * an unknown operation would. A changed or misspelt value therefore raises no error: the
 * membership test finds nothing and the feature reads as unsupported.
 */
#pragma once

#include <string_view>

namespace tovik::bridge {

// The capability strings a host lists in its handshake response; each name is its own value.
// Readers test them by exact membership.
struct TovikBridgeHostCapability {
    static constexpr std::string_view systemAlertDialogDiscovery = "systemAlertDialogDiscovery";
    static constexpr std::string_view hostGenerationIdentity = "hostGenerationIdentity";
    static constexpr std::string_view codeSignatureBuildIdentity = "codeSignatureBuildIdentity";
    static constexpr std::string_view backgroundBridgeHost = "backgroundBridgeHost";
    static constexpr std::string_view desktopObservationOCR = "desktopObservationOCR";
    static constexpr std::string_view desktopObservationCaptureEngine = "desktopObservationCaptureEngine";
    // Needs `desktopObservation` among the advertised operations as well; the answer is already
    // true at version 1.0, and an empty enabled list does not change it.
    static constexpr std::string_view desktopObservationFreshAccessibilityTree =
        "desktopObservationFreshAccessibilityTree";
    static constexpr std::string_view desktopObservationInlinePixels = "desktopObservationInlinePixels";
    static constexpr std::string_view screenCaptureKitProcessOwnership = "screenCaptureKitProcessOwnership";
    static constexpr std::string_view screenCaptureKitOwnershipEnforcement =
        "screenCaptureKitOwnershipEnforcement";
    static constexpr std::string_view classicCaptureWithoutScreenCaptureKit =
        "classicCaptureWithoutScreenCaptureKit";
    static constexpr std::string_view safeBackgroundApplicationLaunchNoOp =
        "safeBackgroundApplicationLaunchNoOp";
    static constexpr std::string_view processGenerationPinnedApplicationActivation =
        "processGenerationPinnedApplicationActivation";
    static constexpr std::string_view processGenerationPinnedApplicationHide =
        "processGenerationPinnedApplicationHide";
    static constexpr std::string_view desktopActionOutcomeProjection = "desktopActionOutcomeProjection";
    static constexpr std::string_view explicitSnapshotPublication = "explicitSnapshotPublication";
    static constexpr std::string_view browserConnectionReceipts = "browserConnectionReceipts";
    static constexpr std::string_view nativeBrowserConnectionBinding = "nativeBrowserConnectionBinding";
    static constexpr std::string_view browserConnectionHandoff = "browserConnectionHandoff";
    static constexpr std::string_view producerBoundSnapshotReferences = "producerBoundSnapshotReferences";
    static constexpr std::string_view targetedClickAccessibilityValueDelivery =
        "targetedClickAccessibilityValueDelivery";
    static constexpr std::string_view processGenerationBoundElementMutations =
        "processGenerationBoundElementMutations";
    static constexpr std::string_view exactDialogInputExecution = "exactDialogInputExecution";
    static constexpr std::string_view exactForcedDialogDismissExecution = "exactForcedDialogDismissExecution";
    static constexpr std::string_view dialogInputFocusPolicy = "dialogInputFocusPolicy";
    // A shared condition and not a feature on its own: for instance, exact-window drag at 1.39 is
    // refused when this string is missing, even if `exactWindowDrag` is listed.
    static constexpr std::string_view attestedOperationReceipts = "attestedOperationReceipts";
    static constexpr std::string_view plannerInventoryTransport = "plannerInventoryTransport";
    static constexpr std::string_view exactWindowHeldPointerLifecycle = "exactWindowHeldPointerLifecycle";
    // Counts from version 1.39, together with `attestedOperationReceipts` and the enabled
    // operation of the same name.
    static constexpr std::string_view exactWindowDrag = "exactWindowDrag";
    static constexpr std::string_view statelessClickVariants = "statelessClickVariants";
    static constexpr std::string_view agentExecutionTrace = "agentExecutionTrace";
    static constexpr std::string_view processGenerationObservation = "processGenerationObservation";
    static constexpr std::string_view certificationProducerAttestation = "certificationProducerAttestation";
    static constexpr std::string_view setValueResultTargetBinding = "setValueResultTargetBinding";
    static constexpr std::string_view textSelection = "textSelection";
    static constexpr std::string_view foregroundModifierClickSnapshotLease =
        "foregroundModifierClickSnapshotLease";
    // Counts from version 1.35 for targeted scroll, and background coordinate scroll depends on it
    // too, so a host that drops it loses both.
    static constexpr std::string_view requestPinnedExactWindowScrollReceipt =
        "requestPinnedExactWindowScrollReceipt";
    // Counts from version 1.43 and only beside `requestPinnedExactWindowScrollReceipt`.
    static constexpr std::string_view backgroundCoordinateScroll = "backgroundCoordinateScroll";
    static constexpr std::string_view compositeTypeDelivery = "compositeTypeDelivery";
    // Counts from version 1.40, one minor version before the prepared form below.
    static constexpr std::string_view clipboardGuardedExactWindowHotkeys =
        "clipboardGuardedExactWindowHotkeys";
    // Counts from version 1.41; listed alone it is not enough. A 1.40 host that lists both
    // clipboard strings supports only the unprepared form.
    static constexpr std::string_view preparedClipboardGuardedExactWindowHotkeys =
        "preparedClipboardGuardedExactWindowHotkeys";
};

} // namespace tovik::bridge
