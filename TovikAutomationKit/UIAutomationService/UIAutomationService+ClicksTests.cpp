/*
 * Runs the facade's click forms against a TextEditor scene and checks what reaches the pointer
 * driver, the accessibility driver, the feedback client and the log. Each test builds its facade
 * with an input strategy that selects the route under test, then reads the recorded clicks, the
 * returned receipt or the wording of the error. Refusals are checked from both sides: the text
 * must match, and the recorders must have stayed empty. The last tests cover exact element focus
 * and the capability protocols the facade can be reached through.
 */
#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Testing/BoundsTesting.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "TovikAutomationKit/ClickService/ClickServiceTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace facade_clicks_tests {

using platform::Point;
using platform::Rect;

// Every click feedback the facade asked for.
class RecordingClickFeedbackClient final : public AutomationFeedbackClient {
public:
    // The arguments of one feedback call, kept so that a test can compare them later.
    struct Shown {
        Point at;
        ClickType type;
        std::optional<VisualizerTargetWindow> target;
    };
    // The returned bool has no effect on the clicks tested here, since the facade's completion
    // callback ignores it.
    bool showClickFeedback(Point at, ClickType type, std::optional<VisualizerTargetWindow> target) override {
        shown.push_back(Shown{at, type, std::move(target)});
        return false;
    }
    // In call order: front() is the first feedback shown and back() the latest.
    std::vector<Shown> shown;
};

// The facade over the TextEditor scene of the click service's fixture: its clicks go through
// the fixture's recording pointer driver and, when given, a scripted accessibility route.
class FacadeClickTest : public testing::ClickServiceSceneTest {
protected:
    // Builds a new service on the fixture's snapshot store, pointer driver and coordinator. The
    // store is handed over at this moment, so a test that wants another one must replace it before
    // calling this.
    std::shared_ptr<UIAutomationService>
    facade(UIInputStrategy strategy, std::shared_ptr<ActionInputDriving> actions = nullptr,
           std::shared_ptr<AutomationFeedbackClient> feedback = nullptr) {
        // The long argument list is matched by position, and the nulls in between hold the places
        // of dependencies these tests do not supply. In the policy just the strategy is set; its
        // other optional entries stay empty.
        return std::make_shared<UIAutomationService>(
            store, nullptr, SearchPolicy::balanced,
            UIInputPolicy(strategy, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, {}),
            std::move(actions), synthetic, nullptr, nullptr, nullptr,
            feedback ? feedback : std::make_shared<NoopAutomationFeedbackClient>(), nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, nullptr, coordinator);
    }

    std::string snapshot() const { return kSnapshot; }

    // What a click threw, worded by its kind.
    static std::string facadeClickError(const std::function<void()>& body) {
        // Handlers are tried from top to bottom, so the general platform::Error stands last;
        // placed first it would take any kind derived from it. Exceptions of other kinds pass
        // through and fail the test.
        try {
            body();
        } catch (const TovikError& error) {
            if (const auto* stale = error.as<TovikError::SnapshotStale>())
                return "snapshotStale: " + stale->text;
            return "TovikError: " + error.localizedDescription();
        } catch (const DesktopActionFailure& failure) {
            // Two conditions make a refusal: the state says refused and the dispatch state is
            // None. Text starting with "refused: " therefore also shows that nothing was
            // dispatched; any other combination reads "failure: ".
            const bool refused = failure.outcome().state() == DesktopActionOutcome::State::refused &&
                                 failure.outcome().dispatchState().is<DesktopActionOutcome::DispatchState::None>();
            return (refused ? "refused: " : "failure: ") + failure.message();
        } catch (const platform::Error& error) {
            return "other: " + error.localizedDescription();
        }
        // A body that ends normally gives a text as well, so a test expecting an error fails on
        // the comparison and not by an exception.
        return "no error";
    }

    // True if some captured message contains the text anywhere, so a test can ask for "Delegating"
    // without spelling out which click form logged it.
    static bool logged(const platform::testing::LogCapture& logs, const std::string& text) {
        // Held in a local so that begin and end belong to the same container.
        const auto messages = logs.messages();
        return std::any_of(messages.begin(), messages.end(), [&](const std::string& message) {
            return message.find(text) != std::string::npos;
        });
    }
};

