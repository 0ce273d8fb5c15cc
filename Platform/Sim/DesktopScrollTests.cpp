/*
 * Drives the simulated desktop through its accessibility backend and checks that one scroll offset
 * stands behind what can be read of a scroll area. The fixture launches an app with a long list
 * and keeps the vertical bar's element; tests then move the content by writing the bar's value or
 * by actions on the bar or its area. A shared helper compares bar, visible rows, row frame and hit
 * test after a move. The last test builds its own desktop, since it needs a horizontal bar.
 */
#include <gtest/gtest.h>

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"

namespace platform::sim {
namespace {

using testing::ManualMainQueue;
namespace code = ax::error;

constexpr double kRowHeight = 24;

// A window at (100, 100) with a 300 x 240 scroll area at (20, 40) in it, holding a list of 30
// rows of 24 points: ten rows show at a time, and the content scrolls by up to 480 points.
Desktop::AppSpec listApp() {
    // Frames are in window coordinates, the rows' too: they count from the window's corner, not
    // from the list's. Row 3 is at y 40 + 3 * 24 = 112, so at 212 on screen while the offset is 0.
    Desktop::NodeSpec list;
    list.name = "list";
    list.role = "AXList";
    list.frame = Rect(20, 40, 285, 30 * kRowHeight);
    for (int row = 0; row < 30; ++row) {
        Desktop::NodeSpec item;
        item.name = "row" + std::to_string(row);
        item.role = "AXRow";
        item.title = "Row " + std::to_string(row);
        item.frame = Rect(20, 40 + row * kRowHeight, 285, kRowHeight);
        list.children.push_back(item);
    }
    Desktop::NodeSpec area;
    area.name = "area";
    area.role = "AXScrollArea";
    area.frame = Rect(20, 40, 300, 240);
    // One line is one row, so AXIncrement and AXDecrement keep the offset at a multiple of 24, as
    // expectFirstVisible needs.
    area.scroll = Desktop::ScrollSpec{.lineStep = kRowHeight};
    area.children = {list};

    Desktop::WindowSpec window;
    window.name = "main";
    window.frame = Rect(100, 100, 400, 400);
    window.children = {area};
    Desktop::AppSpec app;
    app.name = "Lister";
    app.windows = {window};
    return app;
}

class SimScroll : public ::testing::Test {
protected:
    void SetUp() override {
        desktop.setPostToMain(queue.poster());
        pid = desktop.launch(listApp());
        desktop.activate(pid);
        ax = desktop.backends().ax;
        bar = *ax->copyAttributeValue(el("area"), "AXVerticalScrollBar").value->elementValue();
    }

    ax::ElementRef el(const std::string& name) const { return *desktop.element(pid, name); }
    double barValue() const { return *ax->copyAttributeValue(bar, "AXValue").value->doubleValue(); }
    std::int32_t page(const char* action) const { return ax->performAction(el("area"), action); }

    // Every view agrees on the first row shown: the bar's value, the list's visible rows, the
    // row's frame at the top of the area, and the hit test just inside that top edge.
    void expectFirstVisible(int row) const {
        SCOPED_TRACE("first visible row " + std::to_string(row));
        EXPECT_EQ(barValue(), row * kRowHeight);
        const auto visible = ax->copyAttributeValue(el("list"), "AXVisibleRows").value;
        ASSERT_TRUE(visible.has_value());
        ASSERT_EQ(visible->arrayValue()->size(), 10U);
        EXPECT_TRUE(*(*visible->arrayValue())[0].elementValue() == el("row" + std::to_string(row)));
        const auto first = el("row" + std::to_string(row));
        EXPECT_EQ(ax->copyAttributeValue(first, "AXPosition").value->boxValue()->pointValue(), (Point{120, 140}));
        // The area's corner is at (100 + 20, 100 + 40) on screen, so this point is 10 points in
        // and 1 point down, within the first row.
        const auto hit = ax->copyElementAtPosition(ax->createSystemWide(), 130, 141);
        EXPECT_TRUE(hit.value == first);
    }

