#include "TovikAutomationKit/AutomationVocabulary/ExactWindowPixelFocusTypeRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

namespace json = platform::json;

void ExactWindowPixelFocusTypeRequest::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("point", point);
    object.encode("actions", actions);
    object.encode("cadence", cadence);
    object.encode("snapshotID", snapshotID);
    object.encode("windowIdentity", windowIdentity);
    object.encode("windowBounds", windowBounds);
}

ExactWindowPixelFocusTypeRequest ExactWindowPixelFocusTypeRequest::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    const auto point = object.decode<platform::Point>("point");
    auto actions = object.decode<std::vector<TypeAction>>("actions");
    auto cadence = object.decode<TypingCadence>("cadence");
    auto snapshotID = object.decode<std::string>("snapshotID");
    auto windowIdentity = object.decode<WindowMutationIdentity>("windowIdentity");
    return ExactWindowPixelFocusTypeRequest{point,
                                            std::move(actions),
                                            std::move(cadence),
                                            std::move(snapshotID),
                                            std::move(windowIdentity),
                                            object.decode<platform::Rect>("windowBounds")};
}

} // namespace tovik::automation
