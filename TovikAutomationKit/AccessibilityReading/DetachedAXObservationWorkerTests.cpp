#include "TovikAutomationKit/AccessibilityReading/DetachedAXObservationWorker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "Platform/Testing/ScopedLocale.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXExactWindowSelectionPolicy.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXObservationTesting.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using platform::Rect;
using platform::Value;
using platform::ValueBox;
using platform::testing::Desktop;
using Worker = DetachedAXObservationWorker;
namespace axe = platform::ax::error;

// A clock standing still an hour ahead of the continuous clock: the worker's own deadline never
// passes, and the deadlines it hands to the readers that keep the continuous clock lie ahead.
std::shared_ptr<ManualDetectionClock> aheadClock() {
    auto clock = std::make_shared<ManualDetectionClock>();
    clock->advance(platform::ContinuousClock::now().time_since_epoch());
    return clock;
}

const std::string kObservedWindowsHint =
    " List the application's windows again (`windows`) and retry with the target it gives.";

// The refusal of an observation whose application quit or started again under it.
std::string observedRestartText(const std::string& pid) {
    return "Application PID " + pid +
           " quit or was restarted during the read; nothing was changed. List the running applications again "
           "(`apps`) and retry with the target it gives.";
}

template <typename F> std::string staleMessageOf(F call) {
    try {
        call();
    } catch (const TovikError& error) {
        if (const auto* stale = error.as<TovikError::SnapshotStale>())
            return stale->text;
        return "other: " + error.localizedDescription();
    } catch (const DesktopActionFailure& failure) {
        return failure.message() + " " + failure.hint().value_or("(no hint)");
    }
    return "no error";
}

template <typename F> std::optional<std::string> windowNotFoundCriteria(F call) {
    try {
        call();
    } catch (const TovikError& error) {
        if (const auto* missing = error.as<TovikError::WindowNotFound>())
            return missing->criteria;
    }
    return "no window-not-found";
}

bool mentions(const DetectedElement& element, const std::string& text) {
    const auto has = [&](const std::optional<std::string>& value) { return value && value->find(text) != std::string::npos; };
    if (element.id.find(text) != std::string::npos || has(element.label) || has(element.value))
        return true;
    for (const auto& [key, value] : element.attributes) {
        if (key.find(text) != std::string::npos || value.find(text) != std::string::npos)
            return true;
    }
    return false;
}

class DetachedAXObservationWorkerTest : public testing::ScriptedDesktopTest {
protected:
    void SetUp() override {
        pid = desktop.launch(platform::testing::editorApp());
        desktop.activate(pid);
        generation = *SystemIdentityResolver::processStartIdentity(pid);
        windowID = *desktop.windowID(pid, "document");
        bounds = *desktop.windowFrame(windowID);
    }

    platform::ax::ElementRef el(const std::string& name) const { return *desktop.element(pid, name); }
    platform::ax::ElementRef window() const { return *desktop.windowElement(windowID); }

    DetachedAXObservationRequest exact() const {
        DetachedAXObservationRequest request;
        request.processIdentifier = pid;
        request.expectedProcessStartIdentity = generation;
        request.windowID = windowID;
        request.expectedWindowBounds = bounds;
        request.windowMutationIdentity = SystemIdentityResolver::windowMutationIdentity(windowID);
        request.timing = {30, 60};
        return request;
    }
    DetachedAXObservationRequest byTitle(std::optional<std::string> title) const {
        DetachedAXObservationRequest request;
        request.processIdentifier = pid;
        request.expectedProcessStartIdentity = generation;
        request.windowTitle = std::move(title);
        request.timing = {30, 60};
        return request;
    }

    // The observation as element detection runs it: on the generation's lane, under the hard
    // time-out.
    DetachedAXObservationResult run(const DetachedAXObservationRequest& request,
                                    std::shared_ptr<const ElementDetectionClock> workerClock = aheadClock()) {
        return ElementDetectionTimeoutRunner::runDetached(
            request.processIdentifier, request.expectedProcessStartIdentity, request.timing.hardTimeoutSeconds,
            std::nullopt, [request, workerClock] { return Worker::inspect(request, workerClock); }, pool);
    }

    AXObservationWorkerPool pool;
    std::int32_t pid = 0;
    std::uint64_t generation = 0;
    std::uint32_t windowID = 0;
    Rect bounds;
};

