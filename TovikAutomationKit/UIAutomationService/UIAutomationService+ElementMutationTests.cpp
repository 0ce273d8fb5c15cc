/*
 * Drives the accessibility mutations of `UIAutomationService` (setting a value, performing a named
 * action, selecting text) against a simulated desktop and checks what was sent, reported or
 * refused. The fixture builds a service from a snapshot store, an input driver, an element
 * resolver and a process-identity reader, and the tests change one of these at a chosen moment. A
 * request passes name and snapshot checks, plans a receipt, resolves the element again, and then
 * reaches the driver, which checks its guard before touching the application. The driver's counter
 * therefore shows how far a refused request came. Changes to the store must be made before the
 * service under test is built or through the fixture's hook.
 */
#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Testing/BoundsTesting.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/AutomationElementResolver.hpp"
#include "TovikAutomationKit/ClickService/ClickServiceTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXActionRunner.hpp"
#include "TovikAutomationKit/AccessibilityReading/ApplicationReadLane.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetectedElementQuery.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace facade_element_mutation_tests {

using platform::Rect;
using Outcome = DesktopActionOutcome;

// The real accessibility route, with a step the test runs right before each mutation reaches
// it (after the facade's own pin checks, before the driver's last one).
class HookedMutationDriver final : public ActionInputDriving {
public:
    // Pure pass-through: this call neither counts as a mutation nor runs the hook. The three
    // overrides that do both are `performAction`, `setValue` and `selectText`, so `mutations` says
    // nothing about presses, focus changes, scrolls or hotkeys sent by the other routes.
    Action performPressAction(const AutomationElementRepresenting& on,
                              const BeforeMutation& guard) const override {
        return inner->performPressAction(on, guard);
    }
    Action focusForClick(const AutomationElementRepresenting& element,
                         const BeforeMutation& guard) const override {
        return inner->focusForClick(element, guard);
    }
    Action performShowMenuAction(const AutomationElementRepresenting& on) const override {
        return inner->performShowMenuAction(on);
    }
    Action tryRightClick(const AutomationElementRepresenting& element) const override {
        return inner->tryRightClick(element);
    }
    Action performAction(const std::string& action, const AutomationElementRepresenting& on,
                         const BeforeMutation& guard) const override {
        // Counted on entry, before the hook and before the inner driver evaluates `guard`. A call
        // that the guard then refuses still adds 1, which is how the pin tests tell a refusal
        // inside the driver (count 1) from one made earlier by the service (count 0).
        ++mutations;
        // An empty `std::function` throws when called, so a test that installs no hook has to skip
        // this step.
        if (beforeMutation)
            beforeMutation();
        // `guard` goes on unevaluated. It has to run after the hook, or it would judge the desktop
        // as it was before the test's change and let the mutation through.
        return inner->performAction(action, on, guard);
    }
    Action performScrollActions(const AutomationElementRepresenting& element, ScrollDirection direction,
                                std::int64_t pages, ScrollBarSearchScope scope) const override {
        return inner->performScrollActions(element, direction, pages, scope);
    }
    Action tryHotkey(const platform::workspace::RunningApplication& application,
                     const std::vector<std::string>& keys) const override {
        return inner->tryHotkey(application, keys);
    }
    Action setValue(const UIElementValue& value, const AutomationElementRepresenting& on,
                    const BeforeMutation& guard) const override {
        // Same order as in `performAction`: count, hook, then the inner driver with its guard.
        // Keep the three overrides alike, since the hung-application tests run one loop over all
        // of them and expect one count per call.
        ++mutations;
        if (beforeMutation)
            beforeMutation();
        return inner->setValue(value, on, guard);
    }
    TextSelectionOutcome selectText(const AutomationElementRepresenting& element,
                                    const TextSelectionRequest& request,
                                    const BeforeMutation& guard) const override {
        // Selecting text counts as a mutation although it leaves the text as it was, because it
        // sets the element's selected range and is guarded like a write.
        ++mutations;
        if (beforeMutation)
            beforeMutation();
        return inner->selectText(element, request, guard);
    }

    // The real driver, so that guards, capability checks and accessibility calls under test are
    // the production ones and not imitations.
    std::shared_ptr<ActionInputDriver> inner = std::make_shared<ActionInputDriver>();
    // Stays installed after it has run and fires again at the next mutation, unlike the fixture's
    // `onStartIdentityRead`, which clears itself. A loop over several mutations can therefore set
    // it once.
    std::function<void()> beforeMutation;
    // Mutable because the driver interface is const throughout, yet the overrides have to count.
    mutable std::int64_t mutations = 0;
};

// The system resolver, except that a live element the test names answers every search.
class RedirectingElementResolver final : public AutomationElementResolving {
public:
    std::optional<AutomationElement> resolve(const DetectedElement& element,
                                             const std::optional<WindowContext>& context,
                                             std::optional<std::int32_t> pid) const override {
        return inner.resolve(element, context, pid);
    }
    std::optional<AutomationElement> resolve(const std::string& query,
                                             const std::optional<WindowContext>& context,
                                             bool requireTextInput) const override {
        return inner.resolve(query, context, requireTextInput);
    }
    std::optional<AutomationElement> resolve(const std::string& query,
                                             const std::optional<WindowContext>& context,
                                             std::optional<std::int32_t> pid,
                                             bool requireTextInput) const override {
        return inner.resolve(query, context, pid, requireTextInput);
    }
    std::vector<ulmark::Element> roots(const std::optional<WindowContext>& context,
                                       std::optional<std::int32_t> pid,
                                       const std::optional<DetectedElement>& element) const override {
        return inner.roots(context, pid, element);
    }
    std::optional<AutomationElement> bestElement(const std::vector<ulmark::Element>& in,
                                                 std::optional<std::int32_t> pid,
                                                 const std::optional<DetectedElement>& exact,
                                                 const Scorer& scorer) const override {
        // With `redirect` set, the roots, the process id, the exact element and the scorer are all
        // ignored. The caller receives a live element that may belong to another process or
        // window, which is what its later ownership checks need to be tested against. The other
        // overrides still ask the system resolver.
        if (redirect)
            return AutomationElement(ulmark::Element(*redirect));
        return inner.bestElement(in, pid, exact, scorer);
    }
    ScrollCoordinateTarget resolveScrollTarget(platform::Point at,
                                               const UIAutomationTarget::ExactWindow& target) const override {
        return inner.resolveScrollTarget(at, target);
    }

