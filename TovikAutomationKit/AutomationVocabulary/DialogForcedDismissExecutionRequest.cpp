#include "TovikAutomationKit/AutomationVocabulary/DialogForcedDismissExecutionRequest.hpp"

#include <utility>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogRequestRefusal.hpp"

namespace tovik::automation {

DialogForcedDismissExecutionRequest::DialogForcedDismissExecutionRequest(DialogTargetSelector target,
                                                                         DialogForegroundFocusPolicy focus)
    : target_(std::move(target)), focus_(focus) {
    if (!target_.hasTarget())
        throw dialogRequestRefusal(
            "Exact forced dialog dismissal requires an explicit app, PID, or window target.");
    focus_.validate("Dialog dismissal");
}

void DialogForcedDismissExecutionRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("target", target_);
    object.encode("focus", focus_);
}

DialogForcedDismissExecutionRequest
DialogForcedDismissExecutionRequest::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    auto target = object.decode<DialogTargetSelector>("target");
    const auto focus = object.decode<DialogForegroundFocusPolicy>("focus");
    return DialogForcedDismissExecutionRequest(std::move(target), focus);
}

} // namespace tovik::automation