// A secure field's text never reaches a detected element, and the focused plain field carries
// its selection, proven focused by a second read.
TEST_F(DetachedAXObservationWorkerTest, ExactObservationKeepsSecretsAndAttachesTheFocusedSelection) {
    const auto ax = desktop.backends().ax;
    ASSERT_EQ(ax->setAttributeValue(el("field"), "AXFocused", Value::boolean(true)), axe::success);
    ASSERT_EQ(ax->setAttributeValue(el("field"), "AXSelectedTextRange", Value::box(ValueBox::range({1, 3}))), axe::success);
    DetachedAXObservationRequest request = exact();
    request.includeMenuBarElements = true;
    request.appIsActive = true;

    const DetachedAXObservationResult result = run(request);
    for (const DetectedElement& element : result.elements)
        EXPECT_FALSE(mentions(element, "hunter2")) << element.id;
    EXPECT_EQ(result.windowID, windowID);
    EXPECT_EQ(result.windowTitle, "Untitled");
    EXPECT_EQ(result.windowBounds, bounds);
    EXPECT_FALSE(result.isDialog);
    EXPECT_EQ(result.truncationInfo, std::nullopt);
    EXPECT_FALSE(result.isApplicationScopedFallback);

    const auto find = [&](const std::function<bool(const DetectedElement&)>& match) -> const DetectedElement* {
        for (const DetectedElement& element : result.elements) {
            if (match(element))
                return &element;
        }
        return nullptr;
    };
    const DetectedElement* plain = find([](const DetectedElement& e) { return e.value == "Hello"; });
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->selectedTextRange(), TextSelectionRange::make(1, 3));
    EXPECT_EQ(result.corroboratedFocusedElementID, plain->id);
    const DetectedElement* secret = find([&](const DetectedElement& e) {
        return e.type == ElementType::textField && e.id != plain->id && e.bounds == Rect(120, 180, 300, 24);
    });
    ASSERT_NE(secret, nullptr);
    EXPECT_EQ(secret->value, std::nullopt);
    EXPECT_FALSE(secret->attributes.contains("selectedTextRangeLocation"));
    EXPECT_NE(find([](const DetectedElement& e) { return e.label == "File" && e.id.starts_with("menuitem_"); }), nullptr);

    // The menu bar is read only for an application found active.
    request.appIsActive = false;
    for (const DetectedElement& element : run(request).elements)
        EXPECT_TRUE(element.id.starts_with("elem_")) << element.id;
}

TEST_F(DetachedAXObservationWorkerTest, WindowMovedDuringTheTraversalIsRefused) {
    struct Case {
        bool receipt;
        std::string message;
    };
    const std::string movedMessage = "Window " + std::to_string(windowID) +
                              " moved, closed or changed during the read; nothing was changed." + kObservedWindowsHint;
    for (const Case& c : {Case{true, movedMessage}, Case{false, movedMessage}}) {
        DetachedAXObservationRequest request = exact();
        if (!c.receipt)
            request.windowMutationIdentity.reset();
        backend->onChildrenOf = el("group");
        backend->duringTraversal = [&](platform::ax::Backend& inner) {
            const platform::Point moved{bounds.origin.x + 40, bounds.origin.y};
            ASSERT_EQ(inner.setAttributeValue(window(), "AXPosition", Value::box(ValueBox::point(moved))), axe::success);
        };
        EXPECT_EQ(staleMessageOf([&] { run(request); }), c.message);
        EXPECT_EQ(backend->duringTraversal, nullptr) << "the window did not move during the traversal";
        // Back where it was for the next case.
        ASSERT_EQ(desktop.backends().ax->setAttributeValue(window(), "AXPosition", Value::box(ValueBox::point(bounds.origin))),
                  axe::success);
    }
}

