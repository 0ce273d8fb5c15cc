/*
 * Runs the typing calls of the automation facade against a simulated desktop and checks both what
 * reached the fields and what the caller was told. Each fixture loads the demo scene, builds a
 * facade over a snapshot store and a feedback recorder, and leaves Notes or Viewer in front to
 * choose foreground or background delivery. The tests then read the field text, the call log and
 * the posted events, and compare them with the returned outcome or the thrown failure. A refusal
 * must leave no trace on the desktop, while a run stopped partway must report the units already
 * sent. Setup order matters: the backends go in before identities are read, and call logs are
 * cleared after the preparation that would fill them.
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
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Desktop/KeyboardKeyCodes.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotStoreTesting.hpp"
#include "TovikAutomationKit/TypingService/TypeServiceDemoTesting.hpp"
#include "TovikAutomationKit/UIAutomationService/ExactWindowSnapshotTesting.hpp"
#include "TovikFoundation/SharedVocabulary/StandardErrorCode.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace ui_automation_service_typing_tests {
namespace {

using Delivery = DesktopActionOutcome::Delivery;
// The window id that the demo scene gives the Notes window titled Untitled. greetingTarget looks
// the window up by this id and dereferences the result unchecked, so the scene file and this
// constant must change together.
constexpr std::uint32_t kFacadeTypingUntitled = 101;

// What the feedback client was asked to show.
class TypingFeedbackRecorder final : public AutomationFeedbackClient {
public:
    // The arguments of one feedback call, kept for later inspection. The target window is the one
    // argument left out.
    struct Shown {
        std::vector<std::string> keys;
        double duration = 0;
        TypingCadence cadence = TypingCadence::fixed(0);
        bool masked = false;
    };
    // Stores the call and answers true, so the facade sees its feedback as shown. An empty `shown`
    // therefore means that the facade made no such call, not that one failed.
    bool showTypingFeedback(std::vector<std::string> keys, double duration, TypingCadence cadence,
                            bool masksTypedText, std::optional<VisualizerTargetWindow>) override {
        shown.push_back({std::move(keys), duration, cadence, masksTypedText});
        return true;
    }
    std::vector<Shown> shown;
};

// The demo desktop (Notes with its focused "greeting" reading "Hello world", Viewer) and a facade
// with the host's background-first input policy.
class UIAutomationServiceTypingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The ids come back in the order of the apps in the scene file, so Notes has to stay first
        // and Viewer second. at() throws if the scene holds fewer than two apps.
        const auto pids = platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop);
        notes = pids.at(0);
        viewer = pids.at(1);
        // Installed once the scene is populated and before the first identity lookup, because the
        // static resolver calls below take no desktop argument and have to reach the simulated
        // one.
        backends.emplace(desktop.backends());
        // The process id together with this start value names one generation of the process. Tests
        // change the start value or relaunch the app to get a mismatch under the same id.
        notesStart = *SystemIdentityResolver::processStartIdentity(notes);
        // The constructor takes its collaborators by position and most are null here. Only the
        // snapshot store, the input policy, the feedback recorder and the lane coordinator are
        // supplied, so a new parameter in the middle shifts which slot each of them fills.
        facade = std::make_shared<UIAutomationService>(
            snapshots, nullptr, SearchPolicy::balanced,
            UIInputPolicy(UIInputStrategy::actionFirst, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, UIInputStrategy::actionOnly, UIInputStrategy::actionOnly, {}),
            nullptr, nullptr, nullptr, nullptr, nullptr, feedback, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, coordinator);
    }
    // A late read on the worker lanes ends before the desktop goes away.
    void TearDown() override { detachedReads.drain(); }

    // Builds the receipt for the greeting field: window identity, window bounds and focused
    // element. The bounds are taken from the identity itself, so those two agree by construction
    // and a test that wants a mismatch has to make it. The default frame must equal the field's
    // frame in the demo scene; passing another frame gives a receipt for a place where the field
    // is not.
    ExactWindowKeyboardTarget greetingTarget(platform::Rect frame = platform::Rect(132, 130, 480, 28)) const {
        const auto identity = *SystemIdentityResolver::windowMutationIdentity(kFacadeTypingUntitled);
        return ExactWindowKeyboardTarget{identity, *identity.capturedBounds,
                                         FocusedElementIdentity{notes, kFacadeTypingUntitled, "AXTextField",
                                                                std::nullopt, std::nullopt, frame}};
    }

    // Hands back whatever `run` throws, of any type, so that a test can compare its text or class
    // afterwards. If nothing is thrown, the test is marked as failed but goes on, and the caller
    // gets a null pointer.
    template <typename F> std::exception_ptr failureOf(F&& run) {
        try {
            run();
            ADD_FAILURE() << "no error";
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    platform::sim::Desktop desktop;
    // Optional because the backends can be made only in SetUp, after the scene has been applied.
    // Being declared after `desktop`, it is destroyed before it, so the backends are withdrawn
    // while the desktop still exists.
    std::optional<platform::ScopedBackends> backends;
    // The facade's detached reads never meet a real-clock deadline.
    testing::HeldDetachedReads detachedReads;
    std::int32_t notes = 0;
    std::int32_t viewer = 0;
    std::uint64_t notesStart = 0;
    platform::testing::TempDir lanes;
    // Reads the path of `lanes` in its initializer, so the directory member has to be declared
    // first.
    DesktopOperationLaneCoordinator coordinator{lanes.path()};
    std::shared_ptr<InMemorySnapshotManager> snapshots = std::make_shared<InMemorySnapshotManager>(
        InMemorySnapshotManager::Options(600, 25, false, false), nullptr);
    // Shared with the facade, which is how a test can read what the facade asked to be shown.
    std::shared_ptr<TypingFeedbackRecorder> feedback = std::make_shared<TypingFeedbackRecorder>();
    std::shared_ptr<UIAutomationService> facade;
};

// Checks the pure mapping from actions to display keys, with no desktop needed. A clear becomes
// two keys, select all and delete; text becomes one key per character; a special key becomes its
// name in braces. So clear, "ab" and return give 2 + 2 + 1 = 5 entries, in the order of the
// actions.
TEST(UIAutomationServiceKeySequence, ClearsKeysAndCharactersBecomeDisplayKeys) {
    EXPECT_EQ(UIAutomationService::keySequence(
                  {TypeAction::clear(), TypeAction::text("ab"), TypeAction::key(SpecialKey::return_)}),
              (std::vector<std::string>{"{cmd+a}", "{delete}", "a", "b", "{return}"}));
    // The names are not formed by one rule: two carry an underscore and "pagedown" does not. Each
    // is pinned as a literal so that a uniform renaming would be noticed.
    EXPECT_EQ(UIAutomationService::keySequence({TypeAction::key(SpecialKey::forwardDelete),
                                                TypeAction::key(SpecialKey::capsLock),
                                                TypeAction::key(SpecialKey::pageDown)}),
              (std::vector<std::string>{"{forward_delete}", "{caps_lock}", "{pagedown}"}));
    // Text is split by what a reader sees as one character, not by byte or code point. The 11
    // bytes here hold four code points, each base followed by a mark that modifies it, and must
    // give two keys. Splitting by code point would give four, with the marks standing alone.
    EXPECT_EQ(
        UIAutomationService::keySequence({TypeAction::text("e\xCC\x81\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD")}),
        (std::vector<std::string>{"e\xCC\x81", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"}));
    // Empty text adds no key at all, not an empty one. The feedback test further down relies on
    // this to expect no display.
    EXPECT_TRUE(UIAutomationService::keySequence({TypeAction::text("")}).empty());
}

// Typing that names the snapshot it is aimed from reaches only the field that snapshot saw focused.
// The field's receipt (process, window, role, frame) is what anything drawn in its place shows
// too: a field with other words there is refused before any unit, and so is a snapshot that is
// gone or saw another element focused; the field as the snapshot saw it is typed into.
TEST_F(UIAutomationServiceTypingTest, TypingThatNamesItsSnapshotReachesOnlyTheFieldItSawFocused) {
    // Every row types at this same receipt. What differs between rows is the label the live field
    // shows and the snapshot that is named, so a different result can come only from those two.
    const ExactWindowKeyboardTarget target = greetingTarget();
    const auto greeting = desktop.element(notes, "greeting");
    ASSERT_TRUE(greeting.has_value());
    // A snapshot of Untitled whose focused element is the greeting field labelled `label`.
    const auto recordSnapshot = [&](const FocusedElementIdentity& focused) {
        // Stores a snapshot that always describes the field as "Greeting" holding "Hello world" at
        // the receipt's frame, whatever the live desktop shows at that moment. Only the focused
        // element in the window context follows the argument. That lets a row make the snapshot
        // disagree with the live label, or with the receipt's focused element, one at a time.
        const std::string id = snapshots->createSnapshot();
        ElementDetectionResult result = testing::exactWindowSnapshot(
            id, {"Notes", "com.example.Notes", "Untitled", target.windowIdentity, target.windowBounds});
        DetectedElement field;
        field.id = "greeting_field";
        field.type = ElementType::textField;
        field.label = "Greeting";
        field.value = "Hello world";
        field.bounds = target.focusedElement.frame;
        field.isEnabled = true;
        field.attributes = {{"role", "AXTextField"}, {"isFocused", "true"}};
        result.elements.textFields.push_back(field);
        // The focused element is kept in the window context, separately from the "isFocused"
        // attribute above. In the row that saw another element focused, the two differ: the
        // greeting is still listed, but the context names the other frame.
        result.metadata.windowContext = result.metadata.windowContext->replacingFocusedElement(focused);
        snapshots->storeDetectionResult(id, result);
        return id;
    };
    // Same process, window and role as the greeting, but 40 points lower (y 170 instead of 130),
    // so the frame alone sets it apart.
    FocusedElementIdentity elsewhere = target.focusedElement;
    elsewhere.frame = platform::Rect(132, 170, 480, 28);
    // One case: the label to put on the live field, the snapshot to name, and the text expected in
    // the refusal.
    struct Row {
        const char* name;
        std::string label;
        std::function<std::optional<std::string>()> snapshot;
        // Empty: the field is typed into (the refused rows come first, the field still as it was).
        std::string refusal;
    };
    // The first and last rows both show "Email" on the live field. The first is refused because
    // the snapshot remembers "Greeting"; the last types, because without a snapshot there is no
    // label to compare and the receipt matches.
    const std::vector<Row> rows{
        {"another field drawn in its place", "Email", [&] { return recordSnapshot(target.focusedElement); },
         R"(is now AXTextField "Email")"},
        {"a snapshot the store no longer keeps", "Greeting", [] { return std::string("gone-snapshot"); },
         "snapshot gone-snapshot is no longer kept"},
        {"a snapshot that saw another element focused", "Greeting", [&] { return recordSnapshot(elsewhere); },
         "did not record this focused element in this window"},
        {"the field the snapshot saw", "Greeting", [&] { return recordSnapshot(target.focusedElement); }, ""},
        {"no snapshot named: the receipt alone", "Email", [] { return std::optional<std::string>(); }, ""},
    };
    // Notes is put in the background, so the rows that type must do so without bringing it
    // forward. The check after the loop covers all rows together.
    desktop.activate(viewer);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The live label is set before the row's snapshot is made. The snapshot carries its own
        // fixed label, so this change does not leak into it.
        desktop.setAttribute(*greeting, "AXDescription", platform::Value::string(row.label));
        const std::optional<std::string> snapshotId = row.snapshot();
        try {
            const auto done = platform::MainActor::run([&] {
                // The clear makes the result independent of what the field held. The last row
                // starts from the "Bye" of the row before it and still has to end with exactly
                // "Bye".
                return facade->typeActionsWithOutcome({TypeAction::clear(), TypeAction::text("Bye")},
                                                      TypingCadence::fixed(0), snapshotId, target);
            });
            // Reached only if the call returned. For a row with an expected refusal this line
            // reports that text was typed where it should have been refused.
            EXPECT_TRUE(row.refusal.empty()) << "typed";
            EXPECT_EQ(desktop.text(notes, "greeting"), "Bye");
            EXPECT_EQ(done.payload, (TypeResult{3, 0, 0}));
        } catch (const DesktopActionFailure& failure) {
            // A failure in a row meant to type ends the whole test here with its message. Any
            // other exception type is not caught, so it fails the test as well instead of passing
            // for a refusal.
            ASSERT_FALSE(row.refusal.empty()) << failure.message();
            EXPECT_NE(failure.message().find(row.refusal), std::string::npos) << failure.message();
            EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused);
            // A refusal has to come before the first unit. With no unit dispatched, retrying
            // cannot type anything twice, which is why the outcome may call a retry safe.
            EXPECT_TRUE(failure.outcome().dispatchState().is<DesktopActionOutcome::DispatchState::None>());
            EXPECT_EQ(failure.outcome().retrySafety(), DesktopActionOutcome::RetrySafety::safe);
            EXPECT_EQ(failure.standardErrorCode(), StandardErrorCode::snapshotStale);
            EXPECT_EQ(desktop.text(notes, "greeting"), "Hello world");
        }
    }
    EXPECT_EQ(desktop.frontmostPid(), viewer);
}

TEST_F(UIAutomationServiceTypingTest, TheFocusedFieldOfABackgroundWindowIsRewrittenAndConfirmed) {
    desktop.activate(viewer);
    const auto done = platform::MainActor::run([&] {
        return facade->typeActionsWithOutcome({TypeAction::clear(), TypeAction::text("Bye")},
                                              TypingCadence::fixed(0), std::nullopt, greetingTarget());
    });
    EXPECT_EQ(desktop.text(notes, "greeting"), "Bye");
    EXPECT_EQ(done.payload, (TypeResult{3, 0, 0}));
    ASSERT_TRUE(done.outcome);
    // Four units: one for the clear and one for each of the three characters of "Bye". The payload
    // counts only the characters, hence 3 there and 4 here. The change counts as confirmed because
    // the receipt names the field, so its text can be read back.
    EXPECT_EQ(*done.outcome,
              DesktopActionOutcome::confirmedChange(
                  DesktopActionOutcome::Route::local,
                  Delivery{Delivery::Mechanism::accessibilityValue, Delivery::Mode::background},
                  DesktopActionOutcome::DispatchUnitCount::make(4)));
    EXPECT_TRUE(done.targetIdentity.has_value());
    EXPECT_EQ(desktop.frontmostPid(), viewer);
    // Background typing shows nothing.
    EXPECT_TRUE(feedback->shown.empty());
}

// Gives each targeted form one value that cannot be right and expects its own error text. The
// cases run on one desktop, and the single text check at the end shows that none of them typed.
TEST_F(UIAutomationServiceTypingTest, EachFormRefusesWhatItCannotProveBeforeTyping) {
    const std::vector<TypeAction> actions{TypeAction::text("x")};
    const auto cadence = TypingCadence::fixed(0);
    EXPECT_EQ(platform::localizedDescriptionOf(failureOf([&] {
                  facade->typeActions(actions, cadence, std::nullopt, ApplicationProcessIdentity{0, 1});
              })),
              "Target PID must be positive.");
    EXPECT_EQ(platform::localizedDescriptionOf(failureOf([&] {
                  // The process id is live but its start value is off by one, which is how a
                  // reused id looks. The id alone would have passed.
                  facade->typeActionsWithOutcome(actions, cadence, std::nullopt,
                                                 ApplicationProcessIdentity{notes, notesStart + 1});
              })),
              TovikError::invalidInput(
                  std::string("Background typing target process exited or changed process generation"))
                  .localizedDescription());
    auto identity = greetingTarget().windowIdentity;
    // One point to the right is enough: the bounds passed beside the identity must equal the
    // bounds captured in it, with no tolerance for a shift of this size.
    const platform::Rect moved = identity.capturedBounds->offsetBy(1, 0);
    EXPECT_EQ(
        platform::localizedDescriptionOf(failureOf(
            [&] { facade->typeActionsWithOutcome(actions, cadence, std::nullopt, identity, moved); })),
        TovikError::snapshotStale("Exact-window receipt bounds do not match the captured window identity")
            .localizedDescription());
    // A receipt whose centre lies outside the window.
    const auto outside = greetingTarget(platform::Rect(-1000, -1000, 10, 10));
    EXPECT_NE(platform::localizedDescriptionOf(failureOf([&] {
                  facade->typeActionsWithOutcome(actions, cadence, std::nullopt, outside);
              })).find("outside the exact target window"),
              std::string::npos);
    EXPECT_EQ(desktop.text(notes, "greeting"), "Hello world");
}

// Typing with no target goes to whatever has the focus, so Notes is brought forward first. This
// road shows its keys to the user and, having been given no target, reports none.
TEST_F(UIAutomationServiceTypingTest, UntargetedTypingShowsItsKeysAndReportsNoTarget) {
    desktop.activate(notes);
    const auto done = platform::MainActor::run([&] {
        return facade->typeActionsWithOutcome(
            {TypeAction::clear(), TypeAction::text("ab"), TypeAction::key(SpecialKey::return_)},
            TypingCadence::fixed(0), std::nullopt);
    });
    EXPECT_EQ(done.targetIdentity, std::nullopt);
    ASSERT_EQ(feedback->shown.size(), 1U);
    // The same five keys that keySequence gives for these actions: the display is fed by that
    // mapping, not by the events sent.
    EXPECT_EQ(feedback->shown.front().keys,
              (std::vector<std::string>{"{cmd+a}", "{delete}", "a", "b", "{return}"}));
    EXPECT_EQ(feedback->shown.front().duration, 2.0);
    EXPECT_FALSE(feedback->shown.front().masked);

    // Emptied so that the last check sees the second call alone. Empty text yields no keys, and
    // then no feedback is requested.
    feedback->shown.clear();
    (void)platform::MainActor::run([&] {
        return facade->typeActionsWithOutcome({TypeAction::text("")}, TypingCadence::fixed(0), std::nullopt);
    });
    EXPECT_TRUE(feedback->shown.empty());
}

TEST_F(UIAutomationServiceTypingTest, ASecretTypedIntoAPasswordFieldIsMaskedAndNeverLogged) {
    // Captures from debug level up, so the detailed messages are searched for the secret along
    // with the more severe ones.
    platform::testing::LogCapture logs(platform::log::Level::debug);
    desktop.activate(notes);
    // Turns the ordinary greeting into a password field through its subrole. The caller passes no
    // hint that the text is secret; the masking has to come from the focused field.
    desktop.setAttribute(*desktop.element(notes, "greeting"), "AXSubrole",
                         platform::Value::string("AXSecureTextField"));
    const std::string secret = "hunter2-secret";
    (void)platform::MainActor::run(
        [&] { return facade->typeWithOutcome(secret, std::nullopt, false, 0, std::nullopt); });
    ASSERT_EQ(feedback->shown.size(), 1U);
    EXPECT_TRUE(feedback->shown.front().masked);
    // A failed run does not reveal it either.
    (void)failureOf(
        [&] { facade->type(secret, std::string("no such field " + secret), false, 0, std::nullopt); });
    for (const auto& message : logs.messages())
        EXPECT_EQ(message.find(secret), std::string::npos) << message;
}

// A process relaunched under the same id between the request and its first unit is another
// generation: the pinned run refuses before typing into it.
TEST_F(UIAutomationServiceTypingTest, ARelaunchUnderTheSameProcessIdIsRefusedBeforeAnyUnit) {
    // Loads the scene again to get a fresh description of Notes, the first app in the file, to
    // launch it with.
    auto notesSpec = platform::sim::Scene::load(platform::testing::demoSceneFile()).apps.at(0).spec;
    desktop.quit(notes);
    notesSpec.pid = notes;
    for (auto& window : notesSpec.windows)
        window.id = std::nullopt; // window ids are never reused
    // The launch has to return the old id, and the start value has to differ below. Without both
    // conditions the test would not be about a reused process id.
    ASSERT_EQ(desktop.launch(notesSpec), notes);
    // Gives the relaunched app the same focused field as before, so that typing would succeed if
    // the generation were not checked.
    desktop.setFocusedElement(*desktop.element(notes, "greeting"), std::nullopt);
    const auto relaunchedStart = SystemIdentityResolver::processStartIdentity(notes);
    ASSERT_TRUE(relaunchedStart);
    ASSERT_NE(*relaunchedStart, notesStart);
    const auto before = desktop.text(notes, "greeting");
    // Quitting, launching and focusing may have left calls behind; from here on, the log holds
    // only what the typing calls cause.
    desktop.clearCallLog();

    const std::vector<TypeAction> actions{TypeAction::clear(), TypeAction::text("x")};
    // The live id paired with the start value read in SetUp, that is, the process before the
    // relaunch.
    const ApplicationProcessIdentity captured{notes, notesStart};
    const auto expected =
        TovikError::invalidInput(
            std::string("Background typing target process exited or changed process generation"))
            .localizedDescription();
    EXPECT_EQ(platform::localizedDescriptionOf(failureOf([&] {
                  platform::MainActor::run([&] {
                      return facade->typeActionsWithOutcome(actions, TypingCadence::fixed(0), std::nullopt,
                                                            captured);
                  });
              })),
              expected);
    // The plain twin raises the same error.
    EXPECT_EQ(platform::localizedDescriptionOf(failureOf([&] {
                  platform::MainActor::run([&] {
                      return facade->typeActions(actions, TypingCadence::fixed(0), std::nullopt, captured);
                  });
              })),
              expected);
    EXPECT_EQ(desktop.text(notes, "greeting"), before);
    // Text can arrive by posted keys or by a value written through accessibility. Both are
    // checked, since unchanged text alone would miss a unit sent to another element.
    EXPECT_TRUE(desktop.postedEvents().empty());
    for (const auto& call : desktop.callLog())
        EXPECT_NE(call.function, "setAttributeValue") << call.detail;
}

// The facade over the demo desktop's snapshot holding the greeting field, with Notes in front.
class UIAutomationServiceTextTypingTest : public testing::TypeServiceDemoTest {
protected:
    void SetUp() override {
        TypeServiceDemoTest::SetUp();
        desktop.activate(notes);
        // Activation and the base setup may leave calls in the log, and valueWrites counts over
        // the whole log, so it starts empty for each test.
        desktop.clearCallLog();
        facade = std::make_shared<UIAutomationService>(
            store, nullptr, SearchPolicy::balanced, policy(UIInputStrategy::actionFirst), nullptr, nullptr,
            nullptr, nullptr, nullptr, feedback, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, coordinator);
    }
    // Replaces the greeting, found by name in the demo snapshot, with "abc". Only the delay varies
    // between callers, and that alone decides between one value write and typing by keys.
    UIAutomationActionResult<> typeGreeting(std::int64_t typingDelay) {
        return platform::MainActor::run([&] {
            return facade->typeWithOutcome("abc", std::string("greeting"), true, typingDelay,
                                           std::string(kDemoSnapshot));
        });
    }
    // Counts writes of the text value only. Other attributes, such as the focus, are set through
    // the same call and must not be taken for typing.
    std::int64_t valueWrites() const {
        std::int64_t writes = 0;
        for (const auto& call : desktop.callLog())
            if (call.function == "setAttributeValue" && call.detail == "AXValue")
                ++writes;
        return writes;
    }

    std::shared_ptr<TypingFeedbackRecorder> feedback = std::make_shared<TypingFeedbackRecorder>();
    std::shared_ptr<UIAutomationService> facade;
};

// With no delay the whole text goes in as one value: "abc" costs one write, where typing by units
// would need a clear and three characters. No key is posted.
TEST_F(UIAutomationServiceTextTypingTest, ANamedFocusedFieldIsReplacedByOneValueWrite) {
    const auto typed = typeGreeting(0);
    EXPECT_EQ(desktop.text(notes, "greeting"), "abc");
    EXPECT_EQ(valueWrites(), 1);
    EXPECT_TRUE(keyPostings().empty());
    ASSERT_TRUE(typed.outcome);
    ASSERT_TRUE(typed.outcome->delivery());
    EXPECT_EQ(typed.outcome->delivery()->mechanism, Delivery::Mechanism::accessibilityValue);
    EXPECT_EQ(typed.targetIdentity, std::nullopt);
}

// With a delay the value write declines: the field is clicked (focused through accessibility, as
// the click service may), cleared with the global chord and typed one character per key, each at
// least the delay after the one before.
TEST_F(UIAutomationServiceTextTypingTest, WithADelayTheFieldIsClickedClearedAndTypedAtThatPace) {
    // The note holds the focus: only the click on the greeting field brings the keys there.
    const auto note = desktop.text(notes, "note");
    // Takes the focus off the greeting that typeGreeting names. If the click were skipped, the
    // keys would change the note, and the comparison with its earlier text would show it.
    desktop.setFocusedElement(*desktop.element(notes, "note"), std::nullopt);
    const auto typed = typeGreeting(25);
    EXPECT_EQ(desktop.text(notes, "greeting"), "abc");
    EXPECT_EQ(desktop.text(notes, "note"), note);
    EXPECT_EQ(valueWrites(), 0);
    ASSERT_TRUE(typed.outcome);
    EXPECT_EQ(typed.outcome->delivery(),
              (Delivery{Delivery::Mechanism::globalEvents, Delivery::Mode::foreground}));

    using platform::cg::EventType;
    const auto postings = desktop.postedEvents();
    std::vector<std::string> kinds;
    std::vector<std::uint64_t> characterTimes;
    for (const auto& posting : postings) {
        const auto type = posting.event.type();
        if (type != EventType::keyDown)
            continue;
        // The command key's own press is dropped before the flags are looked at. Its event can
        // carry the command flag too, and would then be counted as a second "select all".
        const auto code = posting.event.integerValueField(platform::cg::EventField::keyboardEventKeycode);
        if (code == platform::keyboard::keycode::command)
            continue; // the chord's modifier
        if (posting.event.flags().contains(platform::cg::EventFlags::command()))
            kinds.push_back("select all");
        else if (code == platform::keyboard::keycode::delete_)
            kinds.push_back("delete");
        else {
            kinds.push_back("character");
            characterTimes.push_back(posting.event.timestamp());
        }
    }
    EXPECT_EQ(kinds,
              (std::vector<std::string>{"select all", "delete", "character", "character", "character"}));
    ASSERT_EQ(characterTimes.size(), 3U);
    // Compares neighbouring characters, so three characters give two gaps. Timestamps are in
    // nanoseconds and the delay in milliseconds: 25 becomes 25,000,000. Only a lower bound is set,
    // since a slower pace also respects the delay.
    for (std::size_t i = 1; i < characterTimes.size(); ++i)
        EXPECT_GE(characterTimes[i] - characterTimes[i - 1], 25'000'000U);
}

// The facade over the demo desktop with a snapshot whose capture of Notes' window gives its
// pixels authority over that window; Viewer is in front, Notes' note holds the focus.
class UIAutomationServiceExactWindowTypingTest : public testing::TypeServiceDemoTest {
protected:
    void SetUp() override {
        TypeServiceDemoTest::SetUp();
        // Replaces the base fixture's store before the facade is built, because the facade keeps
        // working with the store it was given.
        store = storeWithWindowPixels();
        facade = facadeOver(store);
        desktop.activate(viewer);
        desktop.setFocusedElement(*desktop.element(notes, "note"), std::nullopt);
        // Kept so that tests can show the note, which starts with the focus, received none of the
        // text meant for the greeting.
        note = *desktop.text(notes, "note");
        desktop.clearCallLog();
    }
    // Builds the same facade over any snapshot store, so a test can swap in a store that fails
    // while everything else stays equal.
    std::shared_ptr<UIAutomationService> facadeOver(std::shared_ptr<SnapshotManagerProtocol> snapshots) {
        return std::make_shared<UIAutomationService>(
            std::move(snapshots), nullptr, SearchPolicy::balanced, policy(UIInputStrategy::actionFirst), nullptr,
            nullptr, nullptr, nullptr, nullptr, feedback, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, coordinator);
    }
    // Aims at the centre of the greeting's current frame; a frame of (132, 130, 480, 28) gives the
    // point (372, 144). Reading the live frame keeps the point inside the field if the scene's
    // layout changes.
    ExactWindowPixelFocusTypeRequest onGreeting(std::vector<TypeAction> actions) const {
        const auto frame = liveFrame("greeting");
        return ExactWindowPixelFocusTypeRequest{platform::Point{frame.midX(), frame.midY()},
                                                std::move(actions),
                                                TypingCadence::fixed(0),
                                                kDemoSnapshot,
                                                windowIdentity,
                                                windowBounds};
    }
    // Takes the service as an argument because one test types through a facade of its own instead
    // of the fixture's.
    UIAutomationActionResult<TypeResult> typeByFocusingPixel(UIAutomationService& typing,
                                                             const ExactWindowPixelFocusTypeRequest& request) {
        return platform::MainActor::run([&] { return typing.typeActionsByFocusingPixelWithOutcome(request); });
    }
    template <typename F> static std::exception_ptr failureOf(F&& run) {
        try {
            run();
        } catch (...) {
            return std::current_exception();
        }
        ADD_FAILURE() << "no error";
        return nullptr;
    }
    // The identity expected in results: the window with its bounds and no focused element, even
    // when the typing went to a known field.
    DesktopTargetIdentity typedWindow() const {
        return DesktopTargetIdentity(UIAutomationTarget::ExactWindow(windowIdentity, windowBounds, std::nullopt));
    }

    std::shared_ptr<TypingFeedbackRecorder> feedback = std::make_shared<TypingFeedbackRecorder>();
    std::shared_ptr<UIAutomationService> facade;
    std::string note;
};

// The click moves the focus from the note to the greeting field; the facade's proof accepts it and
// the field is rewritten in the background, confirmed by reading it back.
TEST_F(UIAutomationServiceExactWindowTypingTest, FocusingAPixelThenTypingRewritesTheClickedField) {
    const auto typed = typeByFocusingPixel(*facade, onGreeting({TypeAction::clear(), TypeAction::text("hi")}));
    EXPECT_EQ(desktop.text(notes, "greeting"), "hi");
    EXPECT_EQ(desktop.text(notes, "note"), note);
    // Two characters of "hi" in the payload; the clear and the click are counted only as
    // dispatched units.
    EXPECT_EQ(typed.payload, (TypeResult{2, 0, 0}));
    ASSERT_TRUE(typed.outcome);
    EXPECT_EQ(typed.outcome->state(), DesktopActionOutcome::State::confirmedChange);
    // The click and three accessibility edits.
    EXPECT_EQ(typed.outcome->dispatchState().unitCount(), DesktopActionOutcome::DispatchUnitCount::make(4));
    EXPECT_EQ(typed.targetIdentity, typedWindow());
    EXPECT_EQ(desktop.frontmostPid(), viewer);
    EXPECT_TRUE(feedback->shown.empty());
}

// The window's identity and bounds are proven before the first unit; the focused field of the
// background window takes the text, unconfirmed since no receipt names the field.
TEST_F(UIAutomationServiceExactWindowTypingTest, TheIdentityAndBoundsFormTypesIntoTheWindowsFocusedField) {
    // This form does not click, so the field must already have the focus within its background
    // window.
    desktop.setFocusedElement(*desktop.element(notes, "greeting"), std::nullopt);
    const auto typed = platform::MainActor::run([&] {
        return facade->typeActionsWithOutcome({TypeAction::clear(), TypeAction::text("Bye")},
                                              TypingCadence::fixed(0), std::nullopt, windowIdentity, windowBounds);
    });
    EXPECT_EQ(desktop.text(notes, "greeting"), "Bye");
    EXPECT_EQ(desktop.text(notes, "note"), note);
    EXPECT_EQ(typed.payload, (TypeResult{3, 0, 0}));
    ASSERT_TRUE(typed.outcome);
    // The same four accessibility units as a receipt-based run of "Bye", but reported as accepted
    // instead of confirmed. The window is known, yet not which field was meant, so nothing can be
    // read back as proof.
    EXPECT_EQ(*typed.outcome,
              DesktopActionOutcome::dispatchedUnverified(
                  DesktopActionOutcome::Route::local,
                  Delivery{Delivery::Mechanism::accessibilityValue, Delivery::Mode::background},
                  DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                  DesktopActionOutcome::DispatchUnitCount::make(4)));
    EXPECT_EQ(typed.targetIdentity, typedWindow());
    EXPECT_EQ(desktop.frontmostPid(), viewer);
}

// The focus leaves the clicked field after the clear: the proof before the next character fails,
// so nothing more reaches the field that was proven before, and the run reports the prefix.
TEST_F(UIAutomationServiceExactWindowTypingTest, AFailedProofBetweenUnitsStopsTypingIntoTheOldReceiver) {
    // The pixel's focus write is the first input the desktop takes, the clear the second.
    desktop.setInputHook(2, [this] {
        desktop.setFocusedElement(*desktop.element(notes, "note"), std::nullopt);
    });
    const auto error = failureOf(
        [&] { typeByFocusingPixel(*facade, onGreeting({TypeAction::clear(), TypeAction::text("hi")})); });
    const auto* failure = platform::errorAs<DesktopActionFailure>(error);
    ASSERT_NE(failure, nullptr) << platform::localizedDescriptionOf(error);
    EXPECT_EQ(failure->message(), "Pixel-focus typing stopped after a click or keyboard prefix was dispatched.");
    EXPECT_TRUE(failure->outcome().dispatchState().mutationDispatched());
    // The prefix is the focus write and the clear; no character followed it anywhere.
    EXPECT_EQ(failure->outcome().state(), DesktopActionOutcome::State::indeterminate);
    // Two of the four units of a full run. An earlier stop with nothing dispatched would be a
    // refusal; here a caller that retried blindly would repeat work already done.
    EXPECT_EQ(failure->outcome().dispatchState().unitCount(), DesktopActionOutcome::DispatchUnitCount::make(2));
    // Empty, not "Hello world": the clear took effect and is left as it is, with no attempt to
    // restore the old text.
    EXPECT_EQ(desktop.text(notes, "greeting"), "");
    EXPECT_EQ(desktop.text(notes, "note"), note);
    std::vector<std::string> writes;
    for (const auto& call : desktop.callLog())
        if (call.function == "setAttributeValue")
            writes.push_back(call.detail);
    // Lists the writes in order, which shows where the run stopped. A character sent after the
    // focus moved would appear as a second "AXValue", whichever field it reached.
    EXPECT_EQ(writes, (std::vector<std::string>{"AXFocused", "AXValue"}));
    EXPECT_TRUE(desktop.postedEvents().empty());
}

// Typing through the keyboard road proves the window before each unit, with and without a receipt
// of its field. The window moved before the first unit refuses the typing with nothing written;
// moved once a unit went out, the typing stops there, unknown with that unit counted, never a
// refusal.
TEST_F(UIAutomationServiceExactWindowTypingTest, TypingIsRefusedWhenItsWindowMovedBeforeTheFirstUnitOnly) {
    desktop.setFocusedElement(*desktop.element(notes, "greeting"), std::nullopt);
    // Shifts the window sideways relative to where it is now, so +1 followed by -1 brings it back.
    // It writes the position through the accessibility backend, which is why the log is later
    // filtered by attribute.
    const auto moveWindow = [this](double dx) {
        const platform::Rect frame = *desktop.windowFrame(windowID);
        ASSERT_EQ(desktop.backends().ax->setAttributeValue(
                      *desktop.windowElement(windowID), "AXPosition",
                      platform::Value::box(platform::ValueBox::point(
                          platform::Point{frame.origin.x + dx, frame.origin.y}))),
                  0);
    };
    struct Row {
        const char* form;
        bool withReceipt;
        bool movedBefore;
    };
    // Both forms are run with both timings. The loop shares one desktop, so each round has to put
    // the window back for the next.
    for (const Row& row : {Row{"window and bounds", false, true}, Row{"window and bounds", false, false},
                           Row{"field receipt", true, true}, Row{"field receipt", true, false}}) {
        SCOPED_TRACE(std::string(row.form) + (row.movedBefore ? ", moved before" : ", moved after a unit"));
        // Read anew in each round, because a round that moves the window after a unit leaves a
        // changed field behind.
        const auto before = desktop.text(notes, "greeting");
        // Taken while the window is in its original place, so the receipt is valid until the move
        // makes it stale.
        const FocusedElementIdentity receipt = greetingReceipt();
        desktop.clearCallLog();
        if (row.movedBefore)
            moveWindow(1);
        else
            // After the first character's write, on the lane that wrote it.
            desktop.setInputHook(1, [&] { moveWindow(1); });
        const auto error = failureOf([&] {
            platform::MainActor::run([&] {
                const std::vector<TypeAction> actions{TypeAction::text("Bye")};
                if (row.withReceipt)
                    return facade->typeActionsWithOutcome(
                        actions, TypingCadence::fixed(0), std::nullopt,
                        ExactWindowKeyboardTarget{windowIdentity, windowBounds, receipt});
                return facade->typeActionsWithOutcome(actions, TypingCadence::fixed(0), std::nullopt, windowIdentity,
                                                      windowBounds);
            });
        });
        // The hook refers to locals of this round, so it is taken out before they go out of scope
        // and before the window is moved back, which is itself a write.
        desktop.setInputHook(0, {});
        moveWindow(-1);
        std::int64_t writes = 0;
        // Counts text writes only; the test's own moves are "AXPosition" writes in the same log.
        for (const auto& call : desktop.callLog())
            writes += call.function == "setAttributeValue" && call.detail == "AXValue" ? 1 : 0;
        // The two timings end in different error types. A move before the first unit gives a
        // failure with a refused outcome; a move after it gives the indeterminate error with a
        // unit count. Each branch requires its own type before reading it.
        const auto* failure = platform::errorAs<DesktopActionFailure>(error);
        const auto* indeterminate = platform::errorAs<InputDeliveryIndeterminateError>(error);
        if (row.movedBefore) {
            ASSERT_NE(failure, nullptr) << platform::localizedDescriptionOf(error);
            EXPECT_EQ(failure->outcome().state(), DesktopActionOutcome::State::refused);
            EXPECT_TRUE(failure->outcome().dispatchState().is<DesktopActionOutcome::DispatchState::None>());
            EXPECT_EQ(failure->outcome().retrySafety(), DesktopActionOutcome::RetrySafety::safe);
            EXPECT_NE(failure->message().find("Exact"), std::string::npos) << failure->message();
            EXPECT_EQ(writes, 0);
            EXPECT_EQ(desktop.text(notes, "greeting"), before);
        } else {
            ASSERT_NE(indeterminate, nullptr) << platform::localizedDescriptionOf(error);
            // Only the first of the three characters of "Bye" went out. The write count agrees, so
            // the number reported matches what the desktop received.
            EXPECT_EQ(indeterminate->emittedUnitCount(), 1);
            EXPECT_EQ(writes, 1);
            EXPECT_NE(desktop.text(notes, "greeting"), before);
        }
    }
}

// A snapshot whose element has gone reports the stale snapshot, not the accessibility layer's text.
class VanishedElementSnapshotStore final : public testing::MinimalSnapshotStore {
public:
    using MinimalSnapshotStore::MinimalSnapshotStore;
    // Fails for any snapshot id at the moment a mutation is about to begin, which is before the
    // click. The error is the lower layer's own type, so the facade has to translate it.
    SnapshotMutationLease beginSnapshotMutation(const std::string&) override {
        throw ActionInputError::staleElement();
    }
};

// Checks the translation: the store's error must surface as a refusal with the stale-snapshot code
// and message. Callers that branch on the code can then take a new snapshot, and the untouched
// text and empty event list confirm that neither the click nor a character went out.
TEST_F(UIAutomationServiceExactWindowTypingTest, AVanishedElementIsAStaleSnapshot) {
    const auto vanished = facadeOver(std::make_shared<VanishedElementSnapshotStore>(kDemoSnapshot));
    const auto error =
        failureOf([&] { typeByFocusingPixel(*vanished, onGreeting({TypeAction::text("hi")})); });
    const auto* stale = platform::errorAs<DesktopActionFailure>(error);
    ASSERT_NE(stale, nullptr) << platform::localizedDescriptionOf(error);
    EXPECT_EQ(stale->outcome().state(), DesktopActionOutcome::State::refused);
    EXPECT_EQ(stale->standardErrorCode(), StandardErrorCode::snapshotStale);
    EXPECT_EQ(stale->message(),
              TovikError::snapshotStale("target element is no longer available").localizedDescription());
    EXPECT_EQ(desktop.text(notes, "greeting"), "Hello world");
    EXPECT_TRUE(desktop.postedEvents().empty());
}

} // namespace
} // namespace ui_automation_service_typing_tests
} // namespace tovik::automation
