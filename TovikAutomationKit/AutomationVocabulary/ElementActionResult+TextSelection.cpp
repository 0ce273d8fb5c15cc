#include "TovikAutomationKit/AutomationVocabulary/ElementActionResult.hpp"

namespace tovik::automation {

bool ElementActionResult::matchesTextSelection(const std::string& elementID, const TextSelectionRequest& request) const {
    return target == elementID && actionName == "AXSelectedTextRange" && !anchorPoint && !oldValue && !newValue &&
           !valueVerification && textSelection && textSelection->matches(request);
}

} // namespace tovik::automation
