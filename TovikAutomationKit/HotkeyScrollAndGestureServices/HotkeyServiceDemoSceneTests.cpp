// The hot-key service over the demo desktop as the host serves it: every platform reach is the
// simulated desktop's own, only the lanes live in a temporary directory and the hold is recorded
// instead of slept.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Desktop/EventFlags.hpp"
#include "Platform/Desktop/EventType.hpp"
#include "Platform/Desktop/PasteboardServer.hpp"
#include "Platform/Desktop/Value.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/ForwardingAXBackend.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXMutationReader.hpp"
#include "TovikAutomationKit/InputDrivers/InputTargetLaneTesting.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedExactWindowFocusReader.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/HotkeyScrollAndGestureServices/HotkeyService.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver+FocusedText.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"

namespace tovik::automation {
namespace hotkey_service_demo_scene_tests {
namespace {

using Outcome = tovik::DesktopActionOutcome;
using Delivery = Outcome::Delivery;
using platform::Range;

// Window numbers the scene file gives its windows; pinned() and windowElement() look windows up by
// them, so they have to agree with that file. The first is a window of Notes, the other two belong
// to Viewer.
constexpr std::uint32_t kDemoUntitled = 101;
constexpr std::uint32_t kDemoSlider = 201;
constexpr std::uint32_t kDemoScratch = 202;

// Members are destroyed in reverse order of declaration, and the tests lean on that: the detached
// reads end first, then the installed backends go, and the desktop both of them work on goes last.
// Keep that order when adding a member.
class HotkeyServiceOnTheDemoDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        // The process numbers come back in the order of the scene's applications, so index 0 is
        // Notes and index 1 is Viewer. With fewer applications in the scene, at() throws and the
        // test fails in its set-up.
        const auto pids = platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop);
        notes = pids.at(0);
        viewer = pids.at(1);
        // The simulated backends have to be installed before the next statement asks for the
        // current accessibility backend; in the other order ax would not be the demo desktop's.
        backends.emplace(desktop.backends());
        ax = platform::ax::backend();
    }

    // Makes a new service on each call, all sharing the fixture's executor and so its lanes. The
    // hooks passed empty leave those reaches to the service; the one filled in records the
    // requested hold in nanoseconds and returns at once. That hook captures the fixture, so a
    // service must not outlive the test.
    std::shared_ptr<HotkeyService> service() {
        return std::make_shared<HotkeyService>(
            UIInputPolicy(UIInputStrategy::actionFirst, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt, {}),
            std::make_shared<ActionInputDriver>(), HotkeyService::FocusedTextHotkey{},
            HotkeyService::PostEventAccessEvaluator{}, HotkeyService::EventPoster{},
            HotkeyService::ForegroundEventPoster{}, HotkeyService::FrontmostApplicationResolver{},
            HotkeyService::RunningApplicationResolver{}, HotkeyService::ProcessStartIdentityProvider{},
            HotkeyService::ClipboardChangeCountProvider{},
            [this](std::uint64_t nanoseconds) { holds.push_back(nanoseconds); },
            HotkeyService::HeldInterEventDelay{}, HotkeyService::BackgroundWindowPreparer{}, executor,
            HotkeyService::OperationFinalizer{});
    }

    // The window as an observation pins it, with the receipt of `element` when one is named.
    UIAutomationTarget::ExactWindow pinned(std::uint32_t windowID, std::int32_t pid,
                                           const std::optional<std::string>& element) const {
        // Resolved from the desktop as it stands at the call, bounds included, so a test arranges
        // its windows and focus first and pins afterwards.
        const auto identity = SystemIdentityResolver::windowMutationIdentity(windowID);
        EXPECT_TRUE(identity && identity->capturedBounds);
        std::optional<FocusedElementIdentity> receipt;
        if (element) {
            // The receipt is the identity of the named element as read now. The service compares
            // it with the text receiver it finds later, so naming an element that is not the
            // receiver gives a well-formed target that gets refused, which one test below uses on
            // purpose.
            const auto snapshot =
                DetachedExactWindowFocusReader::read(*desktop.element(pid, *element), pid, std::nullopt);
            EXPECT_TRUE(snapshot.has_value());
            receipt = DetachedAXMutationReader::identity(*snapshot);
        }
        // With no element named the receipt stays empty, and the target pins the window without
        // saying which element should receive the text.
        return UIAutomationTarget::ExactWindow(*identity, *identity->capturedBounds, receipt);
    }

