#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXObservationWorker.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXObservationWorkerPool.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionCache.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikAutomationKit/ElementDetectionService/ElementDetectionService.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsService.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation::testing {

// The text a detection's TovikError of one case carries (`field` of `Case`), or what the
// detection did instead.
template <typename Case, typename Field, typename F>
std::optional<std::string> tovikErrorText(Field Case::*field, F&& detect) {
    try {
        detect();
    } catch (const TovikError& error) {
        if (const auto* matching = error.as<Case>())
            return matching->*field;
        return "other TovikError: " + error.localizedDescription();
    }
    return "no error";
}

template <typename F> std::string staleText(F&& detect) {
    return *tovikErrorText(&TovikError::SnapshotStale::text, std::forward<F>(detect));
}

// The words of the refusal a read gives when its target changed under it: message, then hint.
template <typename F> std::string observedChangeText(F&& detect) {
    try {
        std::forward<F>(detect)();
    } catch (const DesktopActionFailure& failure) {
        return failure.message() + " " + failure.hint().value_or("(no hint)");
    } catch (const platform::Error& error) {
        return "other error: " + error.localizedDescription();
    }
    return "no error";
}

template <typename F> std::optional<std::string> windowNotFoundCriteria(F&& detect) {
    return tovikErrorText(&TovikError::WindowNotFound::criteria, std::forward<F>(detect));
}

// What the detached reads of a detection saw and did: every request, and optionally a script
// answering in place of the worker or a step run after the worker answered. Touched from the
// main domain only.
struct DetachedReadLog {
    std::vector<DetachedAXObservationRequest> requests;
    std::function<DetachedAXObservationResult(const DetachedAXObservationRequest&)> script;
    std::function<void()> afterRead;
};

// The TextEditor scene on the simulated desktop with everything a detection needs of its own:
// worker lanes, a wall clock for the detection cache that stands still until the test moves it,
// a snapshot store and a manifest root. A hang is released and the lanes drained in teardown.
class TextEditorDetectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        scene = platform::sim::Scene::load(platform::testing::sceneFile("TextEditor.json"));
        pid = scene.apply(desktop).at(0);
        generation = *SystemIdentityResolver::processStartIdentity(pid);
        documentID = *desktop.windowID(pid, "document");
    }

    void TearDown() override {
        for (const std::int32_t hung : hungProcesses)
            desktop.setHung(hung, false);
        for (const std::int32_t hung : hungProcesses)
            EXPECT_TRUE(drained(hung));
        EXPECT_TRUE(drained(pid));
    }

    // Whether the lane of the process's current generation runs work again, everything queued
    // before it done.
    bool drained(std::int32_t of) {
        const auto start = SystemIdentityResolver::processStartIdentity(of);
        if (!start)
            return true;
        return ElementDetectionTimeoutRunner::runDetached(
            of, start, 30.0, std::nullopt, [] { return true; }, pool);
    }

    void hangAccessibility(std::int32_t of) {
        desktop.setHangScope(of, platform::sim::HangScope::accessibility);
        desktop.setHung(of, true);
        hungProcesses.push_back(of);
    }

    // The worker on the test's lanes, its hard deadline on `runnerClock`, every request logged.
    ElementDetectionService::DetachedAXObservationRunner runner() {
        return
            [log = readLog, pool = &pool, clock = runnerClock](const DetachedAXObservationRequest& request) {
                log->requests.push_back(request);
                if (log->script)
                    return log->script(request);
                DetachedAXObservationResult result = ElementDetectionTimeoutRunner::runDetached(
                    request.processIdentifier, request.expectedProcessStartIdentity,
                    request.timing.hardTimeoutSeconds, std::nullopt,
                    [request] { return DetachedAXObservationWorker::inspect(request); }, *pool, clock);
                if (log->afterRead)
                    log->afterRead();
                return result;
            };
    }

    std::shared_ptr<ApplicationService> makeApplicationService() const {
        return std::make_shared<ApplicationService>(std::make_shared<PermissionsService>(),
                                                    std::make_shared<NoopAutomationFeedbackClient>());
    }

    std::shared_ptr<ElementDetectionService> makeService() {
        return std::make_shared<ElementDetectionService>(snapshots, makeApplicationService(), cache, runner(),
                                                         manifestRoot.path());
    }

    WindowContext byProcess(std::int32_t of) const {
        WindowContext context;
        context.applicationProcessId = of;
        return context;
    }

    // Moves the detection cache's clock on.
    void advanceWallClock(double seconds) { *wallNow = wallNow->addingTimeInterval(seconds); }

    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    AXObservationWorkerPool pool;
    std::shared_ptr<const ElementDetectionClock> runnerClock = platform::ReadBudgetClock::shared();
    std::shared_ptr<DetachedReadLog> readLog = std::make_shared<DetachedReadLog>();
    std::shared_ptr<platform::Date> wallNow =
        std::make_shared<platform::Date>(platform::WallClock::system()->now());
    std::shared_ptr<ElementDetectionCache> cache = std::make_shared<ElementDetectionCache>(
        ElementDetectionService::cacheTimeToLive, [now = wallNow] { return *now; });
    platform::testing::TempDir storage;
    platform::testing::TempDir manifestRoot;
    std::shared_ptr<InMemorySnapshotManager> snapshots = std::make_shared<InMemorySnapshotManager>(
        InMemorySnapshotManager::Options(600, 25, false, true),
        std::make_shared<DesktopMutationWatermarkStore>(storage.path()));
    platform::sim::Scene scene;
    std::int32_t pid = 0;
    std::uint64_t generation = 0;
    std::uint32_t documentID = 0;
    std::vector<std::int32_t> hungProcesses;
};

} // namespace tovik::automation::testing
