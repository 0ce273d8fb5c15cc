#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ApplicationServiceProtocol.hpp"
#include "TovikAutomationKit/ClickServiceAndBackgroundInput/AutomationFeedbackClient.hpp"
#include "TovikAutomationKit/Menus/MenuServiceExactLeafActionResultProviding.hpp"
#include "TovikAutomationKit/Menus/MenuServiceGenerationPinnedActionResultProviding.hpp"
#include "TovikAutomationKit/Menus/MenuServiceGenerationPinnedMenuBarActionResultProviding.hpp"
#include "TovikAutomationKit/Menus/MenuTraversalBudget.hpp"
#include "TovikAutomationKit/Menus/MenuTraversalLimits.hpp"
#include "TovikAutomationKit/UIAutomationContract/SearchPolicy.hpp"

namespace ulmark {
class Element;
}

namespace tovik::automation {

class DesktopOperationLaneCoordinator;

// Application menus, menu extras and menu-bar items. Bound to the main domain. Listing an
// application's menus is served here; clicks, menu extras, menu-bar items and open-menu state
// are not offered by this runtime yet and each refuses with `TovikError.notImplemented` before
// it touches the desktop.
class MenuService final : public MenuServiceGenerationPinnedActionResultProviding,
                          public MenuServiceGenerationPinnedMenuBarActionResultProviding,
                          public MenuServiceExactLeafActionResultProviding {
public:
    // One listed structure and the instant it stops being served.
    struct CacheEntry {
        platform::Date expiresAt;
        MenuStructure structure;
    };

    // Without an application service the service makes its own, with a feedback client that
    // does nothing. The wall clock dates the cache entries; the budget clock measures each walk.
    MenuService(std::shared_ptr<ApplicationServiceProtocol> applicationService, SearchPolicy traversalPolicy,
                platform::log::Logger logger, std::shared_ptr<AutomationFeedbackClient> feedbackClient,
                bool partialMatchEnabled, double cacheTTL, DesktopOperationLaneCoordinator& operationLaneCoordinator,
                std::shared_ptr<const platform::WallClock> wallClock = platform::WallClock::system(),
                MenuTraversalBudget::Clock budgetClock = platform::ContinuousClock::now);
    // The same with the shared lane coordinator.
    MenuService(std::shared_ptr<ApplicationServiceProtocol> applicationService, SearchPolicy traversalPolicy,
                platform::log::Logger logger, std::shared_ptr<AutomationFeedbackClient> feedbackClient,
                bool partialMatchEnabled, double cacheTTL);

    using MenuServiceProtocol::listMenus;
    MenuStructure listMenus(const std::string& for_) override;
    MenuStructure listFrontmostMenus() override;
    void clickMenuItem(const std::string& app, const std::string& itemPath) override;
    void clickMenuItemByName(const std::string& app, const std::string& itemName) override;
    void clickMenuExtra(const std::string& title) override;
    bool isMenuExtraMenuOpen(const std::string& title, std::optional<std::int32_t> ownerPID) override;
    std::optional<platform::Rect> menuExtraOpenMenuFrame(const std::string& title,
                                                         std::optional<std::int32_t> ownerPID) override;
    std::vector<MenuExtraInfo> listMenuExtras() override;
    std::vector<MenuBarItemInfo> listMenuBarItems(bool includeRaw) override;
    ClickResult clickMenuBarItem(const std::string& named) override;
    ClickResult clickMenuBarItem(std::int64_t at) override;

    UIAutomationActionResult<> clickMenuItemActionResult(const std::string& app, const std::string& itemPath) override;
    UIAutomationActionResult<> clickMenuItemByNameActionResult(const std::string& app,
                                                               const std::string& itemName) override;
    UIAutomationActionResult<> clickMenuExtraActionResult(const std::string& title) override;
    UIAutomationActionResult<ClickResult> clickMenuBarItemActionResult(const std::string& named) override;
    UIAutomationActionResult<ClickResult> clickMenuBarItemActionResult(std::int64_t at) override;
    UIAutomationActionResult<> clickMenuItemActionResult(const MenuItemActionRequest& request) override;
    UIAutomationActionResult<> clickMenuItemByNameActionResult(const MenuItemByNameActionRequest& request) override;
    UIAutomationActionResult<ClickResult> clickMenuBarItemGenerationPinnedActionResult(const std::string& named) override;
    UIAutomationActionResult<ClickResult> clickMenuBarItemActionResult(const MenuBarItemActionRequest& request) override;

    // The shortcut of an item's command character and modifier mask (0 is command alone; 1 adds
    // shift, 2 option, 4 control; 8 takes command away; other bits are ignored).
    static KeyboardShortcut formatKeyboardShortcut(const std::string& cmdChar, std::int64_t modifiers);

    const std::shared_ptr<ApplicationServiceProtocol>& applicationService() const { return applicationService_; }
    const platform::log::Logger& logger() const { return logger_; }
    const std::shared_ptr<AutomationFeedbackClient>& feedbackClient() const { return feedbackClient_; }
    DesktopOperationLaneCoordinator& operationLaneCoordinator() const { return *operationLaneCoordinator_; }
    const MenuTraversalLimits& traversalLimits() const { return traversalLimits_; }
    bool partialMatchEnabled() const { return partialMatchEnabled_; }
    double cacheTTL() const { return cacheTTL_; }
    // Keyed by the application identifier exactly as the caller gave it (main domain).
    const std::map<std::string, CacheEntry>& menuCache() const { return menuCache_; }

private:
    ulmark::Element menuBar(const ulmark::Element& for_, const ServiceApplicationInfo& appInfo) const;
    std::vector<Menu> collectMenus(const ulmark::Element& from, const ServiceApplicationInfo& appInfo,
                                   MenuTraversalBudget& budget) const;
    std::optional<Menu> extractMenu(const ulmark::Element& from, std::int64_t depth, const std::string& parentPath,
                                    const ServiceApplicationInfo& application, MenuTraversalBudget& budget) const;
    std::optional<MenuItem> extractMenuItem(const ulmark::Element& from, std::int64_t depth,
                                            const std::string& parentPath, const ServiceApplicationInfo& application,
                                            MenuTraversalBudget& budget) const;
    // The items of the element's first "AXMenu" child, each visit asked for before it is read.
    std::vector<MenuItem> collectItems(const ulmark::Element& owner, std::int64_t depth, const std::string& path,
                                       const ServiceApplicationInfo& application, MenuTraversalBudget& budget) const;
    static std::optional<KeyboardShortcut> extractKeyboardShortcut(const ulmark::Element& from);

    std::shared_ptr<ApplicationServiceProtocol> applicationService_;
    platform::log::Logger logger_;
    std::shared_ptr<AutomationFeedbackClient> feedbackClient_;
    DesktopOperationLaneCoordinator* operationLaneCoordinator_;
    MenuTraversalLimits traversalLimits_;
    MenuTraversalBudget::Clock budgetClock_;
    bool partialMatchEnabled_;
    double cacheTTL_;
    std::map<std::string, CacheEntry> menuCache_;
    std::shared_ptr<const platform::WallClock> wallClock_;
};

} // namespace tovik::automation