    // The test's own reads, which the applications answer themselves: on a thread of their own,
    // never on the main actor, where the hotkey service may call them from its hooks.
    template <typename F> static auto offTheMainActor(F read) {
        // value() hands back the read's result, so it returns after the read has finished. That is
        // what lets callers pass lambdas that capture their locals by reference.
        return platform::Task<std::invoke_result_t<F>>::detached(std::move(read)).value();
    }

    // A range is a start and a length: in "Hello world", {11, 0} is a caret after the last
    // character and {0, 11} is the whole text selected.
    std::optional<Range> selection(std::int32_t pid, const std::string& element) const {
        return offTheMainActor(
            [&] { return BackgroundInputDriver::selectedTextRange(*desktop.element(pid, element)); });
    }

    // The window Viewer itself reports as focused, whichever application is in front. Empty when
    // the attribute has no value or the value is not an element; two empty answers compare equal,
    // so compare it with a window known to exist.
    std::optional<platform::ax::ElementRef> keyWindowOfViewer() const {
        return offTheMainActor([this] {
            const auto read = ax->copyAttributeValue(ax->createApplication(viewer), "AXFocusedWindow");
            const auto* element = read.value ? read.value->elementValue() : nullptr;
            return element != nullptr ? std::optional(*element) : std::nullopt;
        });
    }

    // Looks for key-down, key-up and modifier changes alone, so the mouse events of a title-bar
    // click do not count. Modifier changes are included because a chord cut short after its
    // modifier went down would otherwise pass unnoticed.
    bool anyKeyEventPosted() const {
        for (const auto& posting : desktop.postedEvents()) {
            const auto type = posting.event.type();
            if (type == platform::cg::EventType::keyDown || type == platform::cg::EventType::keyUp ||
                type == platform::cg::EventType::flagsChanged)
                return true;
        }
        return false;
    }

    // Runs the closure on the main actor and returns the DesktopActionFailure it throws. Finishing
    // without an error, or throwing something else, is itself recorded as a test failure.
    template <typename F> static std::optional<tovik::DesktopActionFailure> failureOf(F&& run) {
        try {
            platform::MainActor::run(run);
            ADD_FAILURE() << "no error";
        } catch (const tovik::DesktopActionFailure& failure) {
            return failure;
        } catch (...) {
            ADD_FAILURE() << platform::localizedDescriptionOf(std::current_exception());
        }
        // Both wrong endings arrive here, since ADD_FAILURE records the failure without leaving
        // the function. Callers assert has_value() before they look inside, which stops the test
        // at that point.
        return std::nullopt;
    }

    platform::sim::Desktop desktop;
    // Optional so that SetUp can install it once the scene is loaded, and so that a test can take
    // it down and install a changed set.
    std::optional<platform::ScopedBackends> backends;
    // The preparation's and the driver's detached reads never meet a real-clock deadline; a read
    // left behind ends before the desktop goes away.
    testing::HeldDetachedReads detachedReads;
    std::shared_ptr<platform::ax::Backend> ax;
    std::int32_t notes = 0;
    std::int32_t viewer = 0;
    // Declared ahead of the coordinator, whose initializer reads this path; the executor below in
    // turn is built from the coordinator.
    platform::testing::TempDir lanes;
    DesktopOperationLaneCoordinator coordinator{lanes.path()};
    std::shared_ptr<const DesktopOperationExecutor> executor = std::make_shared<DesktopOperationExecutor>(
        platform::log::Logger("app.tovik.core", "DesktopOperationExecutor"), coordinator);
    // The holds asked of the service, in nanoseconds and in order. An empty list means no key was
    // held down at all.
    std::vector<std::uint64_t> holds;
};

