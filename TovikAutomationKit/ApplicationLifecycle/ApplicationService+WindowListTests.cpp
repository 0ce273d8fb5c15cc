/*
 * Checks how windows become listing entries, in three stages that build on each other. Plain value
 * tests cover id inference, normalizing and the output summary; a second fixture launches one
 * simulated application and turns single accessibility descriptors into window infos; a third
 * lists a whole scene through the service. That last fixture gives the service its own worker pool
 * and a manual clock, so a time-out happens when a test moves the clock and not when real time
 * passes. Tests that hang the application must have the hang released before the lane can run
 * anything more, which teardown does ahead of its drain check.
 */
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"

#include <gtest/gtest.h>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include <algorithm>
#include <limits>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationServiceTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXObservationWorkerPool.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/AuthorizationState.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using platform::Rect;
using Candidate = ApplicationService::WindowIDInferenceCandidate;

// Index 9 is larger than the list positions used in these tests, so an entry that was not
// renumbered stands out. The title follows from the id: window(9) is called "Window 9".
ServiceWindowInfo window(std::int64_t id, bool minimized = false, bool offScreen = false) {
    ServiceWindowInfo info;
    info.windowID = id;
    info.title = "Window " + std::to_string(id);
    info.index = 9;
    info.isMinimized = minimized;
    info.isOffScreen = offScreen;
    return info;
}