// Covers the three targeted forms in turn: a bare process id returns no identity, a generation
// returns that generation, and a window returns the window with its bounds.
TEST_F(FacadeClickTest, EachTargetedFormPinsItsTargetAndAnswersItsReceipt) {
    // No scripted accessibility driver is passed, so the press acts on the scene itself and its
    // effect can be read back.
    const auto clicks = facade(UIInputStrategy::actionFirst);
    const ApplicationProcessIdentity generationIdentity{editor, generation};

    const auto pid =
        clicks->clickWithOutcome(ClickTarget::elementId("save"), ClickType::single, snapshot(), editor);
    // A process id names no generation, so there is nothing to give as a receipt.
    EXPECT_EQ(pid.targetIdentity, std::nullopt);
    // A fatal assertion, because the next check dereferences the outcome.
    ASSERT_TRUE(pid.outcome);
    EXPECT_EQ(pid.outcome->delivery()->mechanism,
              DesktopActionOutcome::Delivery::Mechanism::accessibilityAction);
    // Pressing the button disables it in the scene, which proves that the action arrived and was
    // not merely reported.
    EXPECT_EQ(saveEnabled(), false) << "Save was pressed";

    const auto pinned = clicks->clickWithOutcome(ClickTarget::elementId("clear"), ClickType::single,
                                                 snapshot(), generationIdentity);
    EXPECT_EQ(pinned.targetIdentity, DesktopTargetIdentity(generationIdentity));

    const auto exact = clicks->clickWithOutcome(ClickTarget::elementId("clear"), ClickType::single,
                                                snapshot(), windowIdentity, windowBounds);
    EXPECT_EQ(exact.targetIdentity, DesktopTargetIdentity(UIAutomationTarget::ExactWindow(
                                        windowIdentity, windowBounds, std::nullopt)));
    EXPECT_EQ(desktop.frontmostPid(), otherPid) << "nothing was activated";
    // The pointer driver recorded nothing, so all three clicks went by the accessibility route.
    EXPECT_TRUE(synthetic->clicks.empty());

    // The plain forms run the same clicks and drop their results.
    EXPECT_NO_THROW(clicks->click(ClickTarget::elementId("clear"), ClickType::single, snapshot(),
                                  generationIdentity, false));
    // The false flag goes along with evidence here and with a generation above, the two void forms
    // that take it as an argument.
    EXPECT_NO_THROW(clicks->click(ClickTarget::elementId("clear"), ClickType::single, snapshot(),
                                  ExactWindowClickEvidence{windowIdentity, windowBounds}, false));
}

// The error text alone would not show when the refusal happened. The empty log and the empty
// pointer driver prove that it came first.
TEST_F(FacadeClickTest, CapturedBoundsOtherThanTheEvidenceAreRefusedBeforeAnythingIsLogged) {
    // Captures from debug level up, since the facade logs its "Delegating" lines at debug. At a
    // higher level they would be missed and the check for their absence would prove nothing.
    platform::testing::LogCapture logs(platform::log::Level::debug);
    const auto clicks = facade(UIInputStrategy::synthOnly);
    // Three small deviations, each in one number: half a point to the right, one point up, one
    // point wider. All must be refused, which shows that the comparison allows no tolerance.
    for (const Rect& bounds : {windowBounds.offsetBy(0.5, 0), windowBounds.offsetBy(0, -1),
                               Rect(windowBounds.origin.x, windowBounds.origin.y, windowBounds.size.width + 1,
                                    windowBounds.size.height)}) {
        EXPECT_EQ(facadeClickError([&] {
                      clicks->clickWithOutcome(ClickTarget::elementId("clear"), ClickType::single, snapshot(),
                                               ExactWindowClickEvidence{windowIdentity, bounds}, true);
                  }),
                  "refused: Snapshot is stale: Exact-window receipt bounds do not match the captured window identity. "
                  "Inspect the window again with desktop_inspect for a fresh snapshot.");
    }
    EXPECT_FALSE(logged(logs, "Delegating"));
    // This message comes from the click service, so its absence shows that the service was not
    // asked.
    EXPECT_FALSE(logged(logs, "Click requested"));
    EXPECT_TRUE(synthetic->clicks.empty());
}

