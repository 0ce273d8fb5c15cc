#include "TovikAutomationKit/AutomationVocabulary/DockServiceProtocol.hpp"

#include "TovikAutomationKit/AutomationVocabulary/DockServiceActionResultProviding.hpp"

namespace tovik::automation {

namespace {

using Delivery = DesktopActionOutcome::Delivery;

DesktopActionOutcome acceptedDelivery(Delivery delivery,
                                      std::optional<DesktopActionOutcome::DispatchUnitCount> units) {
    return DesktopActionOutcome::dispatchedUnverified(
        DesktopActionOutcome::Route::local, delivery,
        DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, units);
}

const Delivery kNativeBackground{Delivery::Mechanism::nativeFramework, Delivery::Mode::background};

} // namespace

UIAutomationActionResult<> DockServiceProtocol::launchFromDockResult(const std::string& appName) {
    if (auto* provider = dynamic_cast<DockServiceActionResultProviding*>(this))
        return provider->launchFromDockActionResult(appName);
    launchFromDock(appName);
    return UIAutomationActionResult<>(
        {}, acceptedDelivery({Delivery::Mechanism::accessibilityAction, Delivery::Mode::foreground},
                             DesktopActionOutcome::DispatchUnitCount::one()));
}

UIAutomationActionResult<>
DockServiceProtocol::rightClickDockItemResult(const std::string& appName,
                                              const std::optional<std::string>& menuItem) {
    if (auto* provider = dynamic_cast<DockServiceActionResultProviding*>(this))
        return provider->rightClickDockItemActionResult(appName, menuItem);
    rightClickDockItem(appName, menuItem);
    if (!menuItem)
        return UIAutomationActionResult<>(
            {}, acceptedDelivery({Delivery::Mechanism::globalEvents, Delivery::Mode::foreground},
                                 DesktopActionOutcome::DispatchUnitCount::one()));
    return UIAutomationActionResult<>(
        {}, acceptedDelivery({Delivery::Mechanism::composite, Delivery::Mode::foreground},
                             DesktopActionOutcome::DispatchUnitCount::make(2)));
}

DesktopActionResult<> DockServiceProtocol::hideDockResult() {
    if (auto* provider = dynamic_cast<DockServiceActionResultProviding*>(this))
        return provider->hideDockActionResult();
    hideDock();
    return DesktopActionResult<>({}, acceptedDelivery(kNativeBackground, std::nullopt));
}

DesktopActionResult<> DockServiceProtocol::showDockResult() {
    if (auto* provider = dynamic_cast<DockServiceActionResultProviding*>(this))
        return provider->showDockActionResult();
    showDock();
    return DesktopActionResult<>({}, acceptedDelivery(kNativeBackground, std::nullopt));
}

} // namespace tovik::automation
