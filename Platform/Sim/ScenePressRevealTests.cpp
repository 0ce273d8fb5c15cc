/*
 * Loads the WebContent scene into a fresh simulated desktop and checks that a hidden node enters
 * the accessibility tree when its parent is pressed, and that two of the scene's three
 * applications have no bundle identifier. SetUp launches the scene and keeps the pids in scene
 * order, so the tests pick an application by its index.
 */
#include <gtest/gtest.h>

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"

namespace platform::sim {
namespace {

class ScenePressReveal : public ::testing::Test {
protected:
    void SetUp() override {
        desktop.setPostToMain(queue.poster());
        pids = Scene::load(testing::sceneFile("WebContent.json")).apply(desktop);
    }
    // A failed read and a value that is no array both count as 0.
    std::size_t childCount(const ax::ElementRef& element) {
        const auto children = ax->copyAttributeValue(element, "AXChildren");
        return children.value && children.value->arrayValue() ? children.value->arrayValue()->size() : 0;
    }

    testing::ManualMainQueue queue;
    Desktop desktop;
    // Built from `desktop`, so it has to stay declared below it.
    std::shared_ptr<ax::Backend> ax = desktop.backends().ax;
    std::vector<std::int32_t> pids;
};

TEST_F(ScenePressReveal, AHiddenNodeJoinsTheTreeOnlyWhenItsParentIsPressed) {
    const std::int32_t reader = pids.at(0);
    const auto page = *desktop.element(reader, "page");
    // A hidden node cannot be found by name either, so the lookup is repeated after the press
    // instead of being kept from here.
    EXPECT_FALSE(desktop.element(reader, "email").has_value());
    EXPECT_EQ(childCount(page), 1U);

    ASSERT_EQ(ax->performAction(page, "AXPress"), ax::error::success);
    const auto email = desktop.element(reader, "email");
    ASSERT_TRUE(email.has_value());
    EXPECT_EQ(childCount(page), 2U);
    EXPECT_EQ(*ax->copyAttributeValue(*email, "AXRole").value->stringValue(), "AXTextField");
    EXPECT_EQ(*ax->copyAttributeValue(*email, "AXParent").value->elementValue(), page);

    // Revealed once: a second press adds nothing.
    ASSERT_EQ(ax->performAction(page, "AXPress"), ax::error::success);
    EXPECT_EQ(childCount(page), 2U);
}

TEST_F(ScenePressReveal, TheSceneHoldsTwoProcessesWithoutBundleIdentifiers) {
    ASSERT_EQ(pids.size(), 3U);
    EXPECT_EQ(desktop.backends().workspace->runningApplication(pids.at(1))->bundleIdentifier(), std::nullopt);
    EXPECT_EQ(desktop.backends().workspace->runningApplication(pids.at(2))->bundleIdentifier(), std::nullopt);
    EXPECT_TRUE(desktop.windowID(pids.at(2), "tool").has_value());
}

} // namespace
} // namespace platform::sim
