#include "TovikAutomationKit/AutomationVocabulary/DialogRequestRefusal.hpp"

#include <utility>

namespace tovik::automation {

DesktopActionFailure dialogRequestRefusal(std::string message, std::string hint) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::invalidRequest,
        std::move(message), std::move(hint), std::nullopt, std::nullopt);
}

} // namespace tovik::automation
