/*
 * Drives the hot-key entry points of `UIAutomationService` against a simulated desktop and
 * compares the results, the errors and the exact sequence of key events. The fixture builds the
 * facade with a factory that supplies a `HotkeyService` whose posts, waits and preparations become
 * text lines in one shared log. Chords run on the main actor, pass the facade's own checks first
 * and then reach that service, so an empty log means the call ended before any key went out. Tests
 * steer the outcome by changing fixture state between calls, such as the start identity the facade
 * reads or the position of a window. Some tests clear the log between steps, while others leave it
 * to accumulate so that one check at the end covers several calls.
 */
#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/UIAutomationService/ExactWindowKeyboardFocusProof.hpp"
#include "TovikAutomationKit/UIAutomationService/VisualizerTargetWindowResolver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace ui_automation_service_hotkeys_tests {
namespace {

using Outcome = tovik::DesktopActionOutcome;
using Lines = std::vector<std::string>;

// Must match a window id in the demo scene. The live identity lookup, the default receipt and
// `moveUntitled` all go through it, so a scene with other ids breaks them together.
constexpr std::uint32_t kFacadeHotkeysUntitled = 101;

// What the feedback client was asked to show.
class HotkeyDisplayRecorder final : public AutomationFeedbackClient {
public:
    // One entry per call, so the size of `shown` is the number of times the facade asked for a
    // display.
    struct Shown {
        std::vector<std::string> keys;
        double duration = 0;
        std::optional<VisualizerTargetWindow> target;
    };
    // Answers false after recording. The foreground test still gets its outcome, so a chord's
    // result does not hang on the display having been shown.
    bool showHotkeyDisplay(std::vector<std::string> keys, double duration,
                           std::optional<VisualizerTargetWindow> target) override {
        shown.push_back({std::move(keys), duration, std::move(target)});
        return false;
    }
    std::vector<Shown> shown;
};

// The demo desktop (Notes in front with "Untitled", Viewer behind). The facade's hot-key service
// comes from its factory: every key event it posts and every wait is a line of `log`, and its own
// view of start identities is the live one, so that only the facade's checks refuse a generation.
class UIAutomationServiceHotkeysTest : public ::testing::Test {
protected:
    // The order matters: the scene fills the desktop, then its backends are put in place, and only
    // then is the start identity read, because that static lookup takes no desktop and has to find
    // the simulated one. The facade comes last because its callbacks use `notes` and
    // `facadeStart`.
    void SetUp() override {
        const auto pids = platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop);
        notes = pids.at(0);
        backends.emplace(desktop.backends());
        notesStart = *SystemIdentityResolver::processStartIdentity(notes);
        // Starts equal to the live value so that generation checks pass until a test changes this
        // copy.
        facadeStart = notesStart;
        facade = std::make_shared<UIAutomationService>(
            snapshots, nullptr, SearchPolicy::balanced,
            UIInputPolicy(UIInputStrategy::synthOnly, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, {}),
            nullptr, nullptr, nullptr, nullptr,
            [this](const HotkeyServiceFactoryContext& context) { return makeHotkeyService(context); },
            feedback, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            [this](std::int32_t pid) -> std::optional<std::uint64_t> {
                // Counts each read, whatever the pid. A test can then tell a chord that was never
                // checked (0) from one that was.
                ++facadeStartReads;
                return pid == notes ? std::optional(facadeStart) : std::nullopt;
            },
            coordinator);
    }

