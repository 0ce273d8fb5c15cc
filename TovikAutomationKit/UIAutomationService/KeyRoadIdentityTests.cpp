// A hostile application against the roads that send keys, typed text and a paste to one exact
// window: each case gives the keyboard focus of the named window to another field than the one
// the caller named, in a way the proof of that field must notice, and asserts that nothing
// reaches the other field.

#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/Value.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/UIAutomationService/ExactWindowKeyboardFocusProof.hpp"
#include "TovikAutomationKit/UIAutomationService/ExactWindowSnapshotTesting.hpp"
#include "TovikAutomationKit/UIAutomationService/UIAutomationService+LiteralInsertTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/StandardErrorCode.hpp"

namespace tovik::automation {
namespace {

// A snapshot `id` of `window` that saw one text field focused, labelled `label` (none: a field
// without words), holding `value` at `receipt`'s frame, and recorded `receipt` as the window's
// focused element.
ElementDetectionResult keyRoadFocusedFieldSnapshot(const std::string& id, const testing::SnapshotWindow& window,
                                                   const FocusedElementIdentity& receipt,
                                                   const std::optional<std::string>& label, const std::string& value) {
    ElementDetectionResult result = testing::exactWindowSnapshot(id, window);
    DetectedElement field;
    field.id = "text_field_1";
    field.type = ElementType::textField;
    field.label = label;
    field.value = value;
    field.bounds = receipt.frame;
    field.isEnabled = true;
    field.attributes = {{"role", "AXTextField"}, {"isFocused", "true"}};
    result.elements.textFields.push_back(field);
    result.metadata.windowContext = result.metadata.windowContext->replacingFocusedElement(receipt);
    return result;
}

} // namespace

namespace key_road_identity_tests {
namespace {

using KeyRoadOutcome = tovik::DesktopActionOutcome;

constexpr std::uint32_t kKeyRoadWindow = 101;
// The two fields on the screen: the window at (120, 90), the fields 12 points in, 40 and 80 down.
const platform::Rect kKeyRoadNameFrame(132, 130, 400, 24);

// Form in front with two untitled fields, Name focused with its caret at the end; Other behind.
constexpr const char* kKeyRoadScene = R"({
  "displays": [{"id": 1, "bounds": [[0, 0], [1440, 900]], "visibleBounds": [[0, 25], [1440, 875]],
                "backingScaleFactor": 2, "builtIn": true}],
  "permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
  "apps": [
    {"pid": 4194305, "bundleIdentifier": "com.example.Form", "name": "Form", "frontmost": true,
     "focus": {"element": "name", "selection": [3, 0]},
     "windows": [{"id": 101, "name": "form", "title": "Form", "frame": [[120, 90], [720, 520]],
       "children": [{"name": "name", "role": "AXTextField", "frame": [[12, 40], [400, 24]], "text": "Ann"},
                    {"name": "email", "role": "AXTextField", "frame": [[12, 80], [400, 24]],
                     "text": "ann@example.com"}]}]},
    {"pid": 4194306, "bundleIdentifier": "com.example.Other", "name": "Other",
     "windows": [{"id": 201, "name": "other", "title": "Other", "frame": [[900, 90], [400, 300]],
       "children": []}]}
  ]
})";

class KeyRoadIdentityTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto pids = platform::sim::Scene::parse(kKeyRoadScene).apply(desktop);
        form = pids.at(0);
        other = pids.at(1);
        backends.emplace(desktop.backends());
        name = desktop.element(form, "name");
        email = desktop.element(form, "email");
        ASSERT_TRUE(name && email);
        // The host's background-first policy; keys and typing reach the simulated desktop itself.
        facade = std::make_shared<UIAutomationService>(
            snapshots, nullptr, SearchPolicy::balanced,
            UIInputPolicy(UIInputStrategy::actionFirst, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, UIInputStrategy::actionOnly, UIInputStrategy::actionOnly, {}),
            nullptr, nullptr, nullptr, nullptr, nullptr, std::make_shared<NoopAutomationFeedbackClient>(),
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, coordinator);
    }
    void TearDown() override { detachedReads.drain(); }

    // The keys' target: Form's window with the receipt of the untitled Name field.
    ExactWindowKeyboardTarget nameTarget() const {
        const auto identity = SystemIdentityResolver::windowMutationIdentity(kKeyRoadWindow);
        EXPECT_TRUE(identity && identity->capturedBounds);
        return ExactWindowKeyboardTarget{identity.value(), identity->capturedBounds.value_or(platform::Rect()),
                                         FocusedElementIdentity{form, kKeyRoadWindow, "AXTextField", std::nullopt,
                                                                std::nullopt, kKeyRoadNameFrame}};
    }

    // A snapshot of Form that saw the Name field focused, labelled `label` as it shows itself; its id.
    std::string recordNameSnapshot(const ExactWindowKeyboardTarget& target,
                                   const std::optional<std::string>& label = "Name") {
        const std::string id = snapshots->createSnapshot();
        const ElementDetectionResult result = keyRoadFocusedFieldSnapshot(
            id, {"Form", "com.example.Form", "Form", target.windowIdentity, target.windowBounds},
            target.focusedElement, label, "Ann");
        snapshots->storeDetectionResult(id, result);
        return id;
    }

    // A window (or sheet) `window` at `frame` holding one untitled text field `field`, where Name
    // lies in Form's window, reading `text`.
    static platform::sim::Desktop::WindowSpec windowWithField(const std::string& window, const platform::Rect& frame,
                                                              const std::string& field, const std::string& text) {
        platform::sim::Desktop::WindowSpec spec;
        spec.name = window;
        spec.frame = frame;
        platform::sim::Desktop::NodeSpec node;
        node.name = field;
        node.role = "AXTextField";
        node.frame = platform::Rect(12, 40, 200, 24);
        node.text = text;
        spec.children = {node};
        return spec;
    }

    std::string textOf(const char* field) const { return desktop.text(form, field).value_or("<none>"); }

    platform::sim::Desktop desktop;
    std::optional<platform::ScopedBackends> backends;
    testing::HeldDetachedReads detachedReads;
    std::int32_t form = 0;
    std::int32_t other = 0;
    std::optional<platform::ax::ElementRef> name;
    std::optional<platform::ax::ElementRef> email;
    platform::testing::TempDir storage;
    platform::testing::TempDir lanes;
    DesktopOperationLaneCoordinator coordinator{lanes.path()};
    std::shared_ptr<InMemorySnapshotManager> snapshots = std::make_shared<InMemorySnapshotManager>(
        InMemorySnapshotManager::Options(600, 25, false, true),
        std::make_shared<DesktopMutationWatermarkStore>(storage.path()));
    std::shared_ptr<UIAutomationService> facade;
};