TEST(ApplicationServiceWindowListTest, WindowIDIsInferredOnlyFromOneCloseSameTitledWindowOfTheProcess) {
    const Rect bounds(100, 100, 600, 400);
    // Each of the four numbers is 4.9 away from `bounds`, two upward and two downward, so the
    // match has to hold per component and in both directions.
    const Candidate near{11, 42, "Doc", Rect(104.9, 95.1, 604.9, 395.1)};
    struct Case {
        std::vector<Candidate> candidates;
        std::optional<std::int64_t> expected;
        const char* what;
    };
    // Each row changes one thing against the matching window. The limit itself is outside: x = 105
    // against 100 is exactly 5 and gives no id, while 104.9 does. Two fitting candidates give no
    // id either, even though the second lies closer (1 point off), because closeness is not used
    // to break the tie. A window of process 43 does not count towards that tie.
    const Case cases[] = {
        {{near}, 11, "one within 5 points"},
        {{near, {12, 42, "Doc", Rect(101, 101, 600, 400)}}, std::nullopt, "two fit"},
        {{{13, 42, "Doc", Rect(105, 100, 600, 400)}}, std::nullopt, "a full 5 points off"},
        {{{14, 42, "doc", bounds}}, std::nullopt, "title differs in case"},
        {{{15, 43, "Doc", bounds}, near}, 11, "another process's window"},
        {{}, std::nullopt, "no candidates"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApplicationService::uniqueMatchingWindowID(42, "Doc", bounds, c.candidates), c.expected) << c.what;
}

// Ids 5, 7, 5, 9 come out as 5, 7, 9 with indices 0, 1, 2.
TEST(ApplicationServiceWindowListTest, NormalizingKeepsTheFirstOfEachIdAndReindexes) {
    std::vector<ServiceWindowInfo> windows = {window(5), window(7), window(5), window(9)};
    // The two entries with id 5 get different titles, as that is the one way to tell which of them
    // survived.
    windows[0].title = "first";
    windows[2].title = "second";
    // Evidence attached to window 7 must be gone afterwards: normalizing does not carry a
    // mutation's evidence over into a listing.
    windows[1].mutationPostconditionEvidence = WindowMutationPostconditionEvidence{};
    const std::vector<ServiceWindowInfo> normalized = ApplicationService::normalizeWindowIndices(windows);
    // Fatal on a mismatch, because the lines below index into the result.
    ASSERT_EQ(normalized.size(), 3u);
    EXPECT_EQ(normalized[0].title, "first");
    for (std::size_t index = 0; index < normalized.size(); ++index)
        EXPECT_EQ(normalized[index].index, static_cast<std::int64_t>(index));
    EXPECT_EQ(normalized[1].windowID, 7);
    EXPECT_EQ(normalized[1].mutationPostconditionEvidence, std::nullopt);
    EXPECT_EQ(normalized[2].windowID, 9);
    EXPECT_EQ(normalized[2].title, "Window 9");
}

class ApplicationServiceWindowListOutputTest : public ::testing::Test {
protected:
    // Members are initialised in this order: the desktop has to exist before its backends are
    // handed out, and both come before the service. Destruction runs the other way round, so the
    // desktop goes last.
    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    ApplicationService service{std::make_shared<PermissionsService>(), std::make_shared<NoopAutomationFeedbackClient>()};
    ServiceApplicationInfo app = [] {
        ServiceApplicationInfo info;
        info.name = "TextEditor";
        return info;
    }();
};

TEST_F(ApplicationServiceWindowListOutputTest, SummaryCountsPluralsAndHighlights) {
    using Output = UnifiedToolOutput<ServiceWindowListData>;
    const platform::Date start = platform::WallClock::system()->now();
    // Both entries have id 1, so one is left, and it is the first, which is minimized and
    // off-screen. Had the plain second one been kept, the minimized and off-screen counts would be
    // 0 and there would be no highlights.
    const Output one = service.buildWindowListOutput({window(1, true, true), window(1)}, app, start, {}, {});
    EXPECT_EQ(one.summary.brief, "Found 1 window for TextEditor");
    EXPECT_EQ(one.summary.detail, std::nullopt);
    EXPECT_EQ(one.summary.status, Output::Status::success);
    EXPECT_EQ(one.summary.counts, (std::map<std::string, std::int64_t>{{"windows", 1}, {"minimized", 1}, {"offScreen", 1}}));
    ASSERT_EQ(one.summary.highlights.size(), 2u);
    // The order of the highlights is part of what is checked: minimized first as information,
    // off-screen second as a warning.
    EXPECT_EQ(one.summary.highlights[0].label, "Minimized");
    EXPECT_EQ(one.summary.highlights[0].value, "1 window");
    EXPECT_EQ(one.summary.highlights[0].kind, Output::HighlightKind::info);
    EXPECT_EQ(one.summary.highlights[1].label, "Off-screen");
    EXPECT_EQ(one.summary.highlights[1].value, "1 window");
    EXPECT_EQ(one.summary.highlights[1].kind, Output::HighlightKind::warning);
    EXPECT_EQ(one.metadata.hints, std::vector<std::string>{"Use window title or index to target specific window"});
    // `start` is passed in by the caller and the duration is measured from it, so only its sign
    // can be tested here.
    EXPECT_GE(one.metadata.duration, 0);
    ASSERT_TRUE(one.data.targetApplication);
    EXPECT_EQ(one.data.targetApplication->name, "TextEditor");

    // Windows 2 and 3 are minimized, windows 1 and 2 are off-screen. Window 2 counts in both
    // groups, which gives 2 and 2 out of 3 windows.
    const Output three = service.buildWindowListOutput(
        {window(1, false, true), window(2, true, true), window(3, true)}, app, start, {"something was missed"},
        {"Screen recording permission not granted - window listing may be slower"});
    EXPECT_EQ(three.summary.brief, "Found 3 windows for TextEditor");
    // One warning is enough to turn the status from success to partial, although three windows
    // were found.
    EXPECT_EQ(three.summary.status, Output::Status::partial);
    ASSERT_EQ(three.summary.highlights.size(), 2u);
    EXPECT_EQ(three.summary.highlights[0].value, "2 windows");
    EXPECT_EQ(three.summary.highlights[1].value, "2 windows");
    EXPECT_EQ(three.metadata.warnings, std::vector<std::string>{"something was missed"});
    // Hints passed in come after the standing hint and do not replace it.
    EXPECT_EQ(three.metadata.hints, (std::vector<std::string>{"Use window title or index to target specific window",
                                                              "Screen recording permission not granted - window listing may be slower"}));
    ASSERT_EQ(three.data.windows.size(), 3u);
    // The third window came in with index 9; building the output renumbers it by position.
    EXPECT_EQ(three.data.windows[2].index, 2);

    // Zero takes the plural, and groups that count zero get no highlight.
    const Output none = service.buildWindowListOutput({}, app, start, {}, {});
    EXPECT_EQ(none.summary.brief, "Found 0 windows for TextEditor");
    EXPECT_TRUE(none.summary.highlights.empty());
}

// Adds one running application, so that descriptors can be checked against a process and a window
// the simulated desktop really has.
class ApplicationServiceCreateWindowInfoTest : public ApplicationServiceWindowListOutputTest {
protected:
    void SetUp() override {
        // The launch has to come first: the start identity and the window id below are
        // dereferenced without a check and exist only for a running process.
        pid = desktop.launch(platform::testing::editorApp());
        identity = ApplicationProcessIdentity{pid, *SystemIdentityResolver::processStartIdentity(pid)};
        documentID = *desktop.windowID(pid, "document");
    }
    // With its defaults this describes the application's document window exactly as the desktop
    // has it. Tests change one field at a time, so a refusal can be put down to that field.
    WindowEnumerationContext::AXWindowDescriptor descriptor(std::optional<std::int64_t> id,
                                                            Rect bounds = Rect(100, 100, 600, 400)) const {
        WindowEnumerationContext::AXWindowDescriptor d;
        d.windowID = id;
        d.title = "Untitled";
        d.bounds = bounds;
        d.isMainWindow = true;
        d.subrole = "AXStandardWindow";
        d.isMinimized = false;
        return d;
    }

    std::int32_t pid = 0;
    ApplicationProcessIdentity identity;
    std::int64_t documentID = 0;
};

TEST_F(ApplicationServiceCreateWindowInfoTest, PinsAVerifiedWindowToItsGenerationAndBounds) {
    // With its own id, and with one inferred from the window list.
    for (const std::optional<std::int64_t> id : {std::optional<std::int64_t>(documentID), std::optional<std::int64_t>()}) {
        // With no id in the descriptor, the title and bounds have to lead to the same document
        // window. From there on both rounds must give the same result.
        const std::optional<ServiceWindowInfo> info = service.createWindowInfo(descriptor(id), 4, identity);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->windowID, documentID);
        // The index is the caller's 4 passed through; a single window info is not renumbered here.
        EXPECT_EQ(info->index, 4);
        EXPECT_EQ(info->observationCapability, WindowObservationCapability::combinedEligible());
        // The identity ties the window id to the process id, its start identity, the bounds and
        // the minimized state, so a later process that reuses the pid does not compare equal.
        EXPECT_EQ(info->mutationIdentity, (WindowMutationIdentity{documentID, pid, identity.processStartIdentity,
                                                                  Rect(100, 100, 600, 400), false}));
        EXPECT_EQ(info->screenIndex, 0);
        EXPECT_TRUE(info->spaceID);
        EXPECT_TRUE(info->isOnScreen);
        EXPECT_FALSE(info->isOffScreen);
        EXPECT_EQ(info->alpha, 1.0);
        EXPECT_TRUE(info->isMainWindow);
        EXPECT_FALSE(info->isExcludedFromWindowsMenu);
    }
}