    // Declared ahead of desktop and so destroyed after it, since the desktop is given a poster
    // made from this queue.
    ManualMainQueue queue;
    Desktop desktop;
    std::int32_t pid = 0;
    std::shared_ptr<ax::Backend> ax;
    ax::ElementRef bar = ax::ElementRef::systemWide();
};

TEST_F(SimScroll, TheBarDescribesTheOneOffset) {
    EXPECT_EQ(*ax->copyAttributeValue(bar, "AXRole").value->stringValue(), "AXScrollBar");
    EXPECT_EQ(*ax->copyAttributeValue(bar, "AXOrientation").value->stringValue(), "AXVerticalOrientation");
    EXPECT_EQ(ax->copyAttributeValue(bar, "AXMinValue").value->doubleValue(), 0);
    EXPECT_EQ(ax->copyAttributeValue(bar, "AXMaxValue").value->doubleValue(), 480);
    EXPECT_EQ(ax->copyAttributeValue(bar, "AXValueIncrement").value->doubleValue(), kRowHeight);
    EXPECT_EQ(ax->isAttributeSettable(bar, "AXValue").value, true);
    EXPECT_EQ(ax->copyAttributeValue(el("area"), "AXHorizontalScrollBar").error, code::attributeUnsupported);
    // The bar stays at the area's right edge whatever the offset.
    ASSERT_EQ(ax->setAttributeValue(bar, "AXValue", Value::real(100)), code::success);
    // The area ends at x 420 and the list leaves 15 points of its width free, hence 405. A bar
    // that scrolled with the content would be at y 40 after the write of 100.
    EXPECT_EQ(ax->copyAttributeValue(bar, "AXPosition").value->boxValue()->pointValue(), (Point{405, 140}));
    const auto actions = ax->copyActionNames(el("area")).value;
    // Left and right are offered too, though there is no horizontal bar. Whole vectors are
    // compared, so the order counts.
    EXPECT_EQ(*actions, (std::vector<std::string>{"AXScrollDownByPage", "AXScrollLeftByPage", "AXScrollRightByPage",
                                                   "AXScrollUpByPage"}));
}

TEST_F(SimScroll, BarValuePagesAndIncrementsMoveEveryView) {
    expectFirstVisible(0);
    ASSERT_EQ(ax->setAttributeValue(bar, "AXValue", Value::real(2 * kRowHeight)), code::success);
    expectFirstVisible(2);
    ASSERT_EQ(page("AXScrollDownByPage"), code::success);
    expectFirstVisible(12);
    ASSERT_EQ(ax->performAction(bar, "AXIncrement"), code::success);
    expectFirstVisible(13);
    ASSERT_EQ(ax->performAction(bar, "AXDecrement"), code::success);
    expectFirstVisible(12);
    ASSERT_EQ(page("AXScrollUpByPage"), code::success);
    expectFirstVisible(2);

    // Writes clamp to the range; rows scrolled past stay in the tree with moved frames.
    ASSERT_EQ(ax->setAttributeValue(bar, "AXValue", Value::real(10'000)), code::success);
    expectFirstVisible(20);
    EXPECT_EQ(ax->copyAttributeValue(el("row0"), "AXPosition").value->boxValue()->pointValue(), (Point{120, 140 - 480}));
    ASSERT_EQ(page("AXScrollDownByPage"), code::success);
    expectFirstVisible(20);
    EXPECT_EQ(ax->setAttributeValue(bar, "AXValue", Value::string("top")), code::illegalArgument);
}

TEST_F(SimScroll, MovesAreAnnouncedByTheBar) {
    std::vector<std::string> heard;
    auto observer = ax->createObserver(pid, [&](const auto&, const ax::ElementRef& element, const std::string& name,
                                           const auto&, void*) {
                      EXPECT_TRUE(element == bar);
                      heard.push_back(name);
                  }).observer;
    observer->attachRunLoopSource();
    ASSERT_EQ(ax->addNotification(observer, bar, "AXValueChanged", nullptr), code::success);
    ASSERT_EQ(page("AXScrollDownByPage"), code::success);
    // The page down went from 0 to 240, so this writes the value the bar has already. It succeeds
    // but must add no second entry to heard.
    ASSERT_EQ(ax->setAttributeValue(bar, "AXValue", Value::real(240)), code::success); // no move
    queue.drain();
    EXPECT_EQ(heard, (std::vector<std::string>{"AXValueChanged"}));
}

TEST_F(SimScroll, Faults) {
    // A value write that is accepted and changes nothing.
    desktop.setScrollFaults(pid, "area", {.valueWriteIgnored = true});
    // Success is reported although the value stays 0, so a caller learns of the lost write only by
    // reading back.
    EXPECT_EQ(ax->setAttributeValue(bar, "AXValue", Value::real(48)), code::success);
    expectFirstVisible(0);

    // The second page action fails; the first and the third move.
    desktop.setScrollFaults(pid, "area", {.pageActionFailsAtUnit = 2, .pageActionFailure = code::cannotComplete});
    EXPECT_EQ(page("AXScrollDownByPage"), code::success);
    expectFirstVisible(10);
    EXPECT_EQ(page("AXScrollDownByPage"), code::cannotComplete);
    expectFirstVisible(10);
    EXPECT_EQ(page("AXScrollDownByPage"), code::success);
    expectFirstVisible(20);

    // A disabled owner: it and its bar say so, and nothing moves.
    desktop.setScrollFaults(pid, "area", {.enabled = false});
    EXPECT_EQ(ax->copyAttributeValue(el("area"), "AXEnabled").value->boolValue(), false);
    EXPECT_EQ(ax->copyAttributeValue(bar, "AXEnabled").value->boolValue(), false);
    EXPECT_EQ(ax->isAttributeSettable(bar, "AXValue").value, false);
    // The content is at its end, so a move down would leave row 20 first even on an enabled area.
    // Only the upward actions used here can show that nothing moves.
    EXPECT_EQ(page("AXScrollUpByPage"), code::failure);
    EXPECT_EQ(ax->performAction(bar, "AXDecrement"), code::failure);
    expectFirstVisible(20);
}

// Content 1000 wide in an area of 400 gives offsets from 0 to 600. The bar starts at 600, and a
// page left takes one visible width: 600 - 400 = 200.
TEST(SimScrollSideways, AHorizontalBarPagesByTheVisibleWidth) {
    Desktop::NodeSpec strip;
    strip.name = "strip";
    strip.role = "AXGroup";
    strip.frame = Rect(0, 0, 1000, 100);
    Desktop::NodeSpec area;
    area.name = "area";
    area.role = "AXScrollArea";
    area.frame = Rect(0, 0, 400, 100);
    area.scroll = Desktop::ScrollSpec{.verticalBar = false, .horizontalBar = true, .offset = {900, 0}};
    area.children = {strip};
    Desktop desktop;
    const auto pid = desktop.launch({.windows = {{.name = "w", .frame = Rect(10, 10, 400, 100), .children = {area}}}});
    const auto ax = desktop.backends().ax;
    const auto owner = *desktop.element(pid, "area");
    const auto bar = *ax->copyAttributeValue(owner, "AXHorizontalScrollBar").value->elementValue();
    EXPECT_EQ(*ax->copyAttributeValue(bar, "AXOrientation").value->stringValue(), "AXHorizontalOrientation");
    // The offset given is clamped to what the content allows.
    EXPECT_EQ(ax->copyAttributeValue(bar, "AXValue").value->doubleValue(), 600);
    ASSERT_EQ(ax->performAction(owner, "AXScrollLeftByPage"), code::success);
    EXPECT_EQ(ax->copyAttributeValue(bar, "AXValue").value->doubleValue(), 200);
    // Window x 10 + strip x 0 - offset 200 = -190; y stays at the window's 10.
    EXPECT_EQ(ax->copyAttributeValue(*desktop.element(pid, "strip"), "AXPosition").value->boxValue()->pointValue(),
              (Point{-190, 10}));
    EXPECT_EQ(ax->performAction(owner, "AXScrollDownByPage"), code::success); // nothing to scroll that way
    EXPECT_EQ(ax->copyAttributeValue(bar, "AXValue").value->doubleValue(), 200);
}

} // namespace
} // namespace platform::sim