// The application moved its keyboard focus to Email, while Name goes on answering that it is
// focused (a control that never clears its focused flag). A key posted to the process goes where
// the application's focus is: Email. The proof must take the element the application names as
// focused, so the key aimed at Name is refused and Email keeps every character. In front and
// behind, with and without a snapshot that recorded the receipt.
TEST_F(KeyRoadIdentityTest, AKeyIsProvenWhereTheApplicationSendsItNotWhereAFieldClaimsTheFocus) {
    desktop.setAttribute(*name, "AXDescription", platform::Value::string("Name"));
    desktop.setAttribute(*email, "AXDescription", platform::Value::string("Email"));
    for (const bool inFront : {true, false}) {
        for (const bool recorded : {true, false}) {
            SCOPED_TRACE(std::string(inFront ? "in front" : "behind") +
                         (recorded ? ", a snapshot recorded the receipt" : ", the receipt alone"));
            desktop.activate(inFront ? form : other);
            desktop.setFocusedElement(*name, platform::Range{3, 0});
            (void)snapshots->cleanAllSnapshots();
            const ExactWindowKeyboardTarget target = nameTarget();
            if (recorded)
                (void)recordNameSnapshot(target);
            const std::string emailBefore = textOf("email");
            desktop.setFocusedElement(*email, platform::Range{static_cast<std::int64_t>(emailBefore.size()), 0});
            desktop.setAttribute(*name, "AXFocused", platform::Value::boolean(true));
            std::optional<KeyRoadOutcome> sent;
            try {
                sent = platform::MainActor::run([&] { return facade->hotkeyWithOutcome("delete", 0, target); }).outcome;
            } catch (const tovik::DesktopActionFailure& failure) {
                EXPECT_EQ(failure.outcome().state(), KeyRoadOutcome::State::refused) << failure.message();
                EXPECT_TRUE(failure.outcome().dispatchState().is<KeyRoadOutcome::DispatchState::None>());
                EXPECT_EQ(failure.outcome().retrySafety(), KeyRoadOutcome::RetrySafety::safe);
            }
            EXPECT_FALSE(sent.has_value()) << "the key was told as " << platform::rawValue(sent->state());
            EXPECT_EQ(textOf("email"), emailBefore);
            EXPECT_EQ(textOf("name"), "Ann");
        }
    }
}

