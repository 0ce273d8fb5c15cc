#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Event.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationServiceTesting.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataCoordinator.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataWorker.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

const std::string budgetError =
    "Operation timed out: Application inventory did not complete within its 1.00s "
    "observation budget; native inventory work may still be in progress";

class NoFeedback final : public AutomationFeedbackClient {};

// A service's metadata reads through a pool of the test's own on the test's clock, counted: how
// often each application was asked, and how often a read of it answered its caller.
class CountedMetadataReads {
public:
    explicit CountedMetadataReads(std::shared_ptr<ManualDetectionClock> clock)
        : pool_(8, [](const DetachedApplicationMetadataPool::Key&) {}, std::move(clock)) {}
    CountedMetadataReads(const CountedMetadataReads&) = delete;
    CountedMetadataReads& operator=(const CountedMetadataReads&) = delete;
    // The reads left behind by applications that did not answer end before the desktop goes.
    ~CountedMetadataReads() {
        while (pool_.retainedKeyCount() > 0)
            std::this_thread::yield();
    }

    ApplicationService::Configuration configuration(ApplicationService::Configuration c = {}) {
        c.metadataPool = &pool_;
        c.applicationMetadataProvider = [this](std::int32_t pid, std::optional<std::uint64_t> identity,
                                               double seconds) {
            auto metadata = DetachedApplicationMetadataCoordinator::run(
                pid, identity, seconds, pool_, [this](const DetachedApplicationMetadataRequest& request) {
                    count(asked_, request.processIdentifier);
                    return DetachedApplicationMetadataWorker::read(request);
                });
            count(answered_, pid);
            return metadata;
        };
        return c;
    }

    std::int64_t asked(std::int32_t pid) const { return counted(asked_, pid); }
    std::int64_t answered(std::int32_t pid) const { return counted(answered_, pid); }
    std::int64_t asked(const std::vector<std::int32_t>& pids) const {
        std::int64_t total = 0;
        for (const auto pid : pids)
            total += asked(pid);
        return total;
    }
    void waitUntilAnswered(std::int32_t pid, std::int64_t count) const {
        while (answered(pid) < count)
            std::this_thread::yield();
    }

private:
    void count(std::map<std::int32_t, std::int64_t>& counts, std::int32_t pid) {
        std::lock_guard lock(mutex_);
        ++counts[pid];
    }
    std::int64_t counted(const std::map<std::int32_t, std::int64_t>& counts, std::int32_t pid) const {
        std::lock_guard lock(mutex_);
        const auto found = counts.find(pid);
        return found == counts.end() ? 0 : found->second;
    }