TEST_F(ApplicationServiceCreateWindowInfoTest, RefusesWhatCannotBeIdentifiedOrPinned) {
    // An empty title refuses the window even though its id is valid and in the catalog.
    auto untitled = descriptor(documentID);
    untitled.title = "";
    auto unbounded = descriptor(documentID);
    unbounded.bounds = std::nullopt;
    // With an id given, the bounds must agree with the catalog far more closely than for
    // inference: half a point is already too much, where inference accepts anything under 5. The
    // id 4294967296 is 2^32, the first value that no longer fits an unsigned 32-bit window number;
    // cut down to 32 bits it would turn into 0.
    const std::pair<WindowEnumerationContext::AXWindowDescriptor, const char*> refused[] = {
        {untitled, "no title"},
        {unbounded, "no bounds"},
        {descriptor(documentID, Rect(100.5, 100, 600, 400)), "catalog bounds half a point away"},
        {descriptor(std::int64_t{4294967296}), "id beyond 32 bits"},
        {descriptor(std::int64_t{-1}), "negative id"},
        {descriptor(std::int64_t{0}), "id 0"},
        {descriptor(std::int64_t{999999}), "absent from the catalog and not minimized"},
        {descriptor(std::nullopt, Rect(300, 300, 10, 10)), "nothing to infer from"},
    };
    for (const auto& [d, what] : refused)
        EXPECT_EQ(service.createWindowInfo(d, 0, identity), std::nullopt) << what;
    // The pid is right and the start identity is one off, which stands for another process under
    // the same number. The window is refused although it exists.
    EXPECT_EQ(service.createWindowInfo(descriptor(documentID), 0,
                                       ApplicationProcessIdentity{pid, identity.processStartIdentity + 1}),
              std::nullopt);

    // Two same-titled windows close to the bounds: no id is inferred.
    platform::sim::Desktop::WindowSpec twin;
    twin.title = "Untitled";
    // The twin is 2 points off in x and 1 in y, inside the 5-point limit, so it fits just as the
    // document does.
    twin.frame = Rect(102, 101, 600, 400);
    desktop.openWindow(pid, twin);
    EXPECT_EQ(service.createWindowInfo(descriptor(std::nullopt), 0, identity), std::nullopt);
    // The ambiguity touches inference alone. A descriptor that brings its own id is still
    // accepted.
    EXPECT_TRUE(service.createWindowInfo(descriptor(documentID), 0, identity));
}