    AutomationElementResolver inner;
    // Empty means normal resolution. It is read at each search, so a test may set it after the
    // service was built, as the selection test does once its second window exists.
    std::optional<platform::ax::ElementRef> redirect;
};

// A request for plain text with both optional fields left unset, so the text alone decides the
// match.
TextSelectionRequest selectionOf(std::string text) {
    return TextSelectionRequest{std::move(text), std::nullopt, std::nullopt, TextSelectionType::text};
}

// Adds the element-mutation service to the click tests' scene. Names used here without a
// declaration, such as `desktop`, `store`, `editor`, `synthetic` and `coordinator`, come from that
// base. GoogleTest creates a new fixture object for each test, so the counter, hooks and flags
// below start fresh.
class FacadeElementMutationTest : public testing::ClickServiceSceneTest {
protected:
    // The base must run first, because the lines after it look up the editor's "body" element in
    // the scene. "Hello world" is the baseline that the later "nothing was written" checks compare
    // with, and the selection test relies on "world" starting at offset 6.
    void SetUp() override {
        ClickServiceSceneTest::SetUp();
        preset(editor, "body", "AXValue", platform::Value::string("Hello world"));
        // Removes any delay between setting the selected range and reading it back, so a selection
        // can be confirmed without the test having to move time along.
        desktop.setReadLag(*desktop.element(editor, "body"), "AXSelectedTextRange",
                           std::chrono::nanoseconds::zero());
    }

    // Builds a new service from the fixture's members as they are at this moment. A test that
    // replaces `store` has to call this again afterwards, or it keeps talking to a service made
    // for the earlier store. The identity callback captures `this`, so the service must not be
    // used once the fixture is gone.
    std::shared_ptr<UIAutomationService> facade(UIInputStrategy strategy = UIInputStrategy::actionFirst) {
        return std::make_shared<UIAutomationService>(
            store, nullptr, SearchPolicy::balanced,
            UIInputPolicy(strategy, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, {}),
            driver, synthetic, resolver, nullptr, nullptr, std::make_shared<NoopAutomationFeedbackClient>(),
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            [this](std::int32_t pid) -> std::optional<std::uint64_t> {
                // `std::exchange` empties the member before the old function is called. The hook
                // thus runs once, and an identity read made from within it cannot start it a
                // second time.
                if (onStartIdentityRead)
                    std::exchange(onStartIdentityRead, nullptr)();
                // A relaunch is imitated by reporting the real start identity plus one: a process
                // whose identity is 500 reads as 501 once `relaunched` is true. A process that is
                // not running stays without an identity in both cases.
                const auto live = SystemIdentityResolver::processStartIdentity(pid);
                return relaunched && live ? std::optional<std::uint64_t>(*live + 1) : live;
            },
            coordinator);
    }

    // Turns a thrown refusal into a value, with an empty result meaning that `body` completed.
    // Only `DesktopActionFailure` is caught; an exception of an unrelated type passes through and
    // fails the test instead of being taken for a refusal.
    template <typename F> static std::optional<DesktopActionFailure> refusalOf(F&& body) {
        try {
            body();
        } catch (const DesktopActionFailure& failure) {
            return failure;
        }
        return std::nullopt;
    }

    // A request refused before anything was sent, naming why.
    static void expectRefusedRequest(const std::optional<DesktopActionFailure>& failure, const std::string& message,
                                     Outcome::RefusalReason reason) {
        // A fatal assertion leaves just this helper, not the calling test. It is here to keep the
        // lines below from reading an empty optional.
        ASSERT_TRUE(failure) << message;
        EXPECT_EQ(failure->message(), message);
        EXPECT_EQ(failure->outcome().refusalReason(), reason);
        // Separates a refusal that may be repeated freely from a failure after which the
        // application might already have changed.
        EXPECT_FALSE(failure->outcome().dispatchState().mutationDispatched());
    }

