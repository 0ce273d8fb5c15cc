#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "Platform/Core/Concurrency/Event.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ApplicationServiceTesting.hpp"
#include "TovikAutomationKit/DetachedAccessibilityWorkers/DetachedApplicationMetadataCoordinator.hpp"
#include "TovikAutomationKit/ElementDetection/ManualDetectionClock.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

const std::string budgetError =
    "Operation timed out: Application inventory did not complete within its 1.00s "
    "observation budget; native inventory work may still be in progress";

class NoFeedback final : public AutomationFeedbackClient {};

// A service on the test's own desktop, inventory worker and metadata pool. Their deadlines run
// on a clock that moves only when a test moves it: a budget runs out when the test says, never
// because a worker thread started late.
class ApplicationServiceInventoryTest : public ::testing::Test {
protected:
    void TearDown() override {
        release.set();
        worker.waitUntilIdle();
    }

    std::shared_ptr<ApplicationService> makeService(ApplicationService::Configuration configuration = {}) {
        configuration.inventoryWorker = &worker;
        if (!configuration.metadataPool)
            configuration.metadataPool = &pool;
        configuration.applicationInventoryClock = clock;
        return std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(),
                                                    std::make_shared<NoFeedback>(), std::move(configuration));
    }

    static std::string failure(const std::function<void()>& call) { return testing::thrownDescription(call); }

    // Runs `call` in a task of its own, waits until its census is held, then moves the clock
    // past the budget; answers what the call threw.
    std::string failureAfterTheBudget(std::function<void()> call, platform::Latch& censusHeld) {
        auto held = platform::Task<std::string>::detached([call = std::move(call)] { return failure(call); });
        censusHeld.wait();
        clock->advance(std::chrono::seconds(1));
        return held.value();
    }

    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    std::shared_ptr<ManualDetectionClock> clock = std::make_shared<ManualDetectionClock>();
    DetachedApplicationInventoryWorker worker{clock};
    DetachedApplicationMetadataPool pool{8, [](const DetachedApplicationMetadataPool::Key&) {}, clock};
    platform::Event release;
};

