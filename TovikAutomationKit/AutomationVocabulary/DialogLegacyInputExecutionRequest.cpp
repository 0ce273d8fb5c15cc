#include "TovikAutomationKit/AutomationVocabulary/DialogLegacyInputExecutionRequest.hpp"

#include <utility>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

DialogLegacyInputExecutionRequest::DialogLegacyInputExecutionRequest(
    std::string text, std::optional<std::string> fieldIdentifier, bool clearExisting,
    std::optional<std::string> windowTitle, std::optional<std::string> appName,
    DialogForegroundFocusPolicy focus)
    : text_(std::move(text)), fieldIdentifier_(std::move(fieldIdentifier)), clearExisting_(clearExisting),
      windowTitle_(std::move(windowTitle)), appName_(std::move(appName)), focus_(focus) {
    focus_.validate("Dialog input");
}

void DialogLegacyInputExecutionRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("text", text_);
    object.encodeIfPresent("fieldIdentifier", fieldIdentifier_);
    object.encode("clearExisting", clearExisting_);
    object.encodeIfPresent("windowTitle", windowTitle_);
    object.encodeIfPresent("appName", appName_);
    object.encode("focus", focus_);
}

DialogLegacyInputExecutionRequest
DialogLegacyInputExecutionRequest::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    auto text = object.decode<std::string>("text");
    auto fieldIdentifier = object.decodeIfPresent<std::string>("fieldIdentifier");
    const auto clearExisting = object.decode<bool>("clearExisting");
    auto windowTitle = object.decodeIfPresent<std::string>("windowTitle");
    auto appName = object.decodeIfPresent<std::string>("appName");
    const auto focus = object.decode<DialogForegroundFocusPolicy>("focus");
    return DialogLegacyInputExecutionRequest(std::move(text), std::move(fieldIdentifier), clearExisting,
                                             std::move(windowTitle), std::move(appName), focus);
}

} // namespace tovik::automation