// Form's own sheet came over its window before the key: the sheet holds the keyboard focus now.
// The key is refused with nothing sent, in the words that name the sheet and what to do about it
// (no focusing of the window mends it).
TEST_F(KeyRoadIdentityTest, AKeyRefusedForASheetOverItsWindowNamesTheSheet) {
    for (const bool inFront : {true, false}) {
        SCOPED_TRACE(inFront ? "in front" : "behind");
        desktop.activate(inFront ? form : other);
        const ExactWindowKeyboardTarget target = nameTarget();
        if (inFront) {
            (void)desktop.openSheet(kKeyRoadWindow, windowWithField("confirm", platform::Rect(150, 120, 300, 200),
                                                                    "sheetField", "Sheet"));
        }
        try {
            (void)platform::MainActor::run([&] { return facade->hotkeyWithOutcome("delete", 0, target); });
            ADD_FAILURE() << "the key went";
        } catch (const tovik::DesktopActionFailure& failure) {
            EXPECT_TRUE(failure.outcome().dispatchState().is<KeyRoadOutcome::DispatchState::None>());
            EXPECT_EQ(failure.message(), ExactWindowKeyboardFocusProof::attachedSheetMessage());
        }
        EXPECT_EQ(desktop.text(form, "sheetField").value_or("<none>"), "Sheet");
    }
}

// A second window of Form, with a field like Name's, comes to hold Form's focus right after the
// shift of shift-delete went. The delete is refused before it goes and the shift comes up again;
// the answer is indeterminate, and its words tell the stop once, with one count of what went.
TEST_F(KeyRoadIdentityTest, AChordStoppedBetweenKeysTellsItsStopOnce) {
    desktop.activate(other);
    const ExactWindowKeyboardTarget target = nameTarget();
    platform::sim::Desktop::WindowSpec twin =
        windowWithField("twin", platform::Rect(120, 90, 720, 520), "twinField", "Zed");
    twin.title = "Form";
    desktop.setInputHook(1, [&] {
        (void)desktop.openWindow(form, twin);
        desktop.setFocusedElement(*desktop.element(form, "twinField"), platform::Range{3, 0});
    });
    std::string words;
    try {
        (void)platform::MainActor::run([&] { return facade->hotkeyWithOutcome("shift+delete", 0, target); });
        ADD_FAILURE() << "the chord was told as sent";
    } catch (...) {
        words = platform::localizedDescriptionOf(std::current_exception());
    }
    EXPECT_EQ(desktop.text(form, "twinField").value_or("<none>"), "Zed");
    EXPECT_EQ(textOf("name"), "Ann");
    const std::string preamble = "Hotkey outcome is indeterminate";
    const std::size_t first = words.find(preamble);
    EXPECT_NE(first, std::string::npos) << words;
    EXPECT_EQ(words.find(preamble, first + 1), std::string::npos) << words;
}

// Cmd-A to the snapshot's Name field, in the background: its selection write reads the
// application's focused element again after the proof. Right after the proof read the key window,
// the application scrolls Name away and brings Email, labelled "Email", into Name's exact frame
// with the focus. The receipt (role, frame, no title, no identifier) holds for Email; the
// snapshot's identity ("Name") does not, so nothing of Email is selected.
TEST_F(KeyRoadIdentityTest, TheSelectAllWriteGoesOnlyToTheElementTheProofFound) {
    desktop.setAttribute(*name, "AXDescription", platform::Value::string("Name"));
    desktop.setAttribute(*email, "AXDescription", platform::Value::string("Email"));
    desktop.activate(other);
    const ExactWindowKeyboardTarget target = nameTarget();
    (void)recordNameSnapshot(target);
    desktop.afterAttributeRead(platform::ax::ElementRef::application(form), "AXFocusedWindow", 1, [&] {
        desktop.setAttribute(*name, "AXPosition",
                             platform::Value::box(platform::ValueBox::point(platform::Point{132, -400})));
        desktop.setAttribute(*email, "AXPosition",
                             platform::Value::box(platform::ValueBox::point(kKeyRoadNameFrame.origin)));
        desktop.setFocusedElement(*email, platform::Range{15, 0});
    });
    std::optional<KeyRoadOutcome> sent;
    try {
        sent = platform::MainActor::run([&] { return facade->hotkeyWithOutcome("cmd+a", 0, target); }).outcome;
    } catch (const tovik::DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().state(), KeyRoadOutcome::State::refused) << failure.message();
        EXPECT_TRUE(failure.outcome().dispatchState().is<KeyRoadOutcome::DispatchState::None>());
    }
    EXPECT_FALSE(sent.has_value()) << "the select-all was told as " << platform::rawValue(sent->state());
    const auto selection = platform::ax::backend()->copyAttributeValue(*email, "AXSelectedTextRange");
    ASSERT_TRUE(selection.value.has_value());
    const platform::ValueBox* box = selection.value->boxValue();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->rangeValue(), std::optional<platform::Range>(platform::Range{15, 0}));
}

