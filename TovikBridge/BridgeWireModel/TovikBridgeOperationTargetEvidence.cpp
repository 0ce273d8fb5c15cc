#include "TovikBridge/BridgeWireModel/TovikBridgeOperationTargetEvidence.hpp"

#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"

namespace tovik::bridge {

namespace {

// Both keys or neither; the start text must be canonical decimal.
std::optional<automation::ApplicationProcessIdentity> decodePair(const platform::json::ObjectReader& object,
                                                                 std::string_view processKey,
                                                                 std::string_view startKey) {
    const auto processIdentifier = object.decodeIfPresent<std::int32_t>(processKey);
    const auto startText = object.decodeIfPresent<std::string>(startKey);
    if (!processIdentifier && !startText) return std::nullopt;
    const std::optional<std::uint64_t> start =
        startText ? TovikBridgeOperationReceiptCoding::uint64(*startText) : std::nullopt;
    if (!processIdentifier || !start) {
        object.corrupted(startKey, "Bridge operation process evidence is incomplete or invalid");
    }
    return automation::ApplicationProcessIdentity{*processIdentifier, *start};
}

} // namespace

void TovikBridgeOperationTargetEvidence::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("processIdentifier", processIdentifier);
    if (processIdentity) {
        object.encode("processIdentityProcessIdentifier", processIdentity->processIdentifier);
        object.encode("processIdentityStartIdentity", std::to_string(processIdentity->processStartIdentity));
    }
    object.encodeIfPresent("windowID", windowID);
    if (windowIdentity) {
        object.encode("windowIdentityWindowID", windowIdentity->windowID);
        object.encode("windowIdentityOwnerProcessIdentifier", windowIdentity->ownerProcessIdentifier);
        object.encode("windowIdentityOwnerProcessStartIdentity",
                      std::to_string(windowIdentity->ownerProcessStartIdentity));
        object.encodeIfPresent("windowIdentityCapturedBounds", windowIdentity->capturedBounds);
        object.encodeIfPresent("windowIdentityIsMinimized", windowIdentity->isMinimized);
    }
    object.encodeIfPresent("windowBounds", windowBounds);
    object.encodeIfPresent("focusedElement", focusedElement);
}

TovikBridgeOperationTargetEvidence TovikBridgeOperationTargetEvidence::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    TovikBridgeOperationTargetEvidence result;
    result.processIdentifier = object.decodeIfPresent<std::int32_t>("processIdentifier");
    result.processIdentity =
        decodePair(object, "processIdentityProcessIdentifier", "processIdentityStartIdentity");
    result.windowID = object.decodeIfPresent<std::int64_t>("windowID");
    const auto windowIdentityWindowID = object.decodeIfPresent<std::int64_t>("windowIdentityWindowID");
    const auto owner =
        decodePair(object, "windowIdentityOwnerProcessIdentifier", "windowIdentityOwnerProcessStartIdentity");
    if (windowIdentityWindowID.has_value() != owner.has_value()) {
        object.corrupted("windowIdentityWindowID", "Bridge operation window evidence is incomplete");
    }
    if (windowIdentityWindowID) {
        result.windowIdentity = automation::WindowMutationIdentity{
            *windowIdentityWindowID, owner->processIdentifier, owner->processStartIdentity,
            object.decodeIfPresent<platform::Rect>("windowIdentityCapturedBounds"),
            object.decodeIfPresent<bool>("windowIdentityIsMinimized")};
    }
    result.windowBounds = object.decodeIfPresent<platform::Rect>("windowBounds");
    result.focusedElement = object.decodeIfPresent<automation::FocusedElementIdentity>("focusedElement");
    return result;
}

} // namespace tovik::bridge
