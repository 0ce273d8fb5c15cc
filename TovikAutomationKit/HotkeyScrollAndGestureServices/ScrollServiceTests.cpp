/*
 * Runs ScrollService against a simulated desktop and checks what it returns or throws, which wheel
 * events were posted, where the pointer ended up and how far the content moved. The shared fixture
 * owns the desktop, a temporary lane directory, a snapshot store and the executor, and three
 * derived fixtures fill them with an editor, a mixer and a web-like reader. The order of calls
 * matters: an application is launched, its window is adopted, elements are read into a detection,
 * the detection is stored, and then a service is built on that store. Pauses and finalizations are
 * recorded in the fixture rather than in the service, so they add up across services within one
 * test. The last tests work on hand-made elements without a desktop and cover text matching, wheel
 * eligibility and the default store.
 */
#include "TovikAutomationKit/HotkeyScrollAndGestureServices/ScrollService.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ClickService/ClickServiceTesting.hpp"
#include "TovikAutomationKit/InputDrivers/InputTargetLaneTesting.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetectedElementQuery.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManager.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace scroll_service_tests {

using platform::Point;
using platform::Rect;
using platform::cg::EventField;
using platform::cg::EventType;
using Delivery = DesktopActionOutcome::Delivery;
using Count = DesktopActionOutcome::DispatchUnitCount;
using Reason = DesktopActionOutcome::RefusalReason;

// Stored detections, their coordinate reference and the requests built by the fixtures carry this
// one id, so a request resolves to the stored detection until a test changes or clears its
// snapshot id.
constexpr const char* kScrollSnapshot = "ps1_00000000000000000000000000005c01";

// Just the strategy is set; the optional settings stay empty. What a test sees therefore follows
// from this one strategy and not from an override.
UIInputPolicy scrollPolicy(UIInputStrategy strategy) {
    return UIInputPolicy(strategy, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, {});
}

// Runs the body on the main actor and hands back a copy of the exception if it is an E. An empty
// result has two meanings, nothing thrown or something of another type thrown, so callers assert
// that the result holds a value before they read it.
template <typename E, typename F> std::optional<E> scrollErrorOf(F&& body) {
    try {
        platform::MainActor::run(body);
    } catch (const E& error) {
        return error;
    } catch (...) {
        // Swallowing other types keeps the test alive: the caller's assertion then fails on the
        // spot instead of the exception ending the test with no context.
        return std::nullopt;
    }
    return std::nullopt;
}

// For tests that compare just the words a user would read. The type of the exception is lost here;
// use scrollErrorOf where the outcome or the refusal reason matters.
std::string scrollErrorText(const std::function<void()>& body) {
    try {
        platform::MainActor::run(body);
    } catch (...) {
        return platform::localizedDescriptionOf(std::current_exception());
    }
    // A marker that no expected message equals, so a body that fails to throw shows up as a
    // readable mismatch.
    return "<nothing thrown>";
}

// One desktop, its lanes in a temporary directory, and a snapshot of one window of one application.
class ScrollServiceFixture : public ::testing::Test {
protected:
    // Adopts a window as the subject of the test. It has to run after the application is launched
    // and its window is open, because the lookups are dereferenced without a check. liveFrame,
    // detected, windowContext, detection and windowReceipt read the members set here, so it also
    // has to come before them.
    void useWindow(std::int32_t pid, std::uint32_t window) {
        ownerPid = pid;
        windowID = window;
        generation = *SystemIdentityResolver::processStartIdentity(pid);
        windowBounds = *desktop.windowFrame(window);
        windowIdentity = *SystemIdentityResolver::windowMutationIdentity(window);
    }

    // Read on the test's own thread, outside every domain: the application answers it itself.
    Rect liveFrame(const std::string& name) const {
        return *AutomationElement(ulmark::Element(*desktop.element(ownerPid, name))).frame();
    }

    // The id serves twice: it is the id in the snapshot and the name under which the simulated
    // desktop finds the live element. Bounds are taken from the live element at this moment, so
    // the snapshot agrees with the screen as long as nothing moves afterwards.
    DetectedElement detected(const std::string& id, ElementType type, const std::string& role,
                             std::optional<std::string> label = std::nullopt) const {
        DetectedElement element;
        element.id = id;
        element.type = type;
        element.label = std::move(label);
        element.bounds = liveFrame(id);
        element.isEnabled = true;
        element.attributes = {{"role", role}};
        return element;
    }

    // Describes the window exactly as useWindow found it, including the start identity of the
    // process and the mutation identity of the window. A background scroll compares its expected
    // window with this record, so a test that wants a mismatch changes the request and leaves the
    // context alone.
    WindowContext windowContext(const std::string& application, const std::string& bundle) const {
        WindowContext context;
        context.applicationName = application;
        context.applicationBundleId = bundle;
        context.applicationProcessId = ownerPid;
        context.applicationProcessStartIdentity = generation;
        context.windowTitle = "Window";
        context.windowID = windowID;
        context.windowBounds = windowBounds;
        context.windowMutationIdentity = windowIdentity;
        return context;
    }

    // With pixels (a screenshot and a coordinate reference naming this snapshot) unless `imageSize` is 0 × 0.
    ElementDetectionResult detection(DetectedElements elements, const WindowContext& context,
                                     platform::Size imageSize = {480, 300},
                                     std::string screenshot = "/tmp/s.png") const {
        CaptureCoordinateContext coordinates;
        // The reference names the same snapshot the detection is stored under, which ties the
        // coordinates to this capture.
        coordinates.referenceID = kScrollSnapshot;
        coordinates.logicalBounds = windowBounds;
        coordinates.deliveredImageSize = imageSize;
        coordinates.window =
            CaptureCoordinateContext::WindowIdentity{windowID, "Window", 0, std::nullopt, std::nullopt};
        return ElementDetectionResult{kScrollSnapshot, std::move(screenshot), std::move(elements),
                                      DetectionMetadata(0.1, 1, "Ulmark", {}, context, false, std::nullopt,
                                                        std::nullopt, std::nullopt, std::nullopt,
                                                        coordinates)};
    }

    // Replaces the whole store, not just its content. A service or driver built earlier keeps
    // pointing at the previous store, so call this first and build the service afterwards. The
    // copy in `stored` lets a test read the captured bounds later or store the same detection
    // again.
    void storeDetection(const ElementDetectionResult& result) {
        stored = result;
        store = InMemorySnapshotManager::containing(result, {600, 25, false, false}, nullptr);
    }

