#include "TovikBridge/BridgeWireModel/TovikBridgeDragRequest.hpp"

#include <utility>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;
using automation::DragButton;
using automation::MouseMovementProfile;

TovikBridgeDragRequest::TovikBridgeDragRequest(platform::Point from_, platform::Point to_,
                                               std::int64_t duration_, std::int64_t steps_,
                                               std::optional<std::string> modifiers_,
                                               std::optional<std::string> button_,
                                               MouseMovementProfile profile_)
    : from(from_), to(to_), duration(duration_), steps(steps_), modifiers(std::move(modifiers_)),
      button(std::move(button_)), profile(std::move(profile_)) {}

TovikBridgeDragRequest::TovikBridgeDragRequest(const automation::DragOperationRequest& request)
    : TovikBridgeDragRequest(request.from, request.to, request.duration, request.steps, request.modifiers,
                             std::string(platform::rawValue(request.button)), request.profile) {}

automation::DragOperationRequest TovikBridgeDragRequest::automationRequest() const {
    const DragButton dragButton = button == "right" ? DragButton::right : DragButton::left;
    return automation::DragOperationRequest{from, to, duration, steps, modifiers, dragButton, profile};
}

void TovikBridgeDragRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("from", from);
    object.encode("to", to);
    object.encode("duration", duration);
    object.encode("steps", steps);
    object.encodeIfPresent("modifiers", modifiers);
    object.encodeIfPresent("button", button);
    object.encode("profile", profile);
}

TovikBridgeDragRequest TovikBridgeDragRequest::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    return TovikBridgeDragRequest{
        object.decode<platform::Point>("from"),           object.decode<platform::Point>("to"),
        object.decode<std::int64_t>("duration"),          object.decode<std::int64_t>("steps"),
        object.decodeIfPresent<std::string>("modifiers"), object.decodeIfPresent<std::string>("button"),
        object.decode<MouseMovementProfile>("profile")};
}

} // namespace tovik::bridge
