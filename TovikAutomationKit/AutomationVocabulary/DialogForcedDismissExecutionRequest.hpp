#pragma once

#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogForegroundFocusPolicy.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogTargetSelector.hpp"

namespace tovik::automation {

// Forced dismissal (Escape) of one exactly targeted dialog, executed by the host.
class DialogForcedDismissExecutionRequest {
public:
    // Refuses (`DesktopActionFailure`, invalid request) a selector without a target; throws
    // `TovikError.invalidInput` for an invalid focus policy.
    DialogForcedDismissExecutionRequest(DialogTargetSelector target, DialogForegroundFocusPolicy focus);

    const DialogTargetSelector& target() const { return target_; }
    const DialogForegroundFocusPolicy& focus() const { return focus_; }

    friend bool operator==(const DialogForcedDismissExecutionRequest&,
                           const DialogForcedDismissExecutionRequest&) = default;

    static constexpr std::string_view typeName = "DialogForcedDismissExecutionRequest";
    void encode(platform::json::Encoder& encoder) const;
    static DialogForcedDismissExecutionRequest decode(const platform::json::Decoder& decoder);

private:
    DialogTargetSelector target_;
    DialogForegroundFocusPolicy focus_;
};

} // namespace tovik::automation
