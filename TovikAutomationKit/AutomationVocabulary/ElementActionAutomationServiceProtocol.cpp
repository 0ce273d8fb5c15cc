#include "TovikAutomationKit/AutomationVocabulary/ElementActionAutomationServiceProtocol.hpp"

#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

UIAutomationActionResult<ElementActionResult> ElementActionAutomationServiceProtocol::selectText(
    const std::string&, const TextSelectionRequest&, const std::optional<std::string>&) {
    throw DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::runtimeIncompatible,
        "This automation host does not support receipted text selection.", std::nullopt, std::nullopt, std::nullopt);
}

} // namespace tovik::automation
