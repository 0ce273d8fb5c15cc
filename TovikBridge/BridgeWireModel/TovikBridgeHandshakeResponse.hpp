#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/PermissionsStatus.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHostIdentity.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHostKind.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeListenerAttestation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationSessionAttestation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgePermissionKind.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeProtocolVersion.hpp"
#include "TovikFoundation/SharedVocabulary/ScreenCaptureKitReadiness.hpp"

namespace tovik::bridge {

// A host's answer to a handshake. Nothing is cross-checked while coding (an enabled operation
// that is not advertised stays as sent); the identity and the attestations are the host's claims
// until the attestations' signatures are checked.
struct TovikBridgeHandshakeResponse {
    TovikBridgeProtocolVersion negotiatedVersion;
    TovikBridgeHostKind hostKind = TovikBridgeHostKind::gui;
    std::optional<std::string> build;
    std::vector<TovikBridgeOperation> supportedOperations;
    std::optional<automation::PermissionsStatus> permissions;
    // Absent: every advertised operation counts as enabled. An empty list is written as [].
    std::optional<std::vector<TovikBridgeOperation>> enabledOperations;
    // By operation name; never absent in memory, and an empty map writes no key.
    std::map<std::string, std::vector<TovikBridgePermissionKind>> permissionTags;
    std::optional<TovikBridgeHostIdentity> hostIdentity;
    // An empty list writes no key, so it reads back as absent.
    std::optional<std::vector<std::string>> hostCapabilities;
    std::optional<ScreenCaptureKitReadiness> screenCaptureKitReadiness;
    std::optional<TovikBridgeListenerAttestation> operationAttestation;
    std::optional<TovikBridgeOperationSessionAttestation> operationSessionAttestation;

    // Whether the client may use a newer form of an operation on this host; each reads only this
    // response and answers false when anything it needs is missing.
    bool supportsTargetedScroll() const;
    bool supportsRequestPinnedExactWindowScrollReceipt() const;
    bool supportsBackgroundCoordinateScroll() const;
    bool supportsExactWindowDrag() const;
    bool supportsClipboardGuardedExactWindowHotkeys() const;
    bool supportsPreparedClipboardGuardedExactWindowHotkeys() const;
    bool supportsSnapshotNamedExactWindowHotkeys() const;
    bool supportsDesktopObservationFreshAccessibilityTree() const;

    static constexpr std::string_view typeName = "TovikBridgeHandshakeResponse";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeHandshakeResponse decode(const platform::json::Decoder& decoder);

private:
    bool hasCapabilities(std::initializer_list<std::string_view> capabilities) const;
    bool isSupported(TovikBridgeOperation operation) const;
    bool isSupportedAndEnabled(TovikBridgeOperation operation) const;
};

} // namespace tovik::bridge
