#pragma once

#include <memory>
#include <utility>

#include "Platform/Desktop/Backends.hpp"

#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DialogLocation/DialogPreparedActionStore.hpp"
#include "TovikAutomationKit/DialogLocation/DialogDiscoveryReaders.hpp"
#include "TovikAutomationKit/Dialogs/DialogService.hpp"
#include "TovikAutomationKit/InputDrivers/SyntheticInputDriver.hpp"

namespace tovik::automation::testing {

// A dialog service on the given lanes: live input, a fresh store (on the real clock unless one
// is given), `readers` and no feedback. Without an application service it makes its own;
// without a focus service the visibility assist cannot focus (and says so in its log). Unless
// `readers` name an operation clock, its operations' budgets are counted on the read-budget
// clock of the simulated desktop installed now (held still), so that none ends on the real clock.
inline std::shared_ptr<DialogService> makeTestDialogService(
    DesktopOperationLaneCoordinator& coordinator, DialogDiscoveryReaders readers = {},
    std::shared_ptr<ApplicationServiceProtocol> applications = nullptr,
    std::shared_ptr<DialogFocusManaging> focus = nullptr,
    std::shared_ptr<AutomationFeedbackClient> feedback = std::make_shared<NoopAutomationFeedbackClient>(),
    std::shared_ptr<DialogPreparedActionStore> store = std::make_shared<DialogPreparedActionStore>()) {
    if (!readers.operationClock)
        readers.operationClock = platform::installedBackends()->readBudgets;
    return std::make_shared<DialogService>(std::move(applications), std::move(feedback),
                                           std::make_shared<SyntheticInputDriver>(), coordinator,
                                           std::move(store), std::move(readers), std::move(focus));
}

// What a dialog service reads and acts through, for the tests of its collaborators.
struct DialogServiceInternals {
    static DialogLocator& locator(const DialogService& service) { return *service.locator_; }
    static FileDialogDriver& fileDialogs(const DialogService& service) { return *service.fileDialogs_; }
    static PreparedDialogActions& preparedActions(const DialogService& service) {
        return *service.preparedActions_;
    }
};

// The locator `service` finds and reads dialogs through.
inline DialogLocator& dialogLocator(const DialogService& service) {
    return DialogServiceInternals::locator(service);
}
// The driver of `service`'s open and save panels, and the verifier of its saves.
inline FileDialogDriver& fileDialogDriver(const DialogService& service) {
    return DialogServiceInternals::fileDialogs(service);
}
inline SaveVerifier& saveVerifier(const DialogService& service) {
    return DialogServiceInternals::fileDialogs(service).saveVerifier();
}
// The exact dialog actions of `service`.
inline PreparedDialogActions& preparedActions(const DialogService& service) {
    return DialogServiceInternals::preparedActions(service);
}

} // namespace tovik::automation::testing
