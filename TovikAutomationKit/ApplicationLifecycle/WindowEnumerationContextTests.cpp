#include "TovikAutomationKit/ApplicationLifecycle/WindowEnumerationContext.hpp"

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXWindowEnumerationCoordinator.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using Context = WindowEnumerationContext;
using Output = UnifiedToolOutput<ServiceWindowListData>;
using platform::Rect;

class WindowEnumerationContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop.setScreenRecordingAllowed(true);
        pid = desktop.launch(platform::testing::editorApp());
        identity = ApplicationProcessIdentity{pid, *SystemIdentityResolver::processStartIdentity(pid)};
        documentID = *desktop.windowID(pid, "document");
        app.name = "TextEditor";
        app.processIdentifier = pid;
    }

    // Without an enumerator of its own, the real one runs on the test's lanes against a clock
    // that stands still, so a lane thread that starts late is no time-out.
    Context context(bool screenRecording, Context::AXEnumerator enumerator = {},
                    Context::ApplicationRunningProvider running = {},
                    Context::CGSnapshotProvider snapshot = {},
                    std::optional<ApplicationProcessIdentity> pinned = std::nullopt) {
        if (!enumerator)
            enumerator = Context::detachedAXEnumerator(lanes, stillClock);
        return Context(service, app, platform::WallClock::system()->now(), 2.0f, screenRecording, service.logger(),
                       pinned.value_or(identity), std::move(snapshot), std::move(running), std::move(enumerator));
    }

    platform::testing::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    AXObservationWorkerPool lanes;
    std::shared_ptr<ManualDetectionClock> stillClock = std::make_shared<ManualDetectionClock>();
    ApplicationService service{std::make_shared<PermissionsService>(), std::make_shared<NoopAutomationFeedbackClient>()};
    ServiceApplicationInfo app;
    std::int32_t pid = 0;
    ApplicationProcessIdentity identity;
    std::int64_t documentID = 0;
};

TEST_F(WindowEnumerationContextTest, WithTheGrantTheWindowListWindowIsEnrichedOnce) {
    const Output output = context(true).run();
    ASSERT_EQ(output.data.windows.size(), 1u);
    const ServiceWindowInfo& window = output.data.windows[0];
    EXPECT_EQ(window.windowID, documentID);
    EXPECT_EQ(window.title, "Untitled");
    EXPECT_EQ(window.index, 0);
    EXPECT_EQ(window.observationCapability, WindowObservationCapability::combinedEligible());
    EXPECT_EQ(window.mutationIdentity, (WindowMutationIdentity{documentID, pid, identity.processStartIdentity,
                                                               Rect(100, 100, 600, 400), false}));
    EXPECT_EQ(window.screenIndex, 0);
    EXPECT_TRUE(window.spaceID);
    EXPECT_TRUE(output.metadata.warnings.empty());
    EXPECT_EQ(output.metadata.hints, std::vector<std::string>{"Use window title or index to target specific window"});
}

TEST_F(WindowEnumerationContextTest, WithoutTheGrantAccessibilityListsTheWindowAlone) {
    const Output output = context(false).run();
    ASSERT_EQ(output.data.windows.size(), 1u);
    EXPECT_EQ(output.data.windows[0].windowID, documentID);
    EXPECT_EQ(output.data.windows[0].index, 0);
    EXPECT_EQ(output.data.windows[0].isKeyWindow, true);
    EXPECT_TRUE(output.data.windows[0].mutationIdentity);
    EXPECT_EQ(output.metadata.hints, (std::vector<std::string>{"Use window title or index to target specific window",
                                                               "Screen recording permission not granted - window listing may be slower"}));

    // An untitled accessibility window is never listed, and says so.
    const Output untitled = context(false, [](const ApplicationProcessIdentity&, double) {
                                return DetachedAXWindowEnumerationResult{{DetachedAXWindowDescriptor{7, "", Rect(0, 0, 10, 10), false, std::nullopt, std::nullopt}},
                                                                         std::nullopt, false, false, 1};
                            }).run();
    EXPECT_TRUE(untitled.data.windows.empty());
    EXPECT_EQ(untitled.metadata.warnings,
              std::vector<std::string>{"Accessibility omitted 1 window row without stable window identity"});
}