TEST_F(HotkeyServiceOnTheDemoDesktop, BackgroundCommandASelectsTheGreetingThroughAccessibilityAlone) {
    // Viewer goes to the front, so a chord aimed at Notes has to work in the background.
    desktop.activate(viewer);
    const auto untitled = UIAutomationTarget::exactWindow(pinned(kDemoUntitled, notes, "greeting"));
    const auto result = platform::MainActor::run(
        [&] { return service()->hotkey("cmd+a", 50, untitled, std::nullopt, false, false, {}, {}); });

    EXPECT_EQ(result.payload.path, UIInputExecutionPath::action);
    ASSERT_TRUE(result.outcome.has_value());
    EXPECT_EQ(result.outcome->state(), Outcome::State::confirmedChange);
    EXPECT_EQ(result.outcome->delivery(),
              (Delivery{Delivery::Mechanism::accessibilityValue, Delivery::Mode::background}));
    // Selecting everything takes a single write of the selected range, hence one dispatched unit.
    EXPECT_EQ(result.outcome->dispatchState().unitCount(), Outcome::DispatchUnitCount::one());
    ASSERT_TRUE(result.targetIdentity.has_value());
    EXPECT_EQ(result.targetIdentity->processIdentity().processIdentifier, notes);

    EXPECT_EQ(selection(notes, "greeting"), (Range{0, 11}));
    EXPECT_EQ(desktop.text(notes, "greeting"), "Hello world");
    EXPECT_FALSE(anyKeyEventPosted());
    // A hold of 50 was asked for, but the accessibility route presses no key, so there is nothing
    // to hold.
    EXPECT_TRUE(holds.empty());
    EXPECT_EQ(desktop.frontmostPid(), viewer);
}

// Command-A is a selection only once the whole text is read back selected: the greeting that
// selects is a confirmed change; one that takes the write and keeps its caret, or stores the
// first three characters selected, is unknown and unsafe to repeat, and no key chord goes after
// it, since whatever the agent typed next would not replace the text.
TEST_F(HotkeyServiceOnTheDemoDesktop, BackgroundCommandAIsASelectionOnlyOnceTheWholeTextIsSeenSelected) {
    desktop.activate(viewer);
    const auto greeting = *desktop.element(notes, "greeting");
    // A case's rule decides what the greeting does with a written selection: no rule stores it as
    // written, the others drop it or store a fixed range instead. The last column is the selection
    // that must be found afterwards.
    const struct {
        const char* name;
        std::optional<platform::sim::StoreRule> stores;
        bool selects;
        Range after;
    } cases[] = {
        {"a field that selects", std::nullopt, true, Range{0, 11}},
        {"a field that ignores the write", platform::sim::StoreRule::ignore(), false, Range{11, 0}},
        {"a field that stores the first three characters",
         platform::sim::StoreRule::replace(platform::Value::box(platform::ValueBox::range(Range{0, 3}))), false,
         Range{0, 3}},
    };
    const Delivery accessibilityValue{Delivery::Mechanism::accessibilityValue, Delivery::Mode::background};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one desktop, so the rule is set anew each time, and an empty one lifts
        // whatever an earlier case left.
        desktop.setStoreRule(greeting, "AXSelectedTextRange", c.stores);
        // Puts the caret back at the end. Without this the second case would start with the {0,
        // 11} the first one left, and an ignored write would read back as a full selection.
        desktop.setFocusedElement(greeting, Range{11, 0});
        const auto untitled = UIAutomationTarget::exactWindow(pinned(kDemoUntitled, notes, "greeting"));
        std::optional<UIAutomationActionResult<UIInputExecutionResult>> result;
        std::exception_ptr error;
        // The error is caught inside the closure rather than through failureOf, because one of the
        // cases has to succeed and failureOf counts success as a failure.
        platform::MainActor::run([&] {
            try {
                result.emplace(service()->hotkey("cmd+a", 50, untitled, std::nullopt, false, false, {}, {}));
            } catch (...) {
                error = std::current_exception();
            }
        });
        EXPECT_EQ(selection(notes, "greeting"), c.after);
        EXPECT_EQ(desktop.text(notes, "greeting"), "Hello world");
        EXPECT_FALSE(anyKeyEventPosted());
        if (c.selects) {
            // ASSERT leaves the whole test body, not just this turn of the loop, so a failure here
            // also skips the remaining cases.
            ASSERT_TRUE(result && result->outcome) << platform::localizedDescriptionOf(error);
            EXPECT_EQ(*result->outcome, Outcome::confirmedChange(Outcome::Route::local, accessibilityValue,
                                                                 Outcome::DispatchUnitCount::one()));
            continue;
        }
        const auto* failure = platform::errorAs<tovik::DesktopActionFailure>(error);
        // An empty result and a captured error exclude each other, so the message picks whichever
        // of the two exists to explain a missing failure.
        ASSERT_NE(failure, nullptr) << (result ? "answered a success" : platform::localizedDescriptionOf(error));
        EXPECT_EQ(failure->outcome().state(), Outcome::State::indeterminate);
        // The write was accepted and may have changed something, so it counts as one dispatched
        // unit and is unsafe to repeat, unlike a refusal made before any write.
        EXPECT_EQ(failure->outcome().retrySafety(), Outcome::RetrySafety::unsafe);
        EXPECT_EQ(failure->outcome().delivery(), accessibilityValue);
        EXPECT_EQ(failure->outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::one());
        EXPECT_EQ(failure->message(),
                  "The accessibility value write was accepted, but its requested result could not be verified.");
        EXPECT_EQ(failure->causeDescription(), "Post-dispatch readback did not confirm selectedTextRange.");
    }
}