TEST_F(ApplicationServiceCreateWindowInfoTest, MinimizedWindowOutsideTheCatalogKeepsAMinimizedIdentity) {
    auto minimized = descriptor(std::int64_t{999999});
    // This flag is the whole difference from the refused id 999999 in the previous test: a window
    // that is minimized may be missing from the catalog.
    minimized.isMinimized = true;
    const std::optional<ServiceWindowInfo> info = service.createWindowInfo(minimized, 0, identity);
    ASSERT_TRUE(info);
    // There is no catalog entry to take bounds from, so the identity holds the descriptor's own,
    // with the minimized flag set.
    EXPECT_EQ(info->mutationIdentity, (WindowMutationIdentity{999999, pid, identity.processStartIdentity,
                                                              Rect(100, 100, 600, 400), true}));
    EXPECT_EQ(info->observationCapability,
              WindowObservationCapability::unknown(WindowObservationCapability::UnknownReason::rasterCaptureUnverified));
    EXPECT_TRUE(info->isMinimized);
    EXPECT_FALSE(info->isOnScreen);
    EXPECT_TRUE(info->isOffScreen);
    // Alpha 1.0 and layer 0 are fallbacks, as no catalog entry supplies them, whereas the sharing
    // state is left empty.
    EXPECT_EQ(info->alpha, 1.0);
    EXPECT_EQ(info->layer, 0);
    EXPECT_EQ(info->sharingState, std::nullopt);

    // A minimized window the catalog does list is verified but not capturable.
    auto listed = descriptor(documentID);
    listed.isMinimized = true;
    const std::optional<ServiceWindowInfo> catalogued = service.createWindowInfo(listed, 0, identity);
    ASSERT_TRUE(catalogued);
    EXPECT_EQ(catalogued->observationCapability,
              WindowObservationCapability::unknown(WindowObservationCapability::UnknownReason::rasterCaptureUnverified));

    // A descriptor's own identity is taken as it stands.
    auto pinned = descriptor(documentID, Rect(100.5, 100, 600, 400));
    // The bounds are again half a point off, which was refused above, and Rect(1, 2, 3, 4) agrees
    // with neither the descriptor nor the catalog. The identity still comes back unchanged, so it
    // was not compared, but the window is not declared capturable.
    pinned.mutationIdentity = WindowMutationIdentity{documentID, pid, identity.processStartIdentity, Rect(1, 2, 3, 4), false};
    const std::optional<ServiceWindowInfo> own = service.createWindowInfo(pinned, 0, identity);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->mutationIdentity, pinned.mutationIdentity);
    EXPECT_EQ(own->observationCapability,
              WindowObservationCapability::unknown(WindowObservationCapability::UnknownReason::rasterCaptureUnverified));
}

// The TextEditor scene listed through the service, on the test's own lanes and a clock that
// stands still until the test moves it. A hang is released and the lane drained in teardown.
class ApplicationServiceListWindowsTest : public ::testing::Test {
protected:
    using Output = UnifiedToolOutput<ServiceWindowListData>;
    using Instant = ElementDetectionClock::Instant;

    // The scene has to be applied before anything is looked up: the pid, the start identity and
    // both window ids come from the running application.
    void SetUp() override {
        scene = platform::sim::Scene::load(platform::testing::sceneFile("TextEditor.json"));
        pid = scene.apply(desktop).at(0);
        identity = ApplicationProcessIdentity{pid, *SystemIdentityResolver::processStartIdentity(pid)};
        documentID = *desktop.windowID(pid, "document");
        draftID = *desktop.windowID(pid, "drafts");
    }

    void TearDown() override {
        // The hang must end first. The drain check uses the same lane as the hung read and could
        // not run behind it.
        desktop.setHung(pid, false);
        EXPECT_TRUE(drained());
    }

