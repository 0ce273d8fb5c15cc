#pragma once

#include <memory>
#include <utility>

#include "TovikAutomationKit/ClickServiceAndBackgroundInput/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DialogActionsAndFileDialogs/DialogPreparedActionStore.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogDiscoveryReaders.hpp"
#include "TovikAutomationKit/DialogDiscovery/DialogService.hpp"
#include "TovikAutomationKit/TypingAndInputDrivers/SyntheticInputDriver.hpp"

namespace tovik::automation::testing {

// A dialog service on the given lanes: live input, a fresh store (on the real clock unless one
// is given), `readers` and no feedback. Without an application service it makes its own;
// without a focus service the visibility assist cannot focus (and says so in its log).
inline std::shared_ptr<DialogService> makeTestDialogService(
    DesktopOperationLaneCoordinator& coordinator, DialogDiscoveryReaders readers = {},
    std::shared_ptr<ApplicationServiceProtocol> applications = nullptr,
    std::shared_ptr<DialogFocusManaging> focus = nullptr,
    std::shared_ptr<AutomationFeedbackClient> feedback = std::make_shared<NoopAutomationFeedbackClient>(),
    std::shared_ptr<DialogPreparedActionStore> store = std::make_shared<DialogPreparedActionStore>()) {
    return std::make_shared<DialogService>(std::move(applications), std::move(feedback),
                                           std::make_shared<SyntheticInputDriver>(), coordinator,
                                           std::move(store), std::move(readers), std::move(focus));
}

} // namespace tovik::automation::testing