    // Builds a service on the current store and the fixture's executor. The policy is synth-only
    // on purpose: a background scroll that still goes through accessibility then proves that it
    // does not follow this policy. Without arguments the action driver, wheel driver and
    // capability are left for the service to choose.
    std::shared_ptr<ScrollService> service(std::shared_ptr<const ActionInputDriving> actions = nullptr,
                                           std::optional<WindowRoutedPointerDriver> wheel = std::nullopt,
                                           ScrollService::BackgroundWheelCapability capability = {}) {
        auto made = std::make_shared<ScrollService>(
            store, nullptr, scrollPolicy(UIInputStrategy::synthOnly), std::move(actions), nullptr, nullptr,
            std::move(wheel), std::move(capability), nullptr, nullptr, executor, [this] { ++finalized; });
        // Pauses are written down instead of slept, which keeps the tests fast and lets them check
        // the exact sequence. The cast to milliseconds cuts off anything finer. Both this callback
        // and the finalizer capture the fixture, so the service must not be used after the fixture
        // is gone.
        made->wheelPause = [this](std::chrono::nanoseconds pause) {
            pauses.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(pause));
        };
        return made;
    }

    // Down by three without smoothing or delay, against the stored snapshot. The last argument is
    // what separates it from the foreground request: false here, true there. A target, a point or
    // neither may be given, since some tests need a request that names nothing.
    ScrollRequest background(std::optional<std::string> target, std::optional<Point> point = std::nullopt,
                             std::int64_t amount = 3) const {
        return ScrollRequest(ScrollDirection::down, amount, std::move(target), point, false, 0,
                             std::string(kScrollSnapshot), std::nullopt, false);
    }

    // Filters the desktop's full event record, which grows through the whole test and also holds
    // pointer moves. A test that scrolls more than once has to subtract what was there before or
    // rely on the running total.
    std::vector<platform::cg::EventPosting> wheelPostings() const {
        std::vector<platform::cg::EventPosting> wheel;
        for (const auto& posting : desktop.postedEvents())
            if (posting.event.type() == EventType::scrollWheel)
                wheel.push_back(posting);
        return wheel;
    }

    // The process id alone could be reused by a later process, so the receipt also carries the
    // start identity, next to the window it refers to.
    DesktopActionTargetReceipt windowReceipt() const {
        return DesktopActionTargetReceipt{ownerPid, generation, windowID};
    }

    // The coordinator keeps its lanes in this directory, so an empty directory shows that a
    // request was turned down before it reached a lane.
    bool anyLaneFile() const { return !std::filesystem::is_empty(lanes.path()); }

    // The declaration order of these members is load-bearing. They are built from top to bottom
    // and destroyed in reverse: the backends come from the desktop, the coordinator needs the path
    // of the lane directory, and the executor is made from the coordinator. Moving one above what
    // it depends on would use an object that does not exist yet.
    platform::testing::ManualMainQueue queue;
    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir lanes;
    DesktopOperationLaneCoordinator coordinator{lanes.path()};
    std::shared_ptr<const DesktopOperationExecutor> executor = std::make_shared<DesktopOperationExecutor>(
        platform::log::Logger("app.tovik.core", "DesktopOperationExecutor"), coordinator);
    std::shared_ptr<InMemorySnapshotManager> store;
    std::optional<ElementDetectionResult> stored;
    std::int32_t ownerPid = 0;
    std::uint64_t generation = 0;
    std::uint32_t windowID = 0;
    Rect windowBounds;
    WindowMutationIdentity windowIdentity;
    // Raised by the finalizer that service() hands to each service. It counts plans that ran,
    // including those that failed or were cancelled, so zero means that the request was refused
    // before a plan started.
    std::int64_t finalized = 0;
    std::vector<std::chrono::milliseconds> pauses;
};

// ---- Foreground wheel over the frontmost TextEditor's preview (ten points a line).

class ScrollServiceForeground : public ScrollServiceFixture {
protected:
    // The description is set before the snapshot is taken and the stored label repeats it, so the
    // captured preview and the live one match by their words as well as by their bounds.
    void SetUp() override {
        desktop.setPostToMain(queue.poster());
        editor =
            platform::sim::Scene::load(platform::testing::sceneFile("TextEditor.json")).apply(desktop).at(0);
        useWindow(editor, *desktop.windowID(editor, "document"));
        // The words the snapshot knows the preview by, which the live one must show.
        desktop.setAttribute(*desktop.element(editor, "preview"), "AXDescription",
                             platform::Value::string("Preview"));
        DetectedElements elements;
        elements.groups = {detected("preview", ElementType::group, "AXScrollArea", "Preview")};
        storeDetection(detection(elements, windowContext("TextEditor", "com.example.TextEditor")));
    }

    // How far the preview's content has moved up.
    double contentOffset() const {
        // At rest the page begins 70 points below the top of the window, which gives 0. Scrolling
        // down lifts the page, so its y shrinks and the result grows: with the page 50 points
        // higher, the sum is origin + 70 - (origin + 20) = 50.
        const auto ax = desktop.backends().ax;
        const auto position = ax->copyAttributeValue(*desktop.element(editor, "page"), "AXPosition").value;
        return windowBounds.origin.y + 70 - position->boxValue()->pointValue()->y;
    }

    // The defaults scroll the preview. Passing std::nullopt as the target means the place where
    // the pointer already is, which is a different request from an empty string.
    ScrollRequest foreground(std::int64_t amount, bool smooth = false, std::int64_t delay = 0,
                             std::optional<std::string> target = std::string("preview")) const {
        return ScrollRequest(ScrollDirection::down, amount, std::move(target), std::nullopt, smooth, delay,
                             std::string(kScrollSnapshot), std::nullopt, true);
    }

    // Another application, whose windows a test opens over the preview.
    std::int32_t launchOther() {
        // The application starts without a window, so it covers nothing until a test opens one at
        // the moment it needs.
        platform::sim::Desktop::AppSpec other;
        other.bundleIdentifier = "com.example.Other";
        other.name = "Other";
        return desktop.launch(other);
    }
    // Rebuilds the cause text of a covered target. Coordinates go through the same describe
    // function that formats numbers as text, so the expected string does not depend on how the
    // standard library would print a double.
    static std::string otherLiesAt(std::int32_t otherPid, Point at) {
        return "An element of Other (PID " + std::to_string(otherPid) + ") lies at (" +
               platform::text::describe(at.x) + ", " + platform::text::describe(at.y) + ").";
    }

    std::int32_t editor = 0;
};

// Amount 3 must move the content equally far in both modes. Normal: 3 ticks of 5 lines at 10
// points a line is 150 points. Smooth: 30 ticks of half a line at 10 points is 150 points as well.
// The count in the outcome is the number of ticks posted, 3 or 30, and not the amount asked for.
TEST_F(ScrollServiceForeground, NormalAndSmoothTicksCoverTheSameDistanceAtThePreviewsCentre) {
    struct Case {
        bool smooth;
        std::int64_t ticks;
        double exactLines;
        std::int64_t wholeLines;
        std::vector<std::chrono::milliseconds> pauses;
    };
    // The pause after the pointer has been moved onto the element and before the first tick.
    const std::chrono::milliseconds settle(50);
    std::vector<std::chrono::milliseconds> smoothPauses{settle};
    // Smooth scrolling pauses 10 ms after each of its 30 ticks, the last one included, so with the
    // settling pause in front the list holds 31 entries. The normal case has no delay and records
    // the settling pause alone.
    smoothPauses.insert(smoothPauses.end(), 30, std::chrono::milliseconds(10));
    // The integer field carries whole lines, so half a line reads as 0 there and the fixed-point
    // field is the one that holds the -0.5. Down is negative in both.
    for (const auto& c : {Case{false, 3, -5, -5, {settle}}, Case{true, 30, -0.5, 0, smoothPauses}}) {
        SCOPED_TRACE(c.smooth ? "smooth" : "normal");
        // Both passes post into one event record, so the earlier ticks are counted here and cut
        // off below before the new ones are examined.
        const auto postedBefore = wheelPostings().size();
        pauses.clear();
        const double before = contentOffset();
        const auto scroller = service();
        const auto result =
            platform::MainActor::run([&] { return scroller->scroll(foreground(3, c.smooth)); });
        EXPECT_EQ(result.outcome, DesktopActionOutcome::dispatchedUnverified(
                                      DesktopActionOutcome::Route::local,
                                      Delivery{Delivery::Mechanism::globalEvents, Delivery::Mode::foreground},
                                      DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                      Count::make(c.ticks)));
        EXPECT_EQ(result.path, UIInputExecutionPath::synth);
        EXPECT_EQ(result.strategy, UIInputStrategy::synthOnly);
        auto ticks = wheelPostings();
        ticks.erase(ticks.begin(), ticks.begin() + static_cast<std::ptrdiff_t>(postedBefore));
        ASSERT_EQ(static_cast<std::int64_t>(ticks.size()), c.ticks);
        const Rect preview = liveFrame("preview");
        for (const auto& tick : ticks) {
            EXPECT_EQ(tick.event.location(), (Point{preview.midX(), preview.midY()}));
            EXPECT_EQ(tick.event.integerValueField(EventField::scrollWheelEventDeltaAxis1), c.wholeLines);
            EXPECT_DOUBLE_EQ(tick.event.doubleValueField(EventField::scrollWheelEventFixedPtDeltaAxis1),
                             c.exactLines);
            EXPECT_EQ(tick.event.doubleValueField(EventField::scrollWheelEventFixedPtDeltaAxis2), 0);
        }
        // Compared as a difference because the second pass starts where the first one left the
        // content.
        EXPECT_DOUBLE_EQ(contentOffset() - before, 150);
        EXPECT_EQ(pauses, c.pauses);
        EXPECT_EQ(desktop.displays()->cursor(), (Point{preview.midX(), preview.midY()}))
            << "moved onto the element";
    }
    // One finalization for each of the two passes, although each used a service of its own.
    EXPECT_EQ(finalized, 2);
}

