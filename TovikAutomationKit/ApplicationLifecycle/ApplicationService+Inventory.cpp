#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"


#include <fmt/format.h>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ApplicationMutationInventory.hpp"
#include "TovikAutomationKit/ElementDetection/DetachedDeadlineBudgets.hpp"
#include "TovikAutomationKit/ElementDetection/ElementDetectionClock.hpp"
#include "TovikAutomationKit/ElementDetection/ElementDetectionTimeoutRunner.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

template <typename F>
std::invoke_result_t<F, ApplicationService::InventoryDeadline> ApplicationService::withApplicationInventoryDeadline(
    F operation) {
    const double budget = configuration_.applicationInventoryOverallTimeout;
    try {
        return platform::MainActor::run([&] {
            const InventoryDeadline deadline =
                ElementDetectionClock::instantAfter(configuration_.applicationInventoryNowProvider(), budget);
            return ElementDetectionTimeoutRunner::run(budget, [this, deadline, budget, operation]() mutable {
                auto result = operation(deadline);
                platform::checkCancellation();
                if (!(configuration_.applicationInventoryNowProvider() < deadline))
                    throw CaptureError::detectionTimedOut(budget);
                return result;
            });
        });
    } catch (const CaptureError& error) {
        if (!error.is<CaptureError::DetectionTimedOut>())
            throw;
        throw TovikError::timeout(fmt::format("Application inventory did not complete within its {:.2f}s observation "
                                              "budget; native inventory work may still be in progress",
                                              budget));
    }
}

double ApplicationService::remainingInventoryTime(InventoryDeadline deadline) const {
    return DetachedDeadlineBudgets::remainingInventoryTime(deadline, configuration_.applicationInventoryNowProvider());
}

DesktopTargetPlanning::Inventory<ServiceApplicationInfo> ApplicationService::applicationMutationInventory() {
    return platform::MainActor::run([this] {
        const ApplicationMutationInventory::Providers providers{
            configuration_.runningApplicationProcessIdentifiersProvider,
            configuration_.mutationIdentityObservationProvider, configuration_.mutationEligibilityProvider,
            configuration_.applicationMutationCandidateProvider};
        auto* worker = configuration_.inventoryWorker;
        return withApplicationInventoryDeadline([this, providers, worker](InventoryDeadline deadline) {
            return worker->run(remainingInventoryTime(deadline),
                               [providers] { return ApplicationMutationInventory::readMutationInventory(providers); });
        });
    });
}

UnifiedToolOutput<ServiceApplicationListData> ApplicationService::listApplications() {
    return platform::MainActor::run([this] {
        return withApplicationInventoryDeadline([this](InventoryDeadline deadline) { return listApplications(deadline); });
    });
}

UnifiedToolOutput<ServiceApplicationListData> ApplicationService::listApplications(InventoryDeadline) {
    throw TovikError::notImplemented("Listing applications is not available in this runtime yet");
}

} // namespace tovik::automation