// The evidence must name the captured bounds in the same origin and size: the same area drawn
// from its other edge is refused before the click service sees it. What the click service then
// makes of an accepted pair is its own affair; here only the hand-over counts.
TEST_F(FacadeClickTest, EvidenceBoundsMustBeTheCapturedOnesInEveryNumber) {
    const auto clicks = facade(UIInputStrategy::synthOnly);
    // As an example of such a pair, a rectangle at x 300 with width -300 covers the same area as
    // one at x 0 with width 300, yet differs in two numbers.
    for (const platform::testing::BoundsPair& pair :
         platform::testing::exactBoundsPairs(Rect(0, 20, 300, 200))) {
        SCOPED_TRACE(pair.name);
        // A new capture for each pair, so a line logged for an accepted pair cannot count for the
        // next one.
        platform::testing::LogCapture logs(platform::log::Level::debug);
        WindowMutationIdentity identity = windowIdentity;
        // The recorded rectangle becomes the captured bounds of the identity and the presented one
        // goes beside it in the evidence, the two values the facade compares.
        identity.capturedBounds = pair.recorded;
        // The text is collected for accepted pairs as well but checked just for refused ones;
        // catching it here also keeps a later error of the click service from ending the loop.
        const std::string error = facadeClickError([&] {
            clicks->clickWithOutcome(ClickTarget::elementId("clear"), ClickType::single, snapshot(),
                                     ExactWindowClickEvidence{identity, pair.presented}, true);
        });
        // The facade logs this line after its bounds check, so its presence tells whether the pair
        // was accepted.
        EXPECT_EQ(logged(logs, "Delegating"), pair.exactlyEqual);
        if (!pair.exactlyEqual) {
            EXPECT_EQ(error, "refused: Snapshot is stale: Exact-window receipt bounds do not match the captured "
                             "window identity. Inspect the window again with desktop_inspect for a fresh snapshot.");
        }
    }
    // Holds for the accepted pairs too: none of them ends in a pointer click.
    EXPECT_TRUE(synthetic->clicks.empty());
}

// Without captured bounds there is nothing to compare, so the facade's check is skipped and the
// evidence bounds go through to the pointer driver unchanged.
TEST_F(FacadeClickTest, WithoutCapturedBoundsTheEvidenceBoundsAloneDefineTheWindow) {
    WindowMutationIdentity uncaptured = windowIdentity;
    uncaptured.capturedBounds.reset();
    WindowContext context = windowContext();
    // The stored snapshot gets the same identity as the evidence, both without captured bounds.
    context.windowMutationIdentity = uncaptured;
    // Has to come before facade() is called, because the service receives the store when it is
    // constructed.
    store = InMemorySnapshotManager::containing(detectionResult(context), {600, 25, false, false}, nullptr);
    const auto clicks = facade(UIInputStrategy::synthOnly);
    const auto result =
        clicks->clickWithOutcome(ClickTarget::elementId("clear"), ClickType::single, snapshot(),
                                 ExactWindowClickEvidence{uncaptured, windowBounds}, false);
    ASSERT_EQ(synthetic->clicks.size(), 1u);
    // The pointer target holds the identity as given, with captured bounds still empty, and the
    // bounds from the evidence.
    EXPECT_EQ(synthetic->clicks.front().target, (ExactWindowPointerTarget{uncaptured, windowBounds}));
    EXPECT_FALSE(synthetic->clicks.front().allowsAccessibilityValueDelivery) << "the caller's flag";
    EXPECT_EQ(result.targetIdentity,
              DesktopTargetIdentity(UIAutomationTarget::ExactWindow(uncaptured, windowBounds, std::nullopt)));

    // The identity-and-bounds form is the evidence form with value delivery allowed.
    clicks->click(ClickTarget::elementId("clear"), ClickType::single, snapshot(), uncaptured, windowBounds);
    // The recorder keeps counting through the test, so the second click is found at the back.
    ASSERT_EQ(synthetic->clicks.size(), 2u);
    EXPECT_TRUE(synthetic->clicks.back().allowsAccessibilityValueDelivery);
}