// Zero is a valid request that ends as a confirmed no-change, not as an error. A negative amount
// counts by its size: -2 gives two ticks, each still 5 lines down, because the direction comes
// from its own argument. The 200 ms delay also follows the last tick, so the pauses are 50, 200,
// 200.
TEST_F(ScrollServiceForeground, AmountZeroIsConfirmedNoChangeAndADelayFollowsEveryTick) {
    const auto scroller = service();
    const auto none = platform::MainActor::run([&] { return scroller->scroll(foreground(0)); });
    EXPECT_EQ(none.outcome, DesktopActionOutcome::confirmedNoChange(DesktopActionOutcome::Route::local));
    EXPECT_TRUE(wheelPostings().empty());

    // Drops whatever the scroll by zero recorded, so the list below belongs to the delayed scroll
    // alone.
    pauses.clear();
    const auto delayed =
        platform::MainActor::run([&] { return scroller->scroll(foreground(-2, false, 200)); });
    EXPECT_EQ(delayed.outcome.dispatchState().unitCount(), Count::make(2))
        << "the sign never turns the wheel";
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(50),
                                                              std::chrono::milliseconds(200),
                                                              std::chrono::milliseconds(200)}));
    ASSERT_EQ(wheelPostings().size(), 2U);
    EXPECT_DOUBLE_EQ(wheelPostings()[0].event.doubleValueField(EventField::scrollWheelEventFixedPtDeltaAxis1),
                     -5);
}

// The chosen point lies over the preview, which is why one tick of 5 lines shows up as 50 points
// of content movement. The tick carries the pointer's own position, not the centre of an element.
TEST_F(ScrollServiceForeground, WithoutATargetTheWheelTurnsWhereThePointerIs) {
    desktop.displays()->setCursor(Point{700, 300});
    const auto scroller = service();
    platform::MainActor::run([&] { scroller->scroll(foreground(1, false, 0, std::nullopt)); });
    ASSERT_EQ(wheelPostings().size(), 1U);
    EXPECT_EQ(wheelPostings()[0].event.location(), (Point{700, 300}));
    EXPECT_TRUE(pauses.empty()) << "the pointer is not moved, so nothing settles";
    EXPECT_DOUBLE_EQ(contentOffset(), 50);
}

// The wheel turns wherever the pointer is and reaches whatever lies there: a window of another
// application over the preview, there before the pointer is moved or arriving after the first
// tick, takes no tick. Before any tick the scroll is refused with the pointer left where it was;
// after one it is partial with it. The failure names what lies over the point.
TEST_F(ScrollServiceForeground, AWindowOverThePreviewTakesNoTick) {
    // The refused pass has to come first. It posts nothing, so the running total of wheel events
    // is 0 after it and exactly 1 after the second pass, and neither check needs a baseline.
    const std::int32_t otherPid = launchOther();
    const Rect preview = liveFrame("preview");
    const Point centre{preview.midX(), preview.midY()};
    platform::sim::Desktop::WindowSpec cover;
    cover.name = "cover";
    cover.title = "Cover";
    // The cover takes the preview's own frame, so it is sure to lie over the centre at which the
    // wheel would turn.
    cover.frame = Rect(preview.origin.x, preview.origin.y, preview.width(), preview.height());
    const std::string covered = otherLiesAt(otherPid, centre);
    for (const bool afterFirstTick : {false, true}) {
        SCOPED_TRACE(afterFirstTick ? "after the first tick" : "before the pointer moved");
        // Far from the preview's centre, so that a pointer left alone can be told from one that
        // was moved there and then refused.
        desktop.displays()->setCursor(Point{5, 5});
        const double before = contentOffset();
        // Empty until the window is really opened. In the second pass the hook does that, and a
        // hook that never fired is caught by the assertion at the end of the loop.
        std::optional<std::uint32_t> coverID;
        if (afterFirstTick)
            // The pointer's move, then the first tick.
            desktop.setInputHook(2, [&] { coverID = desktop.openWindow(otherPid, cover); });
        else
            coverID = desktop.openWindow(otherPid, cover);
        const auto failure = scrollErrorOf<DesktopActionFailure>([&] { service()->scroll(foreground(3)); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), "Another window lies over the scroll target.");
        EXPECT_EQ(failure->hint(), "Observe the target again before retrying this scroll.");
        EXPECT_EQ(failure->causeDescription(), covered);
        if (afterFirstTick) {
            // One of three ticks had been delivered when the cover arrived. The failure must say
            // so, because a caller that repeats the full amount would scroll too far; 50 points of
            // movement confirm the single tick.
            EXPECT_EQ(failure->outcome(),
                      DesktopActionOutcome::partial(
                          DesktopActionOutcome::Route::local,
                          Delivery{Delivery::Mechanism::globalEvents, Delivery::Mode::foreground},
                          Count::make(1)));
            EXPECT_EQ(wheelPostings().size(), 1U);
            EXPECT_DOUBLE_EQ(contentOffset() - before, 50);
        } else {
            EXPECT_EQ(failure->outcome().state(), DesktopActionOutcome::State::refused);
            EXPECT_EQ(failure->outcome().refusalReason(),
                      DesktopActionOutcome::RefusalReason::targetUnavailable);
            EXPECT_TRUE(wheelPostings().empty());
            EXPECT_EQ(desktop.displays()->cursor(), (Point{5, 5})) << "the pointer stayed";
        }
        ASSERT_TRUE(coverID);
        // Uncovers the preview again; otherwise the next pass would be refused before its first
        // tick and would not reach the hook.
        desktop.closeWindow(*coverID);
    }
}

// Without a target the wheel turns where the pointer is, aimed at the window that lies there at
// the first tick: a window of another application that arrives over the pointer after it takes
// no further tick.
TEST_F(ScrollServiceForeground, WithoutATargetAWindowArrivingUnderThePointerTakesNoFurtherTick) {
    const std::int32_t otherPid = launchOther();
    const Rect preview = liveFrame("preview");
    const Point centre{preview.midX(), preview.midY()};
    desktop.displays()->setCursor(centre);
    platform::sim::Desktop::WindowSpec cover;
    cover.name = "cover";
    cover.frame = preview;
    // The hook waits for input number 1 here and number 2 in the test above: without a target the
    // pointer is not moved, so the first input is already the first tick.
    desktop.setInputHook(1, [&] { desktop.openWindow(otherPid, cover); });
    const auto failure =
        scrollErrorOf<DesktopActionFailure>([&] { service()->scroll(foreground(3, false, 0, std::nullopt)); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), "Another window lies over the scroll target.");
    EXPECT_EQ(failure->causeDescription(), otherLiesAt(otherPid, centre));
    // The window under the pointer is what the scroll holds on to once it has begun, so a newcomer
    // stops it after one tick even though the request named no element.
    EXPECT_EQ(failure->outcome().dispatchState().unitCount(), Count::make(1));
    EXPECT_EQ(wheelPostings().size(), 1U);
}

// Two ways to have no target. An unknown name gives the plain not-found error that repeats the
// name, while a snapshot id that is not in the store gives a refusal that tells the caller to
// inspect the window again. Both come from inside the plan, so both are finalized.
TEST_F(ScrollServiceForeground, UnknownTargetsAndUnreadableSnapshotsFailBeforeAnyTick) {
    const auto scroller = service();
    EXPECT_EQ(scrollErrorText([&] { scroller->scroll(foreground(1, false, 0, std::string("nowhere"))); }),
              TovikError::elementNotFound("nowhere").localizedDescription());
    auto gone = foreground(1);
    gone.snapshotId = "ps1_ffffffffffffffffffffffffffffffff";
    const auto stale = scrollErrorOf<DesktopActionFailure>([&] { scroller->scroll(gone); });
    ASSERT_TRUE(stale) << "a stale snapshot";
    EXPECT_EQ(stale->outcome().state(), DesktopActionOutcome::State::refused);
    EXPECT_EQ(stale->outcome().refusalReason(), Reason::targetUnavailable);
    EXPECT_EQ(stale->message(), "Snapshot is stale: target element is no longer available. Inspect the window "
                                "again with desktop_inspect for a fresh snapshot.");
    EXPECT_TRUE(wheelPostings().empty());
    EXPECT_EQ(finalized, 2) << "the plan ran and was finalized each time";
}