// Refused before any accessibility call.
TEST_F(DetachedAXObservationWorkerTest, StaleGenerationsAndInvalidWindowsAreRefusedFirst) {
    const auto with = [&](const std::function<void(DetachedAXObservationRequest&)>& change) {
        DetachedAXObservationRequest request = exact();
        change(request);
        return request;
    };
    const std::string movedDuringRead = "Window " + std::to_string(windowID) +
                                        " moved, closed or changed during the read; nothing was changed." +
                                        kObservedWindowsHint;
    const std::pair<DetachedAXObservationRequest, std::string> cases[] = {
        {with([](auto& r) { r.processIdentifier = 0; }), observedRestartText("0")},
        {with([](auto& r) { r.processIdentifier = -7; }), observedRestartText("-7")},
        {with([](auto& r) { ++r.expectedProcessStartIdentity; }),
         observedRestartText(std::to_string(pid))},
        {with([](auto& r) { r.windowID = 0; }), "Exact AX observation window identifier is invalid"},
        {with([](auto& r) { r.windowID = 4294967296; }), "Exact AX observation window identifier is invalid"},
        {with([](auto& r) { r.windowMutationIdentity->windowID += 1; }),
         movedDuringRead},
        {with([](auto& r) { r.expectedWindowBounds.reset(); }), movedDuringRead},
        {with([](auto& r) { r.expectedWindowBounds->origin.x += 1; }),
         movedDuringRead},
        {with([](auto& r) {
             r.windowMutationIdentity.reset();
             r.expectedWindowBounds->origin.x += 1;
         }),
         movedDuringRead},
    };
    desktop.clearCallLog();
    for (const auto& [request, message] : cases)
        EXPECT_EQ(staleMessageOf([&] { Worker::inspect(request, aheadClock()); }), message);
    EXPECT_TRUE(desktop.callLog().empty());
}

TEST_F(DetachedAXObservationWorkerTest, WindowIsFoundByTitleInThePinnedLocaleElseByFocus) {
    const auto ax = desktop.backends().ax;
    Desktop::WindowSpec inbox;
    inbox.name = "inbox";
    inbox.title = "INBOX";
    inbox.frame = Rect(50, 50, 300, 200);
    const std::uint32_t inboxID = desktop.openWindow(pid, inbox);
    // The document stays the key window.
    ASSERT_EQ(ax->setAttributeValue(window(), "AXMain", Value::boolean(true)), axe::success);
    const auto ahead = aheadClock();
    const auto resolve = [&](std::optional<std::string> title, std::string_view locale) {
        const platform::testing::ScopedLocale pinned(locale);
        return Worker::resolveWindow(ax->createApplication(pid), byTitle(std::move(title)), ahead->now() + 10s, ahead);
    };
    EXPECT_EQ(resolve("inbox", "en_US"), *desktop.windowElement(inboxID));
    // Turkish pairs I with dotless ı: no title matches, so the focused window is taken.
    EXPECT_EQ(resolve("inbox", "tr_TR"), window());
    EXPECT_EQ(resolve(std::nullopt, "en_US"), window());
    EXPECT_EQ(resolve("", "en_US"), window());

    // A window without a title takes the request's, or "Untitled".
    desktop.setAttribute(window(), "AXTitle", Value::string("Draft"));
    EXPECT_EQ(Worker::inspect(byTitle(std::nullopt), ahead).windowTitle, "Draft");
    desktop.setAttributeFault(window(), "AXTitle", platform::sim::AttributeFault::error(axe::attributeUnsupported));
    EXPECT_EQ(Worker::inspect(byTitle("Notes"), ahead).windowTitle, "Notes");
    EXPECT_EQ(Worker::inspect(byTitle(std::nullopt), ahead).windowTitle, "Untitled");

    // An application without windows.
    desktop.closeWindow(inboxID);
    desktop.closeWindow(windowID);
    EXPECT_EQ(windowNotFoundCriteria([&] { Worker::inspect(byTitle(std::nullopt), ahead); }),
              "accessible window for PID " + std::to_string(pid));
}