    std::shared_ptr<HotkeyService> makeHotkeyService(const HotkeyServiceFactoryContext& context) {
        // Any event type other than `keyUp` is written as "down", so pressing and releasing key 55
        // gives "down 55" and "up 55".
        const auto describe = [](const platform::cg::Event& event) {
            return std::string(event.type() == platform::cg::EventType::keyUp ? "up " : "down ") +
                   std::to_string(event.integerValueField(platform::cg::EventField::keyboardEventKeycode));
        };
        return std::make_shared<HotkeyService>(
            UIInputPolicy(UIInputStrategy::synthOnly, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, {}),
            std::make_shared<ActionInputDriver>(), HotkeyService::FocusedTextHotkey{}, [] { return true; },
            [this, describe](const platform::cg::Event& event, std::int32_t pid) {
                // The suffix records the route: a pid for events posted to a process, "@front" for
                // those posted globally. Comparing whole lines therefore checks the route as well
                // as the key and the order.
                log.push_back(describe(event) + " @" + std::to_string(pid));
                // Runs after the line is logged, so whatever the hook changes takes effect between
                // this key and the next one. Foreground events do not trigger it.
                if (afterPost)
                    afterPost();
            },
            [this, describe](const platform::cg::Event& event) {
                log.push_back(describe(event) + " @front");
            },
            HotkeyService::FrontmostApplicationResolver{}, HotkeyService::RunningApplicationResolver{},
            [this](std::int32_t pid) -> std::optional<std::uint64_t> {
                return pid == notes ? std::optional(notesStart) : std::nullopt;
            },
            [this] { return changeCount; },
            [this](std::uint64_t nanoseconds) { log.push_back("sleep " + std::to_string(nanoseconds)); },
            [] {},
            [this](const UIAutomationTarget::ExactWindow& window, const std::function<void()>&) -> Outcome {
                // Logged before the throw, so an attempted preparation leaves a trace. A test that
                // finds the log empty has also shown that preparation was not reached.
                log.push_back("prepare " + std::to_string(window.identity().windowID));
                throw TovikError::serviceUnavailable("not preparing here");
            },
            context.desktopOperationExecutor,
            [this, finalize = context.operationFinalizer] {
                // Counts and then passes the call on, so the facade's own finalizer still runs. It
                // is copied into the closure because `context` is only a reference parameter of
                // the factory.
                ++finalized;
                finalize();
            });
    }

    // Reads the window as it is now, so a test takes the identity before moving anything. Callers
    // dereference `capturedBounds`, which is why its presence is checked here.
    WindowMutationIdentity untitledIdentity() const {
        const auto identity = SystemIdentityResolver::windowMutationIdentity(kFacadeHotkeysUntitled);
        EXPECT_TRUE(identity && identity->capturedBounds);
        return *identity;
    }

    // A receipt for a text field in Notes. Passing another window id gives one that is well formed
    // but belongs elsewhere, which is how the mismatch row gets its input.
    FocusedElementIdentity greetingReceipt(std::uint32_t windowID = kFacadeHotkeysUntitled) const {
        return FocusedElementIdentity{notes,        windowID,     "AXTextField",
                                      std::nullopt, std::nullopt, platform::Rect(132, 130, 480, 28)};
    }