TEST_F(ApplicationServiceInventoryTest, TheMutationInventoryPassesOverForeignBackgroundProcessesOnly) {
    const auto host = platform::process::backend()->effectiveUserID(
        platform::process::backend()->currentProcessIdentifier());
    ASSERT_TRUE(host);
    const auto mixer = desktop.launch({.bundleIdentifier = "app.tovik.mixer", .name = "Mixer"});
    const auto daemon =
        desktop.launch({.name = "Daemon",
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
    EXPECT_EQ(partial.warnings,
              std::vector<std::string>{"Application PID " + std::to_string(mixer) +
                                       " (Mixer, app.tovik.mixer) lacked process-generation "
                                       "identity and was omitted."});
}

TEST_F(ApplicationServiceInventoryTest,
       AnInventoryHeldPastItsBudgetFailsWithTheBudgetErrorAndRefusesTheNext) {
    std::atomic<std::int64_t> censuses = 0;
    platform::Latch censusHeld(1);
    ApplicationService::Configuration held;
    held.runningApplicationProcessIdentifiersProvider = [&] {
        if (++censuses == 1)
            censusHeld.countDown();
        release.wait();
        return std::vector<std::int32_t>{};
    };
    auto service = makeService(std::move(held));
    EXPECT_EQ(failureAfterTheBudget([&] { service->applicationMutationInventory(); }, censusHeld),
              budgetError);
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

std::string scenePath(const char* name) {
    return platform::testing::sceneFile(name);
}

TEST_F(ApplicationServiceInventoryTest, ListsTheScenesApplicationsPinnedWithTheirWindows) {
    const auto mixerScene = platform::sim::Scene::load(scenePath("Mixer.json")).apply(desktop);
    const auto mixer = mixerScene.at(0);
    const auto meter = mixerScene.at(1);
    const auto editor = platform::sim::Scene::load(scenePath("TextEditor.json")).apply(desktop).at(0);
    auto service = makeService();
    const auto output = service->listApplications();

    // Sorted by name: the Mixer scene's Meter, then Mixer, then TextEditor.
    ASSERT_EQ(output.data.applications.size(), 3u);
    const auto& meterInfo = output.data.applications[0];
    const auto& first = output.data.applications[1];
    const auto& second = output.data.applications[2];
    EXPECT_EQ(meterInfo.name, "Meter");
    EXPECT_EQ(meterInfo.processIdentifier, meter);
    EXPECT_EQ(meterInfo.windowIDs, std::vector<std::int64_t>{*desktop.windowID(meter, "meter")});
    EXPECT_EQ(first.name, "Mixer");
    EXPECT_EQ(first.processIdentifier, mixer);
    EXPECT_EQ(first.bundleIdentifier, "com.example.Mixer");
    EXPECT_EQ(first.processStartIdentity, SystemIdentityResolver::processStartIdentity(mixer));
    EXPECT_EQ(second.name, "TextEditor");
    EXPECT_EQ(second.bundleIdentifier, "com.example.TextEditor");
    EXPECT_EQ(second.processStartIdentity, SystemIdentityResolver::processStartIdentity(editor));
    EXPECT_TRUE(second.isActive);
    EXPECT_FALSE(first.isActive);
    EXPECT_EQ(second.windowIDs, std::vector<std::int64_t>{*desktop.windowID(editor, "document")});
    // Catalog order, front to back; the minimized draft of the editor is not in the catalog.
    EXPECT_EQ(first.windowIDs, (std::vector<std::int64_t>{*desktop.windowID(mixer, "mixer"),
                                                          *desktop.windowID(mixer, "tracks")}));

    EXPECT_EQ(output.summary.status, UnifiedToolOutputParts::Status::success);
    ASSERT_EQ(output.summary.highlights.size(), 1u);
    EXPECT_EQ(output.summary.highlights[0].label, "TextEditor");
    EXPECT_EQ(output.summary.highlights[0].value, "1 window");
    EXPECT_EQ(output.summary.counts, (std::map<std::string, std::int64_t>{{"applications", 3},
                                                                          {"appsWithWindows", 3},
                                                                          {"totalWindows", 4},
                                                                          {"incompleteApplications", 0},
                                                                          {"omittedApplications", 0}}));
    EXPECT_TRUE(service->applicationMutationInventory().isComplete());
    EXPECT_EQ(service->applicationMutationInventory().items.size(), 3u);

    const auto found = service->findApplication("PID:" + std::to_string(mixer));
    EXPECT_EQ(found.processStartIdentity, first.processStartIdentity);
    EXPECT_EQ(found.windowIDs, first.windowIDs);
    ASSERT_TRUE(found.selectorResolutionProofs);
    ASSERT_EQ(found.selectorResolutionProofs->size(), 1u);
    EXPECT_EQ(found.selectorResolutionProofs->at(0).selectedProcessIdentity, *found.processIdentity());
    EXPECT_EQ(service->getFrontmostApplication().processIdentifier, editor);
}

TEST_F(ApplicationServiceInventoryTest, LookupsProveTheirChoiceOrSayWhyNot) {
    const auto editor = desktop.launch({.bundleIdentifier = "com.example.TextEditor", .name = "TextEditor"});
    desktop.launch({.bundleIdentifier = "com.example.Twin", .name = "Twin A"});
    desktop.launch({.bundleIdentifier = "com.example.Twin", .name = "Twin B"});
    const auto nameless = desktop.launch({.bundleIdentifier = "com.example.Nameless"});
    auto service = makeService();

    const auto found = service->findApplication("  TextEditor ");
    ASSERT_TRUE(found.selectorResolutionProofs);
    EXPECT_EQ(found.selectorResolutionProofs->at(0).normalizedSelector, "TextEditor");
    EXPECT_EQ(found.windowCount, 0);
    EXPECT_EQ(found.windowIDs, std::vector<std::int64_t>{});
    EXPECT_EQ(service->findApplication("PID:" + std::to_string(nameless)).name, "Unknown");
    EXPECT_EQ(failure([&] { service->findApplication(" Nothing "); }), "Application ' Nothing ' not found");
    EXPECT_EQ(failure([&] {
                  service->findApplication("com.example.Twin");
              }).rfind("Multiple apps match 'com.example.Twin'", 0),
              0u);
    EXPECT_THROW(service->isApplicationRunning("com.example.Twin"), TovikError);

    ApplicationService::Configuration unstable;
    std::uint64_t reads = 0;
    unstable.processStartIdentityProvider = [&](std::int32_t) {
        return std::optional<std::uint64_t>(++reads);
    };
    const auto unpinned = makeService(std::move(unstable))->findApplication("TextEditor");
    EXPECT_EQ(unpinned.processStartIdentity, std::nullopt);
    EXPECT_EQ(unpinned.selectorResolutionProofs, std::nullopt);

    EXPECT_EQ(service->getApplicationWithWindowCount("TextEditor").processIdentifier, editor);
}

// An application that never answers is read once, for its metadata read's time-out, and never
// waited for again: the lookups of every other application answer, one that names it by its pid
// says that it did not answer, and the main actor stays free all along.
TEST_F(ApplicationServiceInventoryTest, AHungApplicationIsLeftOutOfLookupsWithoutHoldingTheMainActor) {
    const auto editor = desktop.launch({.bundleIdentifier = "com.example.TextEditor", .name = "TextEditor"});
    const auto frozen = desktop.launch({.bundleIdentifier = "com.example.Frozen", .name = "Frozen"});
    desktop.setHung(frozen, true);
    // The clock moves only once the editor's read has answered its caller, so that only the hung
    // one meets its end.
    platform::Latch editorAnswered(1);
    std::atomic<bool> editorCounted = true; // counting from the lookup by name on
    // The hung read gives its place back only once the application answers again.
    platform::Latch frozenReleased(1);
    std::atomic<bool> frozenCounted = false;
    DetachedApplicationMetadataPool reads{8,
                                          [&](const DetachedApplicationMetadataPool::Key& key) {
                                              if (key.processIdentifier == frozen &&
                                                  !frozenCounted.exchange(true))
                                                  frozenReleased.countDown();
                                          },
                                          clock};
    ApplicationService::Configuration configuration;
    configuration.applicationMetadataProvider = [&](std::int32_t pid, std::optional<std::uint64_t> identity,
                                                    double seconds) {
        auto metadata = DetachedApplicationMetadataCoordinator::run(pid, identity, seconds, reads);
        if (pid == editor && !editorCounted.exchange(true))
            editorAnswered.countDown();
        return metadata;
    };
    auto service = makeService(std::move(configuration));
    // However the test ends, the hung read is let go and has given its place back first.
    bool held = false;
    const platform::ScopeExit thaw([&]() noexcept {
        desktop.setHung(frozen, false);
        if (held)
            frozenReleased.wait();
    });

    // A lookup by pid reads that process alone: the hung one is not even asked.
    EXPECT_EQ(service->findApplication("PID:" + std::to_string(editor)).name, "TextEditor");
    editorCounted = false;

    auto first = platform::Task<ServiceApplicationInfo>::detached(
        [&] { return service->findApplication("TextEditor"); });
    desktop.waitUntilBlocked(frozen, 1);
    held = true;
    editorAnswered.wait();
    EXPECT_EQ(platform::MainActor::run([] { return std::string("free"); }), "free");
    clock->advance(std::chrono::milliseconds(250));
    EXPECT_EQ(first.value().processIdentifier, editor);

    // Its read is still held: every later lookup leaves it out at once.
    const auto pinned = service->findApplication("PID:" + std::to_string(editor));
    EXPECT_EQ(pinned.name, "TextEditor");
    EXPECT_TRUE(pinned.selectorResolutionProofs);
    EXPECT_TRUE(service->isApplicationRunning("TextEditor"));
    EXPECT_FALSE(service->isApplicationRunning("Frozen"));
    EXPECT_EQ(failure([&] { service->findApplication("PID:" + std::to_string(frozen)); }),
              "Operation timed out: Application PID " + std::to_string(frozen) +
                  " did not answer within 0.25s");
    EXPECT_EQ(failure([&] { service->findApplication("Frozen"); }), "Application 'Frozen' not found");
    const auto windows = service->listWindows("TextEditor", std::nullopt);
    ASSERT_TRUE(windows.data.targetApplication);
    EXPECT_EQ(windows.data.targetApplication->processIdentifier, editor);

    const auto inventory = service->applicationMutationInventory();
    ASSERT_EQ(inventory.items.size(), 1u);
    EXPECT_EQ(inventory.items.front().processIdentifier, editor);
    EXPECT_EQ(inventory.warnings, std::vector<std::string>{"Application PID " + std::to_string(frozen) +
                                                           " metadata was unavailable and was omitted."});

    // Once it answers again, its held read ends and the next lookup finds it.
    desktop.setHung(frozen, false);
    frozenReleased.wait();
    EXPECT_EQ(service->findApplication("Frozen").processIdentifier, frozen);
}

TEST_F(ApplicationServiceInventoryTest, AProcessReplacedBetweenCensusAndRecordsIsOmittedAndCounted) {
    const auto pid = desktop.launch({.name = "Mixer"});
    std::atomic<std::uint64_t> generation = 1;
    ApplicationService::Configuration replaced;
    replaced.processStartIdentityProvider = [&](std::int32_t) {
        return std::optional<std::uint64_t>(generation.load());
    };
    replaced.applicationMetadataProvider = [&](std::int32_t, std::optional<std::uint64_t> identity, double) {
        EXPECT_EQ(identity, 1u);
        generation = 2;
        DetachedApplicationMetadata metadata;
        metadata.name = "Mixer";
        return metadata;
    };
    const auto output = makeService(std::move(replaced))->listApplications();
    EXPECT_TRUE(output.data.applications.empty());
    EXPECT_EQ(output.summary.status, UnifiedToolOutputParts::Status::partial);
    EXPECT_EQ(output.summary.counts.at("omittedApplications"), 1);
    EXPECT_EQ(output.metadata.warnings,
              std::vector<std::string>{"Application PID " + std::to_string(pid) +
                                       " changed process generation during inventory and "
                                       "was omitted."});
}

TEST_F(ApplicationServiceInventoryTest, WithoutAFrontmostApplicationTheLookupSaysSo) {
    EXPECT_EQ(failure([&] { makeService()->getFrontmostApplication(); }),
              "Application 'frontmost' not found");
}

TEST_F(ApplicationServiceInventoryTest, AListingWhoseCensusIsHeldFailsWithTheBudgetErrorUntilReleased) {
    desktop.launch({.name = "Mixer"});
    platform::Latch censusHeld(1);
    std::atomic<bool> counted = false;
    ApplicationService::Configuration held;
    held.runningApplicationProcessIdentifiersProvider = [&] {
        if (!counted.exchange(true))
            censusHeld.countDown();
        release.wait();
        return std::vector<std::int32_t>{};
    };
    auto service = makeService(std::move(held));
    EXPECT_EQ(failureAfterTheBudget([&] { service->listApplications(); }, censusHeld), budgetError);
    EXPECT_EQ(failure([&] { service->listApplications(); }), budgetError);
    EXPECT_FALSE(release.isSet());
    release.set();
    worker.waitUntilIdle();
    EXPECT_EQ(service->listApplications().summary.status, UnifiedToolOutputParts::Status::success);
}

TEST_F(ApplicationServiceInventoryTest, HungApplicationsFillThePoolAndTheListingDegradesTheRest) {
    std::atomic<std::int64_t> completions = 0;
    platform::Latch allReleased(8);
    DetachedApplicationMetadataPool hungPool(8, [&](const DetachedApplicationMetadataPool::Key&) {
        ++completions;
        allReleased.countDown();
    });
    std::vector<std::int32_t> hung;
    std::vector<platform::Task<void>> readers;
    for (int i = 0; i < 8; ++i) {
        const auto pid = desktop.launch({.name = "Hung " + std::to_string(i)});
        desktop.setHung(pid, true);
        hung.push_back(pid);
        readers.push_back(platform::Task<void>::detached([&hungPool, pid] {
            EXPECT_THROW(DetachedApplicationMetadataCoordinator::run(
                             pid, SystemIdentityResolver::processStartIdentity(pid), 60.0, hungPool),
                         platform::CancellationError);
        }));
        desktop.waitUntilBlocked(pid, 1);
    }
    const platform::ScopeExit unhang([&] {
        for (auto& reader : readers) {
            reader.cancel();
            reader.value();
        }
        for (const auto pid : hung)
            desktop.setHung(pid, false);
        allReleased.wait();
    });

    const auto ninth = desktop.launch({.name = "Ninth"});
    EXPECT_THROW(DetachedApplicationMetadataCoordinator::run(
                     ninth, SystemIdentityResolver::processStartIdentity(ninth), 1.0, hungPool),
                 ApplicationMetadataAdmissionError);
    EXPECT_EQ(completions, 0);

    ApplicationService::Configuration configuration;
    configuration.runningApplicationProcessIdentifiersProvider = [ninth] {
        return std::vector<std::int32_t>{ninth};
    };
    configuration.metadataPool = &hungPool;
    auto service = makeService(std::move(configuration));
    const auto output = service->listApplications();
    ASSERT_EQ(output.data.applications.size(), 1u);
    EXPECT_EQ(output.data.applications[0].isHiddenKnown, false);
    EXPECT_EQ(output.summary.status, UnifiedToolOutputParts::Status::partial);
    EXPECT_EQ(output.metadata.warnings,
              std::vector<std::string>{"Application metadata capacity was exhausted for PID " +
                                       std::to_string(ninth) +
                                       "; hidden state and activation policy are unknown"});
    EXPECT_EQ(output.summary.counts.at("incompleteApplications"), 1);
    EXPECT_EQ(completions, 0);
}

} // namespace
} // namespace tovik::automation
