#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void ExactWindowHeldPointerRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("point", point);
    object.encode("windowIdentity", windowIdentity);
    object.encode("windowBounds", windowBounds);
    object.encode("button", button);
    object.encode("expiresAfterSeconds", expiresAfterSeconds);
}

ExactWindowHeldPointerRequest ExactWindowHeldPointerRequest::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return ExactWindowHeldPointerRequest{
        object.decode<platform::Point>("point"), object.decode<WindowMutationIdentity>("windowIdentity"),
        object.decode<platform::Rect>("windowBounds"), object.decode<ExactWindowHeldPointerButton>("button"),
        object.decode<double>("expiresAfterSeconds")};
}

} // namespace tovik::automation
