#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClickResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuBarItemActionRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuBarItemInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuExtraInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuListRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuStructure.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"

namespace tovik::automation {

// How the rest of the system reaches application menus, menu extras and menu-bar items. The
// refinements (`MenuServiceActionResultProviding` and the generation-pinned and exact-leaf ones)
// add results with a canonical outcome; the non-virtual operations below discover them at run
// time and cannot be replaced by a conformer.
class MenuServiceProtocol {
public:
    virtual ~MenuServiceProtocol() = default;

    virtual MenuStructure listMenus(const std::string& for_) = 0;
    virtual MenuStructure listFrontmostMenus() = 0;
    virtual void clickMenuItem(const std::string& app, const std::string& itemPath) = 0;
    virtual void clickMenuItemByName(const std::string& app, const std::string& itemName) = 0;
    virtual void clickMenuExtra(const std::string& title) = 0;
    virtual bool isMenuExtraMenuOpen(const std::string& title, std::optional<std::int32_t> ownerPID) = 0;
    virtual std::optional<platform::Rect> menuExtraOpenMenuFrame(const std::string& title,
                                                                 std::optional<std::int32_t> ownerPID) = 0;
    virtual std::vector<MenuExtraInfo> listMenuExtras() = 0;
    virtual std::vector<MenuBarItemInfo> listMenuBarItems(bool includeRaw) = 0;
    virtual ClickResult clickMenuBarItem(const std::string& named) = 0;
    virtual ClickResult clickMenuBarItem(std::int64_t at) = 0;

    // A listing accepted only when it reports exactly the expected process generation.
    MenuStructure listMenus(const MenuListRequest& request);
    // Passes a result that reports a canonical outcome and the pinned target (or a refusal made
    // before anything was dispatched); every other result fails, attributed to the pin.
    UIAutomationActionResult<> validatedGenerationPinnedMenuResult(const UIAutomationActionResult<>& result,
                                                                   const ApplicationProcessIdentity& expectedIdentity,
                                                                   const std::string& operation) const;
    // The richest form of each click the conformer offers.
    UIAutomationActionResult<> clickMenuItemResult(const std::string& app, const std::string& itemPath);
    UIAutomationActionResult<> clickMenuItemByNameResult(const std::string& app, const std::string& itemName);
    UIAutomationActionResult<> clickMenuExtraResult(const std::string& title);
    UIAutomationActionResult<ClickResult> clickMenuBarItemResult(const std::string& named);
    UIAutomationActionResult<ClickResult> clickMenuBarItemResult(std::int64_t at);
    UIAutomationActionResult<ClickResult> clickMenuBarItemResult(const MenuBarItemActionRequest& request);
};

} // namespace tovik::automation