// Exact-window typing of "abc" into the untitled Name field; right after the first character the
// application scrolls Name away (or removes it) and gives the focus to the untitled Email. Between
// characters the proof lets the receiver move, so any focused element of the receipt's role and
// words would pass it: Email shows the same (no) words, and so would a snapshot's identity of a
// field without words. Only the element the first character went to may take the rest: the typing
// stops, Email untouched, whether or not it names a snapshot; so it does where Name stays.
struct KeyRoadTypingMove {
    const char* name;
    bool nameLeaves;
    bool removed;
    bool namesSnapshot;
    friend void PrintTo(const KeyRoadTypingMove& move, std::ostream* out) { *out << move.name; }
};

class KeyRoadTypingIdentityTest : public KeyRoadIdentityTest, public ::testing::WithParamInterface<KeyRoadTypingMove> {};

TEST_P(KeyRoadTypingIdentityTest, TypingStopsWhenTheFocusMovesToAnotherFieldBetweenCharacters) {
    const KeyRoadTypingMove& move = GetParam();
    desktop.activate(other);
    const ExactWindowKeyboardTarget target = nameTarget();
    const std::optional<std::string> snapshotId =
        move.namesSnapshot ? std::optional<std::string>(recordNameSnapshot(target, std::nullopt)) : std::nullopt;
    // The first time the window's proof lists Form's windows once "a" is in Name: before the
    // proof of the second character.
    bool moved = false;
    const auto moveFocus = [&] {
        if (moved || textOf("name") != "Anna")
            return;
        moved = true;
        if (move.nameLeaves && !move.removed)
            desktop.setAttribute(*name, "AXPosition",
                                 platform::Value::box(platform::ValueBox::point(platform::Point{132, -400})));
        desktop.setFocusedElement(*email, platform::Range{15, 0});
        if (move.removed)
            desktop.destroyElement(form, "name");
    };
    for (std::int64_t read = 1; read <= 8; ++read)
        desktop.afterAttributeRead(platform::ax::ElementRef::application(form), "AXWindows", read, moveFocus);
    std::exception_ptr failure;
    try {
        (void)platform::MainActor::run([&] {
            return facade->typeActionsWithOutcome({TypeAction::text("abc")}, TypingCadence::fixed(0), snapshotId,
                                                  target);
        });
    } catch (...) {
        failure = std::current_exception();
    }
    EXPECT_TRUE(moved);
    EXPECT_TRUE(failure != nullptr) << "the typing was told as done";
    EXPECT_EQ(textOf("email"), "ann@example.com");
}

INSTANTIATE_TEST_SUITE_P(Moves, KeyRoadTypingIdentityTest,
                         ::testing::Values(KeyRoadTypingMove{"NameScrolledOutOfItsPlace", true, false, false},
                                           KeyRoadTypingMove{"NameRemoved", true, true, false},
                                           KeyRoadTypingMove{"NameScrolledAwayFromItsSnapshot", true, false, true},
                                           KeyRoadTypingMove{"NameRemovedFromItsSnapshot", true, true, true},
                                           KeyRoadTypingMove{"NameKeptInItsPlace", false, false, false}),
                         [](const ::testing::TestParamInfo<KeyRoadTypingMove>& row) {
                             return std::string(row.param.name);
                         });

} // namespace
} // namespace key_road_identity_tests

