// The list of rows in Notes' "Untitled" window, which the end-to-end scroll drives: thirty rows,
// the first eight in view until its area scrolls.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "ZefDesktop/DemoSceneTesting.hpp"

namespace zef::desktop {
namespace demo_scene_rows_tests {

// The process id under which the fixture looks up elements. It has to match the id the scene gives
// Notes, because `element` dereferences the lookup's result without checking it.
constexpr std::int32_t kNotesPid = 4194305;

class DemoSceneRows : public ::testing::Test {
protected:
    // The members are already built when this body runs, so the desktop's backends are installed
    // before the scene is applied. The poster is set first, so the desktop has somewhere to post
    // before the scene fills it.
    DemoSceneRows() {
        desktop.setPostToMain(queue.poster());
        platform::sim::Scene::load(testing::demoScenePath()).apply(desktop);
    }

    platform::ax::ElementRef element(const std::string& name) const {
        return *desktop.element(kNotesPid, name);
    }

    std::vector<std::string> visibleTitles() const {
        std::vector<std::string> titles;
        const auto rows = ax->copyAttributeValue(element("rows"), "AXVisibleRows").value;
        for (const auto& row : *rows->arrayValue())
            titles.push_back(*ax->copyAttributeValue(*row.elementValue(), "AXTitle").value->stringValue());
        return titles;
    }

    // Declared before `desktop`, and so destroyed after it: the desktop holds a poster made from
    // this queue.
    platform::testing::ManualMainQueue queue;
    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    std::shared_ptr<platform::ax::Backend> ax = desktop.backends().ax;
};

TEST_F(DemoSceneRows, ThirtyRowsOfWhichTheFirstEightShowUntilTheAreaScrolls) {
    const auto children = ax->copyAttributeValue(element("rows"), "AXChildren").value;
    ASSERT_EQ(children->arrayValue()->size(), 30U);
    EXPECT_EQ(*ax->copyAttributeValue(element("row30"), "AXTitle").value->stringValue(), "Row 30");
    EXPECT_EQ(visibleTitles(), (std::vector<std::string>{"Row 1", "Row 2", "Row 3", "Row 4", "Row 5", "Row 6",
                                                         "Row 7", "Row 8"}));
    const auto bar =
        *ax->copyAttributeValue(element("rowsArea"), "AXVerticalScrollBar").value->elementValue();
    // The write must return 0 before the titles mean anything. With the bar at 72, Row 1 to Row 3
    // have left the view and Row 4 leads.
    ASSERT_EQ(ax->setAttributeValue(bar, "AXValue", platform::Value::real(72)), 0);
    EXPECT_EQ(visibleTitles().front(), "Row 4") << "one line is one row";
}

} // namespace demo_scene_rows_tests
} // namespace zef::desktop