// When no accessible window can be proven to be the exact one, the window server's view stands
// in: without elements, or as the whole application's tree when the caller allows it.
TEST_F(DetachedAXObservationWorkerTest, ExactWindowUnreadableGivesTheWindowServerResultOrTheFallback) {
    const std::string id = std::to_string(windowID);
    const std::string owner = " owned by PID " + std::to_string(pid);
    const Desktop::AppSpec other = platform::testing::mixerApp();
    const std::uint32_t foreignID = *desktop.windowID(desktop.launch(other), "mixer");
    DetachedAXObservationRequest foreign = exact();
    foreign.windowID = foreignID;
    foreign.windowMutationIdentity.reset();
    foreign.expectedWindowBounds.reset();
    const auto ahead = aheadClock();
    const platform::ax::ElementRef application = desktop.backends().ax->createApplication(pid);
    EXPECT_EQ(windowNotFoundCriteria([&] { Worker::resolveWindow(application, foreign, ahead->now() + 10s, ahead); }),
              "window id " + std::to_string(foreignID) + owner);

    // Two accessible windows both claim the id.
    Desktop::WindowSpec twin;
    twin.name = "twin";
    twin.title = "Twin";
    twin.frame = Rect(700, 100, 300, 200);
    desktop.openWindow(pid, twin);
    backend->everyWindowReports = windowID;
    EXPECT_EQ(windowNotFoundCriteria([&] { Worker::resolveWindow(application, exact(), ahead->now() + 10s, ahead); }),
              "accessible window id " + id + owner);
    DetachedAXObservationResult serverOnly;
    serverOnly.windowID = windowID;
    serverOnly.windowTitle = "Untitled";
    serverOnly.windowBounds = bounds;
    serverOnly.truncationInfo = DetectionTruncationInfo{false, false, false, false, true};
    EXPECT_EQ(run(exact()), serverOnly);

    // No time at all: no window id is read, and no fallback is taken.
    DetachedAXObservationRequest hurried = exact();
    hurried.timing.cooperativeDeadlineSeconds = 0;
    hurried.allowApplicationScopedFallback = true;
    serverOnly.truncationInfo = DetectionTruncationInfo{false, false, false, true, false};
    EXPECT_EQ(run(hurried), serverOnly);

    // The fallback reads the application and says whose window it stands for.
    DetachedAXObservationRequest fallback = exact();
    fallback.allowApplicationScopedFallback = true;
    const DetachedAXObservationResult result = run(fallback);
    EXPECT_TRUE(result.isApplicationScopedFallback);
    EXPECT_EQ(result.windowTitle, "Application-scoped partial semantics");
    EXPECT_EQ(result.windowID, std::nullopt);
    EXPECT_EQ(result.windowBounds, std::nullopt);
    EXPECT_FALSE(result.isDialog);
    EXPECT_EQ(result.truncationInfo, (DetectionTruncationInfo{false, false, false, false, true}));
    EXPECT_EQ(result.applicationScopedFallbackOrigin,
              ApplicationScopedAccessibilityFallbackOrigin::make(*fallback.windowMutationIdentity));
    EXPECT_EQ(result.corroboratedFocusedElementID, std::nullopt);
    EXPECT_GT(result.elements.size(), 5u);

    fallback.windowMutationIdentity.reset();
    EXPECT_EQ(staleMessageOf([&] { run(fallback); }), "Application-scoped AX fallback lost its exact WindowServer origin receipt");
}

TEST_F(DetachedAXObservationWorkerTest, WindowServerResultCallsOnlyFileDialogTitlesDialogs) {
    for (const auto& [title, dialog] : {std::pair{"Save As…", true}, {"Export", true}, {"Open", true}, {"Import", true},
                                        {"Save draft", false}, {"Opening", false}, {"export", false}}) {
        Desktop::WindowSpec spec;
        spec.name = title;
        spec.title = title;
        spec.frame = Rect(10, 10, 200, 100);
        DetachedAXObservationRequest request = exact();
        request.windowID = desktop.openWindow(pid, spec);
        const std::optional<DetachedAXObservationResult> result = Worker::exactWindowUnavailableResult(request, false);
        ASSERT_TRUE(result) << title;
        EXPECT_EQ(result->isDialog, dialog) << title;
        EXPECT_EQ(result->windowTitle, title);
    }
    DetachedAXObservationRequest outOfRange = exact();
    outOfRange.windowID = std::int64_t{1} << 32;
    EXPECT_EQ(Worker::exactWindowUnavailableResult(outOfRange, false), std::nullopt);
    EXPECT_EQ(Worker::exactWindowUnavailableResult(byTitle("Untitled"), false), std::nullopt);
}

