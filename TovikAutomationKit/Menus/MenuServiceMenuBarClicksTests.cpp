/*
 * These tests drive menu bar clicks against a simulated desktop, selecting items by index, by name
 * or by a request carrying evidence from an earlier listing. Results are checked twice: through
 * the returned payload, outcome and evidence, and through the event log the desktop keeps for each
 * window. Refusals must leave that log unchanged, so a click that reports failure but still
 * reaches a window is caught. Tests that change the desktop partway rely on order, since the logs
 * and the menu bar state carry over from one click to the next within a test.
 */
#include <gtest/gtest.h>

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneError.hpp"
#include "TovikAutomationKit/Menus/MenuServiceTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NotFoundError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace menu_bar_click_tests {
namespace {

using Sim = platform::sim::Desktop;
using Outcome = DesktopActionOutcome;
using platform::Value;

// Clipper (window 330), Battery (320, Control Center) and WiFi (321), listed from the window
// server in that order.
class MenuBarClickTest : public testing::StatusItemsMenuTest {
protected:
    std::int32_t controlCenter() const { return pidOf("Control Center"); }
    std::int32_t clipper() const { return pidOf("Clipper"); }
    std::int32_t host() const { return pidOf("Menu Bar"); }
    // Counts presses only, so a full click adds one however many other events accompany it. The
    // log accumulates over a test, so expected counts include earlier clicks on the same window.
    static std::int64_t routedDowns(const std::vector<Sim::RoutedEvent>& events) {
        return std::count_if(events.begin(), events.end(), [](const Sim::RoutedEvent& event) {
            return event.type == platform::cg::EventType::leftMouseDown;
        });
    }
    // Passes only when the click throws Error, which has to be named explicitly because it cannot
    // be deduced. An exception of an unrelated type is not caught here and fails the test through
    // the framework. The check runs inside the handler, so an ASSERT within it ends the check
    // alone and the test body continues.
    template <typename Error, typename Click, typename Check>
    void expectFailure(const Click& click, const Check& check) {
        try {
            (void)click();
            ADD_FAILURE() << "the click succeeded";
        } catch (const Error& error) {
            check(error);
        }
    }
    // Opens another status window left of the listed ones once the listings' accessibility
    // sweeps have read the system menu bar `occurrence` times (each reads it after the windows).
    void addStatusItemAtRead(std::int64_t occurrence) {
        // The hook below fires on an accessibility read made by the listing, so the sweep has to
        // take place for the window to appear at all.
        environment.set("TOVIK_MENUBAR_AUGMENT_AX", "1");
        desktop.afterAttributeRead(platform::ax::ElementRef::systemWide(), "AXMenuBar", occurrence, [this] {
            // The frame spans x 1100 to 1120, left of Clipper's click point at 1212. The callback
            // runs later, in the middle of a click, which is what lets the inventory change
            // between two listings of one call.
            desktop.openWindow(clipper(),
                               Sim::WindowSpec{.title = "More", .frame = {1100, 0, 20, 24}, .layer = 25});
        });
    }
};

TEST_F(MenuBarClickTest, AnIndexIsClickedByOneLeftClickRoutedToTheOwnersStatusWindow) {
    const auto result = menus->clickMenuBarItemActionResult(std::int64_t{1});
    EXPECT_EQ(result.payload.elementDescription, "Menu bar item [1]: Battery");
    // The click point is the centre of the status window: the frame starts at 1300 and is 30 wide
    // and 24 high, giving 1300 + 15 and 0 + 12.
    EXPECT_EQ(result.payload.location, (platform::Point{1315, 12}));
    ASSERT_TRUE(result.outcome);
    EXPECT_EQ(result.outcome->state(), Outcome::State::dispatchedUnverified);
    EXPECT_EQ(result.outcome->delivery(),
              (Outcome::Delivery{Outcome::Delivery::Mechanism::windowTargetedEvents,
                                 Outcome::Delivery::Mode::background}));
    // The identity is looked up independently for window 320 and compared with the one in the
    // result, which ties the click to that exact window and frame and not just to its owner
    // process.
    const auto identity = SystemIdentityResolver::windowMutationIdentity(320);
    ASSERT_TRUE(identity && result.targetIdentity);
    EXPECT_EQ(*result.targetIdentity, DesktopTargetIdentity(UIAutomationTarget::ExactWindow(
                                          *identity, platform::Rect{1300, 0, 30, 24}, std::nullopt)));
    ASSERT_TRUE(result.selectedLeafEvidence && result.selectedLeafEvidence->size() == 1U);
    // For a click by index the selector is the index in text form, not the item's title.
    EXPECT_EQ(result.selectedLeafEvidence->front().normalizedSelector(), "1");
    EXPECT_EQ(result.selectedLeafEvidence->front().matchKind(),
              DesktopSelectedLeafEvidence::MatchKind::index);
    EXPECT_EQ(result.selectedLeafEvidence->front().selectedTargetReceipt().windowID, 320);
    EXPECT_EQ(routedDowns(desktop.windowEventLog(320)), 1);
    EXPECT_EQ(routedDowns(desktop.windowEventLog(321)), 0);
    // The click opened Control Center's battery menu, a menu of the desktop owned by it.
    desktop.setSystemMenuBar(host(), "systemMenuBar");
    // The title matches nothing, so the answer has to come from the owner's process. The open menu
    // must not disturb the next click by index either.
    EXPECT_TRUE(menus->isMenuExtraMenuOpen("Unrelated", controlCenter()));
    EXPECT_EQ(menus->clickMenuBarItem(std::int64_t{2}).elementDescription, "Menu bar item [2]: WiFi");
}

TEST_F(MenuBarClickTest, IndexesOutsideTheInventoryAreInvalidInput) {
    // With three items the last index is 2, so 3 is the first value past the end and -1 the first
    // below the start. Both give the same message.
    for (const std::int64_t index : {std::int64_t{3}, std::int64_t{-1}})
        expectFailure<TovikError>(
            [&] { return menus->clickMenuBarItemActionResult(index); },
            [&](const TovikError& error) {
                EXPECT_EQ(error, TovikError::invalidInput("Invalid menu bar item index: " +
                                                          std::to_string(index) + ". Valid range: 0-2"));
            });
    desktop.setWindowListAvailable(false);
    desktop.setMenuBarWindowServer({.copyWindowsWithOptions = false, .processMenuBarWindowList = false});
    // Nothing listed at all (the status-item hosts gone too): the range is empty.
    desktop.quit(clipper());
    desktop.quit(controlCenter());
    desktop.quit(host());
    expectFailure<TovikError>(
        [&] { return menus->clickMenuBarItemActionResult(std::int64_t{0}); },
        [](const TovikError& error) {
            // The upper bound is the item count minus one. With no items it is -1, and printed
            // after the range's own hyphen it reads "0--1".
            EXPECT_EQ(error, TovikError::invalidInput("Invalid menu bar item index: 0. Valid range: 0--1"));
        });
}

TEST_F(MenuBarClickTest, AnInventoryChangedBetweenTheListingsIsRefusedBeforeDispatch) {
    // The first listing sees three items and a later one sees four, so index 1 can no longer be
    // relied on to mean Battery.
    addStatusItemAtRead(1); // after the first listing read its windows
    expectFailure<DesktopActionFailure>(
        [&] { return menus->clickMenuBarItemActionResult(std::int64_t{1}); },
        [](const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
            EXPECT_EQ(failure.message(), "Menu bar item [1] changed identity or order before dispatch.");
            EXPECT_EQ(failure.hint(), "Refresh menu bar items before retrying.");
            // This refusal carries no receipt, unlike the permission refusal, which names the
            // process and window it had resolved.
            EXPECT_EQ(failure.targetReceipt(), std::nullopt);
        });
    EXPECT_EQ(routedDowns(desktop.windowEventLog(320)), 0);
    // Clipper's window is checked too, because a new leftmost item could shift Clipper into
    // position 1.
    EXPECT_EQ(routedDowns(desktop.windowEventLog(330)), 0);
}

TEST_F(MenuBarClickTest, WithoutEventPostingTheRouteIsRefusedWithItsReceipt) {
    // Listing still works without this permission, so the target is resolved first and the refusal
    // comes at the routing step.
    desktop.setPostEventAllowed(false);
    expectFailure<DesktopActionFailure>(
        [&] { return menus->clickMenuBarItemActionResult(std::int64_t{1}); },
        [&](const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::permissionDenied);
            EXPECT_EQ(failure.outcome().escalation(), Outcome::Escalation::grantPermission);
            EXPECT_EQ(failure.message(), "Menu bar background routing refused before dispatch.");
            EXPECT_EQ(
                failure.hint(),
                "Refresh the target or grant Event Synthesizing permission; global fallback is disabled.");
            EXPECT_TRUE(failure.causeDescription());
            ASSERT_TRUE(failure.targetReceipt());
            EXPECT_EQ(failure.targetReceipt()->processIdentifier, controlCenter());
            EXPECT_EQ(failure.targetReceipt()->windowID, 320);
            // Nothing was dispatched, so the shared vocabulary keeps no selected leaf on it.
            EXPECT_EQ(failure.selectedLeafEvidence(), std::nullopt);
        });
    EXPECT_EQ(routedDowns(desktop.windowEventLog(320)), 0);
}