// An accessibility read that escaped its hard deadline still yields the verified window-list
// windows, marked as not enriched.
TEST_F(WindowEnumerationContextTest, EscapedAccessibilityReadKeepsTheWindowListInventory) {
    const Output output = context(true, [](const ApplicationProcessIdentity&, double seconds) -> DetachedAXWindowEnumerationResult {
                              throw CaptureError::detectionTimedOut(seconds);
                          }).run();
    ASSERT_EQ(output.data.windows.size(), 1u);
    EXPECT_EQ(output.data.windows[0].observationCapability,
              WindowObservationCapability::unknown(WindowObservationCapability::UnknownReason::accessibilityEnumerationIncomplete));
    EXPECT_EQ(output.metadata.warnings,
              (std::vector<std::string>{"Window enumeration timed out after 2.0s, results may be incomplete",
                                        "Accessibility window enrichment was incomplete; returning verified CG inventory"}));
    EXPECT_EQ(output.summary.status, Output::Status::partial);

    // Only the time-out is absorbed.
    EXPECT_THROW(context(true, [](const ApplicationProcessIdentity&, double) -> DetachedAXWindowEnumerationResult {
                     throw TovikError::snapshotStale("elsewhere");
                 }).run(),
                 TovikError);
}

// The real lane with a hung application: the deadline passes on a test clock, the hang is
// released afterwards and the lane drains.
TEST_F(WindowEnumerationContextTest, HungAccessibilityStillAnswersTheWindowListWindow) {
    const auto clock = std::make_shared<ManualDetectionClock>();
    AXObservationWorkerPool pool;
    desktop.setHangScope(pid, platform::sim::HangScope::accessibility);
    desktop.setHung(pid, true);
    platform::ScopeExit release([&] { desktop.setHung(pid, false); });
    const Context hung = context(true, [&](const ApplicationProcessIdentity& pinned, double seconds) {
        return DetachedAXWindowEnumerationCoordinator::run(pinned.processIdentifier, pinned.processStartIdentity, seconds,
                                                           100, DetachedAXWindowEnumerationCoordinator::defaultOperation(),
                                                           pool, clock);
    });
    const auto deadline = clock->now() + std::chrono::seconds(2);
    auto listing = platform::Task<Output>::detached([&] { return hung.run(); });
    desktop.waitUntilBlocked(pid, 1);
    clock->waitForSleeperAt(deadline);
    clock->advance(std::chrono::seconds(2));
    const Output output = listing.value();
    ASSERT_EQ(output.data.windows.size(), 1u);
    EXPECT_EQ(output.data.windows[0].windowID, documentID);
    EXPECT_EQ(output.data.windows[0].observationCapability,
              WindowObservationCapability::unknown(WindowObservationCapability::UnknownReason::accessibilityEnumerationIncomplete));
    EXPECT_EQ(output.metadata.warnings,
              (std::vector<std::string>{"Window enumeration timed out after 2.0s, results may be incomplete",
                                        "Accessibility window enrichment was incomplete; returning verified CG inventory"}));

    desktop.setHung(pid, false);
    EXPECT_EQ(ElementDetectionTimeoutRunner::runDetached(pid, identity.processStartIdentity, 30.0, std::nullopt,
                                                         [] { return 1; }, pool),
              1);
}

TEST_F(WindowEnumerationContextTest, TruncatedAndOmittedReadsAreCountedInWarnings) {
    const Context::CGSnapshotProvider snapshot = [] { return Context::CGSnapshot{{}, 2}; };
    const Output output = context(
                              true,
                              [](const ApplicationProcessIdentity&, double) {
                                  return DetachedAXWindowEnumerationResult{{}, std::nullopt, false, true, 150};
                              },
                              {}, snapshot)
                              .run();
    EXPECT_EQ(output.metadata.warnings,
              (std::vector<std::string>{"Accessibility window enrichment was incomplete; returning verified CG inventory",
                                        "Accessibility reported 150 windows; enriched 0 before the bounded deadline",
                                        "CoreGraphics omitted 2 owner window rows without complete identity evidence"}));
}

TEST_F(WindowEnumerationContextTest, TerminatedApplicationAndChangedGeneration) {
    const Output terminated = context(true, {}, [] { return false; }).run();
    EXPECT_EQ(terminated.summary.brief, "Application TextEditor has no windows (app terminated)");
    EXPECT_EQ(terminated.summary.status, Output::Status::failed);
    EXPECT_EQ(terminated.summary.counts, (std::map<std::string, std::int64_t>{{"windows", 0}}));
    EXPECT_EQ(terminated.metadata.warnings, std::vector<std::string>{"Application appears to have terminated"});
    EXPECT_TRUE(terminated.metadata.hints.empty());

    const std::string stale = "Target PID " + std::to_string(pid) + " changed process generation during window listing";
    try {
        context(true, {}, {}, {}, ApplicationProcessIdentity{pid, identity.processStartIdentity + 1}).run();
        FAIL() << "a stale generation was listed";
    } catch (const TovikError& error) {
        EXPECT_EQ(error, TovikError::snapshotStale(stale));
    }
    // Relaunched under the same pid while accessibility is read.
    try {
        context(true, [&](const ApplicationProcessIdentity&, double) {
            desktop.quit(pid);
            platform::testing::Desktop::AppSpec again = platform::testing::editorApp();
            again.pid = pid;
            desktop.launch(again);
            return DetachedAXWindowEnumerationResult{};
        }).run();
        FAIL() << "a relaunched generation was listed";
    } catch (const TovikError& error) {
        EXPECT_EQ(error, TovikError::snapshotStale(stale));
    }
}