// Compares the two generation-pinned void forms: the short one must send true and the long one the
// caller's false.
TEST_F(FacadeClickTest, APinnedClickWithoutThePolicyAllowsValueDeliveryAndWithItFalseSendsFalse) {
    const auto clicks = facade(UIInputStrategy::synthOnly);
    const ApplicationProcessIdentity generationIdentity{editor, generation};
    clicks->click(ClickTarget::elementId("clear"), ClickType::single, snapshot(), generationIdentity);
    clicks->click(ClickTarget::elementId("clear"), ClickType::single, snapshot(), generationIdentity, false);
    ASSERT_EQ(synthetic->clicks.size(), 2u);
    // Index 0 is the click without the flag and index 1 the one with false, since the driver
    // records in call order.
    EXPECT_TRUE(synthetic->clicks[0].allowsAccessibilityValueDelivery);
    EXPECT_FALSE(synthetic->clicks[1].allowsAccessibilityValueDelivery);
}

// The receipt needs a positive process id and is formed before the click, so the error leaves the
// facade without anything having been clicked.
TEST_F(FacadeClickTest, AGenerationPinnedClickWithAPidBelowOneIsRefusedBeforeTheClickService) {
    platform::testing::LogCapture logs(platform::log::Level::debug);
    // A scripted driver is passed so that an accessibility press would be recorded too; with the
    // pointer recorder, both routes are watched.
    const auto actions = std::make_shared<testing::ScriptedClickActionDriver>();
    const auto clicks = facade(UIInputStrategy::actionFirst, actions);
    // 0 is the highest value that must be refused and -1 stands for the negative ones.
    for (const std::int32_t pid : {0, -1}) {
        try {
            clicks->clickWithOutcome(ClickTarget::elementId("save"), ClickType::single, snapshot(),
                                     ApplicationProcessIdentity{pid, generation}, true);
            // Records the failure without leaving the test, so the second process id is still
            // tried.
            ADD_FAILURE() << "clicked for pid " << pid;
        } catch (const DesktopTargetIdentityError& error) {
            EXPECT_EQ(error.localizedDescription(), "Target PID must be positive.");
        }
    }
    // The facade writes its own "Delegating" line before it forms the receipt, so the test looks
    // for the click service's message.
    EXPECT_FALSE(logged(logs, "Click requested")) << "the click service was never asked";
    EXPECT_TRUE(actions->calls.empty());
    EXPECT_TRUE(synthetic->clicks.empty());
    EXPECT_EQ(finalized, 0);
}

// First sends a stale element through a whole click, then calls the normalizing helper directly
// with four other errors, which must come out as they went in.
TEST_F(FacadeClickTest, AStaleElementBecomesAStaleSnapshotAndOtherAccessibilityErrorsPassUnchanged) {
    const auto actions = std::make_shared<testing::ScriptedClickActionDriver>();
    const auto clicks = facade(UIInputStrategy::actionOnly, actions);
    // Set after the facade was built and still effective, because facade and test share the same
    // driver object.
    actions->press = [](const AutomationElementRepresenting&) -> UIInputExecutionResult::Action {
        throw ActionInputError::staleElement();
    };
    EXPECT_EQ(
        facadeClickError([&] {
            clicks->clickWithOutcome(ClickTarget::elementId("save"), ClickType::single, snapshot(),
                                     windowIdentity, windowBounds);
        }),
        "refused: Snapshot is stale: target element is no longer available. Inspect the window again with "
        "desktop_inspect for a fresh snapshot.");

    // One error of each remaining kind used here; a helper that translated too much would fail on
    // at least one of them.
    for (const ActionInputError& passing :
         {ActionInputError::permissionDenied(), ActionInputError::targetUnavailable(),
          ActionInputError::failed("no"),
          ActionInputError::unsupported(ActionInputUnsupportedReason::actionUnsupported())}) {
        try {
            // The lambda does nothing but throw, so without the explicit int it would return void.
            UIAutomationService::normalizingSnapshotErrors([&]() -> int { throw passing; });
            ADD_FAILURE() << "no error";
        } catch (const ActionInputError& error) {
            // The handler already fixes the type. Comparing code and text shows that the error was
            // not replaced by another of the same type.
            EXPECT_EQ(error.code(), passing.code());
            EXPECT_EQ(error.localizedDescription(), passing.localizedDescription());
        }
    }
    // Without an error the helper returns the body's value as it is.
    EXPECT_EQ(UIAutomationService::normalizingSnapshotErrors([] { return 7; }), 7);
}