TEST_F(MenuBarClickTest, ANameGoesThroughAccessibilityAndFallsBackToTheWindowRoute) {
    desktop.setSystemMenuBar(host(), "systemMenuBar");
    const auto byAccessibility = menus->clickMenuBarItemActionResult("Battery");
    EXPECT_EQ(byAccessibility.payload.elementDescription, "Menu bar item: Battery");
    // An accessibility action is not aimed at a screen point, so there is no location to report.
    EXPECT_EQ(byAccessibility.payload.location, std::nullopt);
    ASSERT_TRUE(byAccessibility.outcome);
    EXPECT_EQ(byAccessibility.outcome->delivery(),
              (Outcome::Delivery{Outcome::Delivery::Mechanism::accessibilityAction,
                                 Outcome::Delivery::Mode::foreground}));
    EXPECT_EQ(byAccessibility.outcome->dispatchState().unitCount(), Outcome::DispatchUnitCount::one());
    EXPECT_EQ(routedDowns(desktop.windowEventLog(320)), 0);

    // The status item offers no action: the click goes to the listed item's window.
    const auto item = desktop.element(host(), "systemClipper");
    ASSERT_TRUE(item);
    // The title lets the name find this element, so the accessibility route gets as far as the
    // missing action before falling back.
    desktop.setAttribute(*item, "AXTitle", Value::string("Clipper"));
    const auto byWindow = menus->clickMenuBarItemActionResult("Clipper");
    // The bracketed index shows that the window route was taken; the accessibility route describes
    // its item without one.
    EXPECT_EQ(byWindow.payload.elementDescription, "Menu bar item [0]: Clipper");
    EXPECT_EQ(byWindow.payload.location, (platform::Point{1212, 12}));
    ASSERT_TRUE(byWindow.selectedLeafEvidence && byWindow.selectedLeafEvidence->size() == 1U);
    // The selector is stored in lower case even though the match was exact. Further down, "wifi"
    // against the title "WiFi" counts as normalizedExact, so the match kind keeps the difference
    // that the selector loses.
    EXPECT_EQ(byWindow.selectedLeafEvidence->front().normalizedSelector(), "clipper");
    EXPECT_EQ(byWindow.selectedLeafEvidence->front().matchKind(),
              DesktopSelectedLeafEvidence::MatchKind::exact);
    EXPECT_EQ(routedDowns(desktop.windowEventLog(330)), 1);

    // Without a system menu bar the accessibility route fails as a service error and falls back.
    desktop.setSystemMenuBar(host(), "missing");
    EXPECT_EQ(menus->clickMenuBarItem("WiFi").elementDescription, "Menu bar item [2]: WiFi");
    // When neither route can find the name, the caller gets a not-found error and not the
    // accessibility route's own failure.
    expectFailure<NotFoundError>(
        [&] { return menus->clickMenuBarItemActionResult("Nothing"); },
        [](const NotFoundError& error) { EXPECT_EQ(error.standardCode(), StandardErrorCode::menuNotFound); });
}

