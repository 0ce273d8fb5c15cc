/*
 * Turns a receipt error into its text, composing a sentence for a failed window observation and
 * taking the other texts from the header's case list.
 */
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptError.hpp"

#include "Platform/Core/Text/Describe.hpp"

namespace tovik::automation {

std::optional<std::string> FocusedElementReceiptError::errorDescription() const {
    return visit(platform::Overloaded{
        [](const WindowObservationFailed& failure) {
            std::string text = "The exact target window could not be verified: ";
            text += platform::rawValue(failure.stage);
            // An inventory failure with code -25204 ends in "AXWindows failed with AX error
            // -25204."; without a code it ends in "AXWindows did not provide a valid value."
            if (failure.errorCode) {
                text += " failed with AX error " + platform::text::describe(*failure.errorCode) + ".";
            } else {
                text += " did not provide a valid value.";
            }
            return text;
        },
#define TOVIK_DETAIL_RECEIPT_CASE_DESCRIPTION(Case, name, description)                                       \
    [](const Case&) { return std::string(description); },
        TOVIK_FOCUSED_ELEMENT_RECEIPT_ERROR_PLAIN_CASES(TOVIK_DETAIL_RECEIPT_CASE_DESCRIPTION)
#undef TOVIK_DETAIL_RECEIPT_CASE_DESCRIPTION
    });
}

} // namespace tovik::automation