// Every text contains an empty query and many a space: a blank target would otherwise scroll at
// the snapshot's first element or the first scrollable element of the frontmost application.
TEST_F(ScrollServiceForeground, ABlankTargetMatchesNothingInTheSnapshotOrTheLiveTree) {
    // A decoy for the live search: a scrollable list in the frontmost application, with a space in
    // its title. If blank queries were matched by containment, this list would be found and
    // scrolled.
    platform::sim::Desktop::WindowSpec spec;
    spec.name = "feeds";
    spec.title = "Feeds";
    spec.frame = Rect(760, 100, 300, 300);
    spec.chrome = false;
    platform::sim::Desktop::NodeSpec list;
    list.name = "feedList";
    list.role = "AXList";
    list.title = "Feed items";
    list.frame = Rect(10, 10, 200, 200);
    spec.children.push_back(list);
    desktop.openWindow(editor, spec);
    DetectedElements elements;
    // The label now contains a space, which makes the snapshot a decoy for blank queries too. It
    // is stored again before the service is built, so the service sees the new label.
    elements.groups = {detected("preview", ElementType::group, "AXScrollArea", "Preview pane")};
    storeDetection(detection(elements, windowContext("TextEditor", "com.example.TextEditor")));
    const Point cursor{700, 300};
    desktop.displays()->setCursor(cursor);
    const auto scroller = service();
    for (const std::string target : {"", " ", " \t\n"}) {
        for (const bool withSnapshot : {true, false}) {
            SCOPED_TRACE("'" + target + (withSnapshot ? "' with the snapshot" : "' live"));
            auto request = foreground(1, false, 0, target);
            // Without a snapshot id the target is looked up in the live tree of the frontmost
            // application, so the two settings cover both lookups with the same blank text.
            if (!withSnapshot)
                request.snapshotId = std::nullopt;
            EXPECT_EQ(scrollErrorText([&] { scroller->scroll(request); }),
                      TovikError::elementNotFound(target).localizedDescription());
        }
    }
    EXPECT_TRUE(wheelPostings().empty());
    // No pause was recorded, so the failure came even before the pointer would have been moved and
    // left to settle.
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(desktop.displays()->cursor(), cursor) << "the pointer was not moved";
    const ulmark::Element application(desktop.backends().ax->createApplication(editor));
    // Calls the search directly, to show that it turns down blank text itself and does not depend
    // on the service having checked first.
    for (const std::string blank : {"", " ", "\n"})
        EXPECT_FALSE(ScrollService::searchScrollableElement(application, blank)) << "'" << blank << "'";

    // A target that names the list still finds it in the live tree.
    auto named = foreground(1, false, 0, std::string("feed items"));
    named.snapshotId = std::nullopt;
    platform::MainActor::run([&] { scroller->scroll(named); });
    ASSERT_EQ(wheelPostings().size(), 1U);
    const Rect feed = liveFrame("feedList");
    EXPECT_EQ(wheelPostings()[0].event.location(), (Point{feed.midX(), feed.midY()}));
}

// The live search of the frontmost application goes to its lane: a hung one keeps the main actor
// free and the scroll ends at its time-out before the pointer moves or any tick is posted.
TEST_F(ScrollServiceForeground, AHungFrontmostApplicationsLiveSearchEndsRetrySafeBeforeAnyTick) {
    // Detached reads are held from before the scroll starts, and the helper below works with the
    // clock of this object. That lets the time-out be reached without real waiting.
    testing::HeldDetachedReads held;
    const auto scroller = service();
    const Point cursor = desktop.displays()->cursor();
    auto named = foreground(1, false, 0, std::string("feed items"));
    named.snapshotId = std::nullopt;
    testing::HungApplication hung(desktop, editor);
    const std::optional<DesktopActionFailure> failure =
        testing::failureOfInputWaitingFor(desktop, editor, *held.clock(), [&] { (void)scroller->scroll(named); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->outcome().state(), DesktopActionOutcome::State::refused);
    EXPECT_EQ(failure->message(), "Scroll timed out before input.");
    hung.release();
    // Order matters: the application answers again first, then the held reads are run to their
    // end. The checks for no ticks and an unmoved pointer therefore also cover work that was left
    // behind when the scroll gave up.
    held.drain();
    EXPECT_TRUE(wheelPostings().empty());
    EXPECT_EQ(desktop.displays()->cursor(), cursor) << "the pointer was not moved";
}

// The amount is far too large to finish, so the test ends only if the tick loop both lets other
// work in and notices the cancellation. The two latches make sure that the scroll holds its lane
// and has posted a tick before the test interferes.
TEST_F(ScrollServiceForeground, ABillionTicksYieldTheMainDomainAndEndWhenCancelled) {
    const auto scroller = service();
    platform::Latch inLane(1);
    // The pointer's move onto the preview, then the first tick: each tick first asks the preview's
    // application what lies at the point, which lets other work in before the first one too.
    platform::Latch firstTick(1);
    desktop.setInputHook(2, [&] { firstTick.countDown(); });
    const auto request = foreground(1000000000);
    // The task captures the latches, the request and the service by reference. Waiting for its
    // value further down, before the test returns, is what keeps those references valid.
    auto task = platform::Task<UIInputExecutionResult>::detached([&] {
        return platform::MainActor::run([&] {
            return scroller
                ->scrollWithLanePreparation(
                    request, [&] { inLane.countDown(); }, [](const UIInputExecutionResult&) {})
                .payload;
        });
    });
    ASSERT_TRUE(inLane.wait());
    ASSERT_TRUE(firstTick.wait());
    // Only a tick loop that suspends lets this in while it holds the main domain.
    const bool otherWorkRan = platform::MainActor::run([] { return true; });
    EXPECT_TRUE(otherWorkRan);
    task.cancel();
    // Waiting for the value also means the loop has ended, so the number of ticks read next can no
    // longer change.
    EXPECT_THROW(task.value(), platform::CancellationError);
    const auto posted = wheelPostings().size();
    EXPECT_GE(posted, 1U) << "the ticks posted before the cancellation stay posted";
    EXPECT_LT(posted, 1000000000U);
    // A cancelled plan is finalized once, just like one that completes.
    EXPECT_EQ(finalized, 1);
    // The global lane was released: the next foreground scroll gets it.
    EXPECT_EQ(platform::MainActor::run([&] { return scroller->scroll(foreground(0)); }).outcome,
              DesktopActionOutcome::confirmedNoChange(DesktopActionOutcome::Route::local));
}

// The tree is window, button, list, and then the window again. A search for an absent name has to
// walk all of it and would go round forever without keeping track of what it has visited. The list
// hangs below a button, so the search must also look beneath elements that cannot scroll
// themselves.
TEST_F(ScrollServiceForeground, TheLiveSearchSkipsWhatDoesNotScrollAndEndsOnACycle) {
    platform::sim::Desktop::WindowSpec spec;
    spec.name = "loop";
    spec.title = "Loop";
    spec.frame = Rect(0, 0, 400, 400);
    spec.chrome = false;
    platform::sim::Desktop::NodeSpec button;
    button.name = "loopButton";
    button.role = "AXButton";
    button.title = "Feed";
    platform::sim::Desktop::NodeSpec list;
    list.name = "loopList";
    list.role = "AXList";
    list.title = "Feed items";
    button.children.push_back(list);
    spec.children.push_back(button);
    const auto window = *desktop.windowElement(desktop.openWindow(editor, spec));
    // The list names the window as its own child.
    desktop.setAttribute(*desktop.element(editor, "loopList"), "AXChildren",
                         platform::Value::array({platform::Value::element(window)}));
    // On the test's thread, outside every domain, as on the application's read lane.
    EXPECT_FALSE(ScrollService::searchScrollableElement(ulmark::Element(window), "absent"));
    // The match returns the list and not the button above it, whose title is just the beginning of
    // the words searched for.
    const auto found = ScrollService::searchScrollableElement(ulmark::Element(window), "feed items");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->role(), "AXList");
    EXPECT_FALSE(ScrollService::searchScrollableElement(ulmark::Element(window), "feed"))
        << "the button is named by its title but does not scroll, and the list's name runs on past it";
}

