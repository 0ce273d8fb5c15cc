// The re-check, before a discovered dialog's prepared action runs, that the dialog is still in its
// window of the same process generation: only a window server that no longer lists the window or a
// completely read tree without the dialog say it is gone; every other doubt is unreadable.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/DialogLocation/DialogPreparedActionStore.hpp"
#include "TovikAutomationKit/DialogLocation/DialogDiscoveryReaders.hpp"
#include "TovikAutomationKit/Dialogs/DialogService.hpp"
#include "TovikAutomationKit/Dialogs/DialogServiceTesting.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

namespace tovik::automation {
namespace dialog_discovery_presence_tests {
namespace {

using platform::Rect;
using platform::sim::Desktop;
using Presence = DialogLocator::DialogPresence;

// One window holds two separate branches: a plain group with a text inside, and a sheet with the
// Save button. The tests can make the group's children unreadable without touching the sheet that
// stands for the dialog.
Desktop::AppSpec presenceApp() {
    Desktop::WindowSpec sheet{.name = "sheet", .title = "", .frame = Rect(120, 140, 300, 100)};
    sheet.chrome = false;
    sheet.children = {{.name = "save", .role = "AXButton", .title = "Save", .frame = Rect(10, 60, 80, 24)}};
    Desktop::WindowSpec window{.name = "main", .title = "Report", .frame = Rect(100, 100, 600, 400)};
    window.chrome = false;
    window.children = {
        {.name = "group",
         .role = "AXGroup",
         .frame = Rect(10, 10, 200, 100),
         .children = {{.name = "inner", .role = "AXStaticText", .frame = Rect(5, 5, 50, 20)}}}};
    window.sheets = {sheet};
    return Desktop::AppSpec{.bundleIdentifier = "com.example.report", .name = "Report", .windows = {window}};
}

// Launches the simulated application and pins a prepared click on its sheet, as if preparation had
// just finished. Each test then changes the desktop or the readers and asks for the presence
// again, while the entry keeps the identity and frame taken in SetUp.
class DiscoveredDialogPresence : public ::testing::Test {
protected:
    void SetUp() override {
        pid = desktop.launch(presenceApp());
        windowID = *desktop.windowID(pid, "main");
        // Identity and frame are captured before a test changes anything; they are the values the
        // re-check compares with the live window.
        const auto identity = *SystemIdentityResolver::windowMutationIdentity(windowID);
        const ulmark::Element window(*desktop.windowElement(windowID));
        const ulmark::Element sheet(*desktop.windowElement(*desktop.windowID(pid, "sheet")));
        // The entry's window is the main window and its dialog is the sheet, so closing the sheet
        // alone leaves the pinned window in place.
        entry.emplace(DialogPreparedActionStore::Entry{
            PreparedDialogActionReceipt{
                platform::UUID::random(), DialogPreparedActionKind::clickButton,
                UIAutomationTarget::ExactWindow(identity, *desktop.windowFrame(windowID), std::nullopt),
                std::nullopt, std::nullopt},
            DialogActionPreparationRequest(DialogTargetSelector(std::nullopt, pid),
                                           DialogPreparedActionKind::clickButton, "Save"),
            window, sheet, ulmark::Element(*desktop.element(pid, "save")), "Save", std::nullopt,
            platform::ContinuousClock::time_point{}});
    }
    // This body runs before the fixture's members are destroyed, so the simulated backends are
    // still installed for the empty job. The start identity is read anew because a test may have
    // relaunched the application; without one, the job is skipped.
    void TearDown() override {
        if (const auto start = SystemIdentityResolver::processStartIdentity(pid))
            ElementDetectionTimeoutRunner::runDetached(pid, start, 30.0, std::nullopt, [] { return 0; });
    }

    // A new service is built on each call, so a test can pass different readers each time; the
    // default ones read the simulated desktop.
    Presence presence(DialogDiscoveryReaders readers = {}) {
        const auto service = testing::makeTestDialogService(coordinator, std::move(readers));
        return platform::MainActor::run(
            [&] { return testing::dialogLocator(*service).discoveredDialogPresence(*entry); });
    }

