#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ChildProcess.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinatorTesting.hpp"
#include "TovikAutomationKit/Dock/DockService.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation::testing {

// The desktop's process seam, except that the Dock's start identity reads as a new generation
// from the `restartAfterReads`-th read on (the Dock restarted under its pid).
class RestartingDockProcesses final : public platform::process::Backend {
public:
    RestartingDockProcesses(std::shared_ptr<platform::process::Backend> inner, std::int32_t dock)
        : inner_(std::move(inner)), dock_(dock) {}
    std::optional<std::int64_t> restartAfterReads;
    std::int64_t dockReads = 0;

    std::optional<std::uint64_t> startIdentity(std::int32_t pid) override {
        auto identity = inner_->startIdentity(pid);
        if (pid != dock_)
            return identity;
        ++dockReads;
        if (identity && restartAfterReads && dockReads > *restartAfterReads)
            return *identity + 1;
        return identity;
    }
    std::optional<std::uint64_t> uniqueIdentity(std::int32_t pid) override {
        return inner_->uniqueIdentity(pid);
    }
    bool isAlive(std::int32_t pid) override { return inner_->isAlive(pid); }
    std::optional<std::string> executablePath(std::int32_t pid) override {
        return inner_->executablePath(pid);
    }
    std::optional<std::uint32_t> effectiveUserID(std::int32_t pid) override {
        return inner_->effectiveUserID(pid);
    }
    std::vector<std::int32_t> allProcessIdentifiers() override { return inner_->allProcessIdentifiers(); }
    std::int32_t currentProcessIdentifier() override { return inner_->currentProcessIdentifier(); }
    std::optional<platform::Bundle> mainBundle() override { return inner_->mainBundle(); }

private:
    std::shared_ptr<platform::process::Backend> inner_;
    std::int32_t dock_;
};

// The desktop's child runner, except that a tool named in `settled` is handed back only once it
// has ended by itself. The exit wait that follows then finds it ended at once, whatever its
// time-out and however busy the machine: only the tools that are meant to hang meet a time-out.
// Every launch is logged as it is asked for, on the caller's thread, so a test counts the tools
// it started without waiting for a tool's own thread to run.
class ToolsSettledBeforeTheirWait final : public platform::process::ChildRunner {
public:
    explicit ToolsSettledBeforeTheirWait(std::shared_ptr<platform::process::ChildRunner> inner,
                                         std::set<std::string> settled = {})
        : inner_(std::move(inner)), settled_(std::move(settled)) {}

    void settle(std::set<std::string> executablePaths) {
        const std::lock_guard lock(mutex_);
        settled_ = std::move(executablePaths);
    }
    // Each launch as "<executable> <first argument>", in the order they were asked for.
    std::vector<std::string> launches() const {
        const std::lock_guard lock(mutex_);
        return launches_;
    }

    std::shared_ptr<platform::process::Child>
    launch(const platform::process::LaunchRequest& request) override {
        bool settles = false;
        {
            const std::lock_guard lock(mutex_);
            launches_.push_back(request.executablePath + " " +
                                (request.arguments.empty() ? std::string() : request.arguments.front()));
            settles = settled_.contains(request.executablePath);
        }
        auto child = inner_->launch(request);
        if (settles)
            (void)child->waitUntilExit(platform::Deadline::never());
        return child;
    }

private:
    std::shared_ptr<platform::process::ChildRunner> inner_;
    mutable std::mutex mutex_;
    std::set<std::string> settled_;
    std::vector<std::string> launches_;
};

// The Dock's two tools, which end by themselves on the simulated desktop unless a test makes one
// hang.
inline std::set<std::string> simulatedDockTools() {
    return {std::string(platform::sim::Desktop::kDefaultsPath), std::string(platform::sim::Desktop::kKillallPath)};
}

// `backends` with `children` in place of their child runner.
inline platform::Backends withChildRunner(platform::Backends backends,
                                          std::shared_ptr<platform::process::ChildRunner> children) {
    backends.children = std::move(children);
    return backends;
}

// The example Dock scene with its bundles on disk, installed, and a Dock service whose
// application folders are the desktop's.
class DockSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto pids =
            platform::sim::Scene::load(platform::testing::sceneFile("Dock.json")).apply(desktop, root.path());
        dock = pids.at(2);
        auto installed = desktop.backends();
        processes = std::make_shared<RestartingDockProcesses>(installed.process, dock);
        installed.process = processes;
        installed.children = std::make_shared<ToolsSettledBeforeTheirWait>(installed.children, simulatedDockTools());
        backends.emplace(installed);
        const auto folders = desktop.applicationSearchDirectories();
        // The Dock looks in every application folder but the system's core services.
        service = std::make_shared<DockService>(
            std::make_shared<NoopAutomationFeedbackClient>(), sceneLanes.coordinator(),
            DockService::standardDockVisibilityCommandRunner(),
            std::vector<std::string>{folders.at(0), folders.at(1), folders.at(3), folders.at(4)});
        identity = ApplicationProcessIdentity{dock, *SystemIdentityResolver::processStartIdentity(dock)};
        processes->dockReads = 0;
    }

    void TearDown() override { releaseTheDock(); }

    // Runs `call` on a task of its own until `blocked` calls wait on the hung process `pid` (the
    // Dock by default), shows that the main actor still answers meanwhile, then lets every read
    // budget pass: what the call threw, nothing when it answered.
    template <typename Call>
    std::exception_ptr errorOnceHung(Call call, std::optional<std::int32_t> pid = std::nullopt,
                                     std::int64_t blocked = 1) {
        auto task = platform::Task<std::exception_ptr>::detached([call] {
            try {
                call();
            } catch (...) {
                return std::current_exception();
            }
            return std::exception_ptr();
        });
        desktop.waitUntilBlocked(pid.value_or(dock), blocked);
        EXPECT_EQ(platform::MainActor::run([] { return 7; }), 7);
        EXPECT_FALSE(task.isFinished());
        desktop.readBudgetClock()->advance(std::chrono::hours(1));
        return task.value();
    }

    // Lets the Dock answer again and waits until what its lane still held has run.
    void releaseTheDock() {
        // A test may have restarted the Dock under another pid.
        if (!processes->isAlive(dock))
            return;
        desktop.setHung(dock, false);
        EXPECT_EQ(ElementDetectionTimeoutRunner::runDetached(dock, identity.processStartIdentity, 30.0,
                                                             std::nullopt, [] { return 1; }),
                  1);
    }

    std::int64_t dockPresses(const std::string& action = "AXPress") const {
        const auto log = desktop.callLog();
        return std::count_if(log.begin(), log.end(), [&](const platform::sim::Desktop::CallRecord& call) {
            return call.function == "performAction" && call.pid == dock && call.detail == action;
        });
    }

    platform::testing::TempDir root;
    platform::sim::Desktop desktop;
    std::optional<platform::ScopedBackends> backends;
    std::shared_ptr<RestartingDockProcesses> processes;
    TemporaryLaneCoordinator sceneLanes;
    std::shared_ptr<DockService> service;
    std::int32_t dock = 0;
    ApplicationProcessIdentity identity;
};

template <typename Call> DesktopActionFailure dockFailureOf(Call&& call) {
    try {
        call();
    } catch (const DesktopActionFailure& failure) {
        return failure;
    }
    ADD_FAILURE() << "no DesktopActionFailure";
    return DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local,
                                                    DesktopActionOutcome::RefusalReason::invalidRequest,
                                                    "none", std::nullopt, std::nullopt, std::nullopt);
}

} // namespace tovik::automation::testing