// The greeting's text grows right after Command-A first read it (its user typing, say): the range
// made of that read is not the whole text any more, so nothing is written.
class GreetingGrowingAfterItsFirstRead final : public platform::testing::ForwardingAXBackend {
public:
    // Calls not overridden here go straight to the wrapped backend. The field is the one element
    // whose first text read sets off the change.
    GreetingGrowingAfterItsFirstRead(std::shared_ptr<platform::ax::Backend> inner, platform::ax::ElementRef field)
        : ForwardingAXBackend(std::move(inner)), field_(std::move(field)) {}
    platform::ax::AttributeRead copyAttributeValue(const platform::ax::ElementRef& element,
                                                   std::string_view attribute) override {
        // The value is read before the text grows, so the caller receives "Hello world" while the
        // field already holds "Hello world!". Reading after the write would hide the very change
        // the test needs.
        auto read = inner_->copyAttributeValue(element, attribute);
        if (element == field_ && attribute == "AXValue" && !grown_) {
            // Set once, so the second and later reads see the grown text and leave it alone.
            grown_ = true;
            (void)inner_->setAttributeValue(field_, "AXValue", platform::Value::string("Hello world!"));
        }
        return read;
    }
    std::int32_t setAttributeValue(const platform::ax::ElementRef& element, std::string_view attribute,
                                   const platform::Value& value) override {
        // Counts attempts, before forwarding and whatever status comes back, so zero means that no
        // selection write was even tried.
        if (attribute == "AXSelectedTextRange")
            ++selectionWrites;
        return inner_->setAttributeValue(element, attribute, value);
    }
    int selectionWrites = 0;

private:
    platform::ax::ElementRef field_;
    bool grown_ = false;
};