TEST_F(MenuBarClickTest, ARequestMustStillNameTheLeafItWasListedWith) {
    const auto listed = menus->listMenuBarItems(true);
    ASSERT_EQ(listed.size(), 3U);
    ASSERT_TRUE(listed[1].selectionEvidence);
    const auto result =
        menus->clickMenuBarItemActionResult(MenuBarItemActionRequest(1, *listed[1].selectionEvidence));
    EXPECT_EQ(result.payload.elementDescription, "Menu bar item [1]: Battery");
    const auto named = menus->clickMenuBarItemActionResult(
        MenuBarItemActionRequest(std::string("wifi"), *listed[2].selectionEvidence));
    EXPECT_EQ(named.selectedLeafEvidence->front().normalizedSelector(), "wifi");
    EXPECT_EQ(named.selectedLeafEvidence->front().matchKind(),
              DesktopSelectedLeafEvidence::MatchKind::normalizedExact);

    // A name is resolved among the listed items: several that begin with its words are refused,
    // none is not found with the titles that were listed, and a name that only runs into a word
    // ("i" in "WiFi") or follows another ("Center") names nothing.
    const auto byName = [&](const std::string& name) {
        // The name is copied into the returned callable so that it does not depend on the
        // argument's lifetime, while listed is still the test's local. Each request carries
        // Battery's evidence, yet the expected errors concern the name, so name resolution is
        // reported first.
        return [&, name] {
            return menus->clickMenuBarItemActionResult(
                MenuBarItemActionRequest(name, *listed[1].selectionEvidence));
        };
    };
    expectFailure<DesktopActionFailure>(byName("Control"), [](const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::invalidRequest);
        // Neither title contains "Control"; both items match through their owner, Control Center.
        EXPECT_EQ(failure.message(), "Menu bar item selector 'Control' is ambiguous: Battery, WiFi.");
        EXPECT_EQ(failure.hint(), "Use an exact current item name or list index.");
    });
    for (const std::string name : {"Nothing", "i", "Center"}) {
        SCOPED_TRACE(name);
        expectFailure<NotFoundError>(byName(name), [&](const NotFoundError& error) {
            EXPECT_EQ(error.standardCode(), StandardErrorCode::menuNotFound);
            EXPECT_EQ(error.userMessage(), "Menu bar item '" + name + "' not found");
            EXPECT_EQ(error.context().at("availableItems"), "Clipper, Battery, WiFi");
        });
    }

    // This window starts at 1400, to the right of Battery's span of 1300 to 1330, and the request
    // for index 1 is still refused. Evidence from the earlier listing does not outlive a change in
    // the inventory.
    desktop.openWindow(clipper(), Sim::WindowSpec{.title = "More", .frame = {1400, 0, 20, 24}, .layer = 25});
    expectFailure<DesktopActionFailure>(
        [&] {
            return menus->clickMenuBarItemActionResult(
                MenuBarItemActionRequest(1, *listed[1].selectionEvidence));
        },
        [](const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(), "The selected menu bar item changed before dispatch.");
            EXPECT_EQ(failure.hint(), "Refresh the menu bar inventory before retrying.");
        });
    // The single press comes from the first request by index. The "wifi" click went elsewhere, and
    // none of the refusals since then added another.
    EXPECT_EQ(routedDowns(desktop.windowEventLog(320)), 1);
}

TEST_F(MenuBarClickTest, OnlyTheOwnedLaneFormRunsInsideAHeldGlobalLane) {
    lanes.coordinator().run(DesktopOperationScope::global(), DesktopOperationAccess::write, [&] {
        // The plain form takes a lane itself, which fails while the caller already holds the
        // global one. The owned-lane form relies on the caller's hold instead.
        EXPECT_THROW(menus->clickMenuBarItemActionResult(std::int64_t{1}), DesktopOperationLaneError);
        // The item is picked by index 1, but the selector and match kind passed in are what the
        // evidence records: "battery", where a plain click by index would record "1". This lets a
        // caller that resolved a name beforehand keep that name in the result.
        const auto result = menus->clickMenuBarItemActionResultWithOwnedLane(
            1, std::nullopt, std::string("battery"), DesktopSelectedLeafEvidence::MatchKind::normalizedExact);
        EXPECT_EQ(result.selectedLeafEvidence->front().normalizedSelector(), "battery");
        return 0;
    });
}

} // namespace
} // namespace menu_bar_click_tests
} // namespace tovik::automation
