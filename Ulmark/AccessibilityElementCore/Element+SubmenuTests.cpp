#include <gtest/gtest.h>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"

namespace ulmark {
namespace {

using platform::Rect;
using platform::testing::Desktop;

Desktop::NodeSpec spec(std::string name, std::string role, std::vector<Desktop::NodeSpec> children = {}) {
    Desktop::NodeSpec node;
    node.name = std::move(name);
    node.role = std::move(role);
    node.frame = Rect(0, 0, 50, 20);
    node.children = std::move(children);
    return node;
}

TEST(ElementSubmenuTest, OnlyTheFirstChildDecides) {
    Desktop desktop;
    platform::ScopedBackends backends(desktop.backends());
    Desktop::WindowSpec window;
    window.name = "window";
    window.frame = Rect(0, 0, 300, 300);
    window.chrome = false;
    window.children = {
        spec("submenu", "AXMenu", {spec("first", "AXMenuItem"), spec("second", "AXMenuItem")}),
        spec("later", "AXGroup", {spec("text", "AXStaticText"), spec("item", "AXMenuItem")}),
        spec("leaf", "AXMenuItem"),
    };
    Desktop::AppSpec app;
    app.name = "Menus";
    app.windows = {window};
    const auto pid = desktop.launch(app);
    const auto node = [&](const char* name) { return Element(*desktop.element(pid, name)); };
    testing::outsideEveryDomain([&] {
        EXPECT_TRUE(node("submenu").hasSubmenu());
        EXPECT_FALSE(node("later").hasSubmenu());
        EXPECT_FALSE(node("leaf").hasSubmenu());
        // Children captured earlier are what counts.
        auto captured = node("later");
        captured.prefetchedChildren = std::vector<Element>{node("first")};
        EXPECT_TRUE(captured.hasSubmenu());
    });
}

} // namespace
} // namespace ulmark