TEST_F(HotkeyServiceOnTheDemoDesktop, CommandAOnATextThatChangedSinceItWasReadWritesNothing) {
    const auto greeting = *desktop.element(notes, "greeting");
    platform::Backends doctored = desktop.backends();
    // The wrapper takes the original accessibility backend before it is put in that backend's
    // place. The other backends in the copy stay the desktop's own.
    const auto growing = std::make_shared<GreetingGrowingAfterItsFirstRead>(doctored.ax, greeting);
    doctored.ax = growing;
    // The first installation is taken down before the second goes up, so the two do not overlap.
    // The fixture's ax still refers to the unwrapped backend.
    backends.reset();
    backends.emplace(doctored);
    std::exception_ptr error;
    // The driver is called directly, without the service and its lanes, so the refusal checked
    // below is the driver's own.
    ulmark::testing::outsideEveryDomain([&] {
        try {
            (void)BackgroundInputDriver::performFocusedTextHotkey("a", platform::cg::EventFlags::command(), notes,
                                                                  std::nullopt);
        } catch (...) {
            error = std::current_exception();
        }
    });
    const auto* failure = platform::errorAs<tovik::DesktopActionFailure>(error);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->outcome().state(), Outcome::State::refused);
    // Nothing was written, so trying again after a new observation is safe.
    EXPECT_EQ(failure->outcome().retrySafety(), Outcome::RetrySafety::safe);
    EXPECT_EQ(failure->message(), "The focused text or selection changed before mutation; observe it again.");
    // The first read would give the range {0, 11}, which leaves out the twelfth character of
    // "Hello world!". The driver has to notice that before it writes.
    EXPECT_EQ(growing->selectionWrites, 0);
    EXPECT_EQ(desktop.text(notes, "greeting"), "Hello world!");
    EXPECT_EQ(selection(notes, "greeting"), (Range{12, 0})) << "the caret where the longer text left it";
}

