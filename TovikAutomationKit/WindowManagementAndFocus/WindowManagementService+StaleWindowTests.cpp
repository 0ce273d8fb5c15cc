// A window that changed after the host checked it and before the window service acts on it: each
// change is refused by the service before anything is sent, as a stale target, in the words of
// what became of the window and with the listing that renews it.

#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/RunDetached.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementServiceTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"

namespace tovik::automation {
namespace {

using platform::Rect;
using StaleOutcome = DesktopActionOutcome;

// Holds the current document window and the means to change it behind the service's back. There is
// no SetUp: the test calls launchDocument() for each combination, because closing a window or
// quitting its application leaves nothing to reuse.
class WindowManagementStaleWindowTest : public testing::SimulatedWindowServiceTest {
protected:
    // A document window of an application of its own, where its listing sees it.
    void launchDocument() {
        // The counter gives each launch its own name, "Editor 1", "Editor 2" and so on, so an
        // application left running by an earlier combination is not mistaken for this one. pid and
        // docID are overwritten and describe the latest launch.
        pid = desktop.launch({.name = "Editor " + std::to_string(++launched),
                              .windows = {{.name = "doc", .title = "Draft Notes", .frame = Rect(10, 20, 800, 600)}}});
        docID = windowID(pid, "doc");
    }

    // Moved from a thread outside every domain, as another program would.
    void moveDocument(platform::Point to) {
        const auto window = *desktop.windowElement(static_cast<std::uint32_t>(docID));
        ASSERT_EQ(platform::runDetached([window, to] {
                      return platform::ax::backend()->setAttributeValue(
                          window, "AXPosition", platform::Value::box(platform::ValueBox::point(to)));
                  })->wait(),
                  0);
    }

    // The calls that could have changed the window: its writes and its actions.
    std::vector<std::string> changesSent() const {
        // Reads whatever the log holds since it was last cleared. moveDocument() writes an
        // attribute too, so the log must be cleared after the staleness is caused and before the
        // service is called.
        std::vector<std::string> sent;
        for (const auto& call : desktop.callLog())
            if (call.function == "setAttributeValue" || call.function == "performAction")
                sent.push_back(call.function + " " + call.detail);
        return sent;
    }

    std::int32_t pid = 0;
    std::int64_t docID = 0;
    std::int64_t launched = 0;
};

TEST_F(WindowManagementStaleWindowTest, EveryChangeOfAWindowThatChangedSinceItWasCheckedIsRefusedAsAStaleTarget) {
    struct Change {
        std::string name;
        // The result is dropped by each entry below, since a refusal arrives as an exception and
        // any return counts as a failure.
        std::function<void(WindowManagementService&, const WindowTarget&, const WindowMutationIdentity&)> run;
    };
    using Service = WindowManagementService;
    using Identity = WindowMutationIdentity;
    const std::vector<Change> changes = {
        {"move", [](Service& s, const WindowTarget& t, const Identity& id) { (void)s.moveWindowActionResult(t, id, {300, 260}); }},
        {"resize",
         [](Service& s, const WindowTarget& t, const Identity& id) { (void)s.resizeWindowActionResult(t, id, {300, 200}); }},
        {"set bounds",
         [](Service& s, const WindowTarget& t, const Identity& id) {
             (void)s.setWindowBoundsActionResult(t, id, {1, 2, 300, 200});
         }},
        {"maximize", [](Service& s, const WindowTarget& t, const Identity& id) { (void)s.maximizeWindowActionResult(t, id); }},
        {"minimize", [](Service& s, const WindowTarget& t, const Identity& id) { (void)s.minimizeWindowActionResult(t, id); }},
        {"restore", [](Service& s, const WindowTarget& t, const Identity& id) { (void)s.restoreWindowActionResult(t, id); }},
        {"background close",
         [](Service& s, const WindowTarget& t, const Identity& id) { (void)s.closeWindowActionResult(t, id, false); }},
        {"close", [](Service& s, const WindowTarget& t, const Identity& id) { (void)s.closeWindowActionResult(t, id, true); }},
        {"focus", [](Service& s, const WindowTarget& t, const Identity& id) { (void)s.focusWindowActionResult(t, id); }},
    };
    // What became of the window, and the words of it ("<window>" is "Window <id>").
    struct Staleness {
        std::string name;
        std::function<void()> happen;
        std::string message;
        std::string hint;
    };
    // The lambdas capture the fixture by reference and read docID and pid when they run, so one
    // table serves windows that are launched later. Moving to (40, 50) keeps the size, so position
    // alone makes the pin stale. A quit application gets the hint about applications, because
    // listing windows again would not bring it back.
    const std::vector<Staleness> stalenesses = {
        {"moved", [&] { moveDocument({40, 50}); }, "<window> moved or was resized since it was listed; nothing was sent.",
         FreshObservationHint::windowsChanged()},
        {"closed", [&] { desktop.closeWindow(static_cast<std::uint32_t>(docID)); },
         "<window> closed since it was listed; nothing was sent.", FreshObservationHint::windowsChanged()},
        {"its application quit", [&] { desktop.quit(pid); },
         "The application of <window> quit or was restarted since the window was listed; nothing was sent.",
         FreshObservationHint::applicationsChanged()},
    };
    for (const Staleness& staleness : stalenesses) {
        for (const Change& change : changes) {
            SCOPED_TRACE(staleness.name + ", " + change.name);
            launchDocument();
            const WindowTarget target = WindowTarget::windowId(docID);
            std::string message = staleness.message;
            const std::string number = std::to_string(docID);
            // Replaces the 8 characters of "<window>". For id 7, a message that begins with it
            // gets "Window 7", and one that has it mid-sentence gets "window 7", as in "The
            // application of window 7 quit".
            message.replace(message.find("<window>"), 8,
                            message.starts_with("<window>") ? "Window " + number : "window " + number);
            // Captured between launch and change, as a listing would have been. Taken after the
            // change, it would match a moved window and could not be read for a closed one.
            const WindowMutationIdentity listed =
                *SystemIdentityResolver::windowMutationIdentity(static_cast<std::uint32_t>(docID));
            staleness.happen();
            // The frame is noted after the staleness, so the last check measures what the service
            // did and not the move made by the test. It is optional because the window may be gone
            // by now.
            const std::optional<Rect> before = desktop.windowFrame(static_cast<std::uint32_t>(docID));
            desktop.clearCallLog();
            try {
                change.run(service, target, listed);
                // Reached when the service returns normally, which means it accepted a stale pin.
                // The checks after the try block still run and show what was sent.
                ADD_FAILURE() << "the change ran";
            } catch (const DesktopActionFailure& failure) {
                // The outcome is the same for the three kinds of staleness: refused locally
                // because the target is unavailable. What tells them apart is the message and the
                // hint.
                EXPECT_EQ(failure.outcome(),
                          StaleOutcome::refused(StaleOutcome::Route::local, StaleOutcome::RefusalReason::targetUnavailable));
                EXPECT_EQ(failure.message(), message);
                EXPECT_EQ(failure.hint(), staleness.hint);
            }
            // The refusal's promise that nothing was sent is checked against the log, since a
            // service could write first and throw afterwards. The frame comparison then confirms
            // it from the window's side.
            EXPECT_EQ(changesSent(), std::vector<std::string>{});
            EXPECT_EQ(desktop.windowFrame(static_cast<std::uint32_t>(docID)), before);
        }
    }
}

} // namespace
} // namespace tovik::automation