    mutable std::mutex mutex_;
    std::map<std::int32_t, std::int64_t> asked_;
    std::map<std::int32_t, std::int64_t> answered_;
    DetachedApplicationMetadataPool pool_;
};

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

    // Notes and a Viewer that answer, and `copies` more copies of Viewer that never do.
    struct HungViewers {
        std::int32_t notes = 0;
        std::int32_t viewer = 0;
        std::vector<std::int32_t> hung;
    };
    HungViewers launchHungViewers(std::size_t copies) {
        HungViewers scene;
        scene.notes = desktop.launch({.bundleIdentifier = "com.example.Notes", .name = "Notes"});
        scene.viewer = desktop.launch({.bundleIdentifier = "com.example.Viewer", .name = "Viewer"});
        for (std::size_t copy = 0; copy < copies; ++copy) {
            const auto pid = desktop.launch({.bundleIdentifier = "com.example.Viewer", .name = "Viewer"});
            desktop.setHung(pid, true);
            scene.hung.push_back(pid);
        }
        return scene;
    }

    // Lets the copies of `scene` answer again when it ends.
    auto thawing(const HungViewers& scene) {
        return platform::ScopeExit([this, &scene]() noexcept {
            for (const auto pid : scene.hung)
                desktop.setHung(pid, false);
        });
    }

    // Lists the windows of `pid`, which does not answer, as the `windows` command does: its
    // metadata read's time-out passes once it is asked. Answers what the listing threw.
    std::string windowsOfTheHung(ApplicationService& service, std::int32_t pid) {
        auto listing = platform::Task<std::string>::detached([&service, pid] {
            return failure([&] { service.listWindows("PID:" + std::to_string(pid), std::nullopt); });
        });
        desktop.waitUntilBlocked(pid, 1);
        clock->advance(std::chrono::milliseconds(250));
        return listing.value();
    }

    // `call`, on a task of its own; whenever it asks one of `hung` again, the clock passes that
    // read's time-out, so the call ends however often it asks them.
    template <typename F>
    std::invoke_result_t<F&> whileTheHungAreAsked(const CountedMetadataReads& reads,
                                                  const std::vector<std::int32_t>& hung, F call) {
        auto run = platform::Task<std::invoke_result_t<F&>>::detached(std::move(call));
        auto asked = reads.asked(hung);
        while (!run.isFinished()) {
            if (const auto now = reads.asked(hung); now > asked) {
                asked = now;
                clock->advance(std::chrono::milliseconds(250));
            }
            std::this_thread::yield();
        }
        return run.value();
    }

    // Every request about Notes and the healthy Viewer is answered as the copies that never
    // answer are left out of it, each named where a listing names what it leaves out.
    void expectNotesAndTheViewerAnswered(ApplicationService& service, const HungViewers& scene,
                                         const CountedMetadataReads& reads) {
        const auto pid = [](std::int32_t p) { return std::to_string(p); };
        EXPECT_EQ(service.findApplication("PID:" + pid(scene.notes)).name, "Notes");
        EXPECT_EQ(service.findApplication("Notes").processIdentifier, scene.notes);
        EXPECT_EQ(service.findApplication("Viewer").processIdentifier, scene.viewer);
        const auto windows = service.listWindows("PID:" + pid(scene.notes), std::nullopt);
        ASSERT_TRUE(windows.data.targetApplication);
        EXPECT_EQ(windows.data.targetApplication->processIdentifier, scene.notes);

        const auto inventory =
            whileTheHungAreAsked(reads, scene.hung, [&] { return service.applicationMutationInventory(); });
        std::vector<std::int32_t> items;
        for (const auto& item : inventory.items)
            items.push_back(item.processIdentifier);
        EXPECT_EQ(items, (std::vector<std::int32_t>{scene.notes, scene.viewer}));
        std::vector<std::string> omitted;
        for (const auto hung : scene.hung)
            omitted.push_back("Application PID " + pid(hung) + " metadata was unavailable and was omitted.");
        EXPECT_EQ(inventory.warnings, omitted);

        const auto listing = whileTheHungAreAsked(reads, scene.hung, [&] { return service.listApplications(); });
        std::map<std::int32_t, std::string> names;
        for (const auto& application : listing.data.applications)
            names[application.processIdentifier] = application.name;
        EXPECT_EQ(names.at(scene.notes), "Notes");
        EXPECT_EQ(names.at(scene.viewer), "Viewer");
        EXPECT_EQ(listing.summary.counts.at("incompleteApplications"),
                  static_cast<std::int64_t>(scene.hung.size()));
        for (const auto hung : scene.hung)
            EXPECT_EQ(names.at(hung), "PID " + pid(hung));
    }

    void expectTheOthersAnsweredBesideHungViewers(std::size_t copies) {
        const auto scene = launchHungViewers(copies);
        CountedMetadataReads reads(clock);
        auto service = makeService(reads.configuration());
        const auto thaw = thawing(scene);
        for (const auto pid : scene.hung)
            EXPECT_EQ(windowsOfTheHung(*service, pid), "Operation timed out: Application PID " +
                                                           std::to_string(pid) + " did not answer within 0.25s");
        expectNotesAndTheViewerAnswered(*service, scene, reads);

        const auto inventory =
            whileTheHungAreAsked(reads, scene.hung, [&] { return service->applicationMutationInventory(); });
        EXPECT_EQ(inventory.items.size(), 2u);
        const auto listing = whileTheHungAreAsked(reads, scene.hung, [&] { return service->listApplications(); });
        EXPECT_EQ(listing.data.applications.size(), 2 + copies);
        for (const auto pid : scene.hung)
            EXPECT_EQ(reads.asked(pid), 1) << pid;
        expectNotesAndTheViewerAnswered(*service, scene, reads);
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

// The mutation inventory reads what each application says of itself before its pass, pinned to
// the generation its census saw; a process replaced since then is named as changed, never listed
// under what the one before it said.
TEST_F(ApplicationServiceInventoryTest, TheMutationInventoryTrustsAReadOnlyForTheGenerationItWasPinnedTo) {
    const auto pid = desktop.launch({.name = "Mixer"});
    std::atomic<std::uint64_t> generation = 1;
    ApplicationService::Configuration replaced;
    replaced.mutationIdentityObservationProvider = [&](std::int32_t) {
        return SystemIdentityResolver::ProcessStartIdentityObservation::identity(generation.load());
    };
    replaced.applicationMetadataProvider = [&](std::int32_t, std::optional<std::uint64_t> identity, double seconds) {
        EXPECT_EQ(identity, 1u);
        EXPECT_EQ(seconds, 0.25);
        generation = 2;
        DetachedApplicationMetadata metadata;
        metadata.name = "Mixer";
        return metadata;
    };
    const auto inventory = makeService(std::move(replaced))->applicationMutationInventory();
    EXPECT_TRUE(inventory.items.empty());
    EXPECT_EQ(inventory.warnings, std::vector<std::string>{"Application PID " + std::to_string(pid) +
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
    // A lookup of it is refused for the pool's want of a place, never as its own silence.
    EXPECT_EQ(failure([&] { service->findApplication("PID:" + std::to_string(ninth)); }),
              "Operation timed out: Application metadata capacity was exhausted for PID " + std::to_string(ninth));
    EXPECT_EQ(completions, 0);
}

// Applications that never answer each keep one read, whoever asked for them, but past its
// time-out no place of the pool: with copies of Viewer hung, each asked for its windows, every
// request about Notes and the healthy Viewer is still answered, and a listing names the copies it
// leaves out. A listing pins its reads to the generation it read and a lookup does not; they are
// reads of one application all the same, so a whole `apps` (both inventories) asks none of the
// copies again and Notes stays answered after it.
TEST_F(ApplicationServiceInventoryTest, EightHungApplicationsLeaveEveryRequestAboutTheOthersAnswered) {
    expectTheOthersAnsweredBesideHungViewers(8);
}

TEST_F(ApplicationServiceInventoryTest, FourHungApplicationsLeaveEveryRequestAboutTheOthersAnswered) {
    expectTheOthersAnsweredBesideHungViewers(4);
}

// Twelve copies of three applications that never answer, more than the pool has places, each
// asked for its windows again and again and met by listing after listing: each costs one read in
// all, and every request about Notes and the healthy Viewer is answered throughout.
TEST_F(ApplicationServiceInventoryTest, HungCopiesOfSeveralApplicationsAskedAgainAndAgainCostOneReadEach) {
    HungViewers scene;
    scene.notes = desktop.launch({.bundleIdentifier = "com.example.Notes", .name = "Notes"});
    scene.viewer = desktop.launch({.bundleIdentifier = "com.example.Viewer", .name = "Viewer"});
    const std::vector<std::string> applications{"Viewer", "Mixer", "Frozen"};
    for (std::size_t copy = 0; copy < 12; ++copy) {
        const std::string& name = applications[copy % applications.size()];
        const auto pid = desktop.launch({.bundleIdentifier = "com.example." + name, .name = name});
        desktop.setHung(pid, true);
        scene.hung.push_back(pid);
    }
    CountedMetadataReads reads(clock);
    auto service = makeService(reads.configuration());
    const auto thaw = thawing(scene);
    for (std::int64_t round = 0; round < 2; ++round)
        for (const auto pid : scene.hung)
            EXPECT_EQ(windowsOfTheHung(*service, pid),
                      "Operation timed out: Application PID " + std::to_string(pid) + " did not answer within 0.25s");
    for (std::int64_t round = 0; round < 3; ++round)
        expectNotesAndTheViewerAnswered(*service, scene, reads);
    for (const auto pid : scene.hung)
        EXPECT_EQ(reads.asked(pid), 1) << pid;
}

// A lookup by name whose budget passes while applications that never answer hold its reads asks
// none of the others with no time left, to say then that the one named is not running or blame it
// for not answering: it is refused naming its budget. Its next lookup leaves the hung ones out at
// once and finds the application.
TEST_F(ApplicationServiceInventoryTest, ALookupWhoseBudgetPassesAsksNoOneWithNoTimeLeftAndNamesItsBudget) {
    HungViewers scene;
    for (std::size_t copy = 0; copy < 8; ++copy) {
        const auto pid = desktop.launch({.bundleIdentifier = "com.example.Viewer", .name = "Viewer"});
        desktop.setHung(pid, true);
        scene.hung.push_back(pid);
    }
    scene.notes = desktop.launch({.bundleIdentifier = "com.example.Notes", .name = "Notes"});
    CountedMetadataReads reads(clock);
    auto service = makeService(reads.configuration());
    const auto thaw = thawing(scene);

    auto lookup = platform::Task<std::string>::detached(
        [&] { return failure([&] { service->findApplication("Notes"); }); });
    for (const auto pid : scene.hung)
        desktop.waitUntilBlocked(pid, 1);
    clock->advance(std::chrono::seconds(1));
    EXPECT_EQ(lookup.value(), budgetError);
    EXPECT_EQ(reads.asked(scene.notes), 0);

    EXPECT_EQ(service->findApplication("Notes").processIdentifier, scene.notes);
    EXPECT_EQ(reads.asked(scene.hung), 8);
}

// Applications slow to say what they are cost an inventory the longest of their reads, not the
// sum: all are asked at once, while the inventory worker serves other steps. One that answers
// within its read's time-out is listed, one that does not is left out and named, and the
// inventory is answered, partial, never failed for them.
TEST_F(ApplicationServiceInventoryTest, SlowApplicationsAreAskedSideBySideAndEachListedOrNamed) {
    for (const std::size_t slowCount : {4u, 8u}) {
        SCOPED_TRACE(slowCount);
        const auto scene = launchHungViewers(slowCount);
        const auto half = static_cast<std::ptrdiff_t>(slowCount / 2);
        const std::vector<std::int32_t> answering(scene.hung.begin(), scene.hung.begin() + half);
        const std::vector<std::int32_t> late(scene.hung.begin() + half, scene.hung.end());
        {
            CountedMetadataReads reads(clock);
            auto service = makeService(reads.configuration());
            auto inventory = platform::Task<DesktopTargetPlanning::Inventory<ServiceApplicationInfo>>::detached(
                [&] { return service->applicationMutationInventory(); });
            // However the round ends, the slow ones answer and the inventory has ended first.
            const platform::ScopeExit thaw([&]() noexcept {
                for (const auto pid : scene.hung)
                    desktop.setHung(pid, false);
                (void)inventory.waitUntil(platform::Deadline::never());
            });
            desktop.waitUntilBlocked(scene.hung.front(), 1);
            bool served = false;
            EXPECT_NO_THROW(served = worker.run(1.0, [] { return true; }));
            ASSERT_TRUE(served) << "the inventory worker waits on a slow application";
            for (const auto pid : scene.hung)
                desktop.waitUntilBlocked(pid, 1);
            for (const auto pid : answering)
                desktop.setHung(pid, false);
            // Only then does the time-out pass: every read but the late ones has answered.
            for (const auto pid : std::vector<std::int32_t>{scene.notes, scene.viewer})
                reads.waitUntilAnswered(pid, 1);
            for (const auto pid : answering)
                reads.waitUntilAnswered(pid, 1);
            clock->advance(std::chrono::milliseconds(250));

            const auto answered = inventory.value();
            std::vector<std::int32_t> items;
            for (const auto& item : answered.items)
                items.push_back(item.processIdentifier);
            std::vector<std::int32_t> listed{scene.notes, scene.viewer};
            listed.insert(listed.end(), answering.begin(), answering.end());
            EXPECT_EQ(items, listed);
            std::vector<std::string> omitted;
            for (const auto pid : late)
                omitted.push_back("Application PID " + std::to_string(pid) +
                                  " metadata was unavailable and was omitted.");
            EXPECT_EQ(answered.warnings, omitted);
            EXPECT_EQ(answered.completeness, DesktopTargetPlanning::InventoryCompleteness::partial);

            // The presentation listing asks none of the late ones again and names each.
            const auto listing = service->listApplications();
            EXPECT_EQ(listing.data.applications.size(), 2 + slowCount);
            EXPECT_EQ(listing.summary.counts.at("incompleteApplications"),
                      static_cast<std::int64_t>(late.size()));
            for (const auto pid : late)
                EXPECT_EQ(reads.asked(pid), 1) << pid;
        }
        for (const auto pid : scene.hung)
            desktop.quit(pid);
        desktop.quit(scene.notes);
        desktop.quit(scene.viewer);
    }
}


// More slow applications than reads in flight wait their turns, each turn a read's time-out; the
// reads end a quarter of the budget before it, so an inventory is answered, partial, within its
// budget, naming those whose turn never came as well as those that did not answer in it.
TEST_F(ApplicationServiceInventoryTest, SlowApplicationsBeyondThoseInFlightLeaveTheInventoryAnsweredWithinItsBudget) {
    const auto scene = launchHungViewers(31);
    // Runs `call` on a service of its own, the copies hung, and lets three turns of eight reads
    // each pass their time-outs, which fill the reads' three quarters of the budget.
    const auto turns = [&](auto call) {
        CountedMetadataReads reads(clock);
        auto service = makeService(reads.configuration());
        const auto thaw = thawing(scene);
        for (const auto pid : scene.hung)
            desktop.setHung(pid, true);
        auto run = platform::Task<std::invoke_result_t<decltype(call)&, ApplicationService&>>::detached(
            [&] { return call(*service); });
        std::int64_t passed = 0;
        while (!run.isFinished()) {
            const auto asked = reads.asked(scene.hung);
            if (asked > 8 * passed &&
                asked == std::min<std::int64_t>(8 * (passed + 1), static_cast<std::int64_t>(scene.hung.size()))) {
                ++passed;
                clock->advance(std::chrono::milliseconds(250));
            }
            std::this_thread::yield();
        }
        EXPECT_EQ(reads.asked(scene.hung), 24);
        return run.value();
    };

    const auto inventory = turns([](ApplicationService& service) { return service.applicationMutationInventory(); });
    std::vector<std::int32_t> items;
    for (const auto& item : inventory.items)
        items.push_back(item.processIdentifier);
    EXPECT_EQ(items, (std::vector<std::int32_t>{scene.notes, scene.viewer}));
    std::vector<std::string> omitted;
    for (const auto pid : scene.hung)
        omitted.push_back("Application PID " + std::to_string(pid) + " metadata was unavailable and was omitted.");
    EXPECT_EQ(inventory.warnings, omitted);
    EXPECT_EQ(inventory.completeness, DesktopTargetPlanning::InventoryCompleteness::partial);

    const auto listing = turns([](ApplicationService& service) { return service.listApplications(); });
    std::map<std::int32_t, std::vector<std::string>> warnings;
    for (const auto& application : listing.data.applications)
        warnings[application.processIdentifier] = application.metadataWarnings.value_or(std::vector<std::string>{});
    EXPECT_EQ(warnings.size(), 33u);
    EXPECT_EQ(warnings.at(scene.notes), std::vector<std::string>{});
    for (std::size_t index = 0; index < scene.hung.size(); ++index) {
        const std::string pid = std::to_string(scene.hung[index]);
        EXPECT_EQ(warnings.at(scene.hung[index]),
                  std::vector<std::string>{(index < 24 ? "Application metadata timed out after 0.25s for PID " + pid
                                                       : "Application metadata capacity was exhausted for PID " + pid) +
                                           "; hidden state and activation policy are unknown"});
    }
}

} // namespace
} // namespace tovik::automation
