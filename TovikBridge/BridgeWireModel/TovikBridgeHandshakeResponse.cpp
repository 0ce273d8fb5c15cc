/*
 * Answers what a host can do from its handshake reply, and carries that reply to and from JSON.
 * The feature checks combine up to three things: the negotiated version, the capability names the
 * host lists, and whether an operation is supported and enabled. Stricter checks call the broader
 * ones, so a condition added to a broad check also reaches those built on it. Absent lists carry
 * meaning, which is why decode keeps some of them as optionals.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeHandshakeResponse.hpp"

#include <algorithm>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHostCapability.hpp"

namespace tovik::bridge {

namespace json = platform::json;
using Capability = TovikBridgeHostCapability;

// Every requested name must be in the host's list. A host that sent no list gets false, whatever
// is asked.
bool TovikBridgeHandshakeResponse::hasCapabilities(
    std::initializer_list<std::string_view> capabilities) const {
    if (!hostCapabilities)
        return false;
    return std::ranges::all_of(capabilities, [&](std::string_view capability) {
        return std::ranges::find(*hostCapabilities, capability) != hostCapabilities->end();
    });
}

bool TovikBridgeHandshakeResponse::isSupported(TovikBridgeOperation operation) const {
    return std::ranges::find(supportedOperations, operation) != supportedOperations.end();
}

bool TovikBridgeHandshakeResponse::isSupportedAndEnabled(TovikBridgeOperation operation) const {
    if (!isSupported(operation))
        return false;
    // An absent list sets no limit, so a supported operation counts as enabled. A list that is
    // present but empty enables nothing.
    return !enabledOperations || std::ranges::find(*enabledOperations, operation) != enabledOperations->end();
}

bool TovikBridgeHandshakeResponse::supportsTargetedScroll() const {
    return negotiatedVersion >= TovikBridgeProtocolVersion{1, 11} &&
           isSupportedAndEnabled(TovikBridgeOperation::targetedScroll);
}

bool TovikBridgeHandshakeResponse::supportsRequestPinnedExactWindowScrollReceipt() const {
    // On top of its own version and capabilities, this needs all that targeted scroll needs, so
    // disabling that operation turns this off too.
    return negotiatedVersion >= TovikBridgeConstants::requestPinnedExactWindowScrollReceiptVersion &&
           hasCapabilities(
               {Capability::attestedOperationReceipts, Capability::requestPinnedExactWindowScrollReceipt}) &&
           supportsTargetedScroll();
}

bool TovikBridgeHandshakeResponse::supportsBackgroundCoordinateScroll() const {
    // The first two capabilities are checked again by the call at the end. What this adds is its
    // own version floor and backgroundCoordinateScroll.
    return negotiatedVersion >= TovikBridgeConstants::backgroundCoordinateScrollVersion &&
           hasCapabilities({Capability::attestedOperationReceipts,
                            Capability::requestPinnedExactWindowScrollReceipt,
                            Capability::backgroundCoordinateScroll}) &&
           supportsRequestPinnedExactWindowScrollReceipt();
}

bool TovikBridgeHandshakeResponse::supportsExactWindowDrag() const {
    return negotiatedVersion >= TovikBridgeConstants::exactWindowDragVersion &&
           hasCapabilities({Capability::exactWindowDrag, Capability::attestedOperationReceipts}) &&
           isSupportedAndEnabled(TovikBridgeOperation::exactWindowDrag);
}

bool TovikBridgeHandshakeResponse::supportsClipboardGuardedExactWindowHotkeys() const {
    // A plain exact-window hotkey uses the same operation, so the operation alone does not show
    // that the clipboard guard is there; the version and capabilities do.
    return negotiatedVersion >= TovikBridgeConstants::clipboardGuardedExactWindowHotkeyVersion &&
           hasCapabilities(
               {Capability::clipboardGuardedExactWindowHotkeys, Capability::attestedOperationReceipts}) &&
           isSupportedAndEnabled(TovikBridgeOperation::exactWindowTargetedHotkey);
}

bool TovikBridgeHandshakeResponse::supportsPreparedClipboardGuardedExactWindowHotkeys() const {
    // Extends the clipboard-guarded check, so the prepared form is never reported without the
    // guarded one.
    return negotiatedVersion >= TovikBridgeConstants::preparedClipboardGuardedExactWindowHotkeyVersion &&
           hasCapabilities({Capability::preparedClipboardGuardedExactWindowHotkeys}) &&
           supportsClipboardGuardedExactWindowHotkeys();
}

// A host below the version reads past the snapshot a key names and proves the receipt alone.
bool TovikBridgeHandshakeResponse::supportsSnapshotNamedExactWindowHotkeys() const {
    // No capability name is consulted here; the version and the enabled hotkey operation decide.
    return negotiatedVersion >= TovikBridgeConstants::snapshotNamedExactWindowHotkeyVersion &&
           isSupportedAndEnabled(TovikBridgeOperation::exactWindowTargetedHotkey);
}

bool TovikBridgeHandshakeResponse::supportsDesktopObservationFreshAccessibilityTree() const {
    // This asks isSupported, not isSupportedAndEnabled, so a host that lists the operation as
    // supported but not enabled still gets true. It has no version floor either.
    return hasCapabilities({Capability::desktopObservationFreshAccessibilityTree}) &&
           isSupported(TovikBridgeOperation::desktopObservation);
}

void TovikBridgeHandshakeResponse::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("negotiatedVersion", negotiatedVersion);
    object.encode("hostKind", hostKind);
    object.encodeIfPresent("build", build);
    object.encode("supportedOperations", supportedOperations);
    object.encodeIfPresent("permissions", permissions);
    object.encodeIfPresent("enabledOperations", enabledOperations);
    // An empty map is left out, and decode turns the missing key back into an empty map, so the
    // value survives a round trip.
    if (!permissionTags.empty())
        object.encode("permissionTags", permissionTags);
    object.encodeIfPresent("hostIdentity", hostIdentity);
    // The optional is tested before it is dereferenced. An empty list is left out, so it comes
    // back as absent; hasCapabilities gives false for any named capability in both cases.
    if (hostCapabilities && !hostCapabilities->empty())
        object.encode("hostCapabilities", *hostCapabilities);
    object.encodeIfPresent("screenCaptureKitReadiness", screenCaptureKitReadiness);
    object.encodeIfPresent("operationAttestation", operationAttestation);
    object.encodeIfPresent("operationSessionAttestation", operationSessionAttestation);
}

TovikBridgeHandshakeResponse TovikBridgeHandshakeResponse::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    const auto negotiatedVersion = object.decode<TovikBridgeProtocolVersion>("negotiatedVersion");
    const auto hostKind = object.decode<TovikBridgeHostKind>("hostKind");
    auto build = object.decodeIfPresent<std::string>("build");
    auto supportedOperations = object.decode<std::vector<TovikBridgeOperation>>("supportedOperations");
    const auto permissions = object.decodeIfPresent<automation::PermissionsStatus>("permissions");
    // Stays optional instead of defaulting to an empty list, because absent means no limit and
    // empty means nothing is enabled.
    auto enabledOperations = object.decodeIfPresent<std::vector<TovikBridgeOperation>>("enabledOperations");
    auto permissionTags =
        object.decodeIfPresent<std::map<std::string, std::vector<TovikBridgePermissionKind>>>(
            "permissionTags");
    auto hostIdentity = object.decodeIfPresent<TovikBridgeHostIdentity>("hostIdentity");
    // Capability names are kept as plain strings, so a name this code does not know is still
    // stored and simply matches no check.
    auto hostCapabilities = object.decodeIfPresent<std::vector<std::string>>("hostCapabilities");
    auto readiness = object.decodeIfPresent<ScreenCaptureKitReadiness>("screenCaptureKitReadiness");
    auto attestation = object.decodeIfPresent<TovikBridgeListenerAttestation>("operationAttestation");
    auto sessionAttestation =
        object.decodeIfPresent<TovikBridgeOperationSessionAttestation>("operationSessionAttestation");
    // Values go in by position, in the order the members are declared. Only the permission tags
    // get a fallback; the other optionals are passed on as they were read.
    return TovikBridgeHandshakeResponse{
        negotiatedVersion,
        hostKind,
        std::move(build),
        std::move(supportedOperations),
        permissions,
        std::move(enabledOperations),
        std::move(permissionTags).value_or(std::map<std::string, std::vector<TovikBridgePermissionKind>>{}),
        std::move(hostIdentity),
        std::move(hostCapabilities),
        std::move(readiness),
        std::move(attestation),
        std::move(sessionAttestation)};
}

} // namespace tovik::bridge
