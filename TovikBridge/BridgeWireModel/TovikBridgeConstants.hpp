#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Platform/Desktop/Bundle.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeProtocolVersion.hpp"

namespace tovik::bridge {

// The bridge protocol's fixed values. Every bridge record travels in the
// `platform::json::CoderOptions::bridge()` form (compact; ISO-8601 dates written in whole
// seconds and read with or without a fraction).
struct TovikBridgeConstants {
    using Version = TovikBridgeProtocolVersion;

    static constexpr Version protocolVersion{1, 44};
    static constexpr Version minimumProtocolVersion{1, 0};
    // The closed range minimumProtocolVersion ... protocolVersion.
    static constexpr bool isSupportedProtocolVersion(const Version& version) {
        return minimumProtocolVersion <= version && version <= protocolVersion;
    }
    static constexpr double defaultRequestTimeoutSeconds = 10.0;

    // A feature is available on a connection whose negotiated version is at least its constant.
    static constexpr Version processGenerationPinnedApplicationQuitVersion{1, 16};
    static constexpr Version processGenerationPinnedHotkeyVersion{1, 19};
    static constexpr Version exactWindowROIObservationVersion{1, 21};
    static constexpr Version atomicObservationSnapshotPublicationVersion{1, 21};
    static constexpr Version processGenerationPinnedInteractionVersion{1, 22};
    static constexpr Version desktopActionOutcomeProjectionVersion{1, 23};
    static constexpr Version snapshotMutationLeaseVersion{1, 24};
    static constexpr Version receiptPinnedDialogActionVersion{1, 25};
    static constexpr Version explicitSnapshotPublicationVersion{1, 26};
    static constexpr Version browserConnectionReceiptVersion{1, 26};
    static constexpr Version exactDialogInputExecutionVersion{1, 27};
    static constexpr Version exactForcedDialogDismissExecutionVersion{1, 28};
    static constexpr Version dialogInputFocusPolicyVersion{1, 28};
    static constexpr Version attestedOperationReceiptVersion{1, 29};
    static constexpr Version processGenerationPinnedApplicationHideVersion{1, 29};
    static constexpr Version plannerInventoryTransportVersion{1, 30};
    static constexpr Version exactWindowHeldPointerLifecycleVersion{1, 30};
    static constexpr Version statelessClickVariantVersion{1, 30};
    static constexpr Version agentExecutionTraceVersion{1, 31};
    static constexpr Version processGenerationObservationVersion{1, 32};
    static constexpr Version certificationProducerAttestationVersion{1, 32};
    static constexpr Version setValueResultTargetBindingVersion{1, 32};
    static constexpr Version composedInputParityVersion{1, 33};
    static constexpr Version nativeBrowserConnectionBindingVersion{1, 34};
    static constexpr Version producerBoundSnapshotReferencesVersion{1, 34};
    static constexpr Version targetedClickAccessibilityValueDeliveryVersion{1, 34};
    static constexpr Version requestPinnedExactWindowScrollReceiptVersion{1, 35};
    static constexpr Version compositeTypeDeliveryVersion{1, 36};
    static constexpr Version processGenerationBoundElementMutationsVersion{1, 37};
    static constexpr Version browserConnectionHandoffVersion{1, 38};
    static constexpr Version exactWindowDragVersion{1, 39};
    static constexpr Version clipboardGuardedExactWindowHotkeyVersion{1, 40};
    static constexpr Version preparedClipboardGuardedExactWindowHotkeyVersion{1, 41};
    static constexpr Version textSelectionVersion{1, 42};
    static constexpr Version backgroundCoordinateScrollVersion{1, 43};
    static constexpr Version snapshotNamedExactWindowHotkeyVersion{1, 44};

    static constexpr std::string_view socketName = "bridge.sock";
    // Under the user's Application Support directory, computed on every read.
    static std::string tovikSocketPath();
    static std::string daemonSocketPath();
    static std::string corvelSocketPath();
    static std::string openmereSocketPath();
    static std::string briselSocketPath();

    static constexpr std::string_view cliBundleIdentifier = "app.tovik.tovik";
    static constexpr std::string_view certificationControllerBundleIdentifier =
        "app.tovik.tovik-certification-controller";
    static const std::set<std::string>& guiClientBundleIdentifiers();
    // The release signing teams the build was configured with; empty when none were.
    static const std::set<std::string>& trustedReleaseTeamIDs();
    // The maker's own code-signing team, whose command-line program may certify; nothing when
    // the build configured none. While a `TovikBridgeMakerTeamOverride` lives, its team instead.
    static const std::optional<std::string>& makerTeamID();

    // The teams a client trusts by default for the host behind `socketPath`: the release teams
    // for a known socket location (or a daemon-<16 hex digits>.sock beside the daemon socket),
    // otherwise nothing, which means "no default" and never "any team".
    static std::optional<std::set<std::string>> defaultTrustedHostTeamIDs(std::string_view socketPath);

    // "<short version> (<build>)", the build alone, or "dev", from the main bundle's dictionary.
    static std::string buildIdentifier();
    static std::string buildIdentifier(const platform::Bundle& bundle);
};

// Stands in a maker team for the configured one while it lives, so that tests can sign their
// certification callers and producers with a throwaway team and run every check that names the
// maker, on either side of a connection, against it. Made and ended while no other thread asks
// for the team; at most one lives at a time.
class TovikBridgeMakerTeamOverride {
public:
    explicit TovikBridgeMakerTeamOverride(std::optional<std::string> team);
    ~TovikBridgeMakerTeamOverride();
    TovikBridgeMakerTeamOverride(const TovikBridgeMakerTeamOverride&) = delete;
    TovikBridgeMakerTeamOverride& operator=(const TovikBridgeMakerTeamOverride&) = delete;

private:
    const std::optional<std::string> team_;
};

} // namespace tovik::bridge