// ---- Background scrolls of Mixer's "Tracks" window, Meter frontmost.

class ScrollServiceMixer : public ScrollServiceFixture {
protected:
    // The scene yields the mixer first and the meter second. Activating the meter puts the mixer
    // in the background, which is the situation these tests are about; the checks on the frontmost
    // process rely on it.
    void SetUp() override {
        desktop.setPostToMain(queue.poster());
        const auto pids =
            platform::sim::Scene::load(platform::testing::sceneFile("Mixer.json")).apply(desktop);
        mixer = pids.at(0);
        meter = pids.at(1);
        desktop.activate(meter);
        useWindow(mixer, *desktop.windowID(mixer, "tracks"));
        DetectedElements elements;
        // The area carries no label, so a request can reach it by its id alone. The row beside it
        // has a label and is the element that cannot be scrolled.
        elements.groups = {detected("trackArea", ElementType::group, "AXScrollArea")};
        elements.other = {detected("track0", ElementType::other, "AXRow", "Track 1")};
        storeDetection(detection(elements, windowContext("Mixer", "com.example.Mixer")));
    }

    // Reads the title of the first visible row through accessibility. \"Track 1\" means that the
    // list has not moved, so this one string tells whether a scroll took effect. The values are
    // dereferenced without checks: the list has to exist and show at least one row.
    std::string firstVisibleRow() const {
        const auto ax = desktop.backends().ax;
        const auto rows = ax->copyAttributeValue(*desktop.element(mixer, "trackList"), "AXVisibleRows").value;
        const auto first = *(*rows->arrayValue()).at(0).elementValue();
        return *ax->copyAttributeValue(first, "AXTitle").value->stringValue();
    }

    std::int32_t mixer = 0;
    std::int32_t meter = 0;
};

// A background scroll goes through accessibility actions, so it must leave the pointer, the
// frontmost application and the wheel events untouched. The target is passed with spaces around it
// to show that they are trimmed before the lookup.
TEST_F(ScrollServiceMixer, TheTrackAreaScrollsThroughAccessibilityPinnedToItsWindow) {
    ASSERT_EQ(firstVisibleRow(), "Track 1");
    const Point cursor = desktop.displays()->cursor();
    const auto scroller = service();
    std::vector<std::string> hooks;
    const auto result = platform::MainActor::run([&] {
        return scroller->scrollWithLanePreparation(
            background(std::string(" trackArea ")), [&] { hooks.push_back("prepared"); },
            [&](const UIInputExecutionResult&) { hooks.push_back("completed"); });
    });
    EXPECT_NE(firstVisibleRow(), "Track 1");
    EXPECT_EQ(result.payload.path, UIInputExecutionPath::action);
    EXPECT_EQ(result.payload.strategy, UIInputStrategy::actionOnly) << "the synth-only policy is never read";
    EXPECT_EQ(result.payload.outcome.delivery()->mode, Delivery::Mode::background);
    // The result names the process, its start identity and the window it acted on, so a caller can
    // tell which window was scrolled.
    EXPECT_EQ(result.actionTargetReceipt(), windowReceipt());
    // The preparation hook runs before the completion hook, and each runs once.
    EXPECT_EQ(hooks, (std::vector<std::string>{"prepared", "completed"}));
    EXPECT_EQ(finalized, 1);
    EXPECT_EQ(desktop.displays()->cursor(), cursor);
    EXPECT_EQ(desktop.frontmostPid(), meter);
    EXPECT_TRUE(wheelPostings().empty());
}

