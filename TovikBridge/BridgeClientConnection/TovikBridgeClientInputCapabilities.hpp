#pragma once

namespace tovik::bridge {

// The input features a handshake negotiated with the host; all false until one is installed.
// A request that needs a feature the host did not grant is refused before it is sent.
struct TovikBridgeClientInputCapabilities {
    bool exactWindowHeldPointerLifecycleEnabled = false;
    bool exactWindowDragEnabled = false;
    bool exactWindowHeldPointerTerminalCleanupEnabled = false;
    bool statelessClickVariantPayloadsEnabled = false;
    bool statelessClickVariantsEnabled = false;
    bool agentExecutionTraceEnabled = false;
    bool processGenerationObservationEnabled = false;
    bool certificationProducerAttestationEnabled = false;
    bool setValueResultTargetBindingEnabled = false;
    bool textSelectionEnabled = false;
    bool processGenerationBoundElementMutationsEnabled = false;
    bool foregroundModifierClickSnapshotLeaseEnabled = false;
    bool nativeBrowserConnectionBindingEnabled = false;
    bool browserConnectionHandoffEnabled = false;
    bool producerBoundSnapshotReferencesEnabled = false;
    bool targetedClickAccessibilityValueDeliveryEnabled = false;
    bool requestPinnedExactWindowScrollReceiptEnabled = false;
    bool backgroundCoordinateScrollEnabled = false;
    bool compositeTypeDeliveryEnabled = false;
    bool clipboardGuardedExactWindowHotkeysEnabled = false;
    bool preparedClipboardGuardedExactWindowHotkeysEnabled = false;
    bool snapshotNamedExactWindowHotkeysEnabled = false;
    bool desktopObservationInlinePixelsEnabled = false;
    bool desktopObservationFreshAccessibilityTreeEnabled = false;

    friend bool operator==(const TovikBridgeClientInputCapabilities&,
                           const TovikBridgeClientInputCapabilities&) = default;
};

} // namespace tovik::bridge
