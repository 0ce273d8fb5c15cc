#pragma once

// The menu service on the simulated status-item scene, for the menu tests. Nothing here is used
// outside tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "TovikAutomationKit/ClickServiceAndBackgroundInput/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinatorTesting.hpp"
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
    // A fixture's changes to the scene before it runs.
    virtual void editScene(platform::sim::Scene&) {}
    std::int32_t pidOf(const std::string& name) const {
        static const std::vector<std::string> order = {"Editor", "Window Server", "Control Center", "Clipper",
                                                       "Menu Bar"};
        return pids.at(static_cast<std::size_t>(std::find(order.begin(), order.end(), name) - order.begin()));
    }

    platform::sim::Desktop desktop;
    std::optional<platform::ScopedBackends> backends;
    platform::testing::ScopedEnv environment;
    std::vector<std::int32_t> pids;
    TemporaryLaneCoordinator lanes;
    std::shared_ptr<MenuService> menus;
};

} // namespace tovik::automation::testing