// An application whose accessibility does not answer holds only its own lane: the main actor
// stays free while a background scroll waits for it, and the scroll ends at its time-out before
// any input, retry-safe, naming the application and the time. The work it left behind sends
// nothing once the application answers again.
TEST_F(ScrollServiceMixer, AHungApplicationsScrollEndsRetrySafeWhileTheMainActorStaysFree) {
    // The same time-out as in the foreground test, reached here through a named snapshot target.
    // The row that is still first after the held reads have drained shows that the abandoned work
    // did not scroll late.
    testing::HeldDetachedReads held;
    const auto scroller = service();
    testing::HungApplication hung(desktop, mixer);
    const std::optional<DesktopActionFailure> failure = testing::failureOfInputWaitingFor(
        desktop, mixer, *held.clock(), [&] { (void)scroller->scroll(background(std::string("trackArea"))); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->outcome().state(), DesktopActionOutcome::State::refused);
    EXPECT_EQ(failure->message(), "Scroll timed out before input.");
    EXPECT_EQ(failure->hint(), "Retry once the application answers again.");
    EXPECT_EQ(failure->causeDescription(),
              "Operation timed out: Application PID " + std::to_string(mixer) + " did not answer within 10.00s");
    hung.release();
    held.drain();
    EXPECT_EQ(firstVisibleRow(), "Track 1");
    EXPECT_TRUE(wheelPostings().empty());
    EXPECT_EQ(finalized, 1);
}

// Three requests that name nothing usable: no snapshot, no target, and a target of white space.
// They are refused ahead of the plan, so there is no lane file and no finalization, unlike the
// foreground failures, which are finalized.
TEST_F(ScrollServiceMixer, BackgroundRequestsWithoutASnapshotTargetFailBeforeAnyLane) {
    const auto scroller = service();
    auto noSnapshot = background(std::string("trackArea"));
    noSnapshot.snapshotId.reset();
    for (const auto& request : {noSnapshot, background(std::nullopt), background(std::string(" \n"))}) {
        EXPECT_EQ(scrollErrorText([&] { scroller->scroll(request); }),
                  TovikError::snapshotStale(
                      "background scroll requires a target from a fresh exact-window snapshot")
                      .localizedDescription());
    }
    EXPECT_FALSE(anyLaneFile());
    EXPECT_EQ(finalized, 0);
    EXPECT_EQ(firstVisibleRow(), "Track 1");
}

// The capability callback says yes for each process, so the refusal cannot come from the
// application. What remains is the row itself: its scroll action is unsupported and its role does
// not qualify for wheel ticks. The cause keeps the first error, from the accessibility attempt.
TEST_F(ScrollServiceMixer, UnsupportedAccessibilityIsRefusedAttributedToTheWindow) {
    // A row is no group: wheel ticks do not reach it, so nothing is left to try.
    const auto scroller = service(std::make_shared<testing::ScriptedClickActionDriver>(), std::nullopt,
                                  [](std::int32_t) { return true; });
    const auto failure =
        scrollErrorOf<DesktopActionFailure>([&] { scroller->scroll(background(std::string("track0"))); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->outcome(), DesktopActionOutcome::refused(DesktopActionOutcome::Route::local,
                                                                Reason::operationUnsupported));
    EXPECT_EQ(failure->message(), "Background scroll has no supported route for the observed target.");
    EXPECT_EQ(failure->causeDescription(),
              ActionInputError::unsupported(ActionInputUnsupportedReason::actionUnsupported())
                  .localizedDescription());
    EXPECT_EQ(failure->hint(),
              "Observe again and select a scrollable control or eligible WebKit content element.");
    EXPECT_EQ(failure->targetReceipt(), windowReceipt());
    EXPECT_TRUE(desktop.windowEventLog(windowID).empty());
    EXPECT_EQ(finalized, 1);
}

// Scrolls by answering `outcome` and cleans the snapshot meanwhile, as a store sweep would.
struct ScrollCleaningDriver final : public ActionInputDriving {
    // The store whose snapshot is removed in the middle of a scroll. It must be the one the
    // service under test uses, otherwise the service would still find its snapshot afterwards.
    std::shared_ptr<InMemorySnapshotManager> snapshots;
    DesktopActionOutcome outcome;
    ScrollCleaningDriver(std::shared_ptr<InMemorySnapshotManager> s, DesktopActionOutcome o)
        : snapshots(std::move(s)), outcome(std::move(o)) {}
    // Scrolling is the one action this driver answers. The others throw with a word naming the
    // call, so a scroll that strays into another action fails visibly instead of passing by
    // accident.
    Action performPressAction(const AutomationElementRepresenting&, const BeforeMutation&) const override {
        throw ActionInputError::failed("press");
    }
    Action focusForClick(const AutomationElementRepresenting&, const BeforeMutation&) const override {
        throw ActionInputError::failed("focus");
    }
    Action performShowMenuAction(const AutomationElementRepresenting&) const override {
        throw ActionInputError::failed("menu");
    }
    Action tryRightClick(const AutomationElementRepresenting&) const override {
        throw ActionInputError::failed("right");
    }
    Action performAction(const std::string&, const AutomationElementRepresenting&,
                         const BeforeMutation&) const override {
        throw ActionInputError::failed("action");
    }
    Action performScrollActions(const AutomationElementRepresenting&, ScrollDirection, std::int64_t,
                                ScrollBarSearchScope) const override {
        // The snapshot goes before the outcome is returned, so the service learns of a delivered
        // scroll at a time when it can no longer check its target.
        snapshots->cleanSnapshot(kScrollSnapshot);
        return Action(outcome, "AXScrollDownByPage", std::nullopt, "AXScrollArea", std::nullopt,
                      std::nullopt);
    }
    Action tryHotkey(const platform::workspace::RunningApplication&,
                     const std::vector<std::string>&) const override {
        throw ActionInputError::failed("hotkey");
    }
    Action setValue(const UIElementValue&, const AutomationElementRepresenting&,
                    const BeforeMutation&) const override {
        throw ActionInputError::failed("value");
    }
    TextSelectionOutcome selectText(const AutomationElementRepresenting&, const TextSelectionRequest&,
                                    const BeforeMutation&) const override {
        throw ActionInputError::failed("select");
    }
};

// An action that was already sent cannot be taken back, so the failure must carry what was
// dispatched. An unverified outcome stays as it is. A confirmed one is lowered to indeterminate,
// because the confirmation can no longer be tied to the target; the count of 3 units is kept in
// both.
TEST_F(ScrollServiceMixer, ASnapshotCleanedDuringDispatchFailsWithTheDispatchedOutcome) {
    struct Case {
        std::string name;
        DesktopActionOutcome dispatched;
        DesktopActionOutcome reported;
        std::string message;
    };
    const Delivery delivery{Delivery::Mechanism::accessibilityAction, Delivery::Mode::background};
    const auto unverified = DesktopActionOutcome::dispatchedUnverified(
        DesktopActionOutcome::Route::local, delivery,
        DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, Count::make(3));
    const auto confirmed =
        DesktopActionOutcome::confirmedChange(DesktopActionOutcome::Route::local, delivery, Count::make(3));
    const std::vector<Case> cases = {
        {"unverified", unverified, unverified,
         "Scroll was dispatched, but final target identity validation failed"},
        {"confirmed", confirmed,
         DesktopActionOutcome::indeterminate(DesktopActionOutcome::Route::local, delivery,
                                             DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                                             Count::make(3)),
         "Scroll completion is indeterminate after target identity drift"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous pass removed the snapshot from its store, so a fresh store is made from the
        // kept detection. This comes before the driver and the service are built, since both take
        // the current store.
        storeDetection(*stored);
        std::int64_t completions = 0;
        const auto cleaning = service(std::make_shared<ScrollCleaningDriver>(store, c.dispatched));
        const auto failure = scrollErrorOf<DesktopActionFailure>([&] {
            cleaning->scrollWithLanePreparation(
                background(std::string("trackArea")), [] {},
                [&](const UIInputExecutionResult&) { ++completions; });
        });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->outcome(), c.reported);
        EXPECT_EQ(failure->message(), c.message);
        EXPECT_EQ(failure->hint(), "Observe the target before retrying this scroll.");
        EXPECT_EQ(failure->causeDescription(),
                  TovikError::snapshotStale("background scroll snapshot is no longer available")
                      .localizedDescription());
        EXPECT_EQ(completions, 0) << "the completion hook only sees validated results";
    }
}

// An expected window may differ from the captured one in being minimised, and the scroll still
// runs. Different bounds are refused, even by one point. The count of 1 at the end belongs to the
// first scroll, as the second was turned down before its plan.
TEST_F(ScrollServiceMixer, TheExpectedWindowMayDifferOnlyInItsMinimisedState) {
    const auto scroller = service();
    auto minimised = background(std::string("trackArea"));
    minimised.expectedWindow =
        UIAutomationTarget::ExactWindow(windowIdentity.withMinimizedState(true), windowBounds, std::nullopt);
    platform::MainActor::run([&] { scroller->scroll(minimised); });
    EXPECT_NE(firstVisibleRow(), "Track 1");

    // Identity and bounds are shifted together, so the expected window is consistent in itself and
    // disagrees just with the snapshot.
    auto moved = background(std::string("trackArea"));
    auto movedIdentity = windowIdentity;
    movedIdentity.capturedBounds = windowBounds.offsetBy(1, 0);
    moved.expectedWindow =
        UIAutomationTarget::ExactWindow(movedIdentity, windowBounds.offsetBy(1, 0), std::nullopt);
    EXPECT_EQ(scrollErrorText([&] { scroller->scroll(moved); }),
              TovikError::snapshotStale(
                  "background scroll snapshot does not match its capture-owned exact-window receipt")
                  .localizedDescription());
    EXPECT_EQ(finalized, 1) << "refused before the plan";
}

// The window is half open: a point counts as inside when minX <= x < maxX and minY <= y < maxY.
// The top-left corner therefore passes, while a point exactly on the right or bottom edge is
// refused.
TEST_F(ScrollServiceMixer, CoordinateAuthorityNeedsPixelsAndAPointInsideTheWindow) {
    // The element list stays empty because a point needs no element. What gives it authority is
    // the window in the context, its bounds and the size of the delivered image.
    const auto detectionWith = [&](platform::Size size) {
        DetectedElements elements;
        return std::optional<ElementDetectionResult>(
            detection(elements, windowContext("Mixer", "com.example.Mixer"), size));
    };
    const auto refusal = [&](Point point, platform::Size size) -> std::optional<DesktopActionFailure> {
        try {
            ScrollService::validateCoordinateAuthority(point, kScrollSnapshot, detectionWith(size));
        } catch (const DesktopActionFailure& failure) {
            return failure;
        }
        return std::nullopt;
    };
    const Rect b = windowBounds;
    EXPECT_FALSE(refusal({b.minX(), b.minY()}, {480, 300})) << "the top-left corner is inside";
    // Each point leaves the window along one axis and stays in the middle of the other, so the two
    // edges are tested separately.
    for (const Point outside : {Point{b.maxX(), b.midY()}, Point{b.midX(), b.maxY()}}) {
        const auto failure = refusal(outside, {480, 300});
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->outcome(),
                  DesktopActionOutcome::refused(DesktopActionOutcome::Route::local, Reason::invalidRequest));
        EXPECT_EQ(failure->message(), "Scroll coordinates are outside the captured target window.");
        // The two refusals ask for different reactions. A point outside the window is bad input
        // and has to be changed, while missing pixels make the snapshot stale, so a new capture is
        // needed. The second is tested once with a 0 × 0 image and once with no detection at all.
        EXPECT_EQ(failure->standardErrorCode(), StandardErrorCode::invalidInput);
        EXPECT_FALSE(failure->targetReceipt());
    }
    const auto blank = refusal({b.midX(), b.midY()}, {0, 0});
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->message(), "Coordinate scroll requires a fresh pixel-backed exact-window snapshot.");
    EXPECT_EQ(blank->hint(), "Capture the exact window with see and use its coordinate reference.");
    EXPECT_EQ(blank->standardErrorCode(), StandardErrorCode::snapshotStale);
    try {
        ScrollService::validateCoordinateAuthority({b.midX(), b.midY()}, kScrollSnapshot, std::nullopt);
        // Reached if the call returns normally; without it a validation that accepted the missing
        // detection would pass unnoticed.
        ADD_FAILURE() << "no detection, no authority";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(),
                  "Coordinate scroll requires a fresh pixel-backed exact-window snapshot.");
    }
}

// ---- Window-routed wheel ticks into a background fixture application.

