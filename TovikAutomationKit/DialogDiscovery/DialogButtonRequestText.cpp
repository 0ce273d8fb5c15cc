#include "TovikAutomationKit/DialogDiscovery/DialogButtonRequestText.hpp"

#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogService.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/TargetTextMatching.hpp"

namespace tovik::automation::dialog_button_request_text {

bool normalisesToBlank(std::string_view requested) {
    return !isBlankTarget(requested) && isBlankTarget(DialogService::normalizedButtonText(requested));
}

bool trimmedTitleEquals(const std::optional<std::string>& title, std::string_view requested) {
    return title && !isBlankTarget(requested) &&
           platform::text::trimmingWhitespacesAndNewlines(*title) ==
               platform::text::trimmingWhitespacesAndNewlines(requested);
}

} // namespace tovik::automation::dialog_button_request_text
