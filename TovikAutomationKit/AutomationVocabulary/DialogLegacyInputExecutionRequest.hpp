#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogForegroundFocusPolicy.hpp"

namespace tovik::automation {

// Text entry into whatever dialog the search finds, with an explicit focus policy. Only the
// policy is checked; the texts are kept exactly as given.
class DialogLegacyInputExecutionRequest {
public:
    // Throws `TovikError.invalidInput` when the focus policy is invalid.
    DialogLegacyInputExecutionRequest(std::string text, std::optional<std::string> fieldIdentifier,
                                      bool clearExisting, std::optional<std::string> windowTitle,
                                      std::optional<std::string> appName, DialogForegroundFocusPolicy focus);

    const std::string& text() const { return text_; }
    const std::optional<std::string>& fieldIdentifier() const { return fieldIdentifier_; }
    bool clearExisting() const { return clearExisting_; }
    const std::optional<std::string>& windowTitle() const { return windowTitle_; }
    const std::optional<std::string>& appName() const { return appName_; }
    const DialogForegroundFocusPolicy& focus() const { return focus_; }

    friend bool operator==(const DialogLegacyInputExecutionRequest&,
                           const DialogLegacyInputExecutionRequest&) = default;

    static constexpr std::string_view typeName = "DialogLegacyInputExecutionRequest";
    void encode(platform::json::Encoder& encoder) const;
    static DialogLegacyInputExecutionRequest decode(const platform::json::Decoder& decoder);

private:
    std::string text_;
    std::optional<std::string> fieldIdentifier_;
    bool clearExisting_;
    std::optional<std::string> windowTitle_;
    std::optional<std::string> appName_;
    DialogForegroundFocusPolicy focus_;
};

} // namespace tovik::automation
