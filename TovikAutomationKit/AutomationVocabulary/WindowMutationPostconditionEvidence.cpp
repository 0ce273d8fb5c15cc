#include "TovikAutomationKit/AutomationVocabulary/WindowMutationPostconditionEvidence.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void WindowMutationPostconditionEvidence::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("isMaximized", isMaximized);
    object.encodeIfPresent("verifiedVisibleWorkArea", verifiedVisibleWorkArea);
}

WindowMutationPostconditionEvidence WindowMutationPostconditionEvidence::decode(
    const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return WindowMutationPostconditionEvidence{object.decodeIfPresent<bool>("isMaximized"),
                                               object.decodeIfPresent<platform::Rect>("verifiedVisibleWorkArea")};
}

} // namespace tovik::automation