    // Whether the generation's lane runs work again, everything queued before it done.
    bool drained() {
        // Runs a trivial call on the lane of this pid and start identity. It either returns true
        // or, if the lane is still stuck after 30 seconds, throws, so a lane that never recovers
        // does not show up as false. No limit on pending calls is passed here.
        return ElementDetectionTimeoutRunner::runDetached(pid, identity.processStartIdentity, 30.0, std::nullopt,
                                                          [] { return true; }, pool);
    }

    // The pool and clock are set after the caller's values and so override them. The service gets
    // the pool by address, so it must not be used after the fixture is gone. Without `grants` the
    // fixture's own authorization state is used.
    std::shared_ptr<ApplicationService> makeService(ApplicationService::Configuration configuration = {},
                                                    AuthorizationState* grants = nullptr) {
        configuration.windowEnumerationPool = &pool;
        configuration.windowEnumerationClock = clock;
        return std::make_shared<ApplicationService>(
            std::make_shared<PermissionsService>(PermissionsService::Dependencies::live(),
                                                 grants ? *grants : authorization),
            std::make_shared<NoopAutomationFeedbackClient>(), std::move(configuration));
    }

    void hangAccessibility() {
        // The scope is set before the hang starts, so the hang is confined to accessibility from
        // the outset and the window list keeps answering.
        desktop.setHangScope(pid, platform::sim::HangScope::accessibility);
        desktop.setHung(pid, true);
    }

    // Lists in a task of its own; the call holds the caller while the read is out.
    platform::Task<Output> listing(std::optional<float> timeout) {
        // The task owns the service through the captured pointer, so the service lives as long as
        // the listing runs, even if the test has stopped waiting.
        return platform::Task<Output>::detached(
            [service = makeService(), timeout] { return service->listWindows("TextEditor", timeout); });
    }

    // The hard deadline of a read that starts now: the listing's timer is waited for there, then
    // the clock is moved past it.
    Output listedPastDeadline(std::optional<float> timeout, double deadlineSeconds) {
        // Worked out before the listing starts. The clock stands still, so the listing arrives at
        // the same instant for its own timer.
        const Instant deadline = ElementDetectionClock::instantAfter(clock->now(), deadlineSeconds);
        const platform::Task<Output> task = listing(timeout);
        // Moving the clock before the timer is set would make the listing count its deadline from
        // the later time, and it would then wait for a moment that never comes.
        clock->waitForSleeperAt(deadline);
        clock->advance(deadline - clock->now());
        return task.value();
    }

    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    AuthorizationState authorization;
    AXObservationWorkerPool pool;
    // Shared ownership, because the service's configuration holds the clock as well.
    std::shared_ptr<ManualDetectionClock> clock = std::make_shared<ManualDetectionClock>();
    // Kept after it was applied: the relaunch test starts the application again from the spec
    // stored here.
    platform::sim::Scene scene;
    std::int32_t pid = 0;
    ApplicationProcessIdentity identity;
    std::int64_t documentID = 0;
    std::int64_t draftID = 0;
};

// The capability expected when the accessibility read did not finish and the window is known from
// the window list alone.
const WindowObservationCapability incomplete =
    WindowObservationCapability::unknown(WindowObservationCapability::UnknownReason::accessibilityEnumerationIncomplete);

