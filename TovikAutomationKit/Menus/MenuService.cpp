#include "TovikAutomationKit/Menus/MenuService.hpp"

#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/ClickServiceAndBackgroundInput/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

std::shared_ptr<ApplicationServiceProtocol> orDefault(std::shared_ptr<ApplicationServiceProtocol> service) {
    if (service)
        return service;
    return std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(),
                                                std::make_shared<NoopAutomationFeedbackClient>());
}

// Clicks, menu extras, menu-bar items and open-menu state are not offered yet: each refuses
// before it touches the desktop, so no caller mistakes it for a result.
[[noreturn]] void refuse(const std::string& operation) {
    throw TovikError::notImplemented(operation + " is not available in this runtime yet");
}

} // namespace

MenuService::MenuService(std::shared_ptr<ApplicationServiceProtocol> applicationService,
                         SearchPolicy traversalPolicy, platform::log::Logger logger,
                         std::shared_ptr<AutomationFeedbackClient> feedbackClient, bool partialMatchEnabled,
                         double cacheTTL, DesktopOperationLaneCoordinator& operationLaneCoordinator,
                         std::shared_ptr<const platform::WallClock> wallClock,
                         MenuTraversalBudget::Clock budgetClock,
                         std::shared_ptr<const ControlCenterIdentifierLookup> identifierLookup,
                         std::optional<std::string> helperPath)
    : applicationService_(orDefault(std::move(applicationService))), logger_(std::move(logger)),
      feedbackClient_(std::move(feedbackClient)), operationLaneCoordinator_(&operationLaneCoordinator),
      traversalLimits_(MenuTraversalLimits::from(traversalPolicy)), budgetClock_(std::move(budgetClock)),
      partialMatchEnabled_(partialMatchEnabled), cacheTTL_(cacheTTL), wallClock_(std::move(wallClock)),
      identifierLookup_(std::move(identifierLookup)), helperPath_(std::move(helperPath)) {
    connectFeedbackUnlessInsideHostApplication(*feedbackClient_, logger_);
}

MenuService::MenuService(std::shared_ptr<ApplicationServiceProtocol> applicationService,
                         SearchPolicy traversalPolicy, platform::log::Logger logger,
                         std::shared_ptr<AutomationFeedbackClient> feedbackClient, bool partialMatchEnabled,
                         double cacheTTL)
    : MenuService(std::move(applicationService), traversalPolicy, std::move(logger), std::move(feedbackClient),
                  partialMatchEnabled, cacheTTL, DesktopOperationLaneCoordinator::shared()) {}

void MenuService::clickMenuExtra(const std::string&) {
    refuse("Clicking a menu extra");
}
bool MenuService::isMenuExtraMenuOpen(const std::string&, std::optional<std::int32_t>) {
    refuse("Reading whether a menu extra's menu is open");
}
std::optional<platform::Rect> MenuService::menuExtraOpenMenuFrame(const std::string&, std::optional<std::int32_t>) {
    refuse("Reading a menu extra's open menu frame");
}
ClickResult MenuService::clickMenuBarItem(const std::string&) {
    refuse("Clicking a menu-bar item");
}
ClickResult MenuService::clickMenuBarItem(std::int64_t) {
    refuse("Clicking a menu-bar item");
}

UIAutomationActionResult<> MenuService::clickMenuExtraActionResult(const std::string&) {
    refuse("Clicking a menu extra");
}
UIAutomationActionResult<ClickResult> MenuService::clickMenuBarItemActionResult(const std::string&) {
    refuse("Clicking a menu-bar item");
}
UIAutomationActionResult<ClickResult> MenuService::clickMenuBarItemActionResult(std::int64_t) {
    refuse("Clicking a menu-bar item");
}
UIAutomationActionResult<ClickResult>
MenuService::clickMenuBarItemGenerationPinnedActionResult(const std::string&) {
    refuse("Clicking a menu-bar item");
}
UIAutomationActionResult<ClickResult> MenuService::clickMenuBarItemActionResult(const MenuBarItemActionRequest&) {
    refuse("Clicking a menu-bar item");
}

} // namespace tovik::automation
