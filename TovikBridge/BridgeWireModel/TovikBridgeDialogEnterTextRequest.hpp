#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogForegroundFocusPolicy.hpp"

namespace tovik::bridge {

// Enters text into a loosely named dialog's field (request case `dialogEnterText`). The focus
// policy is carried unchecked; the host validates it when it builds the dialog input.
struct TovikBridgeDialogEnterTextRequest {
    std::string text;
    std::optional<std::string> fieldIdentifier;
    bool clearExisting = false;
    std::optional<std::string> windowTitle;
    std::optional<std::string> appName;
    std::optional<automation::DialogForegroundFocusPolicy> focus;

    static constexpr std::string_view typeName = "TovikBridgeDialogEnterTextRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeDialogEnterTextRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
