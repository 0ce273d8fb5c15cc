/*
 * Gives every dialog error its readable text by visiting the case it holds. Cases that carry data
 * build the text from their fields, while plain ones take a fixed description from the shared case
 * list.
 */
#include "TovikAutomationKit/DialogLocation/DialogError.hpp"

namespace tovik::automation {

std::optional<std::string> DialogError::errorDescription() const {
    // The macro below expands to one lambda per plain case, each with its own trailing comma.
    return visit(platform::Overloaded{
        [](const ButtonNotFound& error) { return "Button not found: " + error.buttonText; },
        [](const FileVerificationFailed& error) {
            return "Dialog reported success, but the saved file did not appear at: " + error.expectedPath;
        },
        [](const FileSavedToUnexpectedDirectory& error) {
            return "Saved file landed in '" + error.actualDirectory + "', expected '" +
                   error.expectedDirectory + "' (actual: " + error.actualPath + ")";
        },
#define TOVIK_DETAIL_DIALOG_ERROR_CASE_DESCRIPTION(Case, name, description)                                  \
    [](const Case&) { return std::string(description); },
        TOVIK_DIALOG_ERROR_PLAIN_CASES(TOVIK_DETAIL_DIALOG_ERROR_CASE_DESCRIPTION)
#undef TOVIK_DETAIL_DIALOG_ERROR_CASE_DESCRIPTION
    });
}

} // namespace tovik::automation