class ScrollServiceWebContent : public ScrollServiceFixture {
protected:
    // A window whose middle holds a plain group (no scroll owner) and whose executable prefix
    // holds the WebKit import path or not.
    // Another bundle identifier or executable prefix where given.
    void launchReader(bool linksWebKit, const std::string& bundleIdentifier = "com.example.Reader",
                      const std::optional<std::string>& prefix = std::nullopt) {
        platform::sim::Desktop::BundleSpec bundle;
        bundle.bundleIdentifier = bundleIdentifier;
        bundle.executable = "Reader";
        const std::string webKit = "ELF /System/Library/Frameworks/WebKit.framework/WebKit";
        const std::string system = "ELF /usr/lib/libSystem.B.dylib";
        // A prefix given by the caller wins, and linksWebKit then has no effect. It decides
        // between the two built-in prefixes just when no prefix is passed.
        bundle.executablePrefix = prefix.value_or(linksWebKit ? webKit : system);
        const std::string path = bundles.path("Reader.app");
        desktop.makeBundle(path, bundle);
        platform::sim::Desktop::AppSpec app;
        app.bundleIdentifier = bundleIdentifier;
        app.name = "Reader";
        app.bundlePath = path;
        platform::sim::Desktop::WindowSpec window;
        window.name = "page";
        window.title = "Page";
        window.frame = Rect(200, 150, 480, 300);
        platform::sim::Desktop::NodeSpec canvas;
        canvas.name = "canvas";
        canvas.role = "AXGroup";
        canvas.frame = Rect(0, 40, 480, 260);
        window.children.push_back(canvas);
        app.windows.push_back(window);
        reader = desktop.launch(app);
        // A second application is launched and activated so that the reader is in the background.
        // It has no bundle path, which the capability test uses as an example of a process without
        // an executable to look at.
        platform::sim::Desktop::AppSpec other;
        other.bundleIdentifier = "com.example.Front";
        other.name = "Front";
        front = desktop.launch(other);
        desktop.activate(front);
        useWindow(reader, *desktop.windowID(reader, "page"));
        DetectedElements elements;
        elements.groups = {detected("canvas", ElementType::group, "AXGroup")};
        storeDetection(detection(elements, windowContext("Reader", "com.example.Reader")));
    }

    // The centre of the canvas, not of the window. The canvas leaves out the top 40 of the
    // window's 300 points, so its centre lies 20 lower: for a window at (200, 150) sized 480 by
    // 300 this is (440, 320), and the canvas runs from y = 190 to 450, whose middle is 320.
    Point middle() const { return Point{windowBounds.midX(), windowBounds.midY() + 20}; }

    platform::testing::TempDir bundles;
    std::int32_t reader = 0;
    std::int32_t front = 0;
};

// A bare point over content that no scroll owner claims falls through to wheel ticks sent to the
// window itself. Amount 3 gives three ticks, all addressed to the reader's process, with the
// pointer and the frontmost application left as they were.
TEST_F(ScrollServiceWebContent, APointWithoutAScrollOwnerPostsThreeTicksIntoTheWindowOnly) {
    launchReader(true);
    WindowRoutedPointerDriver wheel;
    // The driver waits between ticks through this function; an empty one removes the delay without
    // changing how many ticks are sent.
    wheel.sleep = [](std::chrono::nanoseconds) {};
    const auto scroller = service(nullptr, wheel);
    const Point cursor = desktop.displays()->cursor();
    const auto result = platform::MainActor::run([&] {
        return scroller->scrollWithLanePreparation(
            background(std::nullopt, middle()), [] {}, [](const UIInputExecutionResult&) {});
    });
    EXPECT_EQ(result.payload.actionName, "WindowRoutedWheel");
    EXPECT_EQ(result.payload.anchorPoint, middle());
    EXPECT_EQ(result.payload.elementRole, std::nullopt) << "no owner, no role";
    EXPECT_EQ(result.payload.outcome.dispatchState().unitCount(), Count::make(3));
    EXPECT_EQ(result.actionTargetReceipt(), windowReceipt());
    EXPECT_EQ(desktop.windowEventLog(windowID).size(), 3U);
    for (const auto& posting : desktop.postedEvents()) {
        EXPECT_FALSE(posting.tap) << "nothing into the global stream";
        EXPECT_EQ(posting.pid, reader);
    }
    EXPECT_EQ(desktop.displays()->cursor(), cursor);
    EXPECT_EQ(desktop.frontmostPid(), front);
}