    // The error `run` ends with; records a failure when it returns.
    template <typename F> std::exception_ptr failureOf(F&& run) {
        // The error is handed back as an `exception_ptr` so that callers can test its type and
        // text after the catch block has ended. Without an error the test is already marked as
        // failed and the result is null.
        try {
            platform::MainActor::run(std::forward<F>(run));
            ADD_FAILURE() << "no error";
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    // How the exact window words a receipt it refuses.
    static std::string receiptRefusal(const std::string& reason) {
        // Builds the real error and reads its message back, so the expected text follows whatever
        // wording `TovikError::invalidInput` gives the reason.
        return TovikError::invalidInput("target", reason).as<TovikError::InvalidInput>()->message;
    }

    // Picks the most specific text: the message of a refused action, then the raw text of the two
    // `TovikError` cases handled here, and the localized description for the rest. Rows that
    // expect different error types can then share one string comparison.
    static std::string messageOf(const std::exception_ptr& failure) {
        if (const auto* refusal = platform::errorAs<tovik::DesktopActionFailure>(failure))
            return refusal->message();
        if (const auto* error = platform::errorAs<TovikError>(failure)) {
            if (const auto* invalid = error->as<TovikError::InvalidInput>())
                return invalid->message;
            if (const auto* stale = error->as<TovikError::SnapshotStale>())
                return stale->text;
        }
        return platform::localizedDescriptionOf(failure);
    }

    // Moves the "Untitled" window `dx` points to the right, as its user would.
    void moveUntitled(double dx) {
        // The origin is read at each call, so moves are relative: +1 followed by -1 puts the
        // window back where it was. The function has to stay void because the `ASSERT_` macros
        // return from it.
        const auto frame = desktop.windowFrame(kFacadeHotkeysUntitled);
        ASSERT_TRUE(frame.has_value());
        ASSERT_EQ(desktop.backends().ax->setAttributeValue(
                      *desktop.windowElement(kFacadeHotkeysUntitled), "AXPosition",
                      platform::Value::box(platform::ValueBox::point(
                          platform::Point{frame->origin.x + dx, frame->origin.y}))),
                  0);
    }

    // Members are destroyed in reverse order, so the facade goes first and the desktop last. Keep
    // the desktop above everything that reads it, and each temporary directory above the object
    // that is built from its path.
    platform::sim::Desktop desktop;
    // Optional because the backends are taken only in `SetUp`, once the scene has been applied.
    std::optional<platform::ScopedBackends> backends;
    // Run after each key event the hot-key service posts to a process.
    std::function<void()> afterPost;
    // The facade's keyboard-focus proof never meets a real-clock deadline; a read left behind
    // ends before the desktop goes away.
    testing::HeldDetachedReads detachedReads;
    std::int32_t notes = 0;
    std::uint64_t notesStart = 0;
    // What the facade reads as the start identity of Notes. Changing it alone imitates a relaunch
    // under the same pid, while the hot-key service keeps answering from `notesStart`.
    std::uint64_t facadeStart = 0;
    std::int64_t facadeStartReads = 0;
    // The count the hot-key service reads back. Tests make their clipboard claims from the same
    // value, so a claim is not refused for being out of step with it.
    std::int64_t changeCount = 12;
    // Runs of the operation finalizer, which show how far a refused call got: it stays at 0 when
    // the facade turns the call away up front.
    std::int64_t finalized = 0;
    Lines log;
    platform::testing::TempDir storage;
    platform::testing::TempDir lanes;
    DesktopOperationLaneCoordinator coordinator{lanes.path()};
    std::shared_ptr<InMemorySnapshotManager> snapshots = std::make_shared<InMemorySnapshotManager>(
        InMemorySnapshotManager::Options(600, 25, false, true),
        std::make_shared<DesktopMutationWatermarkStore>(storage.path()));
    std::shared_ptr<HotkeyDisplayRecorder> feedback = std::make_shared<HotkeyDisplayRecorder>();
    std::shared_ptr<UIAutomationService> facade;
};

TEST_F(UIAutomationServiceHotkeysTest, ForegroundChordsAreShownOncePerCommaPieceAgainstTheFrontmostWindow) {
    // Capturing has to start before the first chord, because the delegation message is looked up
    // only after all rows have run.
    platform::testing::LogCapture logs(platform::log::Level::debug);
    const auto frontmost = VisualizerTargetWindowResolver::frontmostWindow();
    ASSERT_TRUE(frontmost.has_value());
    struct Row {
        std::string keys;
        std::vector<std::string> shown;
    };
    // Only commas split the text for display. "cmd, shift ,t" gives three pieces with the blanks
    // trimmed, "cmd+shift+t" stays one piece, and ",cmd,,v," drops its empty pieces and leaves
    // "cmd" and "v".
    const std::vector<Row> rows{
        {"cmd, shift ,t", {"cmd", "shift", "t"}},
        {"cmd+shift+t", {"cmd+shift+t"}},
        {",cmd,,v,", {"cmd", "v"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keys);
        // Cleared for each row so that the size check of 1 below counts this chord alone.
        feedback->shown.clear();
        log.clear();
        const auto result = platform::MainActor::run([&] { return facade->hotkeyWithOutcome(row.keys, 0); });
        ASSERT_TRUE(result.outcome.has_value());
        EXPECT_EQ(result.outcome->delivery(), (Outcome::Delivery{Outcome::Delivery::Mechanism::globalEvents,
                                                                 Outcome::Delivery::Mode::foreground}));
        EXPECT_EQ(result.targetIdentity, std::nullopt);
        EXPECT_EQ(result.selectedLeafEvidence, std::nullopt);
        // " @front" is seven characters long, so this compares the end of the first line whatever
        // key it names.
        EXPECT_EQ(log.front().substr(log.front().size() - 7), " @front");
        ASSERT_EQ(feedback->shown.size(), 1U);
        EXPECT_EQ(feedback->shown.front().keys, row.shown);
        EXPECT_EQ(feedback->shown.front().duration, 1.0);
        EXPECT_EQ(feedback->shown.front().target, frontmost);
    }
    const auto messages = logs.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Delegating hotkey to HotkeyService"),
              messages.end());

    // The plain form sends the same chord and answers nothing.
    log.clear();
    platform::MainActor::run([&] { facade->hotkey("cmd+z", 0); });
    // A foreground chord is a single key pair here: no event for key 55 appears, unlike the
    // process-targeted form, which posts the modifier as its own key.
    EXPECT_EQ(log, (Lines{"down 6 @front", "up 6 @front", "sleep 10000000"}));
}

TEST_F(UIAutomationServiceHotkeysTest, AChordToAProcessIdGoesWithoutIdentityAndIsNeverShown) {
    const auto result =
        platform::MainActor::run([&] { return facade->hotkeyWithOutcome("cmd+s", 0, notes); });
    ASSERT_TRUE(result.outcome.has_value());
    EXPECT_EQ(result.outcome->delivery(),
              (Outcome::Delivery{Outcome::Delivery::Mechanism::processTargetedEvents,
                                 Outcome::Delivery::Mode::background}));
    EXPECT_EQ(result.targetIdentity, std::nullopt);
    const std::string at = " @" + std::to_string(notes);
    // The modifier encloses the key: Command (55) goes down first and comes up last, with S (1) in
    // between. The final 10 ms wait follows the last release.
    EXPECT_EQ(log, (Lines{"down 55" + at, "down 1" + at, "up 1" + at, "up 55" + at, "sleep 10000000"}));
    EXPECT_TRUE(feedback->shown.empty());
    // No generation to compare.
    EXPECT_EQ(facadeStartReads, 0);
}

TEST_F(UIAutomationServiceHotkeysTest, AChordPinnedToAGenerationChecksItBeforeEveryKeyAndAnswersItsIdentity) {
    // The pid together with the start identity. The pid alone could not tell this process from a
    // later one that was given the same number.
    const ApplicationProcessIdentity generation{notes, notesStart};
    const auto result =
        platform::MainActor::run([&] { return facade->hotkeyWithOutcome("cmd+s", 0, generation); });
    ASSERT_TRUE(result.targetIdentity.has_value());
    EXPECT_EQ(result.targetIdentity->processIdentity(), generation);
    EXPECT_EQ(log.size(), 5U);
    // One read before the route and one before the first key are the minimum. The bound is left
    // open so that further checks do not break the test.
    EXPECT_GE(facadeStartReads, 2);
    EXPECT_TRUE(feedback->shown.empty());

    // Restarted under the same pid, as the facade reads it: refused before the first key.
    log.clear();
    facadeStart = notesStart + 1;
    // Both forms must refuse alike, although the plain one has no result to return and can report
    // only by throwing.
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain" : "outcome");
        const auto failure = failureOf([&] {
            if (plain)
                facade->hotkey("cmd+s", 0, generation);
            else
                (void)facade->hotkeyWithOutcome("cmd+s", 0, generation);
        });
        const auto* refusal = platform::errorAs<tovik::DesktopActionFailure>(failure);
        ASSERT_NE(refusal, nullptr) << messageOf(failure);
        EXPECT_EQ(refusal->outcome(), Outcome::refused(Outcome::Route::local, Outcome::RefusalReason::targetUnavailable));
        EXPECT_EQ(refusal->outcome().retrySafety(), Outcome::RetrySafety::safe);
        EXPECT_EQ(messageOf(failure),
                  "Background hotkey target process exited or changed process generation");
        // Nothing was posted, which is what makes the `safe` retry answer above hold.
        EXPECT_TRUE(log.empty());
    }

    // Gone between two keys: the keys already sent are counted.
    facadeStart = notesStart;
    // Read 1 is the check before the route and read 2 the one before Command goes down. Read 3,
    // before S, finds no process, so S is never posted, while Command is still released.
    std::int64_t reads = 0;
    facade = std::make_shared<UIAutomationService>(
        snapshots, nullptr, SearchPolicy::balanced, UIInputPolicy::currentBehavior(), nullptr, nullptr,
        nullptr, nullptr,
        [this](const HotkeyServiceFactoryContext& context) { return makeHotkeyService(context); }, feedback,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        [&](std::int32_t) -> std::optional<std::uint64_t> {
            // The check before the route and the one before the first key pass.
            return ++reads <= 2 ? std::optional(notesStart) : std::nullopt;
        },
        coordinator);
    try {
        platform::MainActor::run([&] { (void)facade->hotkeyWithOutcome("cmd+s", 0, generation); });
        ADD_FAILURE() << "no error";
    } catch (const InputDeliveryIndeterminateError& error) {
        EXPECT_EQ(error.emittedUnitCount(), 1);
        EXPECT_EQ(error.causeDescription(), "Background hotkey target process exited or changed process generation");
    }
    const std::string at = " @" + std::to_string(notes);
    EXPECT_EQ(log, (Lines{"down 55" + at, "up 55" + at}));
}

TEST_F(UIAutomationServiceHotkeysTest, ExactWindowFormsRefuseWhatDoesNotBelongToTheWindowBeforeAnyLane) {
    const WindowMutationIdentity identity = untitledIdentity();
    const platform::Rect bounds = *identity.capturedBounds;
    // Shifted by one point with the size unchanged, the smallest mismatch this test asks the
    // facade to notice.
    const platform::Rect moved(bounds.minX() + 1, bounds.minY(), bounds.width(), bounds.height());
    const auto claim = *GeneralPasteboardWriteClaim::make(changeCount);
    // The right window and bounds but no focused-element receipt, so the guarded paste row can
    // fail only for the missing receipt.
    const UIAutomationTarget::ExactWindow bare(identity, bounds, std::nullopt);
    struct Row {
        std::string name;
        std::function<void()> run;
        std::string message;
    };
    const std::vector<Row> rows{
        {"bounds other than the captured ones",
         [&] { (void)facade->hotkeyWithOutcome("cmd+z", 0, identity, moved); },
         "Exact-window receipt bounds do not match the captured window identity"},
        {"plain form, same bounds", [&] { facade->hotkey("cmd+z", 0, identity, moved); },
         "Exact-window receipt bounds do not match the captured window identity"},
        {"receipt of another window",
         [&] {
             (void)facade->hotkeyWithOutcome(
                 "cmd+z", 0, ExactWindowKeyboardTarget{identity, bounds, greetingReceipt(202)});
         },
         receiptRefusal("Focused-element receipt does not belong to the exact target window")},
        {"receipt without a role",
         [&] {
             // A copy of the valid receipt with just the role emptied, so that the role check is
             // the one that answers.
             FocusedElementIdentity roleless = greetingReceipt();
             roleless.role = "";
             facade->hotkey("cmd+z", 0, ExactWindowKeyboardTarget{identity, bounds, roleless});
         },
         receiptRefusal("Focused-element receipt has no accessibility role")},
        {"guarded paste without a receipt",
         [&] { (void)facade->hotkeyWithOutcome("cmd+v", 50, bare, claim); },
         "Clipboard-guarded paste requires a retained focused-element receipt."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(messageOf(failureOf(row.run)), row.message);
    }
    // The log is not cleared between rows, so this one check covers all five: no key, no wait and
    // no preparation. The finalizer count of 0 likewise holds for the whole table.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(finalized, 0);
}

TEST_F(UIAutomationServiceHotkeysTest, ExactWindowFormsReachTheHotkeyServiceWithTheirTargetAndItsRefusals) {
    const WindowMutationIdentity identity = untitledIdentity();
    const platform::Rect bounds = *identity.capturedBounds;
    const auto claim = *GeneralPasteboardWriteClaim::make(changeCount);
    const UIAutomationTarget::ExactWindow bare(identity, bounds, std::nullopt);
    const UIAutomationTarget::ExactWindow received(identity, bounds, greetingReceipt());

    // A window identity without captured bounds is taken with the bounds given.
    WindowMutationIdentity uncaptured = identity;
    // With no captured bounds there is nothing to compare the given ones with, so the facade's
    // mismatch check cannot fire even though `elsewhere` is not where the window is.
    uncaptured.capturedBounds = std::nullopt;
    const platform::Rect elsewhere(10, 10, 300, 200);
    const auto uncapturedFailure =
        failureOf([&] { (void)facade->hotkeyWithOutcome("cmd+z", 0, uncaptured, elsewhere); });
    // The call still has to fail, since `failureOf` demands an error. Only the reason is left
    // open, as long as it is not the bounds mismatch.
    EXPECT_NE(messageOf(uncapturedFailure),
              "Exact-window receipt bounds do not match the captured window identity");
    // The call got past the facade's checks into the hot-key service, and the finalizer ran once
    // although the chord failed.
    EXPECT_EQ(finalized, 1);

    // The hot-key service's own guards: a claim only for Cmd+V with a hold, preparation only with
    // an editor receipt. The prepared form takes the receipt-less target as given, so it is the
    // hot-key service that refuses it.
    const std::string claimMisuse =
        "A temporary clipboard claim requires an exact-window Cmd+V chord with a positive hold.";
    // Receipt, claim and the hold of 50 are all in order, so the C key is the only thing wrong.
    EXPECT_EQ(messageOf(failureOf([&] { (void)facade->hotkeyWithOutcome("cmd+c", 50, received, claim); })),
              claimMisuse);
    // Here the chord and the hold are right and only the receipt is missing. Both guards answer
    // with the same text, so the message alone does not tell them apart.
    EXPECT_EQ(messageOf(failureOf([&] {
                  (void)facade->hotkeyWithOutcome("cmd+v", 50, bare, claim,
                                                  BackgroundWindowKeyboardPreparationMode::blankWindowChrome);
              })),
              claimMisuse);
    // Still 1 from the call above: neither claim refusal reached the finalizer.
    EXPECT_EQ(finalized, 1);
    EXPECT_TRUE(log.empty());
}

// The exact window's keyboard-focus proof runs before each key of the chord. A window moved before
// the first key refuses the chord with nothing sent; one moved once a key went out leaves the
// chord unknown, its keys counted and its modifier released, never a refusal.
TEST_F(UIAutomationServiceHotkeysTest, AnExactWindowChordIsRefusedWhenItsWindowMovedBeforeTheFirstKeyOnly) {
    const WindowMutationIdentity identity = untitledIdentity();
    const platform::Rect bounds = *identity.capturedBounds;
    const std::string at = " @" + std::to_string(notes);
    struct Row {
        std::string name;
        bool movedBefore;
        bool movedAfterFirstKey;
    };
    // Each row has one permitted ending: a result, a refusal or an indeterminate delivery. Each
    // branch below checks the row's flags, so a chord that ends the wrong way fails there even if
    // the details would match.
    for (const Row& row : {Row{"window in place", false, false}, Row{"moved before the first key", true, false},
                           Row{"moved after the first key", false, true}}) {
        SCOPED_TRACE(row.name);
        log.clear();
        // Moved after the identity was captured, so the bounds passed in still agree with the
        // identity but not with the live window. The facade's comparison passes and the focus
        // proof is what refuses.
        if (row.movedBefore)
            moveUntitled(1);
        if (row.movedAfterFirstKey)
            afterPost = [this] {
                afterPost = nullptr;
                // The user's move, off the main actor the key was posted on, done before the next key.
                platform::Task<bool>::detached([this] {
                    moveUntitled(1);
                    return true;
                }).value();
            };
        // Back where it was captured for the next row.
        const platform::ScopeExit restore([&]() noexcept {
            afterPost = nullptr;
            if (row.movedBefore || row.movedAfterFirstKey)
                moveUntitled(-1);
        });
        try {
            const auto result =
                platform::MainActor::run([&] { return facade->hotkeyWithOutcome("cmd+z", 0, identity, bounds); });
            EXPECT_FALSE(row.movedBefore || row.movedAfterFirstKey) << "sent";
            ASSERT_TRUE(result.outcome.has_value());
            EXPECT_EQ(result.outcome->state(), Outcome::State::dispatchedUnverified);
            // The exact-window form logs its hold even when it is zero, as "sleep 0" between the
            // press and the release of Z (6). The chord sent to a bare pid logs no such line.
            EXPECT_EQ(log, (Lines{"down 55" + at, "down 6" + at, "sleep 0", "up 6" + at, "up 55" + at,
                                  "sleep 10000000"}));
        } catch (const tovik::DesktopActionFailure& failure) {
            // Only a move before the first key may end as a refusal. Once a key is out, a refusal
            // marked safe to retry would be false.
            EXPECT_TRUE(row.movedBefore) << failure.message();
            EXPECT_EQ(failure.outcome().state(), Outcome::State::refused);
            EXPECT_TRUE(failure.outcome().dispatchState().is<Outcome::DispatchState::None>());
            EXPECT_EQ(failure.outcome().retrySafety(), Outcome::RetrySafety::safe);
            EXPECT_EQ(failure.message(), ExactWindowKeyboardFocusProof::notOnTargetMessage());
            EXPECT_TRUE(log.empty());
        } catch (const InputDeliveryIndeterminateError& error) {
            EXPECT_TRUE(row.movedAfterFirstKey) << error.localizedDescription();
            // The Command key's down and, released after the failed proof, its up.
            EXPECT_EQ(error.emittedUnitCount(), 2);
            // A missing cause becomes an empty string, so the search fails with a readable
            // message. The text is searched for rather than compared, which leaves room for
            // wording around it.
            const std::string cause = error.causeDescription().value_or("");
            EXPECT_NE(cause.find(ExactWindowKeyboardFocusProof::notOnTargetMessage()), std::string::npos) << cause;
            // Z (6) is absent: the proof failed before it was posted, and only the Command pair
            // went out.
            EXPECT_EQ(log, (Lines{"down 55" + at, "up 55" + at}));
        }
    }
}

TEST_F(UIAutomationServiceHotkeysTest, TheChordCapabilitiesAnswerTheirConstants) {
    // Goes through the general protocol so that each capability is found by `dynamic_cast`, as a
    // caller holding only that protocol would find it. A facade that stops implementing one of
    // them yields null and fails the matching assertion.
    UIAutomationServiceProtocol& service = *facade;
    auto* targeted = dynamic_cast<TargetedHotkeyServiceProtocol*>(&service);
    ASSERT_NE(targeted, nullptr);
    EXPECT_TRUE(targeted->supportsTargetedHotkeys());
    EXPECT_TRUE(targeted->supportsProcessGenerationPinnedHotkeys());
    // Support and reason go together: where a capability is reported as supported, the reason for
    // its absence must be empty.
    EXPECT_EQ(targeted->targetedHotkeyUnavailableReason(), std::nullopt);
    EXPECT_FALSE(targeted->targetedHotkeyRequiresEventSynthesizingPermission());
    auto* keyboard = dynamic_cast<ExactWindowTargetedKeyboardServiceProtocol*>(&service);
    ASSERT_NE(keyboard, nullptr);
    EXPECT_TRUE(keyboard->supportsExactWindowTargetedKeyboard());
    EXPECT_EQ(keyboard->exactWindowTargetedKeyboardUnavailableReason(), std::nullopt);
    // Exact-window typing delivers units of several mechanisms in one run.
    EXPECT_TRUE(keyboard->supportsExactWindowCompositeTypeDelivery());
    EXPECT_EQ(keyboard->exactWindowCompositeTypeDeliveryUnavailableReason(), std::nullopt);
    auto* guarded = dynamic_cast<ClipboardGuardedExactWindowHotkeyServiceProtocol*>(&service);
    ASSERT_NE(guarded, nullptr);
    EXPECT_TRUE(guarded->supportsClipboardGuardedExactWindowHotkeys());
    auto* prepared = dynamic_cast<PreparedClipboardGuardedExactWindowHotkeyServiceProtocol*>(&service);
    ASSERT_NE(prepared, nullptr);
    EXPECT_TRUE(prepared->supportsPreparedClipboardGuardedExactWindowHotkeys());

    // Reached through a protocol, a chord is the facade's.
    platform::MainActor::run([&] { targeted->hotkey("cmd+s", 0, notes); });
    // The same five lines as calling the facade directly with a pid: two presses, two releases and
    // the closing wait.
    EXPECT_EQ(log.size(), 5U);
}

} // namespace
} // namespace ui_automation_service_hotkeys_tests
} // namespace tovik::automation
