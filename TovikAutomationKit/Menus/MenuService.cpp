#include "TovikAutomationKit/Menus/MenuService.hpp"

#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/ClickServiceAndBackgroundInput/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"

namespace tovik::automation {

namespace {

std::shared_ptr<ApplicationServiceProtocol> orDefault(std::shared_ptr<ApplicationServiceProtocol> service) {
    if (service)
        return service;
    return std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(),
                                                std::make_shared<NoopAutomationFeedbackClient>());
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

} // namespace tovik::automation