    // For a live desktop that no longer agrees with the snapshot, or a snapshot that does not pin
    // enough. Beyond the reason, it fixes the stale-snapshot code, the advice to inspect again and
    // the absence of an underlying cause, so these refusals must agree in everything but the
    // message.
    static void expectStaleRefusal(const std::optional<DesktopActionFailure>& failure,
                                   const std::string& message) {
        ASSERT_TRUE(failure) << message;
        EXPECT_EQ(failure->message(), message);
        EXPECT_EQ(failure->outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
        EXPECT_EQ(failure->standardErrorCode(), StandardErrorCode::snapshotStale);
        EXPECT_EQ(failure->hint(),
                  "Inspect the window again with desktop_inspect and retry with its new snapshot ID.");
        EXPECT_EQ(failure->causeDescription(), std::nullopt);
        EXPECT_FALSE(failure->outcome().dispatchState().mutationDispatched());
    }

    // Shared with each service that `facade()` builds, so the count runs on across several
    // services within one test.
    std::shared_ptr<HookedMutationDriver> driver = std::make_shared<HookedMutationDriver>();
    std::shared_ptr<RedirectingElementResolver> resolver = std::make_shared<RedirectingElementResolver>();
    // Looked at during each identity read rather than when the service is built, so flipping it in
    // the middle of a mutation takes effect from the next read on.
    bool relaunched = false;
    // Runs once, at the first start-identity read: while the receipt is planned, before the target
    // is resolved from the snapshot again.
    std::function<void()> onStartIdentityRead;
};

TEST_F(FacadeElementMutationTest, AMissingOrBlankSnapshotIsRefusedBeforeAnySnapshotIsRead) {
    const auto mutations = facade();
    // A missing id, an empty one and one made of whitespace must all give the same answer: the
    // blank ones count as absent and are not reported as a snapshot that has gone.
    for (const std::optional<std::string>& id : {std::optional<std::string>(), std::optional<std::string>(""),
                                                 std::optional<std::string>(" \n\t ")}) {
        const auto failure = refusalOf([&] { mutations->setValue("body", UIElementValue::string("x"), id); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), "Direct element actions require a current UI snapshot.");
        EXPECT_EQ(failure->standardErrorCode(), StandardErrorCode::snapshotNotFound);
        EXPECT_EQ(failure->outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
    }
    // Well formed, so it passes the store's format check and fails as "not found or expired". The
    // id "ps1_gone" further down fails one step earlier, at the format, and so carries another
    // cause under the same kind of message.
    const std::string gone = "ps1_00000000000000000000000000000001";
    const auto missing = refusalOf([&] { mutations->performAction("save", "AXPress", gone); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->message(), "Snapshot '" + gone + "' is no longer available for element mutation.");
    EXPECT_EQ(missing->causeDescription(), "Snapshot not found or expired: " + gone);
    EXPECT_EQ(missing->standardErrorCode(), StandardErrorCode::snapshotNotFound);
    // A store that cannot answer at all: its error is the cause.
    const auto malformed =
        refusalOf([&] { mutations->performAction("save", "AXPress", std::string("ps1_gone")); });
    ASSERT_TRUE(malformed);
    EXPECT_EQ(malformed->message(), "Snapshot 'ps1_gone' is no longer available for element mutation.");
    EXPECT_EQ(
        malformed->causeDescription(),
        "Invalid snapshot reference 'ps1_gone'; expected ps1_ followed by 32 lowercase hexadecimal digits");
    // None of the five requests, three without a usable id and two with an id the store cannot
    // serve, got as far as the driver.
    EXPECT_EQ(driver->mutations, 0);
}

TEST_F(FacadeElementMutationTest, AValueIsWrittenReadBackAndReceiptedToTheExactWindow) {
    const auto mutations = facade();
    // The surrounding spaces and the lower case are deliberate: the query has to match the label
    // "Document body" after trimming and without regard to case, while the payload still returns
    // the caller's own text.
    const auto result = mutations->setValueWithOutcome("  document body ", UIElementValue::string("Bye"),
                                                       std::string(kSnapshot));
    EXPECT_EQ(desktop.text(editor, "body"), "Bye");
    EXPECT_EQ(result.payload.target, "  document body ") << "the caller's text, unchanged";
    EXPECT_EQ(result.payload.actionName, "AXSetValue");
    EXPECT_EQ(result.payload.oldValue, "Hello world");
    EXPECT_EQ(result.payload.newValue, "Bye");
    // The write is confirmed by reading the value back, which is what allows the outcome to be a
    // confirmed change and not merely a dispatched one.
    ASSERT_TRUE(result.payload.valueVerification);
    EXPECT_EQ(result.payload.anchorPoint, std::nullopt);
    ASSERT_TRUE(result.outcome);
    EXPECT_EQ(result.outcome->state(), Outcome::State::confirmedChange);
    EXPECT_EQ(result.targetIdentity, DesktopTargetIdentity(UIAutomationTarget::ExactWindow(
                                         windowIdentity, windowBounds, std::nullopt)));
    // The other application is still in front: a write through accessibility must not activate the
    // editor.
    EXPECT_EQ(desktop.frontmostPid(), otherPid);
}

// A button holds no value to set: the driver turns the write away before anything is sent, and
// the facade refuses it naming the element and why, never as an error that may have dispatched.
TEST_F(FacadeElementMutationTest, AValueForAnElementWithoutASettableValueIsRefusedNamingWhy) {
    // Drops the calls recorded while the scene was set up, so that the loop below judges this
    // request alone.
    desktop.clearCallLog();
    expectRefusedRequest(
        refusalOf([&] { facade()->setValue("save", UIElementValue::string("x"), std::string(kSnapshot)); }),
        "Cannot set value on save button: Save: Accessibility value is not settable",
        Outcome::RefusalReason::operationUnsupported);
    // Reads are allowed, since the driver has to ask whether the value can be set. What must not
    // appear is the write itself.
    for (const auto& record : desktop.callLog())
        EXPECT_NE(record.function, "setAttributeValue") << record.detail;
    EXPECT_EQ(saveEnabled(), true);
}

// The window the target resolves in must show the receipt's bounds in every number: a snapshot
// that now says the same area drawn from its other edge is refused before the write.
TEST_F(FacadeElementMutationTest, TheResolvedWindowMustShowTheReceiptsBoundsExactly) {
    // Shifts the window so that its left edge lies at x = 0; a window at x = 120 would move by
    // -120. The stored bounds and the mutation identity are then read again, because the values
    // taken at set-up describe the old position and would make each round stale for the wrong
    // reason.
    moveDocument(-windowBounds.origin.x, 0);
    windowBounds = *desktop.windowFrame(windowID);
    windowIdentity = *SystemIdentityResolver::windowMutationIdentity(windowID);
    for (const platform::testing::BoundsPair& pair : platform::testing::finiteBoundsPairs(windowBounds)) {
        SCOPED_TRACE(pair.name);
        // A round whose bounds are exactly equal writes "Bye", so the text is put back before the
        // next one.
        preset(editor, "body", "AXValue", platform::Value::string("Hello world"));
        // The previous round's hook overwrote the snapshot with altered bounds, so each round
        // starts from a store holding the true ones.
        store = InMemorySnapshotManager::containing(detectionResult(), {600, 25, false, false}, nullptr);
        WindowContext drawn = windowContext();
        // Both rectangles of a pair can cover the same area and still differ in their numbers: x 0
        // with width 300 spans the same stretch as x 300 with width -300. A comparison by area
        // would accept the second, whereas the rule here is equality number by number.
        drawn.windowBounds = pair.presented;
        // Replaces the snapshot under its own id during the first identity read. The receipt has
        // then been started from the true bounds, while the resolution that follows reads the
        // presented ones, so the two can disagree within a single request.
        onStartIdentityRead = [&, drawn] { store->storeDetectionResult(kSnapshot, detectionResult(drawn)); };
        const auto failure = refusalOf(
            [&] { facade()->setValue("body", UIElementValue::string("Bye"), std::string(kSnapshot)); });
        // The equal pairs matter as much as the others: they show that replacing the snapshot
        // midway is not itself a reason to refuse.
        if (pair.exactlyEqual) {
            EXPECT_EQ(failure, std::nullopt);
            EXPECT_EQ(desktop.text(editor, "body"), "Bye");
        } else {
            expectStaleRefusal(failure, "Target window owner, process generation, or bounds changed before "
                                        "desktop mutation dispatch.");
            EXPECT_EQ(desktop.text(editor, "body"), "Hello world") << "nothing was written";
        }
    }
}

TEST_F(FacadeElementMutationTest, TargetsResolveByIdThenByQueryAndRefuseWhatTheyCannotName) {
    const auto mutations = facade();
    // Blank once trimmed, so it is an invalid request and not a search that found nothing. The
    // next request, with a real but unmatched name, gets the not-found code instead.
    expectRefusedRequest(
        refusalOf([&] { mutations->setValue(" \n", UIElementValue::string("x"), std::string(kSnapshot)); }),
        "Element target is required", Outcome::RefusalReason::invalidRequest);
    const auto unknown = refusalOf(
        [&] { mutations->setValue("nothing like it", UIElementValue::string("x"), std::string(kSnapshot)); });
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->message(),
              "Element 'nothing like it' was not found in the receipted process generation.");
    EXPECT_EQ(unknown->standardErrorCode(), StandardErrorCode::elementNotFound);
    // A word inside "Document body" names nothing.
    EXPECT_EQ(refusalOf([&] { mutations->performAction("body text", "AXPress", std::string(kSnapshot)); })
                  ->standardErrorCode(),
              StandardErrorCode::elementNotFound);
    EXPECT_EQ(refusalOf([&] { mutations->performAction("document", "AXPress", std::string(kSnapshot)); })
                  ->standardErrorCode(),
              StandardErrorCode::elementNotFound)
        << "a name that runs on past the query is no match";
    // With Clear recorded as a second "Save", the first equal one in group order wins unless a
    // unique match is required.
    auto twoSaves = detectionResult();
    // Gives two buttons the same label under different ids, so a query by label has two equal
    // candidates while a lookup by id would still have one.
    twoSaves.elements.buttons.at(1).label = "Save";
    store = InMemorySnapshotManager::containing(twoSaves, {600, 25, false, false}, nullptr);
    // A second service is needed because `mutations` was built with the store that held distinct
    // labels.
    const auto saves = facade();
    // Upper case also shows that labels match without regard to case. Pressing Save disables it in
    // this scene, so its enabled state reveals which of the two buttons was pressed.
    const auto first = saves->performAction("SAVE", "AXPress", std::string(kSnapshot));
    EXPECT_EQ(saveEnabled(), false) << "Save was the first match";
    EXPECT_EQ(first.actionName, "AXPress");
    // Text selection requires a unique match, so the same label that sufficed for the action is
    // refused here. The snapshot is not stale, hence an invalid request without a standard code or
    // a hint to inspect again; the message itself points to the exact id.
    const auto ambiguous =
        refusalOf([&] { saves->selectText("Save", selectionOf("world"), std::string(kSnapshot)); });
    ASSERT_TRUE(ambiguous);
    EXPECT_EQ(ambiguous->message(), "The element query is ambiguous; use its exact observed element ID.");
    EXPECT_EQ(ambiguous->outcome().refusalReason(), Outcome::RefusalReason::invalidRequest);
    EXPECT_EQ(ambiguous->standardErrorCode(), std::nullopt);
    EXPECT_EQ(ambiguous->hint(), std::nullopt);
}

class FacadeHungElementMutationTest : public FacadeElementMutationTest {
protected:
    // The element mutations a hung application is met with: the target each names, and the step
    // of its input.
    struct HungElementMutation {
        std::string name;
        std::string target;
        // The opening words of the timeout message when the input itself is what hangs.
        // `expectRetrySafeTimeOut` appends the rest.
        std::string inputStep;
        // Receives the service as an argument, so the rows hold no reference to a fixture and can
        // be shared by tests.
        std::function<void(UIAutomationService&)> mutate;
    };

    // Built once on first use and kept for the whole run. The rows must stay free of per-test
    // state for that reason. Results are cast to void since the callers look at the refusal alone.
    static const std::vector<HungElementMutation>& hungElementMutations() {
        static const std::vector<HungElementMutation> rows = {
            {"value write", "body", "The value write to body textField: Document body",
             [](UIAutomationService& facade) {
                 (void)facade.setValue("body", UIElementValue::string("Bye"), std::string(kSnapshot));
             }},
            {"named action", "save", "The action 'AXPress' on save button: Save",
             [](UIAutomationService& facade) { (void)facade.performAction("save", "AXPress", std::string(kSnapshot)); }},
            {"text selection", "body", "The text selection in body textField: Document body",
             [](UIAutomationService& facade) {
                 (void)facade.selectText("body", selectionOf("world"), std::string(kSnapshot));
             }},
        };
        return rows;
    }

    // Sets what a hang will affect, not the hang itself. When the editor stops answering is left
    // to the test, because that moment decides whether resolution or input is caught by it.
    void SetUp() override {
        FacadeElementMutationTest::SetUp();
        desktop.setHangScope(editor, platform::sim::HangScope::accessibility);
    }
    // Runs even when a test body ends early on a fatal assertion, and lets the editor answer
    // before the scene is taken down so that no work stays blocked on it.
    void TearDown() override {
        desktop.setHung(editor, false);
        FacadeElementMutationTest::TearDown();
    }

    // Runs `mutation` on a task of its own until it waits on the hung editor, shows that the main
    // actor still answers meanwhile, then lets the lane's time pass: the mutation's refusal, none
    // when it succeeded. Afterwards the editor answers again and what the mutation left on its
    // lane has run to its end.
    std::optional<DesktopActionFailure> refusalOnceTheEditorHangs(const HungElementMutation& mutation) {
        // The task borrows this local and `mutation` by reference. That holds because `value()` is
        // awaited before the function returns.
        const auto mutations = facade();
        desktop.clearCallLog();
        // A task of its own is needed because the mutation blocks, and this thread has to stay
        // free to probe the main actor and move the clock.
        auto mutating = platform::Task<std::optional<DesktopActionFailure>>::start(
            [&] { return refusalOf([&] { mutation.mutate(*mutations); }); });
        // Waits for one call to be stuck in the editor. Moving the clock earlier could let time
        // pass before the mutation had begun to wait, and its time limit would then never be
        // reached.
        desktop.waitUntilBlocked(editor, 1);
        // The number is arbitrary. What counts is that the call returns at all, which it could not
        // do if the blocked mutation were holding the main actor.
        EXPECT_EQ(platform::MainActor::run([] { return 7; }), 7);
        // Rules out a mutation that failed early for some other reason before the time limit had a
        // chance to end it.
        EXPECT_FALSE(mutating.isFinished());
        // The clock is the test's own, so no real hour is spent. The step has to exceed the lane's
        // limit, or `value()` below would go on waiting.
        detachedReads.clock()->advance(std::chrono::hours(1));
        std::optional<DesktopActionFailure> failure = mutating.value();
        // The refusal is already in hand, yet the abandoned work still sits on the lane. Letting
        // the editor answer gives it the chance to send something, which is precisely what the
        // callers check for next.
        desktop.setHung(editor, false);
        // Queued behind the abandoned work on the same lane, so its return shows that this work
        // has ended. Without it, `expectNothingSent` could read the call log before a late write
        // was recorded.
        EXPECT_EQ(
            ElementDetectionTimeoutRunner::runDetached(editor, std::nullopt, 30.0, std::nullopt, [] { return 1; }),
            1);
        return failure;
    }

    // Whether the desktop was written or pressed since the call log was cleared.
    void expectNothingSent() const {
        // Looks for attribute writes and performed actions, which cover the three mutations in the
        // table. Other calls, such as the reads that were waiting, may appear.
        for (const auto& call : desktop.callLog()) {
            EXPECT_NE(call.function, "setAttributeValue") << call.detail;
            EXPECT_NE(call.function, "performAction") << call.detail;
        }
    }

    // The step is the part that varies: "Element resolution for 'body'" gives "Element resolution
    // for 'body' timed out before dispatch." The code is a timeout and not a stale snapshot, so
    // the advice is to retry, not to inspect again.
    static void expectRetrySafeTimeOut(const std::optional<DesktopActionFailure>& failure, const std::string& step) {
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->outcome().state(), Outcome::State::refused);
        EXPECT_EQ(failure->outcome().refusalReason(), Outcome::RefusalReason::targetUnavailable);
        EXPECT_FALSE(failure->outcome().dispatchState().mutationDispatched());
        EXPECT_EQ(failure->message(), step + " timed out before dispatch.");
        EXPECT_EQ(failure->hint(), "Retry once the application answers again.");
        EXPECT_EQ(failure->standardErrorCode(), StandardErrorCode::timeout);
    }
};

// An element mutation into an application whose accessibility does not answer: the live
// resolution of its target waits on the application's lane while the main actor stays free, and
// once the lane's time has passed the mutation ends as a retry-safe refusal, before anything was
// sent; the resolution left behind sends nothing once the application answers again.
TEST_F(FacadeHungElementMutationTest, AHungApplicationsMutationIsRefusedRetrySafeWhileTheMainActorStaysFree) {
    for (const HungElementMutation& mutation : hungElementMutations()) {
        SCOPED_TRACE(mutation.name);
        // Set again in each round, since `refusalOnceTheEditorHangs` ends by letting the editor
        // answer. Hanging it before the request starts makes the element's resolution the step
        // that gets stuck.
        desktop.setHung(editor, true);
        const std::optional<DesktopActionFailure> failure = refusalOnceTheEditorHangs(mutation);
        expectRetrySafeTimeOut(failure, "Element resolution for '" + mutation.target + "'");
        // The fatal assertion inside the helper ended only the helper, so the check is repeated
        // before `failure` is read here.
        ASSERT_TRUE(failure);
        // The expected cause is built with the production functions, so the test follows their
        // wording and the application's name instead of repeating them as literals.
        EXPECT_EQ(failure->causeDescription(),
                  ApplicationReadLane::timedOut(DetachedAXActionRunner::applicationName(DetachedAXActionRunner::CallTarget{
                                                    editor, SystemIdentityResolver::processStartIdentity(editor)}),
                                                10.0)
                      .localizedDescription());
        expectNothingSent();
    }
    // Three requests and no driver call: they ended during resolution, ahead of the counter.
    EXPECT_EQ(driver->mutations, 0);
    EXPECT_EQ(desktop.text(editor, "body"), "Hello world");
    EXPECT_EQ(saveEnabled(), true);
}

// An application that stops answering once its element was resolved, while the input's own
// reads run on its lane: the input ends as a retry-safe refusal once the lane's time has passed,
// and the input left behind sends nothing when the application answers again, since its caller
// no longer waits for it.
TEST_F(FacadeHungElementMutationTest, AnInputWhoseApplicationHangsBeforeDispatchSendsNothingWhenItAnswersAgain) {
    // Right before the driver's own reads of the element, on the application's lane.
    driver->beforeMutation = [&] { desktop.setHung(editor, true); };
    // The hook stays installed, so the editor hangs anew in each round although the helper
    // releases it every time.
    for (const HungElementMutation& mutation : hungElementMutations()) {
        SCOPED_TRACE(mutation.name);
        // The helper runs in full while the arguments are evaluated, including the drain of the
        // lane, so the check on the next line sees the finished call log. For the first row the
        // message reads "The value write to body textField: Document body timed out before
        // dispatch."
        expectRetrySafeTimeOut(refusalOnceTheEditorHangs(mutation), mutation.inputStep);
        expectNothingSent();
    }
    // One per row. This shows that each request was resolved and entered the driver, so the
    // timeout belongs to the input and not to the resolution before it.
    EXPECT_EQ(driver->mutations, 3);
    EXPECT_EQ(desktop.text(editor, "body"), "Hello world");
    EXPECT_EQ(saveEnabled(), true);
}

// A caller cancelled while its input waits on a hung application's lane, before anything was
// sent, gets its cancellation at once; the input it leaves behind sends nothing once the
// application answers again.
TEST_F(FacadeElementMutationTest, ACancelledCallerOfAHungInputGetsItsCancellationAndNothingIsSent) {
    // This test uses the plain fixture, so it sets the scope itself and needs the guard below to
    // let the editor answer if the body ends early.
    desktop.setHangScope(editor, platform::sim::HangScope::accessibility);
    const platform::ScopeExit release([&] { desktop.setHung(editor, false); });
    driver->beforeMutation = [&] { desktop.setHung(editor, true); };
    const auto mutations = facade();
    desktop.clearCallLog();
    // Not wrapped in `refusalOf`, so that the cancellation can leave through `value()` as the
    // exception it is.
    auto mutating = platform::Task<void>::start(
        [&] { (void)mutations->setValue("body", UIElementValue::string("Bye"), std::string(kSnapshot)); });
    // Cancelling sooner could hit the caller before its input had started to wait, which is a
    // different case from the one meant here.
    desktop.waitUntilBlocked(editor, 1);
    mutating.cancel();
    // The editor is still hung and the clock has not been moved, so neither an answer nor a
    // timeout can end the wait. If `value()` returns, the cancellation did it.
    EXPECT_THROW(mutating.value(), platform::CancellationError);

    desktop.setHung(editor, false);
    // Waits behind the abandoned input on the same lane, so that a late write would already be in
    // the log when the loop reads it.
    EXPECT_EQ(ElementDetectionTimeoutRunner::runDetached(editor, std::nullopt, 30.0, std::nullopt, [] { return 1; }), 1);
    for (const auto& call : desktop.callLog())
        EXPECT_NE(call.function, "setAttributeValue") << call.detail;
    EXPECT_EQ(desktop.text(editor, "body"), "Hello world");
}

// The pin, checked again inside the driver right before the write, after `change`.
class FacadeElementPinTest : public FacadeElementMutationTest {
protected:
    // `change` is installed before the request but takes effect inside the driver, after the
    // service's own checks have passed. The count of 1 proves that point was reached; with 0 the
    // refusal would have come from an earlier check and the guard would be untested.
    void expectRefusedBeforeTheWrite(std::function<void()> change, const std::string& message) {
        driver->beforeMutation = std::move(change);
        const auto mutations = facade();
        expectStaleRefusal(refusalOf([&] {
                               mutations->setValue("body", UIElementValue::string("Bye"),
                                                   std::string(kSnapshot));
                           }),
                           message);
        EXPECT_EQ(desktop.text(editor, "body"), "Hello world") << "nothing was written";
        EXPECT_EQ(driver->mutations, 1);
    }
};

TEST_F(FacadeElementPinTest, AWindowMovedAfterResolutionIsRefused) {
    // A shift of 5 in x alone is enough: the window, its owner and the element stay the same, and
    // the bounds no longer equal those of the receipt.
    expectRefusedBeforeTheWrite([&] { moveDocument(5, 0); },
                                "Target window owner, process generation, or bounds changed before desktop "
                                "mutation dispatch.");
}

// Told as the restart it is, with the listing of applications and the way back to the field, as a
// key or a click over a restart is told; nothing was written.
TEST_F(FacadeElementPinTest, AnOwnerRelaunchedAfterResolutionIsRefused) {
    // Identity reads up to this point gave the true value, so the request was planned for the
    // running process. The guard's read is the first to see the raised one. The shared helper is
    // not used because a restart is told with its own code and hint, not as a stale snapshot.
    driver->beforeMutation = [&] { relaunched = true; };
    const auto mutations = facade();
    const auto failure = refusalOf(
        [&] { mutations->setValue("body", UIElementValue::string("Bye"), std::string(kSnapshot)); });
    expectRefusedRequest(failure, "The typing target process exited or changed process generation; nothing was sent.",
                         Outcome::RefusalReason::targetUnavailable);
    EXPECT_EQ(failure->standardErrorCode(), StandardErrorCode::applicationNotFound);
    EXPECT_EQ(failure->hint(), "List the running applications again (`apps`), inspect a window of the one to type "
                               "into, and type on that inspection.");
    EXPECT_EQ(desktop.text(editor, "body"), "Hello world") << "nothing was written";
    EXPECT_EQ(driver->mutations, 1);
}

TEST_F(FacadeElementPinTest, AnElementWhoseRoleChangedIsRefused) {
    // The element remains in place within an unmoved window, and just its role is replaced. A
    // check of the window alone would let this write through.
    expectRefusedBeforeTheWrite(
        [&] {
            desktop.setAttribute(*desktop.element(editor, "body"), "AXRole",
                                 platform::Value::string("AXGroup"));
        },
        "The resolved element changed before mutation. Inspect the window again with desktop_inspect for a fresh "
        "snapshot.");
}

TEST_F(FacadeElementPinTest, AnElementOfAnotherProcessIsRefused) {
    // A live element, but one owned by the other application's process.
    const auto other = *desktop.windowElement(*desktop.windowID(otherPid, "otherWindow"));
    resolver->redirect = other;
    const auto mutations = facade();
    expectStaleRefusal(refusalOf([&] {
                           mutations->setValue("body", UIElementValue::string("Bye"), std::string(kSnapshot));
                       }),
                       "Resolved element belongs to a different process than the snapshot receipt.");
    // Unlike the other pin tests, this one stops before the driver: the service compares the
    // resolved element's process with the receipt's as soon as it has the element.
    EXPECT_EQ(driver->mutations, 0);
}

TEST_F(FacadeElementMutationTest, ASelectionIsReportedInUtf16UnitsAndOnlyInsideTheObservedWindow) {
    // Even with the synthetic-only strategy the selection is made through the accessibility range,
    // as the reported action name below shows.
    const auto mutations = facade(UIInputStrategy::synthOnly);
    const auto result = mutations->selectText("body", selectionOf("world"), std::string(kSnapshot));
    ASSERT_TRUE(result.payload.textSelection);
    // In "Hello world" the "w" stands at offset 6, after five letters and a space, and "world" is
    // 5 units long.
    EXPECT_EQ(result.payload.textSelection->matchedRange, TextSelectionRange::make(6, 5));
    EXPECT_EQ(result.payload.actionName, "AXSelectedTextRange");
    EXPECT_TRUE(result.payload.matchesTextSelection("body", selectionOf("world")));
    EXPECT_EQ(result.targetIdentity, DesktopTargetIdentity(UIAutomationTarget::ExactWindow(
                                         windowIdentity, windowBounds, std::nullopt)));

    const auto empty =
        refusalOf([&] { mutations->selectText("body", selectionOf(""), std::string(kSnapshot)); });
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->message(), "Selection text must not be empty");
    EXPECT_EQ(empty->outcome().refusalReason(), Outcome::RefusalReason::invalidRequest);