// The editor's document once, first and verified, whichever source it came from; its minimized
// draft, outside the window list, from accessibility alone.
TEST_F(ApplicationServiceListWindowsTest, TheEditorsWindowIsListedOnceWithAndWithoutTheGrant) {
    // Both listings must meet the same expectations. A failed ASSERT inside the lambda leaves only
    // the lambda, so the hint checks after each call still run.
    const auto expectEditorWindows = [&](const Output& output) {
        ASSERT_EQ(output.data.windows.size(), 2u);
        const ServiceWindowInfo& window = output.data.windows[0];
        EXPECT_EQ(window.windowID, documentID);
        EXPECT_EQ(window.index, 0);
        EXPECT_EQ(window.title, "Untitled");
        EXPECT_EQ(window.observationCapability, WindowObservationCapability::combinedEligible());
        EXPECT_EQ(window.mutationIdentity, (WindowMutationIdentity{documentID, pid, identity.processStartIdentity,
                                                                   Rect(100, 80, 640, 480), false}));
        EXPECT_EQ(window.screenIndex, 0);
        EXPECT_TRUE(window.spaceID);
        EXPECT_EQ(window.isKeyWindow, true);

        const ServiceWindowInfo& draft = output.data.windows[1];
        // The draft's id comes from accessibility, and its place after the document is expected in
        // both runs.
        EXPECT_EQ(draft.windowID, draftID);
        EXPECT_EQ(draft.index, 1);
        EXPECT_TRUE(draft.isMinimized);
        EXPECT_EQ(draft.observationCapability,
                  WindowObservationCapability::unknown(WindowObservationCapability::UnknownReason::rasterCaptureUnverified));
        EXPECT_EQ(draft.mutationIdentity, (WindowMutationIdentity{draftID, pid, identity.processStartIdentity,
                                                                  Rect(120, 100, 400, 300), true}));
        EXPECT_TRUE(output.metadata.warnings.empty());
        EXPECT_EQ(output.summary.brief, "Found 2 windows for TextEditor");
        ASSERT_TRUE(output.data.targetApplication);
        EXPECT_EQ(output.data.targetApplication->processIdentifier, pid);
    };

    const Output combined = makeService()->listWindows("TextEditor", std::nullopt);
    expectEditorWindows(combined);
    EXPECT_EQ(combined.metadata.hints, std::vector<std::string>{"Use window title or index to target specific window"});

    // A fresh grant cache: a grant once seen is remembered.
    AuthorizationState denied;
    // The denied state is a separate object, as the fixture's has already seen the grant in the
    // first listing and would go on reporting it.
    desktop.setScreenRecordingAllowed(false);
    const Output alone = makeService({}, &denied)->listWindows("TextEditor", std::nullopt);
    expectEditorWindows(alone);
    // A missing grant adds a hint, while the warnings stay empty: the list is complete, only
    // slower to get.
    EXPECT_EQ(alone.metadata.hints,
              (std::vector<std::string>{"Use window title or index to target specific window",
                                        "Screen recording permission not granted - window listing may be slower"}));
}

TEST_F(ApplicationServiceListWindowsTest, HungAccessibilityStillAnswersTheWindowListWindow) {
    hangAccessibility();
    // Has to be in place before the listing starts, or the first message would be missed.
    platform::testing::LogCapture log;
    // No time-out given means 2.0 seconds, which is also the figure in the warning and the log
    // below.
    const Output output = listedPastDeadline(std::nullopt, 2.0);
    // One window and not two: the minimized draft is known to accessibility alone, and that read
    // never came back.
    ASSERT_EQ(output.data.windows.size(), 1u);
    EXPECT_EQ(output.data.windows[0].windowID, documentID);
    EXPECT_EQ(output.data.windows[0].observationCapability, incomplete);
    platform::testing::expectJsonEquals(
        platform::json::encode(output.data.windows[0].observationCapability, platform::json::CoderOptions::bridge()),
        R"({"mode":"unknown","reason":"accessibility_enumeration_incomplete"})");
    EXPECT_EQ(output.metadata.warnings,
              (std::vector<std::string>{"Window enumeration timed out after 2.0s, results may be incomplete",
                                        "Accessibility window enrichment was incomplete; returning verified CG inventory"}));
    EXPECT_EQ(output.summary.status, Output::Status::partial);
    const std::vector<std::string> messages = log.messages();
    // The application's name is withheld from the log, so the message carries the placeholder.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Listing windows for application: <private>"),
              messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "AX window enrichment escaped its 2.000000s hard deadline"),
              messages.end());

    desktop.setHung(pid, false);
    // Shows that the abandoned read gives the lane back once the application answers again; the
    // time-out does not leave it blocked for good.
    EXPECT_TRUE(drained());
}