TEST_F(HotkeyServiceOnTheDemoDesktop, BackgroundCommandAWithTheNotesReceiptIsRefusedAndPostsNothing) {
    desktop.activate(viewer);
    // The receipt names "note", while the greeting is what holds the caret in this window, so the
    // receiver cannot match.
    const auto untitled = UIAutomationTarget::exactWindow(pinned(kDemoUntitled, notes, "note"));
    const auto failure = failureOf(
        [&] { (void)service()->hotkey("cmd+a", 50, untitled, std::nullopt, false, false, {}, {}); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message(),
              "The Accessibility text receiver no longer matches the exact target; observe it again.");
    EXPECT_EQ(failure->outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
    EXPECT_FALSE(failure->outcome().dispatchState().mutationDispatched());

    EXPECT_EQ(selection(notes, "greeting"), (Range{11, 0}));
    // Stricter than anyKeyEventPosted(): a refusal at this stage may not post events of any kind,
    // mouse events included.
    EXPECT_TRUE(desktop.postedEvents().empty());
    EXPECT_EQ(desktop.frontmostPid(), viewer);
}

// Scratch's editor holds "Draft notes" with "aft" selected and Scratch's focus, while Slider is
// Viewer's key window and Notes stays in front.
class PreparedPasteOnTheDemoDesktop : public HotkeyServiceOnTheDemoDesktop {
protected:
    // The base set-up comes first because it fills in ax and viewer. A failed ASSERT in a SetUp
    // makes GoogleTest skip the test body, so no test runs on a half-arranged desktop.
    void SetUp() override {
        HotkeyServiceOnTheDemoDesktop::SetUp();
        scratchText = *desktop.element(viewer, "scratchText");
        ASSERT_EQ(ax->setAttributeValue(scratchText, "AXValue", platform::Value::string("Draft notes")), 0);
        // Start 2, length 3: "Dr" is passed over and "aft" is selected. A paste that respects the
        // selection replaces exactly those three characters.
        desktop.setFocusedElement(scratchText, Range{2, 3});
        desktop.activate(notes);
        // Making Slider main changes Viewer's own key window while Notes stays the frontmost
        // application. It comes after Scratch's editor took focus, so that Slider ends up as the
        // key window.
        ASSERT_EQ(ax->setAttributeValue(*desktop.windowElement(kDemoSlider), "AXMain",
                                        platform::Value::boolean(true)),
                  0);
        // If Scratch were already key, the preparation would have nothing to change and the paste
        // test would prove little.
        ASSERT_EQ(keyWindowOfViewer(), desktop.windowElement(kDemoSlider));
        // The claim records the clipboard's change count as it stands now. A later write moves the
        // count on, and the claim no longer holds.
        claim = GeneralPasteboardWriteClaim::make(platform::pasteboard::server()->general()->changeCount());
        ASSERT_TRUE(claim.has_value());
    }

    // Reads the events that reached Scratch itself rather than those posted, so a click that went
    // to another window does not count.
    bool anyMouseDownReachedScratch() const {
        for (const auto& event : desktop.windowEventLog(kDemoScratch)) {
            if (event.type == platform::cg::EventType::leftMouseDown)
                return true;
        }
        return false;
    }

    // ElementRef needs a starting value; SetUp replaces it with Scratch's editor before a test
    // body runs.
    platform::ax::ElementRef scratchText = platform::ax::ElementRef::systemWide();
    std::optional<GeneralPasteboardWriteClaim> claim;
};

// An application whose accessibility does not answer holds only its own lane: the main actor
// stays free while a hot key's menu walk waits for it, and the hot key ends at its time-out. The
// walk had begun, so it may have pressed: indeterminate, never a refusal. What it left behind is
// cancelled, so once the application answers again nothing is pressed and no key falls back.
TEST_F(HotkeyServiceOnTheDemoDesktop, AHungApplicationsHotkeyEndsIndeterminateWhileTheMainActorStaysFree) {
    // A hot key sent without a target goes to the frontmost application, so Notes has to be in
    // front as well as hung.
    desktop.activate(notes);
    const auto hotkeys = service();
    testing::HungApplication hung(desktop, notes);
    // The wait runs on the fixture's held clock, so the ten seconds named in the cause below do
    // not pass in real time.
    const std::optional<tovik::DesktopActionFailure> failure = testing::failureOfInputWaitingFor(
        desktop, notes, *detachedReads.clock(), [&] { (void)hotkeys->hotkey("cmd+s", 0); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->outcome().state(), Outcome::State::indeterminate);
    // One unit is counted although no press was seen: the walk had started, and a zero would claim
    // that nothing could have happened.
    EXPECT_EQ(failure->outcome().dispatchState().unitCount(), Outcome::DispatchUnitCount::one());
    EXPECT_EQ(failure->message(), "Hotkey timed out after dispatch started.");
    EXPECT_EQ(failure->hint(), "Observe the target before retrying this input.");
    EXPECT_EQ(failure->causeDescription(),
              "Operation timed out: Application PID " + std::to_string(notes) + " did not answer within 10.00s");
    // Emptied before the application answers again, so the calls checked below are those made
    // after the release.
    desktop.clearCallLog();
    hung.release();
    // Waits out the reads left behind. Checking the log sooner could miss a press that comes late.
    detachedReads.drain();
    for (const auto& call : desktop.callLog())
        EXPECT_NE(call.function, "performAction") << call.detail;
    EXPECT_FALSE(anyKeyEventPosted());
}

// Scratch becomes Viewer's key window by the target-only activation and the title-bar click with
// its editor untouched, as the paste finds it right before Command-V goes down.
TEST_F(PreparedPasteOnTheDemoDesktop, PreparesScratchThenPastesIntoItsEditorWithoutActivatingViewer) {
    const auto scratch = UIAutomationTarget::exactWindow(pinned(kDemoScratch, viewer, "scratchText"));
    struct Prepared {
        std::optional<platform::ax::ElementRef> keyWindow;
        std::optional<std::string> text;
        std::optional<Range> selection;
        std::optional<std::int32_t> frontmost;
    };
    // Filled by the hook below, so a value here also proves that the hook ran.
    std::optional<Prepared> prepared;
    const auto beforePaste = [&] {
        // These reads are taken at the last moment before the keys go out, since the paste itself
        // changes the text and the selection. Both accessibility reads go through offTheMainActor
        // because the service may call the hook on the main actor.
        prepared = Prepared{keyWindowOfViewer(), desktop.text(viewer, "scratchText"),
                            selection(viewer, "scratchText"), desktop.frontmostPid()};
    };
    const auto result = platform::MainActor::run(
        [&] { return service()->hotkey("cmd+v", 50, scratch, claim, true, false, beforePaste, {}); });

    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->keyWindow, desktop.windowElement(kDemoScratch));
    EXPECT_EQ(prepared->text, "Draft notes");
    EXPECT_EQ(prepared->selection, (Range{2, 3}));
    EXPECT_EQ(prepared->frontmost, notes);

    ASSERT_TRUE(result.outcome.has_value());
    EXPECT_EQ(result.payload.path, UIInputExecutionPath::synth);
    // Posted keys give no readback of their own, so the outcome says dispatched and unverified;
    // the checks of the desktop further down show that the text did arrive.
    EXPECT_EQ(result.outcome->state(), Outcome::State::dispatchedUnverified);
    // The activation record, the title-bar click and the key events, by more than one mechanism.
    EXPECT_EQ(result.outcome->delivery(),
              (Delivery{Delivery::Mechanism::composite, Delivery::Mode::background}));
    EXPECT_EQ(result.outcome->dispatchState().unitCount(), Outcome::DispatchUnitCount::make(8));
    EXPECT_TRUE(anyMouseDownReachedScratch());
    // The 50 given to hotkey is in milliseconds: 50 times 1,000,000 is 50,000,000 nanoseconds,
    // requested once for the whole chord.
    EXPECT_EQ(holds, (std::vector<std::uint64_t>{50'000'000}));
    EXPECT_EQ(keyWindowOfViewer(), desktop.windowElement(kDemoScratch));
    // "aft" in "Draft notes" gives way to the scene's clipboard text: "Dr", then "Hello from the
    // demo desktop", then " notes".
    EXPECT_EQ(desktop.text(viewer, "scratchText"), "DrHello from the demo desktop notes");
    EXPECT_EQ(desktop.frontmostPid(), notes);
}

TEST_F(PreparedPasteOnTheDemoDesktop, WithoutTheActivationFacilityNothingIsPreparedOrPasted) {
    // Takes away the facility that makes a single window key without activating its application.
    desktop.setPrivateInputServices({.eventRecords = false});
    const auto scratch = UIAutomationTarget::exactWindow(pinned(kDemoScratch, viewer, "scratchText"));
    const auto failure =
        failureOf([&] { (void)service()->hotkey("cmd+v", 50, scratch, claim, true, false, {}, {}); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message(), "Target-only background window activation is unavailable on this runtime.");
    EXPECT_EQ(failure->outcome().refusalReason(), Outcome::RefusalReason::operationUnsupported);
    EXPECT_FALSE(failure->outcome().dispatchState().mutationDispatched());
    // The refusal has to come before the title-bar click as well. A click without the activation
    // would already have disturbed Viewer.
    EXPECT_TRUE(desktop.postedEvents().empty());
    EXPECT_EQ(desktop.text(viewer, "scratchText"), "Draft notes");
    EXPECT_EQ(selection(viewer, "scratchText"), (Range{2, 3}));
}

// A newer clipboard write between the caller's claim and the paste: nothing is prepared either.
TEST_F(PreparedPasteOnTheDemoDesktop, AClipboardWrittenAgainIsRefusedBeforeThePreparation) {
    // SetUp made the claim from the earlier change count, so this write leaves it out of date.
    desktop.setClipboard("a newer copy");
    const auto scratch = UIAutomationTarget::exactWindow(pinned(kDemoScratch, viewer, "scratchText"));
    const auto failure =
        failureOf([&] { (void)service()->hotkey("cmd+v", 50, scratch, claim, true, false, {}, {}); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message(),
              "Background preparation lost its original process or temporary clipboard owner.");
    EXPECT_EQ(failure->outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
    EXPECT_TRUE(desktop.postedEvents().empty());
    EXPECT_TRUE(desktop.windowEventLog(kDemoScratch).empty());
    // Slider is still key, so the claim was checked before the preparation touched Viewer's
    // windows.
    EXPECT_EQ(keyWindowOfViewer(), desktop.windowElement(kDemoSlider));
}

// A foreground chord is routed for the application frontmost when its plan began and, posted
// to the whole system, reaches whichever is frontmost when it goes out: Viewer coming to the
// front in between takes nothing, and the refusal names it. Undisturbed, the chord goes out.
TEST_F(HotkeyServiceOnTheDemoDesktop, AForegroundChordGoesOutOnlyWhileItsApplicationIsStillFrontmost) {
    desktop.activate(notes);
    // The third argument runs between the planning of the chord and its dispatch, which is where
    // Viewer comes to the front.
    const auto failure = failureOf([&] {
        (void)service()->hotkeyWithLanePreparation(
            "ctrl+shift+k", 0, [&] { desktop.activate(viewer); }, [](const UIInputExecutionResult&) {});
    });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->outcome().state(), Outcome::State::refused);
    EXPECT_EQ(failure->outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
    EXPECT_EQ(failure->message(), "The frontmost application changed before the hotkey was sent.");
    EXPECT_EQ(failure->hint(), "Observe the frontmost application before retrying.");
    EXPECT_EQ(failure->causeDescription(), "Viewer (PID " + std::to_string(viewer) + ") is frontmost.");
    EXPECT_FALSE(anyKeyEventPosted());

    // The same chord with Notes in front again and no interruption has to go out, which ties the
    // refusal above to the change of front and not to the chord.
    desktop.activate(notes);
    const auto sent = platform::MainActor::run([&] { return service()->hotkey("ctrl+shift+k", 0); });
    EXPECT_EQ(sent.path, UIInputExecutionPath::synth);
    EXPECT_TRUE(anyKeyEventPosted());
}

// The receiver is proven again right before the key-down itself, not only when the route was
// chosen: Viewer frontmost at that instant (the third look at the front, after the plan's and
// the route's) takes no key.
TEST_F(HotkeyServiceOnTheDemoDesktop, TheForegroundReceiverIsProvenRightBeforeTheKeyDown) {
    desktop.activate(notes);
    std::int64_t looks = 0;
    const auto frontmost = [&]() -> std::shared_ptr<platform::workspace::RunningApplication> {
        // Looks one and two answer Notes, the third and later ones Viewer. The desktop itself
        // keeps Notes in front, so it is this resolver's answer alone that the service can react
        // to.
        return platform::workspace::backend()->runningApplication(++looks < 3 ? notes : viewer);
    };
    // Built by hand because service() leaves the frontmost resolver empty. The synthOnly strategy
    // leaves out the accessibility attempt, so the chord goes straight to the key route.
    const auto hotkeys = std::make_shared<HotkeyService>(
        UIInputPolicy(UIInputStrategy::synthOnly, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt, std::nullopt, {}),
        std::make_shared<ActionInputDriver>(), HotkeyService::FocusedTextHotkey{},
        HotkeyService::PostEventAccessEvaluator{}, HotkeyService::EventPoster{}, HotkeyService::ForegroundEventPoster{},
        frontmost, HotkeyService::RunningApplicationResolver{}, HotkeyService::ProcessStartIdentityProvider{},
        HotkeyService::ClipboardChangeCountProvider{}, [this](std::uint64_t nanoseconds) { holds.push_back(nanoseconds); },
        HotkeyService::HeldInterEventDelay{}, HotkeyService::BackgroundWindowPreparer{}, executor,
        HotkeyService::OperationFinalizer{});
    const auto failure = failureOf([&] { (void)hotkeys->hotkey("ctrl+shift+k", 0); });
    ASSERT_TRUE(failure.has_value());
    // The exact count matters: with a look added or removed earlier in the service, Viewer's
    // answer would meet a different check and this test would no longer cover the one before the
    // key-down.
    EXPECT_EQ(looks, 3);
    EXPECT_EQ(failure->outcome().state(), Outcome::State::refused);
    EXPECT_EQ(failure->message(), "The frontmost application changed before the hotkey was sent.");
    EXPECT_EQ(failure->causeDescription(), "Viewer (PID " + std::to_string(viewer) + ") is frontmost.");
    EXPECT_FALSE(anyKeyEventPosted());
}

} // namespace
} // namespace hotkey_service_demo_scene_tests
} // namespace tovik::automation