    // An element of another window of the same application.
    platform::sim::Desktop::WindowSpec notes;
    // The second window belongs to the same process, and its text area holds the very word asked
    // for and allows its selection to be set. That leaves the element's window as the one thing
    // that can cause the refusal; a process check would pass.
    notes.name = "notes";
    notes.title = "Notes";
    notes.frame = Rect(800, 400, 300, 200);
    platform::sim::Desktop::NodeSpec note;
    note.name = "note";
    note.role = "AXTextArea";
    note.frame = Rect(10, 40, 200, 100);
    note.text = "world";
    note.settable = {"AXValue", "AXSelectedTextRange"};
    notes.children.push_back(note);
    desktop.openWindow(editor, notes);
    resolver->redirect = *desktop.element(editor, "note");
    // The first selection already counted, so the comparison is with the present value and not
    // with zero.
    const std::int64_t before = driver->mutations;
    expectStaleRefusal(
        refusalOf([&] { mutations->selectText("body", selectionOf("world"), std::string(kSnapshot)); }),
        "The selection target does not belong to the observed window.");
    EXPECT_EQ(driver->mutations, before);
}

TEST_F(FacadeElementMutationTest, ASnapshotOfAWholeApplicationCannotSelectText) {
    WindowContext context = windowContext();
    // Without id, bounds and mutation identity the snapshot still names the application but pins
    // no window, so there is nothing to hold the selected element against.
    context.windowID.reset();
    context.windowBounds.reset();
    context.windowMutationIdentity.reset();
    store = InMemorySnapshotManager::containing(detectionResult(context), {600, 25, false, false}, nullptr);
    expectStaleRefusal(
        refusalOf([&] { facade()->selectText("body", selectionOf("world"), std::string(kSnapshot)); }),
        "Text selection requires a fresh exact-window snapshot.");
}