// The time-out passes on unclamped into the warning; the hard deadline holds it to 0.001 s,
// NaN included.
TEST_F(ApplicationServiceListWindowsTest, TheHardDeadlineHoldsTheTimeOutToItsFloor) {
    hangAccessibility();
    struct Case {
        std::optional<float> timeout;
        double deadline;
        std::string written;
    };
    // The deadline is the larger of the time-out and 0.001 s, so 0.5 stays 0.5 while 0.0, -3.0 and
    // NaN become 0.001. The text keeps the value as it was asked for, with one decimal.
    const Case cases[] = {
        {std::nullopt, 2.0, "2.0"},
        {0.5f, 0.5, "0.5"},
        {0.0f, 0.001, "0.0"},
        {-3.0f, 0.001, "-3.0"},
        {std::numeric_limits<float>::quiet_NaN(), 0.001, "nan"},
    };
    for (const Case& c : cases) {
        // The clock is not set back between cases; each deadline counts from where the previous
        // case left it.
        const Output output = listedPastDeadline(c.timeout, c.deadline);
        ASSERT_EQ(output.data.windows.size(), 1u) << c.written;
        EXPECT_EQ(output.data.windows[0].observationCapability, incomplete) << c.written;
        EXPECT_EQ(output.metadata.warnings.at(0),
                  "Window enumeration timed out after " + c.written + "s, results may be incomplete");
    }

    // An infinite time-out is refused before anything runs, and escapes like any other.
    platform::testing::LogCapture log;
    // Called without moving the clock, since no timer is set that could be waited for. The refusal
    // ends the listing by itself, with the window list's result as in a real time-out.
    const Output infinite = listing(std::numeric_limits<float>::infinity()).value();
    ASSERT_EQ(infinite.data.windows.size(), 1u);
    EXPECT_EQ(infinite.data.windows[0].observationCapability, incomplete);
    EXPECT_EQ(infinite.metadata.warnings.at(0), "Window enumeration timed out after infs, results may be incomplete");
    const std::vector<std::string> messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "AX window enrichment escaped its infs hard deadline"),
              messages.end());
}

TEST_F(ApplicationServiceListWindowsTest, ARelaunchUnderTheSamePidDuringTheReadIsRefused) {
    hangAccessibility();
    const platform::Task<Output> task = listing(std::nullopt);
    // Waits until the read is really held by the application. If the process quit earlier, the
    // listing might not have captured the old generation yet, and the test would show nothing.
    desktop.waitUntilBlocked(pid, 1);
    desktop.quit(pid);
    platform::sim::Desktop::AppSpec again = scene.apps.at(0).spec;
    // The same pid with a new launch: the number alone cannot tell the two processes apart, only
    // the start identity can.
    again.pid = pid;
    desktop.launch(again);
    // Caught by hand because the exact error is compared, which a check on the exception type
    // would not do.
    try {
        task.value();
        FAIL() << "a relaunched generation was listed";
    } catch (const TovikError& error) {
        EXPECT_EQ(error, TovikError::snapshotStale("Target PID " + std::to_string(pid) +
                                                   " changed process generation during window enumeration"));
    }
}

TEST_F(ApplicationServiceListWindowsTest, ACancelledListingStopsWaitingForTheRead) {
    hangAccessibility();
    const Instant deadline = ElementDetectionClock::instantAfter(clock->now(), 2.0);
    const platform::Task<Output> task = listing(std::nullopt);
    // The cancellation is sent only once the listing sleeps on its deadline. The clock is never
    // moved, so what ends the wait is the cancellation and not the time-out.
    clock->waitForSleeperAt(deadline);
    task.cancel();
    EXPECT_THROW(task.value(), platform::CancellationError);
}

TEST_F(ApplicationServiceListWindowsTest, AnApplicationWithoutAStableGenerationIsRefused) {
    // No start identity at all, and one that moves on between the lookup and the listing.
    std::int64_t reads = 0;
    // The second provider answers 1 on its first two reads and 2 from the third on, so the
    // generation changes midway through the call.
    const std::function<std::optional<std::uint64_t>(std::int32_t)> providers[] = {
        [](std::int32_t) { return std::optional<std::uint64_t>(); },
        [&](std::int32_t) { return std::optional<std::uint64_t>(++reads > 2 ? 2 : 1); },
    };
    for (const auto& provider : providers) {
        ApplicationService::Configuration configuration;
        // A provider set here is kept, because the service fills in only the operations that are
        // empty.
        configuration.processStartIdentityProvider = provider;
        const auto service = makeService(std::move(configuration));
        try {
            service->listWindows("TextEditor", std::nullopt);
            ADD_FAILURE() << "an unstable generation was listed";
        } catch (const TovikError& error) {
            EXPECT_EQ(error, TovikError::snapshotStale(
                                 "Application TextEditor has no stable process generation for window listing"));
        }
    }
    // An unknown name fails in the lookup with its own message, and not with the generation error
    // above.
    EXPECT_EQ(testing::thrownDescription([&] { makeService()->listWindows("Nothing", std::nullopt); }),
              "Application 'Nothing' not found");
}

} // namespace
} // namespace tovik::automation
