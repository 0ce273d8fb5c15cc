/*
 * Encodes and decodes a targeted click and derives two facts from it. The presence of a window id
 * selects the operation, while the click type, and for right clicks the kind of target, decides
 * whether permission to post events is needed. The window identity and bounds affect neither
 * answer; they are only carried across the wire.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeTargetedClickRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;
using automation::ApplicationProcessIdentity;
using automation::ClickTarget;
using automation::WindowMutationIdentity;

// Tests presence and not value, so a window id of 0 still selects the exact-window operation.
TovikBridgeOperation TovikBridgeTargetedClickRequest::operation() const {
    return targetWindowID ? TovikBridgeOperation::exactWindowTargetedClick
                          : TovikBridgeOperation::targetedClick;
}

// Forwards to the static overload, which lets a caller ask the same question before it has built a
// request.
bool TovikBridgeTargetedClickRequest::requiresPostEventPermission() const {
    return requiresPostEventPermission(target, clickType);
}

bool TovikBridgeTargetedClickRequest::requiresPostEventPermission(const ClickTarget& target,
                                                                  ClickType clickType) {
    // There is no default label, so a compiler that warns about unhandled enumerators will point
    // here when a click type is added.
    switch (clickType) {
    case ClickType::double_:
    case ClickType::middle:
    case ClickType::triple:
    case ClickType::longPress:
        return true;
    case ClickType::single:
        return false;
    case ClickType::right:
        // A right click is the one type whose answer depends on the target.
        return target.is<ClickTarget::Coordinates>();
    }
    // Reached only if the value matches none of the cases above, such as an integer cast to the
    // enum. It then gives the stricter answer, that permission is needed.
    return true;
}

void TovikBridgeTargetedClickRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("target", target);
    object.encode("clickType", clickType);
    object.encodeIfPresent("snapshotId", snapshotId);
    object.encode("targetProcessIdentifier", targetProcessIdentifier);
    object.encodeIfPresent("expectedProcessIdentity", expectedProcessIdentity);
    object.encodeIfPresent("targetWindowID", targetWindowID);
    object.encodeIfPresent("expectedWindowIdentity", expectedWindowIdentity);
    object.encodeIfPresent("expectedWindowBounds", expectedWindowBounds);
    // A stored false is written out as false; only an empty optional leaves the key out. Writing a
    // default here would merge "no policy stated" with a real choice.
    object.encodeIfPresent("allowsAccessibilityValueDelivery", allowsAccessibilityValueDelivery);
}

TovikBridgeTargetedClickRequest TovikBridgeTargetedClickRequest::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    ClickTarget target = object.decode<ClickTarget>("target");
    const ClickType clickType = object.decode<ClickType>("clickType");
    auto snapshotId = object.decodeIfPresent<std::string>("snapshotId");
    const std::int32_t targetProcessIdentifier = object.decode<std::int32_t>("targetProcessIdentifier");
    auto expectedProcessIdentity =
        object.decodeIfPresent<ApplicationProcessIdentity>("expectedProcessIdentity");
    // Decoded independently of the window identity and bounds below, so a request may carry either
    // of those without a window id, and it then remains a plain targeted click.
    const auto targetWindowID = object.decodeIfPresent<std::int64_t>("targetWindowID");
    auto expectedWindowIdentity = object.decodeIfPresent<WindowMutationIdentity>("expectedWindowIdentity");
    const auto expectedWindowBounds = object.decodeIfPresent<platform::Rect>("expectedWindowBounds");
    const auto allowsAccessibilityValueDelivery =
        object.decodeIfPresent<bool>("allowsAccessibilityValueDelivery");
    // Values are matched to members by position and must follow the declaration order in the
    // header.
    return TovikBridgeTargetedClickRequest{std::move(target),
                                           clickType,
                                           std::move(snapshotId),
                                           targetProcessIdentifier,
                                           std::move(expectedProcessIdentity),
                                           targetWindowID,
                                           std::move(expectedWindowIdentity),
                                           expectedWindowBounds,
                                           allowsAccessibilityValueDelivery};
}

} // namespace tovik::bridge
