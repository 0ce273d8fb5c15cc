#include "TovikAutomationKit/AutomationVocabulary/ForegroundModifierClickRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

namespace json = platform::json;

void ForegroundModifierClickRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("point", point);
    object.encode("clickType", clickType);
    object.encode("modifiers", modifiers);
    object.encode("snapshotID", snapshotID);
    object.encode("windowIdentity", windowIdentity);
    object.encode("windowBounds", windowBounds);
}

ForegroundModifierClickRequest ForegroundModifierClickRequest::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    ForegroundModifierClickRequest request;
    request.point = object.decode<platform::Point>("point");
    request.clickType = object.decode<ClickType>("clickType");
    request.modifiers = object.decode<std::vector<PointerModifier>>("modifiers");
    request.snapshotID = object.decodeIfPresent<std::string>("snapshotID").value_or("");
    request.windowIdentity = object.decode<WindowMutationIdentity>("windowIdentity");
    request.windowBounds = object.decode<platform::Rect>("windowBounds");
    return request;
}

} // namespace tovik::automation