namespace facade_literal_insert_tests {
namespace {

// The literal insert's receiver is the focused element of the snapshot the insert names; the
// application has since made that field another one (its label now "Recovery key") while its
// receipt (role, frame, no title, no identifier) stays. The paste is refused as a stale snapshot,
// as a key aimed at the same receipt is.
class KeyRoadLiteralInsertIdentityTest : public LiteralInsertTest {};

using KeyRoadOutcome = tovik::DesktopActionOutcome;

TEST_F(KeyRoadLiteralInsertIdentityTest, APasteReachesOnlyTheFieldTheSnapshotSawFocused) {
    const UIAutomationTarget::ExactWindow target = untitled();
    ASSERT_TRUE(target.focusedElement().has_value());
    desktop.setAttribute(*greeting, "AXDescription", platform::Value::string("Greeting"));
    const std::string id = snapshots->createSnapshot();
    const ElementDetectionResult result = keyRoadFocusedFieldSnapshot(
        id, {"Notes", "com.example.Notes", "Untitled", target.identity(), target.bounds()}, *target.focusedElement(),
        "Greeting", "Hello world");
    snapshots->storeDetectionResult(id, result);
    desktop.setAttribute(*greeting, "AXDescription", platform::Value::string("Recovery key"));

    const ExactWindowKeyboardTarget keys{target.identity(), target.bounds(), *target.focusedElement()};
    try {
        (void)platform::MainActor::run([&] { return facade->hotkeyWithOutcome("delete", 0, keys); });
        ADD_FAILURE() << "the key went";
    } catch (const tovik::DesktopActionFailure& failure) {
        EXPECT_EQ(failure.standardErrorCode(), StandardErrorCode::snapshotStale) << failure.message();
    }
    EXPECT_EQ(greetingText(), "Hello world");

    std::optional<std::string> answered;
    namedSnapshot = id;
    try {
        answered = insertInto(" secret", target).outcome;
    } catch (const tovik::DesktopActionFailure& failure) {
        EXPECT_EQ(failure.standardErrorCode(), StandardErrorCode::snapshotStale) << failure.message();
        EXPECT_NE(failure.message().find("is now AXTextField \"Recovery key\""), std::string::npos)
            << failure.message();
    }
    EXPECT_FALSE(answered.has_value()) << "the paste was told as " << answered.value_or("");
    EXPECT_EQ(greetingText(), "Hello world");
}

// The paste key goes where Notes' focus is when it is posted: in the cases below the focus is on
// the note body, which nobody named, and the note body never takes the payload.
class KeyRoadPasteKeyIdentityTest : public KeyRoadLiteralInsertIdentityTest {
protected:
    void SetUp() override {
        KeyRoadLiteralInsertIdentityTest::SetUp();
        note = desktop.element(notes, "note");
        ASSERT_TRUE(note.has_value());
        target.emplace(untitled());
    }
    // The insertion's answer, none when it was refused.
    std::optional<std::string> pasted() {
        try {
            return insertInto(" secret", *target).outcome;
        } catch (const tovik::DesktopActionFailure& failure) {
            EXPECT_EQ(failure.outcome().state(), KeyRoadOutcome::State::refused) << failure.message();
        }
        return std::nullopt;
    }
    std::optional<platform::ax::ElementRef> note;
    std::optional<UIAutomationTarget::ExactWindow> target;
};

// Notes gave its focus to the note body; the greeting goes on answering that it is focused. The
// proof asks the application where its focus is.
TEST_F(KeyRoadPasteKeyIdentityTest, AGreetingThatClaimsTheFocusItLostDoesNotTakeThePaste) {
    desktop.setFocusedElement(*note, platform::Range{0, 0});
    desktop.setAttribute(*greeting, "AXFocused", platform::Value::boolean(true));
    const std::optional<std::string> answered = pasted();
    EXPECT_FALSE(answered.has_value()) << "the paste was told as " << answered.value_or("");
    EXPECT_EQ(desktop.text(notes, "note").value_or("<none>"), "");
}

// The focus moves to the note body while the paste is being reserved, after the key's proof: the
// receiver is proven again as the last thing before the key.
TEST_F(KeyRoadPasteKeyIdentityTest, AFocusMovedWhileThePasteIsReservedDoesNotTakeThePaste) {
    bool moved = false;
    duringCheck = [&](std::int64_t) {
        // The paste's own check, once its reservation is in the lock file.
        if (!moved && recordInLockFile().find("\"reserved\"") != std::string::npos) {
            moved = true;
            desktop.setFocusedElement(*note, platform::Range{0, 0});
        }
    };
    const std::optional<std::string> answered = pasted();
    EXPECT_TRUE(moved);
    EXPECT_EQ(desktop.text(notes, "note").value_or("<none>"), "");
    EXPECT_NE(answered.value_or("refused"), "completed");
}

} // namespace
} // namespace facade_literal_insert_tests
} // namespace tovik::automation