// The same request as above, with an executable that does not mention WebKit. No capability is
// passed in, so the service's own check is what turns it down, and the refusal still names the
// window it was meant for.
TEST_F(ScrollServiceWebContent, WithoutTheWebKitMarkerThePointIsRefusedAndNothingPosted) {
    launchReader(false);
    const auto scroller = service();
    const auto failure =
        scrollErrorOf<DesktopActionFailure>([&] { scroller->scroll(background(std::nullopt, middle())); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->outcome(), DesktopActionOutcome::refused(DesktopActionOutcome::Route::local,
                                                                Reason::operationUnsupported));
    EXPECT_EQ(failure->message(), "Background scroll has no supported route for the observed target.");
    EXPECT_EQ(failure->targetReceipt(), windowReceipt());
    EXPECT_TRUE(desktop.windowEventLog(windowID).empty());
    EXPECT_TRUE(desktop.postedEvents().empty());
}

// The driver's wait between ticks is used to change the world: the application is hidden after the
// first tick. The next tick must notice this and stop, so the failure reports one delivered tick
// and the window's log holds just that one.
TEST_F(ScrollServiceWebContent, AnApplicationHiddenAfterTheFirstTickLeavesAPartialFailureOfOne) {
    launchReader(true);
    WindowRoutedPointerDriver wheel;
    wheel.sleep = [this](std::chrono::nanoseconds) {
        platform::workspace::backend()->runningApplication(reader)->hide();
    };
    const auto scroller = service(nullptr, wheel);
    const auto failure =
        scrollErrorOf<DesktopActionFailure>([&] { scroller->scroll(background(std::nullopt, middle())); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->outcome(),
              DesktopActionOutcome::partial(
                  DesktopActionOutcome::Route::local,
                  Delivery{Delivery::Mechanism::windowTargetedEvents, Delivery::Mode::background},
                  Count::make(1)));
    EXPECT_EQ(failure->targetReceipt(), windowReceipt());
    EXPECT_EQ(desktop.windowEventLog(windowID).size(), 1U);
}

// The capability is asked on the application's read lane; here on the test's own thread, outside
// every domain, as there.
TEST_F(ScrollServiceWebContent, TheCapabilityWantsAVisibleStandardApplicationLinkingWebKit) {
    launchReader(true);
    EXPECT_TRUE(
        ScrollService::standardBackgroundWheelCapability(reader));
    EXPECT_FALSE(ScrollService::standardBackgroundWheelCapability(front)) << "no bundle, no executable";
    // A process id that this desktop has not launched gives a plain no instead of an error.
    EXPECT_FALSE(
        ScrollService::standardBackgroundWheelCapability(999999));
    // The same process that qualified a moment ago no longer does once it is hidden, so the answer
    // has to be asked for afresh and not remembered from an earlier scroll.
    platform::workspace::backend()->runningApplication(reader)->hide();
    EXPECT_FALSE(
        ScrollService::standardBackgroundWheelCapability(reader));
}

// Here the request names an element. The accessibility attempt comes first, and because the driver
// does not support it, a group may fall back to wheel ticks. They go to the centre of the bounds
// stored in the snapshot.
TEST_F(ScrollServiceWebContent, AGroupWhoseScrollActionsAreUnsupportedTakesTicksAtItsSnapshotCentre) {
    launchReader(true);
    WindowRoutedPointerDriver wheel;
    wheel.sleep = [](std::chrono::nanoseconds) {};
    const auto scroller = service(std::make_shared<testing::ScriptedClickActionDriver>(), wheel);
    const auto result =
        platform::MainActor::run([&] { return scroller->scroll(background(std::string("canvas"))); });
    // Taken from the stored detection and not from the live element, because the captured bounds
    // are what the fallback aims by.
    const Rect canvas = stored->elements.groups.at(0).bounds;
    EXPECT_EQ(result.actionName, "WindowRoutedWheel");
    EXPECT_EQ(result.anchorPoint, (Point{canvas.midX(), canvas.midY()}));
    EXPECT_EQ(result.elementRole, "AXGroup") << "the fallback names the element it scrolled";
    EXPECT_EQ(result.outcome.dispatchState().unitCount(), Count::make(3));
    EXPECT_EQ(desktop.windowEventLog(windowID).size(), 3U);
}

// The executable prefix holds no WebKit path of its own kind, so the private framework path
// together with the bundle identifier decides. The next test keeps the prefix and changes the
// identifier alone, which shows that both are needed.
TEST_F(ScrollServiceWebContent, SafarisPrivateFrameworkQualifiesSafariAlone) {
    const std::string safari = "ELF /System/Library/PrivateFrameworks/Safari.framework/Versions/A/Safari";
    launchReader(false, "com.apple.Safari", safari);
    EXPECT_TRUE(
        ScrollService::standardBackgroundWheelCapability(reader));
}

// Expects the opposite answer for the same executable bytes, so the private path cannot become a
// general way in for other bundle identifiers.
TEST_F(ScrollServiceWebContent, SafarisPrivateFrameworkQualifiesNoOtherApplication) {
    const std::string safari = "ELF /System/Library/PrivateFrameworks/Safari.framework/Versions/A/Safari";
    launchReader(false, "com.example.Reader", safari);
    EXPECT_FALSE(
        ScrollService::standardBackgroundWheelCapability(reader));
}

// ---- Matching and eligibility.

DetectedElement scrollQueryElement(std::string id, ElementType type, std::optional<std::string> label,
                                   std::map<std::string, std::string> attributes = {}) {
    // The bounds are fixed and not empty, so a case is turned down for its size just when it
    // overwrites them.
    DetectedElement element;
    element.id = std::move(id);
    element.type = type;
    element.label = std::move(label);
    element.bounds = Rect(10, 10, 100, 40);
    element.attributes = std::move(attributes);
    return element;
}

// Text queries are trimmed and compared without regard to case. Equal names win over names that
// merely begin with the words. Without an equal name, an element counts if its name goes on with
// nothing but a count, as in \"Inbox (2)\" or \"Feed, 12 new\"; \"Saved text\" for \"saved\" does
// not.
TEST(ScrollServiceMatching, TheTextQueryTakesEqualElementsFirstAndOnlyTheOneThatBeginsWithIt) {
    DetectedElements elements;
    elements.textFields = {scrollQueryElement("T1", ElementType::textField, "save")};
    elements.buttons = {
        scrollQueryElement("B1", ElementType::button, "  Save As "),
        scrollQueryElement("B2", ElementType::button, std::nullopt, {{"placeholder", "Save here"}})};
    elements.links = {scrollQueryElement("L1", ElementType::link, "Inbox (2)")};
    elements.other = {scrollQueryElement("O1", ElementType::other, "Saved text", {{"role", "AXStaticText"}}),
                      scrollQueryElement("O2", ElementType::other, "Inbox, 3 unread"),
                      scrollQueryElement("O3", ElementType::other, "Feed, 12 new")};
    // Recognised text that equals the query \"save\" and is put at the very front of its group. If
    // such evidence were allowed to match, it would appear in the first row of the table next to
    // T1.
    auto ocr = scrollQueryElement("R1", ElementType::staticText, "save", {{"source", "ocr"}});
    elements.other.insert(elements.other.begin(), ocr);
    ASSERT_TRUE(ocr.isOCRSemanticEvidence());
    const ElementDetectionResult result{"s", "", elements,
                                        DetectionMetadata(0, 0, "Ulmark", {}, std::nullopt, false)};
    struct Row {
        // For \" SAVE\\n\" the text becomes \"save\": T1 is equal, while B1 and B2 merely begin
        // with it and are left out. \"save here\" finds B2 through its placeholder, since it has
        // no label. \"here\" finds nothing, because a match has to start at the beginning of the
        // name.
        std::string query;
        std::vector<std::string> found;
        // True when the elements found carry exactly the words of the query, false when they
        // matched by a name with a count or when nothing was found.
        bool equal;
        // What the scroll aims at: the one element, or nothing (an empty id), or a refusal.
        std::string chosen;
    };
    for (const Row& row : std::vector<Row>{
             // The field equal to it outranks the buttons that begin with it, in any group order,
             // and the recognised "save" is evidence, never a match.
             {" SAVE\n", {"T1"}, true, "T1"},
             {"save as", {"B1"}, true, "B1"},
             {"SAVE HERE", {"B2"}, true, "B2"},
             // A lone holder whose name runs on past the words is another control.
             {"saved", {}, false, ""},
             {"here", {}, false, ""},
             // A lone holder that only states its count is the one named.
             {"feed", {"O3"}, false, "O3"},
             // Two holders are no choice.
             {"inbox", {"L1", "O2"}, false, "refused"},
             {"   ", {}, false, ""},
         }) {
        SCOPED_TRACE("query '" + row.query + "'");
        const auto found = findDetectedElements(row.query, result);
        std::vector<std::string> ids;
        for (const auto& element : found.elements)
            ids.push_back(element.id);
        EXPECT_EQ(ids, row.found);
        EXPECT_EQ(found.equal, row.equal);
        std::string chosen;
        // The lookup returns an element, returns nothing, or throws when several elements fit
        // equally well. The three results are folded into one string so that a row can state them;
        // an error of another kind fails the check inside the handler.
        try {
            const auto element = ScrollService::findDetectedElement(row.query, result);
            chosen = element ? element->id : "";
        } catch (const TovikError& error) {
            EXPECT_TRUE(error.is<TovikError::AmbiguousElement>());
            chosen = "refused";
        }
        EXPECT_EQ(chosen, row.chosen);
    }
}

// Wheel ticks need a picture, an area to aim at and something that behaves like a group. The type
// group is enough even without a role; an element of type other needs a suitable role, compared
// without regard to case, so \"axWebArea\" passes.
TEST(ScrollServiceMatching, RoutedWheelTargetsNeedPixelsBoundsAndAGroupLikeRole) {
    struct Case {
        std::string name;
        DetectedElement element;
        std::string screenshot;
        bool eligible;
    };
    auto empty = scrollQueryElement("G0", ElementType::group, std::nullopt);
    // A width of 0 with a height of 40 is already empty. The element is otherwise the same kind of
    // group as the eligible one, so the bounds alone decide the case.
    empty.bounds = Rect(10, 10, 0, 40);
    const std::vector<Case> cases = {
        {"group", scrollQueryElement("G1", ElementType::group, std::nullopt), "/tmp/s.png", true},
        {"no pixels", scrollQueryElement("G2", ElementType::group, std::nullopt), " \n", false},
        {"empty bounds", empty, "/tmp/s.png", false},
        {"web area any case",
         scrollQueryElement("W", ElementType::other, std::nullopt, {{"role", "axWebArea"}}), "/tmp/s.png",
         true},
        {"scroll area", scrollQueryElement("S", ElementType::other, std::nullopt, {{"role", "AXScrollArea"}}),
         "/tmp/s.png", true},
        {"button", scrollQueryElement("B", ElementType::button, std::nullopt, {{"role", "AXButton"}}),
         "/tmp/s.png", false},
        {"no role", scrollQueryElement("N", ElementType::other, std::nullopt), "/tmp/s.png", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScrollService::supportsWindowRoutedWheelTarget(c.element, c.screenshot), c.eligible)
            << c.name;
}

// Given no store, the service makes one itself and passes it on. Both services must hold the very
// same object, because separate stores could disagree about which snapshots exist; the pointers
// are compared for that reason, not the content.
TEST(ScrollServiceStore, WithoutAStoreTheServiceAndItsClickServiceShareOneOnDiskStore) {
    const ScrollService service(nullptr, nullptr, scrollPolicy(UIInputStrategy::synthOnly));
    EXPECT_NE(std::dynamic_pointer_cast<SnapshotManager>(service.snapshotManager()), nullptr);
    ASSERT_NE(service.clickService(), nullptr);
    EXPECT_EQ(service.clickService()->snapshotManager(), service.snapshotManager());
    // A click service built on its own without a store also ends up with a SnapshotManager, so the
    // default does not depend on the scroll service.
    const ClickService click(nullptr, scrollPolicy(UIInputStrategy::synthOnly));
    EXPECT_NE(std::dynamic_pointer_cast<SnapshotManager>(click.snapshotManager()), nullptr);
}

} // namespace scroll_service_tests
} // namespace tovik::automation