// A window server that answers every request, the exact-window lookups included, with the same
// rows.
class FixedWindowList final : public platform::cg::WindowListBackend {
public:
    explicit FixedWindowList(platform::Value rows) : rows_(std::move(rows)) {}
    std::optional<platform::Value> copyWindowInfo(std::uint32_t, std::uint32_t) override { return rows_; }

private:
    platform::Value rows_;
};

platform::Value windowRow(std::int64_t number, std::int32_t owner, const std::string& title, Rect bounds,
                          bool onScreen) {
    using platform::Value;
    const Value frame = Value::dictionary({{Value::string("X"), Value::real(bounds.origin.x)},
                                           {Value::string("Y"), Value::real(bounds.origin.y)},
                                           {Value::string("Width"), Value::real(bounds.size.width)},
                                           {Value::string("Height"), Value::real(bounds.size.height)}});
    return Value::dictionary({{Value::string("kCGWindowNumber"), Value::integer(number)},
                              {Value::string("kCGWindowOwnerPID"), Value::integer(owner)},
                              {Value::string("kCGWindowName"), Value::string(title)},
                              {Value::string("kCGWindowLayer"), Value::integer(0)},
                              {Value::string("kCGWindowIsOnscreen"), Value::boolean(onScreen)},
                              {Value::string("kCGWindowBounds"), frame}});
}

// Hand-built rows: one numbered 0 is dropped and counted; one parked at x = -32000 is minimized
// and on no screen; one beyond every display is off-screen though the window server shows it.
TEST_F(WindowEnumerationContextTest, WindowListRowsAreKeptOnlyWhenPinnedAndPlacedByTheirBounds) {
    const Rect parked(-32000, 100, 600, 400);
    const Rect far(5000, 5000, 300, 200);
    platform::Backends rewired = desktop.backends();
    rewired.windowList = std::make_shared<FixedWindowList>(platform::Value::array({
        windowRow(0, pid, "Zero", Rect(100, 100, 600, 400), true),
        windowRow(9001, pid, "Parked", parked, false),
        windowRow(9002, pid, "Far", far, true),
        windowRow(9003, pid + 1, "Elsewhere", Rect(100, 100, 600, 400), true),
    }));
    const platform::ScopedBackends scoped(rewired);
    const Output output = context(true, [](const ApplicationProcessIdentity&, double) {
                              return DetachedAXWindowEnumerationResult{};
                          }).run();

    ASSERT_EQ(output.data.windows.size(), 2u);
    const ServiceWindowInfo& minimized = output.data.windows[0];
    EXPECT_EQ(minimized.windowID, 9001);
    EXPECT_EQ(minimized.index, 0);
    EXPECT_TRUE(minimized.isMinimized);
    EXPECT_TRUE(minimized.isOffScreen);
    EXPECT_EQ(minimized.screenIndex, std::nullopt);
    EXPECT_EQ(minimized.observationCapability,
              WindowObservationCapability::pixelsOnly(WindowObservationCapability::PixelsOnlyReason::noMatchingAccessibilityWindow));
    EXPECT_EQ(minimized.mutationIdentity,
              (WindowMutationIdentity{9001, pid, identity.processStartIdentity, parked, true}));

    const ServiceWindowInfo& offScreen = output.data.windows[1];
    EXPECT_EQ(offScreen.windowID, 9002);
    EXPECT_EQ(offScreen.index, 1);
    EXPECT_FALSE(offScreen.isMinimized);
    EXPECT_TRUE(offScreen.isOffScreen);
    EXPECT_TRUE(offScreen.isOnScreen);
    EXPECT_EQ(offScreen.screenIndex, std::nullopt);
    EXPECT_EQ(offScreen.screenName, std::nullopt);
    EXPECT_EQ(offScreen.mutationIdentity, (WindowMutationIdentity{9002, pid, identity.processStartIdentity, far, false}));

    EXPECT_EQ(output.metadata.warnings,
              std::vector<std::string>{"CoreGraphics omitted 1 owner window row without complete identity evidence"});
    ASSERT_EQ(output.summary.highlights.size(), 2u);
    EXPECT_EQ(output.summary.highlights[0].value, "1 window");
    EXPECT_EQ(output.summary.highlights[1].value, "2 windows");
}

} // namespace
} // namespace tovik::automation