// The facade passes both clicks on, and the refusals come from the click service: coordinates need
// a window receipt, and so does a triple click in the background.
TEST_F(FacadeClickTest, PidOnlyCoordinateAndTripleClicksAreTheClickServicesRefusals) {
    const auto clicks = facade(UIInputStrategy::synthOnly);
    EXPECT_EQ(facadeClickError([&] {
                  clicks->clickWithOutcome(ClickTarget::coordinates(Point{200, 130}), ClickType::single,
                                           std::nullopt, editor);
              }),
              "refused: Background coordinate clicks require an exact capture-time window receipt; PID-only "
              "coordinate routing is refused");
    // Looks for a part of the message, so the text around it may vary. A click that succeeded
    // would give "no error", which lacks that part and fails too.
    EXPECT_NE(facadeClickError([&] {
                  clicks->clickWithOutcome(ClickTarget::elementId("clear"), ClickType::triple, snapshot(),
                                           ApplicationProcessIdentity{editor, generation});
              }).find("Background middle- and triple-clicks require an exact capture-time window receipt"),
              std::string::npos);
    EXPECT_TRUE(synthetic->clicks.empty());
    // Through an exact window the same triple click is delivered.
    clicks->click(ClickTarget::elementId("clear"), ClickType::triple, snapshot(), windowIdentity,
                  windowBounds);
    // The count starts from the empty recorder checked above, so this one click is the one sent
    // through the exact window.
    EXPECT_EQ(synthetic->clicks.size(), 1u);
}

// Follows feedback through three clicks: coordinates without a snapshot, an element with a
// snapshot, and a background click that must add nothing.
TEST_F(FacadeClickTest, TheForegroundClickShowsFeedbackWhereItLandedAndThePidClickShowsNone) {
    const auto feedback = std::make_shared<RecordingClickFeedbackClient>();
    const auto clicks = facade(UIInputStrategy::synthOnly, nullptr, feedback);
    const auto result =
        clicks->clickWithOutcome(ClickTarget::coordinates(Point{200, 130}), ClickType::double_, std::nullopt);
    EXPECT_EQ(result.targetIdentity, std::nullopt);
    // Fatal, because front() on an empty vector is undefined behaviour.
    ASSERT_EQ(feedback->shown.size(), 1u);
    EXPECT_EQ(feedback->shown.front().at, (Point{200, 130}));
    EXPECT_EQ(feedback->shown.front().type, ClickType::double_);

    // An element of a snapshot: its centre, over the snapshot's window.
    const Rect clear = liveFrame("clear");
    clicks->click(ClickTarget::elementId("clear"), ClickType::single, snapshot());
    ASSERT_EQ(feedback->shown.size(), 2u);
    // The expected centre comes from the live frame, read before the click.
    EXPECT_EQ(feedback->shown.back().at, (Point{clear.midX(), clear.midY()}));
    // The window is optional and is dereferenced next, so its presence is asserted first.
    ASSERT_TRUE(feedback->shown.back().target);
    EXPECT_EQ(feedback->shown.back().target->windowID, windowID);

    clicks->click(ClickTarget::elementId("clear"), ClickType::single, snapshot(), editor);
    // The same element with a process id leaves the count at 2, which shows that the targeted form
    // sets no feedback callback.
    EXPECT_EQ(feedback->shown.size(), 2u) << "background clicks are never shown";
}

// Makes the same failing call twice, once on the click service and once through the facade, and
// expects the same text. The wording itself is not fixed here.
TEST_F(FacadeClickTest, ExactElementFocusIsTheClickServicesAnswerErrorsIncluded) {
    const auto clicks = facade(UIInputStrategy::actionFirst);
    WindowMutationIdentity otherWindow = windowIdentity;
    // Moves the window id away from the scene's window so that the focus request fails.
    otherWindow.windowID += 1000;
    const auto direct = [&] {
        return facadeClickError([&] {
            // The direct call has to enter the main actor by itself; the facade does this inside
            // its own method.
            platform::MainActor::run([&] {
                clicks->clickService()->focusExactElementWithOutcome(ClickTarget::elementId("body"),
                                                                     snapshot(), otherWindow, windowBounds);
            });
        });
    };
    const std::string expected = direct();
    // Without this check, two calls that both succeeded would compare equal and the test would
    // prove nothing.
    EXPECT_NE(expected, "no error");
    EXPECT_EQ(facadeClickError([&] {
                  clicks->focusExactElementWithOutcome(ClickTarget::elementId("body"), snapshot(),
                                                       otherWindow, windowBounds);
              }),
              expected);
}

