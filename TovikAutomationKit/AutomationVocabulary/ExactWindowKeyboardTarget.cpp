#include "TovikAutomationKit/AutomationVocabulary/ExactWindowKeyboardTarget.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

namespace json = platform::json;

void ExactWindowKeyboardTarget::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("windowIdentity", windowIdentity);
    object.encode("windowBounds", windowBounds);
    object.encode("focusedElement", focusedElement);
}

ExactWindowKeyboardTarget ExactWindowKeyboardTarget::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    return ExactWindowKeyboardTarget{object.decode<WindowMutationIdentity>("windowIdentity"),
                                     object.decode<platform::Rect>("windowBounds"),
                                     object.decode<FocusedElementIdentity>("focusedElement")};
}

} // namespace tovik::automation