TEST_F(FacadeElementMutationTest, ActionNamesAreCheckedInUtf16UnitsAndUnicodeCategoriesBeforeResolution) {
    const auto mutations = facade();
    std::string bold128;
    for (int i = 0; i < 64; ++i)
        bold128 += "\xF0\x9D\x90\x80"; // U+1D400, a letter taking two UTF-16 units
    // The limit is 128 UTF-16 units. `bold128` is 64 code points, 128 units and 256 UTF-8 bytes,
    // so with "A" added it has 129 units and is refused. Counting code points would give 65 and
    // let it pass, while counting bytes would wrongly turn away `bold128` itself in the next loop.
    for (const std::string& bad : {std::string(), std::string(129, 'A'), std::string("AX Press"),
                                   std::string("AX.Press"), bold128 + "A"}) {
        // The target matches no element. Getting the name error instead of a not-found one proves
        // that the name is checked first.
        expectRefusedRequest(
            refusalOf([&] { mutations->performAction("nothing like it", bad, std::string(kSnapshot)); }),
            "Invalid action name '" + bad + "'. Use an accessibility action name such as AXPress.",
            Outcome::RefusalReason::invalidRequest);
    }
    // These pass the name check and reach the element, which does not advertise them.
    for (const std::string& good : {std::string(128, 'A'), bold128, std::string("Ünïcödé_٣-x")}) {
        expectRefusedRequest(
            refusalOf([&] { mutations->performAction("save", good, std::string(kSnapshot)); }),
            "Action '" + good + "' is not supported by save button: Save. Available actions: AXPress.",
            Outcome::RefusalReason::operationUnsupported);
    }
    EXPECT_EQ(saveEnabled(), true);
    // An empty list is spelled out as "none advertised", so the sentence never ends in nothing.
    // Several actions are joined by commas in the order given.
    EXPECT_EQ(UIAutomationService::unsupportedActionMessage("AXShowMenu", "B3 button: Save", {}),
              "Action 'AXShowMenu' is not supported by B3 button: Save. Available actions: none advertised.");
    EXPECT_EQ(UIAutomationService::unsupportedActionMessage("AXRaise", "x", {"AXPress", "AXShowMenu"}),
              "Action 'AXRaise' is not supported by x. Available actions: AXPress, AXShowMenu.");
}

