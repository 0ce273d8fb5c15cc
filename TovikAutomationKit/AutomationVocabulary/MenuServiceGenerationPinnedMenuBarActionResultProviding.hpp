#pragma once

#include "TovikAutomationKit/AutomationVocabulary/MenuServiceProtocol.hpp"

namespace tovik::automation {

// A menu-bar item click by name pinned to the generation of the item's owner.
class MenuServiceGenerationPinnedMenuBarActionResultProviding : public virtual MenuServiceProtocol {
public:
    virtual UIAutomationActionResult<ClickResult> clickMenuBarItemGenerationPinnedActionResult(const std::string& named) = 0;
};

} // namespace tovik::automation