    // The order of these members matters: the backends are made from the desktop and the
    // coordinator from the temporary directory, and destruction runs in reverse, so each user goes
    // before what it uses.
    Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    std::int32_t pid = 0;
    std::uint32_t windowID = 0;
    // Optional because it can only be filled once the application runs and its elements exist.
    std::optional<DialogPreparedActionStore::Entry> entry;
};

TEST_F(DiscoveredDialogPresence, TheDialogIsPresentWhileItsTreeHoldsItEvenWhenOtherPartsCannotBeRead) {
    EXPECT_EQ(presence(), Presence::present);
    // The group's failure leaves the tree incomplete, yet the sheet is still found in it, and a
    // dialog that is found needs no complete tree.
    desktop.setAttributeFault(*desktop.element(pid, "group"), "AXChildren",
                              platform::sim::AttributeFault::error(platform::ax::error::cannotComplete));
    EXPECT_EQ(presence(), Presence::present);
}

TEST_F(DiscoveredDialogPresence, OnlyTheWindowServerOrACompletelyReadTreeProveTheDialogGone) {
    // The main window stays listed and its tree reads in full, so the missing sheet is proof.
    desktop.closeWindow(*desktop.windowID(pid, "sheet"));
    EXPECT_EQ(presence(), Presence::absent);
    // The same tree, not completely read, proves nothing.
    desktop.setAttributeFault(*desktop.element(pid, "group"), "AXChildren",
                              platform::sim::AttributeFault::error(platform::ax::error::cannotComplete));
    EXPECT_EQ(presence(), Presence::unreadable);
    // The group's fault is still set, but the window server's answer comes before any tree is
    // read, so it no longer matters.
    desktop.closeWindow(windowID);
    EXPECT_EQ(presence(), Presence::absent);
}

TEST_F(DiscoveredDialogPresence, AWindowThatMovedOrHasTooManySiblingsIsUnreadable) {
    // The owner's windows, repeated to `count` entries.
    const auto listing = [](std::size_t count) {
        DialogDiscoveryReaders readers;
        // The real list is padded with copies of its first window, so only the count changes and
        // the pinned window can still be found among the entries.
        readers.windows = [count](std::int32_t owner) {
            auto listed = DialogDiscoveryReaders::defaultWindows(owner);
            listed.elements.resize(count, listed.elements.front());
            return listed;
        };
        return readers;
    };
    // Seventeen windows are too many to search; sixteen are still searched.
    EXPECT_EQ(presence(listing(17)), Presence::unreadable);
    EXPECT_EQ(presence(listing(16)), Presence::present);

    // Moved by one point.
    const auto frame = *desktop.windowFrame(windowID);
    // The left edge goes from 100 to 101 while size and window id stay the same, which leaves the
    // bounds as the only difference from the pinned window.
    ASSERT_EQ(platform::ax::backend()->setAttributeValue(
                  *desktop.windowElement(windowID), "AXPosition",
                  platform::Value::box(platform::ValueBox::point({frame.minX() + 1, frame.minY()}))),
              platform::ax::error::success);
    // Makes sure the move took effect, so that the last expectation really tests a changed frame.
    ASSERT_NE(*desktop.windowFrame(windowID), frame);
    EXPECT_EQ(presence(), Presence::unreadable);
}

TEST_F(DiscoveredDialogPresence, AnOwnerRelaunchedUnderTheSamePidIsNotThePinnedOne) {
    desktop.quit(pid);
    Desktop::AppSpec relaunched = presenceApp();
    // Reusing the process id on purpose means it cannot tell the two processes apart; the start
    // identity has to.
    relaunched.pid = pid;
    ASSERT_EQ(desktop.launch(relaunched), pid);
    // Even a window server that still vouched for the window would not make it the pinned one.
    DialogDiscoveryReaders vouching;
    // Answering present here carries the check past the window server's word and on to the
    // comparison of the owner.
    vouching.windowPresence = [](const WindowMutationIdentity&) { return Presence::present; };
    EXPECT_EQ(presence(vouching), Presence::unreadable);
}

} // namespace
} // namespace dialog_discovery_presence_tests
} // namespace tovik::automation
