#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerReceipt.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void ExactWindowHeldPointerReceipt::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("token", token);
    object.encode("ownerIdentifier", ownerIdentifier);
    object.encode("point", point);
    object.encode("windowIdentity", windowIdentity);
    object.encode("windowBounds", windowBounds);
    object.encode("button", button);
    object.encode("expiresAtReferenceDateSeconds", expiresAtReferenceDateSeconds);
}

ExactWindowHeldPointerReceipt ExactWindowHeldPointerReceipt::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return ExactWindowHeldPointerReceipt{object.decode<platform::UUID>("token"),
                                         object.decode<platform::UUID>("ownerIdentifier"),
                                         object.decode<platform::Point>("point"),
                                         object.decode<WindowMutationIdentity>("windowIdentity"),
                                         object.decode<platform::Rect>("windowBounds"),
                                         object.decode<ExactWindowHeldPointerButton>("button"),
                                         object.decode<double>("expiresAtReferenceDateSeconds")};
}

} // namespace tovik::automation
