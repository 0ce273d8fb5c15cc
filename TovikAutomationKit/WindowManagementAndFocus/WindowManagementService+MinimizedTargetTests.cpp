// A minimized window as the target of a focus, a close or a maximize: a focus never brings one
// forward, and a window listed as shown that is minimized since is a stale target of each; either
// is refused before anything is sent, in words that say so, with the request that helps.

#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/RunDetached.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementServiceTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"

namespace tovik::automation {
namespace {

using platform::Rect;
using MinimizedOutcome = DesktopActionOutcome;

class WindowManagementMinimizedTargetTest : public testing::SimulatedWindowServiceTest {
protected:
    // Two applications, the editor in front; the viewer's document is the target.
    void SetUp() override {
        editor = desktop.launch({.name = "Editor", .windows = {{.name = "main", .title = "Main", .frame = Rect(0, 30, 400, 300)}}});
        viewer = desktop.launch({.name = "Viewer", .windows = {{.name = "doc", .title = "Doc", .frame = Rect(500, 60, 600, 400)}}});
        desktop.activate(editor);
        docID = windowID(viewer, "doc");
    }

    // Minimized from a thread outside every domain, as the user would.
    void minimizeDocument() {
        const auto window = *desktop.windowElement(static_cast<std::uint32_t>(docID));
        ASSERT_EQ(platform::runDetached([window] {
                      return platform::ax::backend()->setAttributeValue(window, "AXMinimized",
                                                                        platform::Value::boolean(true));
                  })->wait(),
                  0);
    }

    // The accessibility calls that could have changed anything: writes and actions.
    std::vector<std::string> changesSent() const {
        std::vector<std::string> sent;
        for (const auto& call : desktop.callLog())
            if (call.function == "setAttributeValue" || call.function == "performAction")
                sent.push_back(call.function + " " + call.detail);
        return sent;
    }

    // The refusal `run` ends with, in words; nothing when it ran.
    template <typename F> std::optional<DesktopActionFailure> refusalOf(F&& run) {
        try {
            run();
        } catch (const DesktopActionFailure& failure) {
            return failure;
        }
        return std::nullopt;
    }

    std::int32_t editor = 0;
    std::int32_t viewer = 0;
    std::int64_t docID = 0;
};

TEST_F(WindowManagementMinimizedTargetTest, AFocusOfAWindowListedMinimizedIsRefusedAndSendsNothing) {
    minimizeDocument();
    WindowMutationIdentity listed = *SystemIdentityResolver::windowMutationIdentity(static_cast<std::uint32_t>(docID));
    listed.isMinimized = true;
    desktop.clearCallLog();
    const auto failure =
        refusalOf([&] { (void)service.focusWindowActionResult(WindowTarget::windowId(docID), listed); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->outcome(),
              MinimizedOutcome::refused(MinimizedOutcome::Route::local, MinimizedOutcome::RefusalReason::targetUnavailable));
    EXPECT_EQ(failure->message(), "Window " + std::to_string(docID) + " is minimized; nothing was sent.");
    EXPECT_EQ(failure->hint(),
              "Restore the window first (`management` with op `restore`), then list it again and focus it.");
    EXPECT_EQ(changesSent(), std::vector<std::string>{});
    EXPECT_EQ(desktop.frontmostPid(), editor);
}

TEST_F(WindowManagementMinimizedTargetTest, AWindowMinimizedSinceItsListingIsAStaleTargetOfFocusCloseAndMaximize) {
    using Service = WindowManagementService;
    const std::vector<std::pair<std::string, std::function<void(Service&, const WindowMutationIdentity&)>>> changes = {
        {"focus", [this](Service& s, const WindowMutationIdentity& id) { (void)s.focusWindowActionResult(WindowTarget::windowId(docID), id); }},
        {"background close",
         [this](Service& s, const WindowMutationIdentity& id) { (void)s.closeWindowActionResult(WindowTarget::windowId(docID), id, false); }},
        {"maximize", [this](Service& s, const WindowMutationIdentity& id) { (void)s.maximizeWindowActionResult(WindowTarget::windowId(docID), id); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        WindowMutationIdentity listed = *SystemIdentityResolver::windowMutationIdentity(static_cast<std::uint32_t>(docID));
        listed.isMinimized = false;
        minimizeDocument();
        desktop.clearCallLog();
        const auto failure = refusalOf([&] { change(service, listed); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->outcome(),
                  MinimizedOutcome::refused(MinimizedOutcome::Route::local, MinimizedOutcome::RefusalReason::targetUnavailable));
        EXPECT_EQ(failure->message(), "Window " + std::to_string(docID) + " was minimized since it was listed; nothing was sent.");
        EXPECT_EQ(failure->hint(), FreshObservationHint::windowsChanged());
        EXPECT_EQ(changesSent(), std::vector<std::string>{});
        EXPECT_EQ(desktop.frontmostPid(), editor);
        EXPECT_TRUE(desktop.windowFrame(static_cast<std::uint32_t>(docID)).has_value()) << "the window was closed";
        // Shown again for the next change, as listed.
        const auto window = *desktop.windowElement(static_cast<std::uint32_t>(docID));
        ASSERT_EQ(platform::runDetached([window] {
                      return platform::ax::backend()->setAttributeValue(window, "AXMinimized",
                                                                        platform::Value::boolean(false));
                  })->wait(),
                  0);
    }
}

} // namespace
} // namespace tovik::automation
