#include "TovikAutomationKit/AutomationVocabulary/DialogActionPreparationRequest.hpp"

#include <utility>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogRequestRefusal.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

DialogActionPreparationRequest::DialogActionPreparationRequest(DialogTargetSelector target,
                                                               DialogPreparedActionKind kind,
                                                               std::optional<std::string> buttonText)
    : target_(std::move(target)), kind_(kind) {
    if (buttonText)
        buttonText_ = platform::text::trimmingWhitespacesAndNewlines(*buttonText);
    switch (kind_) {
    case DialogPreparedActionKind::dismiss:
        if (!target_.hasTarget())
            throw dialogRequestRefusal("Dialog mutations require an explicit app, PID, or window target.");
        if (buttonText_)
            throw TovikError::invalidInput("Prepared dialog dismiss cannot include button text");
        break;
    case DialogPreparedActionKind::clickButton:
        if (!buttonText_ || buttonText_->empty())
            throw dialogRequestRefusal("Dialog click requires a nonempty button name.",
                                       "Run dialog list, then provide one exact button name.");
        break;
    }
}

void DialogActionPreparationRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("target", target_);
    object.encode("kind", kind_);
    object.encodeIfPresent("buttonText", buttonText_);
}

DialogActionPreparationRequest
DialogActionPreparationRequest::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    auto target = object.decode<DialogTargetSelector>("target");
    const auto kind = object.decode<DialogPreparedActionKind>("kind");
    auto buttonText = object.decodeIfPresent<std::string>("buttonText");
    return DialogActionPreparationRequest(std::move(target), kind, std::move(buttonText));
}

} // namespace tovik::automation
