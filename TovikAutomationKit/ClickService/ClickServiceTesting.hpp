/*
 * Builds the simulated desktop on which click tests run, and the recorders that take the place of
 * the click service's outgoing routes. The fixture launches a text editor, puts another
 * application in front of it, keeps a snapshot of the editor's document window and builds click
 * services around one shared set of recorders. The recorders note what they were asked for and run
 * hooks at fixed points (before a guard, in a wait, during a hold), so a test can change the
 * desktop in the middle of a click. Hooks and answers are looked up when they are used, so they
 * may be set after a service is made. The services' callbacks point into the fixture, so no
 * service may be used after it is gone.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikAutomationKit/AccessibilityReading/AutomationElement.hpp"
#include "TovikAutomationKit/ClickService/ClickService.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/InputDrivers/SyntheticInputDriver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

namespace tovik::automation::testing {

// Records every pointer click and press it is asked for and answers with `answer` (by default
// a background window-routed dispatch of one unit); `onClick` runs first, for tests that change
// the desktop while the click is delivered. Main domain.
class RecordingSyntheticInputDriver final : public SyntheticInputDriving {
public:
    // One record stands for one call of the driver, not for one physical click: a double click
    // arrives as a single record whose `count` is 2.
    struct Click {
        platform::Point at;
        ulmark::MouseButton button;
        std::int64_t count;
        ExactWindowPointerTarget target;
        bool allowsAccessibilityValueDelivery;
        std::optional<GlobalPointerHitProof> aim;
    };

    // Reports one unit whatever the click count was, so a test that compares outcomes sees the
    // same value for a single, a double and a right click.
    static DesktopActionOutcome windowRoutedOutcome() {
        return DesktopActionOutcome::dispatchedUnverified(
            DesktopActionOutcome::Route::local,
            DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::windowTargetedEvents,
                                           DesktopActionOutcome::Delivery::Mode::background},
            DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
            DesktopActionOutcome::DispatchUnitCount::one());
    }

    DesktopActionOutcome
    click(platform::Point at, ulmark::MouseButton button, std::int64_t count,
          const ExactWindowPointerTarget& target, bool allowsAccessibilityValueDelivery,
          const std::optional<GlobalPointerHitProof>& aim = std::nullopt) const override {
        // Recorded before the hook, so a click whose `onClick` throws still shows up in the list.
        // The answer is asked for last, which lets the hook replace it. The overridden method is
        // const, hence the mutable lists.
        clicks.push_back(Click{at, button, count, target, allowsAccessibilityValueDelivery, aim});
        if (onClick)
            onClick();
        return answer();
    }
    // Through the gate as the live driver posts it, without waiting the hold: `holds` records
    // the presses that went down, `onHold` runs in place of the wait.
    platform::cg::InputGate::Run pressHold(platform::Point at, ulmark::MouseButton button, double duration,
                                           platform::cg::InputGate& gate) const override {
        // The live driver does the posting, so the down and the up really reach the simulated
        // desktop. Its sleeper is replaced, which is why the duration costs no time.
        SyntheticInputDriver live;
        live.holdSleeper = [this](double) {
            if (onHold)
                onHold();
        };
        // Tells a hold that went down from one the gate turned away. With the count at 0 before, a
        // refused press leaves it at 0 and nothing is recorded, while a press that went down makes
        // it 1 and its point is kept.
        const auto presses = gate.presses();
        const auto run = live.pressHold(at, button, duration, gate);
        if (gate.presses() > presses)
            holds.push_back(at);
        return run;
    }
    SharedDesktopRestorationStatus restoreCursorIfOwned(platform::Point, platform::Point,
                                                        const SharedInputActivityToken&) const override {
        return SharedDesktopRestorationStatus::notNeeded;
    }

    mutable std::vector<Click> clicks;
    mutable std::vector<platform::Point> holds;
    std::function<void()> onClick;
    std::function<void()> onHold;
    // A function rather than a stored outcome, so a test can work out the answer per click or
    // throw in its place.
    std::function<DesktopActionOutcome()> answer = &windowRoutedOutcome;
};

// An accessibility route that runs the test's press and focus (each after `beforeGuard` and the
// guard it is given) and refuses everything else as unsupported; it records what it was asked for.
class ScriptedClickActionDriver final : public ActionInputDriving {
public:
    using Step = std::function<Action(const AutomationElementRepresenting&)>;

    // The default result of the press and the focus step and the fixed result of a right click.
    // Tests compare a click's outcome with it to see that the service passed it on unchanged.
    static Action pressed() {
        return Action(
            DesktopActionOutcome::dispatchedUnverified(
                DesktopActionOutcome::Route::local,
                DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::accessibilityAction,
                                               DesktopActionOutcome::Delivery::Mode::background},
                DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                DesktopActionOutcome::DispatchUnitCount::one()),
            "AXPress", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    }

    Action performPressAction(const AutomationElementRepresenting& on,
                              const BeforeMutation& beforeMutation) const override {
        // Noted ahead of the guard, so `calls` lists what was attempted. When `beforeMutation`
        // throws, the step does not run and the entry stays, and a test needs its own counter or
        // hook to see what really went through.
        calls.push_back("press");
        if (beforeGuard)
            beforeGuard();
        beforeMutation();
        return press(on);
    }
    Action focusForClick(const AutomationElementRepresenting& element,
                         const BeforeMutation& beforeMutation) const override {
        calls.push_back("focus");
        if (beforeGuard)
            beforeGuard();
        beforeMutation();
        return focus(element);
    }
    Action performShowMenuAction(const AutomationElementRepresenting&) const override { refuse(); }
    Action tryRightClick(const AutomationElementRepresenting&) const override {
        // This route is handed no guard, so neither `beforeGuard` nor the `press` step plays a
        // part in a right click.
        calls.push_back("rightClick");
        return pressed();
    }
    Action performAction(const std::string&, const AutomationElementRepresenting&,
                         const BeforeMutation&) const override {
        refuse();
    }
    Action performScrollActions(const AutomationElementRepresenting&, ScrollDirection, std::int64_t,
                                ScrollBarSearchScope) const override {
        refuse();
    }
    Action tryHotkey(const platform::workspace::RunningApplication&,
                     const std::vector<std::string>&) const override {
        refuse();
    }
    Action setValue(const UIElementValue&, const AutomationElementRepresenting&,
                    const BeforeMutation&) const override {
        refuse();
    }
    TextSelectionOutcome selectText(const AutomationElementRepresenting&, const TextSelectionRequest&,
                                    const BeforeMutation&) const override {
        refuse();
    }

    Step press = [](const AutomationElementRepresenting&) { return pressed(); };
    Step focus = [](const AutomationElementRepresenting&) { return pressed(); };
    // Runs after the route's own checks and right before the guard it hands over.
    std::function<void()> beforeGuard;
    mutable std::vector<std::string> calls;

private:
    // Being [[noreturn]], it can be the whole body of an override that has to return a value.
    [[noreturn]] static void refuse() {
        throw ActionInputError::unsupported(ActionInputUnsupportedReason::actionUnsupported());
    }
};

// What an inspection of window `windowID` (titled `title`, at `bounds`) of application `name`
// records of it.
inline WindowContext inspectedWindowContext(const std::string& name, const std::string& bundleIdentifier,
                                            std::int32_t pid, std::uint64_t generation,
                                            const std::string& title, std::uint32_t windowID,
                                            const platform::Rect& bounds,
                                            const WindowMutationIdentity& identity) {
    WindowContext context;
    context.applicationName = name;
    context.applicationBundleId = bundleIdentifier;
    context.applicationProcessId = pid;
    context.applicationProcessStartIdentity = generation;
    context.windowTitle = title;
    context.windowID = windowID;
    context.windowBounds = bounds;
    context.windowMutationIdentity = identity;
    return context;
}

// The TextEditor scene with another application frontmost, a snapshot of its document window
// ("Untitled") with its Save and Clear buttons and its body in an in-memory store, lanes in a
// temporary directory, and a click service whose pointer driver and pixel focus are recorders.
class ClickServiceSceneTest : public ::testing::Test {
protected:
    // The id under which the fixture's snapshot is stored. Tests that bring a store of their own
    // file their snapshot under the same id.
    static constexpr const char* kSnapshot = "ps1_0000000000000000000000000000c11c";

    void SetUp() override {
        // The editor is launched first and the other application activated after it, so the editor
        // lies in the background. A test can then check that a pinned click left the other
        // application in front.
        editor =
            platform::sim::Scene::load(platform::testing::sceneFile("TextEditor.json")).apply(desktop).at(0);
        platform::sim::Desktop::AppSpec other;
        other.bundleIdentifier = "com.example.Other";
        other.name = "Other";
        platform::sim::Desktop::WindowSpec otherWindow;
        otherWindow.name = "otherWindow";
        otherWindow.title = "Other";
        otherWindow.frame = platform::Rect(900, 100, 300, 200);
        other.windows.push_back(otherWindow);
        otherPid = desktop.launch(other);
        desktop.activate(otherPid);
        // These values are the receipts a caller would have kept from an inspection. They are read
        // once and stay as they are when the window moves later, which is what the staleness tests
        // build on.
        generation = *SystemIdentityResolver::processStartIdentity(editor);
        windowID = *desktop.windowID(editor, "document");
        windowBounds = *desktop.windowFrame(windowID);
        windowIdentity = *SystemIdentityResolver::windowMutationIdentity(windowID);
        // Has to come last: the detection reads live frames and the identity fields filled in
        // above.
        store = InMemorySnapshotManager::containing(detectionResult(), {600, 25, false, false}, nullptr);
    }

    template <typename F> static auto outsideEveryDomain(F read) {
        // Off the main actor the read runs in place. On it, the read goes to a detached task and
        // this waits for the value, so what the read captured by reference is still alive while it
        // runs.
        if (!platform::MainActor::isCurrent())
            return read();
        return platform::Task<std::invoke_result_t<F>>::detached(std::move(read)).value();
    }

    // Read outside every domain, on a thread of their own when asked on the main actor (a
    // detection a facade test hands to the service): the application answers these itself.
    platform::Rect liveFrame(const std::string& name) const {
        return outsideEveryDomain(
            [&] { return *AutomationElement(ulmark::Element(*desktop.element(editor, name))).frame(); });
    }

    // Pressing Save in this scene disables it, so false here is the tests' proof that a press
    // landed, and true that none did.
    std::optional<bool> saveEnabled() const {
        return outsideEveryDomain(
            [&] { return AutomationElement(ulmark::Element(*desktop.element(editor, "save"))).isEnabled(); });
    }

    // As inspection records it: the label is also the attribute it was read from.
    DetectedElement detected(const std::string& id, ElementType type, const std::string& label,
                             const std::string& role, const std::string& labelledBy = "title") const {
        DetectedElement element;
        element.id = id;
        element.type = type;
        element.label = label;
        // The id doubles as the scene's name for the node, so it has to name a node that is on the
        // desktop and has a frame.
        element.bounds = liveFrame(id);
        element.isEnabled = true;
        element.attributes = {{"role", role}, {labelledBy, label}};
        return element;
    }

    WindowContext windowContext() const {
        return inspectedWindowContext("TextEditor", "com.example.TextEditor", editor, generation, "Untitled",
                                      windowID, windowBounds, windowIdentity);
    }

    // With no argument the snapshot describes the window as SetUp found it. A test passes an
    // altered context to make one field disagree with the click's target.
    ElementDetectionResult detectionResult(std::optional<WindowContext> context = std::nullopt) const {
        DetectedElements elements;
        elements.buttons = {detected("save", ElementType::button, "Save", "AXButton"),
                            detected("clear", ElementType::button, "Clear", "AXButton")};
        elements.textFields = {
            detected("body", ElementType::textField, "Document body", "AXTextArea", "description")};
        return ElementDetectionResult{
            kSnapshot, "", elements,
            DetectionMetadata(0.1, 3, "Ulmark", {}, context ? context : windowContext(), false)};
    }

    std::shared_ptr<ClickService> service(UIInputStrategy strategy,
                                          ClickService::ProcessStartIdentityProvider identities = {},
                                          std::shared_ptr<const ActionInputDriving> actionDriver = nullptr,
                                          std::shared_ptr<SnapshotManagerProtocol> snapshots = nullptr,
                                          std::shared_ptr<SyntheticInputDriving> pointerDriver = nullptr) {
        // Arguments left empty fall back to the fixture's store and pointer recorder, while an
        // empty `actionDriver` goes to the service as null. `defaultTabCheck` is read here, so it
        // has to be set before this call; `tabStillUnselected`, `pixelFocusAnswer` and `onPause`
        // are looked up when the service calls back.
        return std::make_shared<ClickService>(
            snapshots ? snapshots : store,
            UIInputPolicy(strategy, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, {}),
            std::move(actionDriver), pointerDriver ? pointerDriver : synthetic, nullptr, nullptr,
            std::move(identities), executor, [this] { ++finalized; },
            defaultTabCheck ? ClickService::TabSelectionVerifier{}
                            : [this](const AutomationElementRepresenting&, std::optional<std::int64_t>) {
                                  ++tabChecks;
                                  return tabStillUnselected;
                              },
            [this](platform::Point at, const UIAutomationTarget::ExactWindow&) {
                pixelFocusPoints.push_back(at);
                return pixelFocusAnswer();
            },
            [this](std::chrono::nanoseconds duration) {
                // The wait is noted before the hook runs. A hook can therefore tell from the size
                // of `pauses` which wait it is in, and a wait whose hook throws is still counted.
                pauses.push_back(duration);
                if (onPause)
                    onPause();
            });
    }

    void moveDocument(double dx, double dy) {
        // The offset is taken from the bounds recorded in SetUp, not from where the window is now,
        // so calls do not add up: (1, 0) followed by (0, 1) leaves it one point down and none
        // across.
        const auto window = *desktop.windowElement(windowID);
        ASSERT_EQ(desktop.backends().ax->setAttributeValue(
                      window, "AXPosition",
                      platform::Value::box(platform::ValueBox::point(
                          platform::Point{windowBounds.origin.x + dx, windowBounds.origin.y + dy}))),
                  0);
    }

    // Writes as the application's own user would, so that reads follow at once.
    void preset(std::int32_t pid, const std::string& name, const std::string& attribute,
                platform::Value value) {
        // The read lag is cleared first so that the new value is seen by the very next read. The
        // call log is emptied last, which keeps this write out of what a test counts.
        const auto element = *desktop.element(pid, name);
        desktop.setReadLag(element, attribute, std::chrono::nanoseconds::zero());
        ASSERT_EQ(desktop.backends().ax->setAttributeValue(element, attribute, value), 0);
        desktop.clearCallLog();
    }

    // The lane directory starts empty, so a file in it shows that a lane was taken.
    bool anyLaneFile() const { return !std::filesystem::is_empty(lanes.path()); }

    // Runs the body on the main actor. An empty answer means either that nothing was thrown or
    // that something other than E was, so a test that expects a failure has to assert that there
    // is a value.
    template <typename E, typename F> static std::optional<E> thrownIn(F&& body) {
        try {
            platform::MainActor::run(body);
        } catch (const E& error) {
            return error;
        } catch (...) {
            return std::nullopt;
        }
        return std::nullopt;
    }

    // The order of these members matters, as they are built from top to bottom and torn down in
    // reverse: the backends come from the desktop, the coordinator from the lane directory and the
    // executor from the coordinator.
    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    // The detached reads of whatever a test makes never meet a real-clock deadline.
    HeldDetachedReads detachedReads;
    platform::testing::TempDir lanes;
    DesktopOperationLaneCoordinator coordinator{lanes.path()};
    std::shared_ptr<const DesktopOperationExecutor> executor = std::make_shared<DesktopOperationExecutor>(
        platform::log::Logger("app.tovik.core", "DesktopOperationExecutor"), coordinator);
    std::shared_ptr<RecordingSyntheticInputDriver> synthetic =
        std::make_shared<RecordingSyntheticInputDriver>();
    std::shared_ptr<InMemorySnapshotManager> store;
    std::int32_t editor = 0;
    std::int32_t otherPid = 0;
    std::uint64_t generation = 0;
    std::uint32_t windowID = 0;
    platform::Rect windowBounds;
    WindowMutationIdentity windowIdentity;
    // Counts the runs of the finalizer handed to the service, which happens once for a click that
    // reached the executor, whether or not it succeeded.
    std::int64_t finalized = 0;
    std::int64_t tabChecks = 0;
    bool tabStillUnselected = false;
    // The service's own tab check (pausing through `pauses`) instead of the counting one.
    bool defaultTabCheck = false;
    // Every timed wait of the service, in order; none takes any time. `onPause` runs in each.
    std::vector<std::chrono::nanoseconds> pauses;
    std::function<void()> onPause;
    std::vector<platform::Point> pixelFocusPoints;
    // By default the answer carries no identity of a focused element (its fifth argument), so a
    // pixel focus counts as dispatched but without a receipt.
    std::function<UIInputExecutionResult::Action()> pixelFocusAnswer = [] {
        return UIInputExecutionResult::Action(RecordingSyntheticInputDriver::windowRoutedOutcome(),
                                              std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                              std::nullopt);
    };
};

} // namespace tovik::automation::testing
