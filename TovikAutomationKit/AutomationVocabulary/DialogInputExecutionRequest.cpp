#include "TovikAutomationKit/AutomationVocabulary/DialogInputExecutionRequest.hpp"

#include <utility>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogRequestRefusal.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

DialogInputExecutionRequest::DialogInputExecutionRequest(DialogTargetSelector target, std::string text,
                                                         std::optional<std::string> fieldIdentifier,
                                                         bool clearExisting,
                                                         DialogForegroundFocusPolicy focus)
    : target_(std::move(target)), text_(std::move(text)), clearExisting_(clearExisting), focus_(focus) {
    if (!target_.hasTarget())
        throw dialogRequestRefusal("Exact dialog input requires an explicit app, PID, or window target.");
    if (fieldIdentifier) {
        std::string trimmed = platform::text::trimmingWhitespacesAndNewlines(*fieldIdentifier);
        if (trimmed.empty())
            throw TovikError::invalidInput("Dialog input field identifier must not be empty");
        fieldIdentifier_ = std::move(trimmed);
    }
    focus_.validate("Dialog input");
}

void DialogInputExecutionRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("target", target_);
    object.encode("text", text_);
    object.encodeIfPresent("fieldIdentifier", fieldIdentifier_);
    object.encode("clearExisting", clearExisting_);
    object.encode("focus", focus_);
}

DialogInputExecutionRequest DialogInputExecutionRequest::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    auto target = object.decode<DialogTargetSelector>("target");
    auto text = object.decode<std::string>("text");
    auto fieldIdentifier = object.decodeIfPresent<std::string>("fieldIdentifier");
    const auto clearExisting = object.decode<bool>("clearExisting");
    const auto focus = object.decode<DialogForegroundFocusPolicy>("focus");
    return DialogInputExecutionRequest(std::move(target), std::move(text), std::move(fieldIdentifier),
                                       clearExisting, focus);
}

} // namespace tovik::automation
