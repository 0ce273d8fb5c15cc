/*
 * Resolves the Battery popover against a simulated desktop with working menu, screen and
 * window-metadata services, and checks both the target that comes back and the clicks that reached
 * the status item. A test either opens the popover window directly or scripts what the item's
 * click does, then calls the resolver with a progress object bound around the call. The desktop's
 * event log gives the click count, while the result and the progress receipt show what was
 * reported about that click. The progress object lasts for the whole test, so a test that resolves
 * twice and wants the second receipt alone has to replace it in between.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationActionProgressContext.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationError.hpp"
#include "TovikAutomationKit/Menus/MenuServiceTesting.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationTargetResolver.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/SystemExactWindowMetadataProvider.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

namespace tovik::automation {
namespace {

using Sim = platform::sim::Desktop;
using Outcome = DesktopActionOutcome;
using platform::Rect;

// Click counts and mutation-target checks are keyed on this number, so it must stay equal to the
// Battery item's window in the base fixture's scene.
constexpr std::uint32_t kBatteryWindow = 320;

// The status-item scene with the real menu, screen and window services: Control Center's
// Battery item (status window 320) may open a popover below it.
class MenuBarPopoverSceneTest : public testing::StatusItemsMenuTest {
protected:
    std::int32_t controlCenter() const { return pidOf("Control Center"); }
    // The title equals the single hint that `resolve` passes, so the window qualifies as the
    // popover being looked for.
    static Sim::WindowSpec batteryPopover() {
        return Sim::WindowSpec{.name = "batteryPopover",
                               .title = "Battery",
                               .frame = {1180, 24, 260, 180},
                               .layer = 101,
                               .chrome = false,
                               .children = {Sim::NodeSpec{.name = "charge",
                                                          .role = "AXStaticText",
                                                          .title = "Power Source: Battery",
                                                          .frame = {12, 12, 200, 20}}}};
    }
    // A zero delay opens the popover with the click, a positive one leaves the opening to later
    // work that a test can pause, and nullopt means the click opens nothing.
    void setPopover(std::optional<std::chrono::nanoseconds> openDelay) {
        desktop.setStatusItemPopover(controlCenter(), "batteryItem", {batteryPopover(), openDelay});
    }
    // Counts presses only, so the release that belongs to the same click does not count as a
    // second one.
    std::int64_t batteryClicks() const {
        const auto events = desktop.windowEventLog(kBatteryWindow);
        return std::count_if(events.begin(), events.end(), [](const Sim::RoutedEvent& event) {
            return event.type == platform::cg::EventType::leftMouseDown;
        });
    }
    // Builds a new resolver for each call, so only the desktop, the menu service and `progress`
    // carry over between two resolutions. The progress member is read at the call, which lets a
    // test swap it first.
    UIAutomationActionResult<ResolvedObservationTarget>
    resolve(const std::optional<MenuBarPopoverOpenOptions>& open) {
        return DesktopObservationActionProgressContext::current().withValue(progress, [&] {
            return ObservationTargetResolver(nullptr, menus, std::make_shared<ScreenService>(),
                                             std::make_shared<SystemExactWindowMetadataProvider>())
                .resolveMenuBarPopoverActionResult({"Battery"}, open);
        });
    }
    static MenuBarPopoverOpenOptions opening(bool fallback) {
        MenuBarPopoverOpenOptions options;
        options.clickHint = "Battery";
        options.useClickLocationAreaFallback = fallback;
        return options;
    }

    std::shared_ptr<DesktopObservationActionProgress> progress =
        std::make_shared<DesktopObservationActionProgress>();
};

TEST_F(MenuBarPopoverSceneTest, AnOpenPopoverIsResolvedWithoutTouchingTheDesktop) {
    // Opened by the desktop itself and not through the item, so the click count starts at zero and
    // any click would come from the resolver.
    const std::uint32_t shown = desktop.openWindow(controlCenter(), batteryPopover());
    const auto result = resolve(opening(true));
    // Opening was allowed, yet there is no outcome because no action was needed.
    EXPECT_EQ(result.outcome, std::nullopt);
    EXPECT_EQ(result.payload.window()->windowID, shown);
    EXPECT_EQ(result.payload.bounds(), (Rect{1180, 24, 260, 180}));
    EXPECT_EQ(result.payload.app()->processIdentifier, controlCenter());
    // The process id alone could be reused by a later process; the start identity ties the target
    // to the owner that is running now.
    EXPECT_EQ(result.payload.app()->processStartIdentity,
              SystemIdentityResolver::windowMutationIdentity(shown)->ownerProcessStartIdentity);
    EXPECT_EQ(batteryClicks(), 0);
    EXPECT_EQ(progress->latestReceipt(), std::nullopt);
}

TEST_F(MenuBarPopoverSceneTest, AClosedPopoverIsOpenedByOneBackgroundClickRoutedToTheItemsWindow) {
    setPopover(std::chrono::nanoseconds::zero());
    const auto result = resolve(opening(false));
    EXPECT_EQ(batteryClicks(), 1);
    const std::optional<std::uint32_t> shown =
        desktop.statusItemPopoverWindow(controlCenter(), "batteryItem");
    ASSERT_TRUE(shown);
    EXPECT_EQ(result.payload.window()->windowID, *shown);
    ASSERT_TRUE(result.outcome);
    EXPECT_EQ(result.outcome->state(), Outcome::State::dispatchedUnverified);
    EXPECT_EQ(result.outcome->delivery(),
              (Outcome::Delivery{Outcome::Delivery::Mechanism::windowTargetedEvents,
                                 Outcome::Delivery::Mode::background}));
    // The captured window is the popover, but the mutation target is the status item's window,
    // because that is where the click went.
    const auto item = SystemIdentityResolver::windowMutationIdentity(kBatteryWindow);
    ASSERT_TRUE(item && result.payload.mutationTargetIdentity());
    EXPECT_EQ(result.payload.mutationTargetIdentity()->windowIdentity, item);
    EXPECT_EQ(result.payload.mutationTargetIdentity()->processIdentity, item->processIdentity());
    ASSERT_TRUE(progress->latestReceipt());
    EXPECT_EQ(progress->latestReceipt()->outcome, *result.outcome);

    // Now open, it is found again without a click; the item's next press closes it.
    EXPECT_EQ(resolve(opening(false)).outcome, std::nullopt);
    EXPECT_EQ(batteryClicks(), 1);
    (void)menus->clickMenuBarItem(std::int64_t{1});
    EXPECT_EQ(desktop.statusItemPopoverWindow(controlCenter(), "batteryItem"), std::nullopt);
    EXPECT_FALSE(desktop.windowFrame(*shown));
}

TEST_F(MenuBarPopoverSceneTest, APopoverThatNeverOpensGivesTheAreaBelowTheClickOrTheClicksFailure) {
    setPopover(std::nullopt);
    const auto area = resolve(opening(true));
    EXPECT_EQ(batteryClicks(), 1);
    // With no popover window there is no known owner, hence -1. For the bounds below, centring 420
    // points on 1315 would span 1105 to 1525; moved left to end at 1440, the area starts at 1020.
    EXPECT_EQ(area.payload.app()->processIdentifier, -1);
    // Centred on the click at x = 1315 and kept on the screen, below its 25-point menu bar.
    EXPECT_EQ(area.payload.bounds(), (Rect{1020, 25, 420, 700}));
    EXPECT_EQ(area.payload.mutationTargetIdentity()->windowIdentity->windowID, kBatteryWindow);

    // A fresh object, so the receipt checked below can only come from the second click.
    progress = std::make_shared<DesktopObservationActionProgress>();
    try {
        (void)resolve(opening(false));
        ADD_FAILURE() << "resolved";
    } catch (const DesktopActionFailure& failure) {
        // The failure keeps the outcome of the click that was sent; the failed lookup appears only
        // as its cause.
        EXPECT_EQ(failure.outcome().state(), Outcome::State::dispatchedUnverified);
        EXPECT_EQ(failure.causeDescription(),
                  DesktopObservationError::targetNotFound("menu bar popover").localizedDescription());
        ASSERT_TRUE(failure.targetReceipt());
        EXPECT_EQ(failure.targetReceipt()->windowID, kBatteryWindow);
        ASSERT_TRUE(progress->latestReceipt());
        EXPECT_EQ(progress->latestReceipt()->outcome, failure.outcome());
    }
    EXPECT_EQ(batteryClicks(), 2);
    EXPECT_EQ(desktop.statusItemPopoverWindow(controlCenter(), "batteryItem"), std::nullopt);
}

TEST_F(MenuBarPopoverSceneTest, APopoverStillOpeningWhenTheSettleEndsIsNotThere) {
    setPopover(std::chrono::milliseconds(1));
    // Holding later work back keeps the popover closed however long the settle lasts, so the
    // result does not depend on whether one millisecond has passed.
    desktop.pauseLaterWork();
    EXPECT_THROW((void)resolve(opening(false)), DesktopActionFailure);
    EXPECT_EQ(batteryClicks(), 1);
    EXPECT_EQ(desktop.statusItemPopoverWindow(controlCenter(), "batteryItem"), std::nullopt);
    // Releases the held work once the checks that need a closed popover are done.
    desktop.resumeLaterWork();
}

} // namespace
} // namespace tovik::automation
