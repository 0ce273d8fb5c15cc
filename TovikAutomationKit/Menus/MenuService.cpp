// Where the menu service sends input, and what proves, at the moment each goes out, that it
// lands where it is aimed. Every press is an accessibility action on the element that names it,
// so the element's own meaning is the aim; what has to hold is that it is still the element meant.
//
// - Each press of a menu path (`pressMenuItem`: the menu-bar item, each submenu, the item): an
//   element of the pinned application's own menu bar whose title alone matches that component;
//   right before each press the pinned generation still runs, and an ambiguous title is refused.
// - The show-menu or press of a menu extra (`pressMenuExtra`): the extra resolved twice, the
//   same element with the same leaf evidence and the same owner generation both times.
// - The click of a menu-bar item by index or name (`clickMenuBarItemActionResultWithOwnedLane`):
//   a left click posted to the owner's process, routed into its status item window at the
//   item's point, so that it is hit inside that window whatever covers it; the listing is read
//   twice and must name the same leaf, the one the request was listed with.

#include "TovikAutomationKit/Menus/MenuService.hpp"

#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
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
