#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogPreparedActionKind.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogTargetSelector.hpp"

namespace tovik::automation {

// Asks the host to prepare one button press or dismissal for later, receipt-pinned execution.
// A click needs no target: the host then chooses the dialog by a complete discovery.
class DialogActionPreparationRequest {
public:
    // A dismissal refuses a selector without a target (`DesktopActionFailure`, invalid request)
    // and any button text (`TovikError.invalidInput`); a click refuses a button text that is
    // absent or blank (`DesktopActionFailure`, invalid request).
    DialogActionPreparationRequest(DialogTargetSelector target, DialogPreparedActionKind kind,
                                   std::optional<std::string> buttonText);

    const DialogTargetSelector& target() const { return target_; }
    DialogPreparedActionKind kind() const { return kind_; }
    // Trimmed of white space and line breaks.
    const std::optional<std::string>& buttonText() const { return buttonText_; }

    friend bool operator==(const DialogActionPreparationRequest&,
                           const DialogActionPreparationRequest&) = default;

    static constexpr std::string_view typeName = "DialogActionPreparationRequest";
    void encode(platform::json::Encoder& encoder) const;
    static DialogActionPreparationRequest decode(const platform::json::Decoder& decoder);

private:
    DialogTargetSelector target_;
    DialogPreparedActionKind kind_;
    std::optional<std::string> buttonText_;
};

} // namespace tovik::automation
