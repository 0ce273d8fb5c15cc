#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "Platform/Core/Concurrency/Event.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

const std::string budgetError = "Operation timed out: Application inventory did not complete within its 1.00s "
                                "observation budget; native inventory work may still be in progress";

class NoFeedback final : public AutomationFeedbackClient {};

// A service on the test's own desktop, inventory worker and metadata pool.
class ApplicationServiceInventoryTest : public ::testing::Test {
protected:
    void TearDown() override {
        release.set();
        worker.waitUntilIdle();
    }

    std::shared_ptr<ApplicationService> makeService(ApplicationService::Configuration configuration = {}) {
        configuration.inventoryWorker = &worker;
        configuration.metadataPool = &pool;
        return std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(),
                                                    std::make_shared<NoFeedback>(), std::move(configuration));
    }

    static std::string failure(const std::function<void()>& call) {
        try {
            call();
        } catch (const platform::Error& error) {
            return error.localizedDescription();
        }
        return "no error";
    }

    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    DetachedApplicationInventoryWorker worker;
    DetachedApplicationMetadataPool pool{8};
    platform::Event release;
};

TEST_F(ApplicationServiceInventoryTest, TheMutationInventoryPassesOverForeignBackgroundProcessesOnly) {
    const auto host = platform::process::backend()->effectiveUserID(platform::process::backend()->currentProcessIdentifier());
    ASSERT_TRUE(host);
    const auto mixer = desktop.launch({.bundleIdentifier = "app.tovik.mixer", .name = "Mixer"});
    const auto daemon = desktop.launch({.name = "Daemon",
                                        .effectiveUserID = *host + 1,
                                        .activationPolicy = platform::workspace::ActivationPolicy::prohibited});
    ASSERT_EQ(SystemIdentityResolver::processStartIdentityObservation(daemon),
              SystemIdentityResolver::ProcessStartIdentityObservation::permissionDenied());

    const auto inventory = makeService()->applicationMutationInventory();
    EXPECT_TRUE(inventory.isComplete());
    ASSERT_EQ(inventory.items.size(), 1u);
    EXPECT_EQ(inventory.items[0].name, "Mixer");
    EXPECT_EQ(inventory.items[0].processStartIdentity, SystemIdentityResolver::processStartIdentity(mixer));

    ApplicationService::Configuration denied;
    denied.mutationIdentityObservationProvider = [mixer](std::int32_t pid) {
        return pid == mixer ? SystemIdentityResolver::ProcessStartIdentityObservation::permissionDenied()
                            : SystemIdentityResolver::processStartIdentityObservation(pid);
    };
    const auto partial = makeService(std::move(denied))->applicationMutationInventory();
    EXPECT_TRUE(partial.items.empty());
    EXPECT_EQ(partial.completeness, DesktopTargetPlanning::InventoryCompleteness::partial);
    EXPECT_EQ(partial.warnings, std::vector<std::string>{"Application PID " + std::to_string(mixer) +
                                                         " (Mixer, app.tovik.mixer) lacked process-generation "
                                                         "identity and was omitted."});
}

TEST_F(ApplicationServiceInventoryTest, AnInventoryHeldPastItsBudgetFailsWithTheBudgetErrorAndRefusesTheNext) {
    std::atomic<std::int64_t> censuses = 0;
    ApplicationService::Configuration held;
    held.runningApplicationProcessIdentifiersProvider = [&] {
        ++censuses;
        release.wait();
        return std::vector<std::int32_t>{};
    };
    auto service = makeService(std::move(held));
    EXPECT_EQ(failure([&] { service->applicationMutationInventory(); }), budgetError);
    EXPECT_EQ(failure([&] { service->applicationMutationInventory(); }), budgetError);
    EXPECT_FALSE(release.isSet());
    EXPECT_EQ(censuses, 1);

    release.set();
    worker.waitUntilIdle();
    EXPECT_TRUE(service->applicationMutationInventory().isComplete());
}

TEST_F(ApplicationServiceInventoryTest, AnInventoryFinishingAfterItsDeadlineStillFails) {
    auto now = platform::ContinuousClock::now();
    ApplicationService::Configuration late;
    late.applicationInventoryNowProvider = [&] { return now; };
    late.runningApplicationProcessIdentifiersProvider = [&] {
        now += std::chrono::seconds(2);
        return std::vector<std::int32_t>{};
    };
    EXPECT_EQ(failure([&] { makeService(std::move(late))->applicationMutationInventory(); }), budgetError);
}

} // namespace
} // namespace tovik::automation
