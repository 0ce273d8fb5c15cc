#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SystemIdentityResolver.hpp"

namespace tovik::automation::testing {

// BackgroundInput.json: Console in front; Board behind it, its window 320 at (300, 200, 500,
// 400) with the "Apply" button (whose press sets "status" to "Applied") under Console's window
// at the screen point `kApply`.
class BackgroundBoardScene : public ::testing::Test {
protected:
    void SetUp() override {
        desktop.setPostToMain(queue.poster());
        const auto pids =
            platform::sim::Scene::load(platform::testing::sceneFile("BackgroundInput.json")).apply(desktop);
        console = pids.at(0);
        board = pids.at(1);
    }

    // The board window as the window server pins it now.
    WindowMutationIdentity boardIdentity() const {
        const auto identity = SystemIdentityResolver::windowMutationIdentity(kBoardWindow);
        EXPECT_TRUE(identity);
        return identity.value_or(WindowMutationIdentity{});
    }
    static platform::Rect boardBounds() { return platform::Rect(300, 200, 500, 400); }

    static constexpr std::uint32_t kBoardWindow = 320;
    static constexpr platform::Point kApply{380, 272};

    platform::testing::ManualMainQueue queue;
    platform::sim::Desktop desktop;
    platform::ScopedBackends scoped{desktop.backends()};
    std::int32_t console = 0;
    std::int32_t board = 0;
};

} // namespace tovik::automation::testing