// The worker's own deadline ends the walk with a result; the runner's hard time-out abandons a
// worker held by a hung application.
TEST_F(DetachedAXObservationWorkerTest, CooperativeDeadlineTruncatesAndHardTimeoutAbandons) {
    backend->descriptorTakes = 1s;
    DetachedAXObservationRequest request = byTitle(std::nullopt);
    request.timing = {2.5, 60};
    const DetachedAXObservationResult truncated = run(request, clock);
    EXPECT_EQ(truncated.truncationInfo, (DetectionTruncationInfo{false, false, false, true, false}));
    EXPECT_EQ(truncated.elements.size(), 3u);
    backend->descriptorTakes = 0s;

    const auto runnerClock = std::make_shared<ManualDetectionClock>();
    desktop.setHangScope(pid, platform::sim::HangScope::accessibility);
    desktop.setHung(pid, true);
    platform::ScopeExit release([&] { desktop.setHung(pid, false); });
    request.timing = {30, 5};
    const auto caller = platform::Task<std::optional<double>>::detached([&] {
        try {
            ElementDetectionTimeoutRunner::runDetached(
                pid, generation, request.timing.hardTimeoutSeconds, std::nullopt,
                [request] { return Worker::inspect(request); }, pool, runnerClock);
        } catch (const CaptureError& error) {
            if (const auto* timedOut = error.as<CaptureError::DetectionTimedOut>())
                return std::optional<double>(timedOut->seconds);
        }
        return std::optional<double>();
    });
    desktop.waitUntilBlocked(pid, 1);
    runnerClock->waitForSleeperAt(runnerClock->now() + 5s);
    runnerClock->advance(5s);
    EXPECT_EQ(caller.value(), 5.0);

    desktop.setHung(pid, false);
    // Queued behind the abandoned worker, so the lane has drained once this answers.
    EXPECT_EQ(ElementDetectionTimeoutRunner::runDetached(pid, generation, 30.0, std::nullopt, [] { return 1; }, pool), 1);
}

TEST_F(DetachedAXObservationWorkerTest, EveryExitRecordsTheObservationWhenDebugLoggingIsOn) {
    const platform::testing::LogCapture capture(platform::log::Level::debug);
    const auto ahead = aheadClock();
    Worker::inspect(exact(), ahead);
    DetachedAXObservationRequest stale = exact();
    ++stale.expectedProcessStartIdentity;
    EXPECT_NE(staleMessageOf([&] { Worker::inspect(stale, ahead); }), "no error");
    std::vector<std::string> observations;
    for (const std::string& message : capture.messages()) {
        if (message.starts_with("ax_observation"))
            observations.push_back(message);
    }
    const std::string line =
        "ax_observation pid=" + std::to_string(pid) + " window=" + std::to_string(windowID) + " elapsed_ms=0.000";
    EXPECT_EQ(observations, (std::vector<std::string>{line, line}));
}

TEST(DetachedAXFocusCorroborationTest, OneUnchangedFocusedElementOfTheWindowIsProven) {
    using Observation = Worker::FocusCorroborationObservation<int>;
    const Observation observed{{{"elem_0", 1}, {"elem_4", 5}}, true, 5};
    struct Case {
        const char* name;
        Observation observation;
        std::optional<int> current;
        int reads; // time is left for this many checks
        bool inWindow;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"proven", observed, 5, 99, true, "elem_4"},
        {"one reference is not enough", Observation{{{"elem_4", 5}}, true, 5}, 5, 99, true, std::nullopt},
        {"incomplete", Observation{observed.references, false, 5}, 5, 99, true, std::nullopt},
        {"no initial focus", Observation{observed.references, true, std::nullopt}, 5, 99, true, std::nullopt},
        {"focus moved", observed, 1, 99, true, std::nullopt},
        {"focus unreadable", observed, std::nullopt, 99, true, std::nullopt},
        {"two references to it", Observation{{{"elem_0", 5}, {"elem_4", 5}}, true, 5}, 5, 99, true, std::nullopt},
        {"another window", observed, 5, 99, false, std::nullopt},
        {"time ran out", observed, 5, 3, true, std::nullopt},
    };
    for (const Case& c : cases) {
        int checks = 0;
        const std::optional<std::string> id = Worker::corroboratedFocusElementID<int>(
            c.observation, [&] { return ++checks <= c.reads; }, [&] { return c.current; }, std::equal_to<int>(),
            [&](const int& element) { return element == 5 && c.inWindow; });
        EXPECT_EQ(id, c.expected) << c.name;
    }
}

TEST(DetachedAXExactWindowSelectionPolicyTest, OnlyTheOneWindowReportingTheIdIsExact) {
    using Candidate = DetachedAXWindowIdentityCandidate;
    const auto pick = [](std::vector<Candidate> candidates) {
        return DetachedAXExactWindowSelectionPolicy::uniqueExactIndex(42, candidates);
    };
    EXPECT_EQ(pick({{7, std::nullopt}, {42, Rect(0, 0, 1, 1)}, {std::nullopt, std::nullopt}}), 1u);
    EXPECT_EQ(pick({{42, std::nullopt}, {42, Rect(0, 0, 1, 1)}}), std::nullopt);
    EXPECT_EQ(pick({{std::nullopt, Rect(0, 0, 1, 1)}}), std::nullopt);
    EXPECT_EQ(pick({}), std::nullopt);
}

} // namespace
} // namespace tovik::automation