// Needs no scene: both functions work on detected data alone, so this is a plain test without the
// fixture.
TEST(FacadeElementMutationText, DescriptionsAndQueriesFollowTheDetectedTexts) {
    DetectedElement element;
    element.id = "B3";
    element.type = ElementType::button;
    element.label = "Save";
    EXPECT_EQ(UIAutomationService::describe(element), "B3 button: Save");
    // Presence decides, not content. An empty label still wins over the fallbacks and leaves the
    // trailing space in the description.
    element.label = "";
    EXPECT_EQ(UIAutomationService::describe(element), "B3 button: ") << "a present empty label is used";
    element.label.reset();
    // From here the fallbacks are peeled off one at a time: the value when there is no label, then
    // the title attribute, then the word "untitled".
    element.value = "draft";
    EXPECT_EQ(UIAutomationService::describe(element), "B3 button: draft");
    element.value.reset();
    element.attributes = {{"title", "Titled"}};
    EXPECT_EQ(UIAutomationService::describe(element), "B3 button: Titled");
    element.attributes.clear();
    EXPECT_EQ(UIAutomationService::describe(element), "B3 button: untitled");
    // A secure field's text never becomes a description.
    element.type = ElementType::textField;
    // The value is present and would have been used two steps earlier. The secure subrole makes
    // the description skip it, which matters because descriptions end up in error messages.
    element.value = "hunter2";
    element.attributes = {{"role", "AXTextField"}, {"subrole", "AXSecureTextField"}};
    EXPECT_EQ(UIAutomationService::describe(element), "B3 textField: untitled");

    ElementDetectionResult result{
        "ps1_query", "", {}, DetectionMetadata(0.1, 3, "Ulmark", {}, std::nullopt, false)};
    DetectedElement saveAs;
    saveAs.id = "B1";
    saveAs.type = ElementType::button;
    // The ellipsis and the trailing space are part of the recorded label, and the query "save as"
    // must match without either.
    saveAs.label = "Save As\u2026 ";
    DetectedElement field;
    field.id = "T1";
    field.type = ElementType::textField;
    // The field has neither label nor value, so its placeholder is the one text that can name it.
    // Its leading space and capitals test trimming and case folding on the recorded side.
    field.attributes = {{"placeholder", " Search SAVED items"}};
    // Carries the same label as B1 and differs in id, type and source. Were it searched too, the
    // query "save as" would return both ids instead of B1 alone.
    DetectedElement ocr = saveAs;
    ocr.id = "ocr_1";
    ocr.type = ElementType::other;
    ocr.attributes = {{"source", "ocr"}};
    result.elements.other = {ocr};
    result.elements.textFields = {field};
    result.elements.buttons = {saveAs};
    const auto ids = [](const DetectedElementQueryMatches& found) {
        std::vector<std::string> names;
        for (const auto& e : found.elements)
            names.push_back(e.id);
        return names;
    };
    // "Save As…" runs on past "save"; its own words, ellipsis aside, name it. The recognised copy
    // of it is evidence and never matches.
    EXPECT_TRUE(ids(findDetectedElements("  save ", result)).empty());
    EXPECT_EQ(ids(findDetectedElements("save as", result)), (std::vector<std::string>{"B1"}));
    EXPECT_EQ(ids(findDetectedElements("search saved items", result)), (std::vector<std::string>{"T1"}));
    EXPECT_TRUE(ids(findDetectedElements("saved", result)).empty()) << "a word inside a text names nothing";
    // A blank query matches nothing. If it were treated as a prefix or a substring, it would match
    // everything.
    EXPECT_TRUE(findDetectedElements(" \n", result).elements.empty());
}

} // namespace facade_element_mutation_tests
} // namespace tovik::automation