// Callers may hold the facade by its general protocol and ask for a capability by a dynamic cast.
// A protocol the facade did not implement would give a null pointer here.
TEST_F(FacadeClickTest, TheFacadeIsFoundThroughItsCapabilityProtocolsAndAnswersTheirConstants) {
    const std::shared_ptr<UIAutomationServiceProtocol> held = facade(UIInputStrategy::actionFirst);
    const auto targeted = std::dynamic_pointer_cast<TargetedClickServiceProtocol>(held);
    // Each cast is asserted before its pointer is used, so a lost capability ends the test with a
    // message instead of a crash.
    ASSERT_NE(targeted, nullptr);
    EXPECT_TRUE(targeted->supportsTargetedClicks());
    EXPECT_TRUE(targeted->supportsProcessGenerationPinnedClicks());
    EXPECT_TRUE(targeted->supportsStatelessClickVariants());
    EXPECT_TRUE(targeted->supportsTargetedClickAccessibilityValueDelivery());
    // Available means that there is no reason to give, so the answer is an empty optional and not
    // an empty text.
    EXPECT_EQ(targeted->targetedClickUnavailableReason(), std::nullopt);
    EXPECT_TRUE(targeted->targetedClickRequiresEventSynthesizingPermission());
    const auto exact = std::dynamic_pointer_cast<ExactWindowTargetedClickServiceProtocol>(held);
    ASSERT_NE(exact, nullptr);
    EXPECT_TRUE(exact->supportsExactWindowTargetedClicks());
    const auto focus = std::dynamic_pointer_cast<ExactWindowFocusedElementServiceProtocol>(held);
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(focus->supportsExactWindowFocusedElementFocus());
    const auto outcomes = std::dynamic_pointer_cast<UIAutomationActionOutcomeProviding>(held);
    ASSERT_NE(outcomes, nullptr);
    EXPECT_TRUE(outcomes->supportsRequestPinnedExactWindowScrollReceipt());
    EXPECT_TRUE(outcomes->supportsBackgroundCoordinateScroll());
    const auto elements = std::dynamic_pointer_cast<ElementActionAutomationServiceProtocol>(held);
    ASSERT_NE(elements, nullptr);
    EXPECT_TRUE(elements->supportsTextSelection());
    EXPECT_TRUE(elements->supportsSetValueResultTargetBinding());
    EXPECT_TRUE(elements->supportsProcessGenerationBoundElementMutations());
    // Here the cast is the whole check: the facade must implement the protocol, and none of its
    // constants is read.
    EXPECT_NE(std::dynamic_pointer_cast<TargetedFocusedElementServiceProtocol>(held), nullptr);

    // Typing, with its composite delivery into exact windows and pixel focus.
    const auto typing = std::dynamic_pointer_cast<TargetedTypeServiceProtocol>(held);
    ASSERT_NE(typing, nullptr);
    EXPECT_TRUE(typing->supportsTargetedTypeActions());
    EXPECT_TRUE(typing->supportsProcessGenerationPinnedTypeActions());
    const auto keyboard = std::dynamic_pointer_cast<ExactWindowTargetedKeyboardServiceProtocol>(held);
    ASSERT_NE(keyboard, nullptr);
    EXPECT_TRUE(keyboard->supportsExactWindowCompositeTypeDelivery());
    const auto pixel = std::dynamic_pointer_cast<ExactWindowPixelFocusTypingServiceProtocol>(held);
    ASSERT_NE(pixel, nullptr);
    EXPECT_TRUE(pixel->supportsExactWindowPixelFocusTyping());
    EXPECT_EQ(pixel->exactWindowPixelFocusTypingUnavailableReason(), std::nullopt);
}

} // namespace facade_clicks_tests
} // namespace tovik::automation
