#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogForegroundFocusPolicy.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogTargetSelector.hpp"

namespace tovik::automation {

// Text entry into one exactly targeted dialog, executed by the host.
class DialogInputExecutionRequest {
public:
    // Refuses (`DesktopActionFailure`, invalid request) a selector without a target; throws
    // `TovikError.invalidInput` for a blank field identifier, then for an invalid focus policy.
    DialogInputExecutionRequest(DialogTargetSelector target, std::string text,
                                std::optional<std::string> fieldIdentifier, bool clearExisting,
                                DialogForegroundFocusPolicy focus);

    const DialogTargetSelector& target() const { return target_; }
    // Kept exactly as given.
    const std::string& text() const { return text_; }
    // Trimmed of white space and line breaks; never empty.
    const std::optional<std::string>& fieldIdentifier() const { return fieldIdentifier_; }
    bool clearExisting() const { return clearExisting_; }
    const DialogForegroundFocusPolicy& focus() const { return focus_; }

    friend bool operator==(const DialogInputExecutionRequest&, const DialogInputExecutionRequest&) = default;

    static constexpr std::string_view typeName = "DialogInputExecutionRequest";
    void encode(platform::json::Encoder& encoder) const;
    static DialogInputExecutionRequest decode(const platform::json::Decoder& decoder);

private:
    DialogTargetSelector target_;
    std::string text_;
    std::optional<std::string> fieldIdentifier_;
    bool clearExisting_;
    DialogForegroundFocusPolicy focus_;
};

} // namespace tovik::automation
