#pragma once

// The menu service on the simulated status-item scene, for the menu tests. Nothing here is used
// outside tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinatorTesting.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/Menus/MenuService.hpp"
#include "Ulmark/AccessibilityElementCore/AXTimeoutConfiguration.hpp"

namespace tovik::automation::testing {

// Editor (frontmost), Window Server, Control Center, Clipper and Menu Bar (which serves the
// system menu bar once a test sets it) on one display; both menu-bar switches off, the
// process-wide time-out at 10 s, and a menu service with partial matching and an empty Control
// Center table.
class StatusItemsMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto scene = platform::sim::Scene::load(platform::testing::sceneFile("StatusItems.json"));
        editScene(scene);
        pids = scene.apply(desktop);
        backends.emplace(desktop.backends());
        environment.unset("TOVIK_MENUBAR_AUGMENT_AX");
        environment.unset("TOVIK_MENUBAR_DEEP_AX_SWEEP");
        platform::MainActor::run([] { ulmark::AXTimeoutConfiguration::setGlobalTimeout(10.0F); });
        menus = std::make_shared<MenuService>(
            nullptr, SearchPolicy::balanced, platform::log::Logger("app.tovik.core", "MenuService"),
            std::make_shared<NoopAutomationFeedbackClient>(), true, 2.0, lanes.coordinator(),
            platform::WallClock::system(), platform::ReadBudgetClock::now,
            std::make_shared<ControlCenterIdentifierLookup>(std::map<std::string, std::string>{}));
    }
    void TearDown() override {
        for (const std::int32_t pid : hung)
            desktop.setHung(pid, false);
        // What the lanes still held runs to its end before the desktop goes.
        for (const std::int32_t pid : pids)
            (void)ElementDetectionTimeoutRunner::runDetached(pid, std::nullopt, 30.0, std::nullopt, [] { return 1; });
    }
    // A fixture's changes to the scene before it runs.
    virtual void editScene(platform::sim::Scene&) {}
    // Makes the accessibility of `name` stop answering until the test ends.
    std::int32_t hang(const std::string& name) {
        const std::int32_t pid = pidOf(name);
        desktop.setHangScope(pid, platform::sim::HangScope::accessibility);
        desktop.setHung(pid, true);
        hung.push_back(pid);
        return pid;
    }
    // Runs `call` on a task of its own until it waits on the hung process `pid`, shows that the
    // main actor still answers meanwhile, then lets every read budget pass: the call's answer.
    template <typename Call> auto answerOnceHung(std::int32_t pid, Call call) {
        auto task = platform::Task<std::invoke_result_t<Call>>::detached(std::move(call));
        desktop.waitUntilBlocked(pid, 1);
        EXPECT_EQ(platform::MainActor::run([] { return 7; }), 7);
        EXPECT_FALSE(task.isFinished());
        desktop.readBudgetClock()->advance(std::chrono::hours(1));
        return task.value();
    }
    std::int32_t pidOf(const std::string& name) const {
        static const std::vector<std::string> order = {"Editor", "Window Server", "Control Center", "Clipper",
                                                       "Menu Bar"};
        return pids.at(static_cast<std::size_t>(std::find(order.begin(), order.end(), name) - order.begin()));
    }

    platform::sim::Desktop desktop;
    std::optional<platform::ScopedBackends> backends;
    platform::testing::ScopedEnv environment;
    std::vector<std::int32_t> pids;
    std::vector<std::int32_t> hung;
    TemporaryLaneCoordinator lanes;
    std::shared_ptr<MenuService> menus;
};

} // namespace tovik::automation::testing
