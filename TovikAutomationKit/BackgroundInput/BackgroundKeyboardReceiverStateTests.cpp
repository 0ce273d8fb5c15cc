#include "TovikAutomationKit/BackgroundInput/BackgroundKeyboardReceiverState.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace {

using State = BackgroundKeyboardReceiverState;

constexpr std::int32_t kReceiverStatePid = 4301;

// A new reference object for node 7 each time: equal under the platform, never the same object.
RetainedFocusElement receiverStateEditorElement(std::uint64_t node = 7) {
    return RetainedFocusElement{platform::ax::ElementRef::node(kReceiverStatePid, node, 1)};
}

ExactWindowFocusSnapshot receiverStateEditor(std::string role, std::string text) {
    ExactWindowFocusSnapshot snapshot;
    snapshot.processIdentifier = kReceiverStatePid;
    snapshot.windowID = 101;
    snapshot.frame = platform::Rect(112, 140, 480, 28);
    snapshot.role = std::move(role);
    snapshot.subroleIsReadable = true;
    snapshot.title = "Greeting";
    snapshot.identifier = "greeting";
    snapshot.value = std::move(text);
    snapshot.nativeElement = receiverStateEditorElement();
    return snapshot;
}

TextSelectionRange receiverStateRange(std::int64_t location, std::int64_t length) {
    return *TextSelectionRange::make(location, length);
}

// Readers that answer the scripted samples in turn (the last one again when they run out).
struct ScriptedReceiverReads {
    std::vector<ExactWindowFocusSnapshot> snapshots;
    std::vector<std::optional<TextSelectionRange>> selections;
    std::size_t snapshotReads = 0;
    std::size_t selectionReads = 0;

    State read(const std::optional<State>& retained = std::nullopt) {
        return State::read([this] { return snapshots.at(std::min(snapshotReads++, snapshots.size() - 1)); },
                           [this](const RetainedFocusElement&) {
                               return selections.at(std::min(selectionReads++, selections.size() - 1));
                           },
                           retained);
    }
};

void expectReceiverStateRefusal(const std::function<void()>& read, const std::string& name) {
    try {
        read();
        ADD_FAILURE() << name << ": no refusal";
    } catch (const tovik::DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(),
                  "The exact background editor, UTF-16 text, or selection could not be retained unchanged.")
            << name;
        EXPECT_EQ(failure.hint(),
                  "Observe the target again; preparation never restores stale focus, text, or selection.")
            << name;
        EXPECT_EQ(failure.causeDescription(), std::nullopt) << name;
        EXPECT_EQ(failure.outcome().refusalReason(),
                  tovik::DesktopActionOutcome::RefusalReason::targetUnavailable)
            << name;
        EXPECT_EQ(failure.outcome().route(), tovik::DesktopActionOutcome::Route::local) << name;
        EXPECT_FALSE(failure.outcome().dispatchState().mutationDispatched()) << name;
    }
}

TEST(BackgroundKeyboardReceiverState, AdmitsOnlyReadableEditorsWithAnInRangeSelection) {
    struct Case {
        std::string name;
        ExactWindowFocusSnapshot snapshot;
        std::optional<TextSelectionRange> selection;
        bool admitted;
    };
    auto secure = receiverStateEditor("AXTextField", "hunter");
    secure.subrole = "AXSecureTextField";
    auto unreadableSubrole = receiverStateEditor("AXTextField", "Hello");
    unreadableSubrole.subroleIsReadable = false;
    auto unretained = receiverStateEditor("AXTextField", "Hello");
    unretained.nativeElement.reset();
    auto textless = receiverStateEditor("AXTextArea", "");
    textless.value.reset();
    const std::vector<Case> cases = {
        {"a text field", receiverStateEditor("AXTextField", "Hello"), receiverStateRange(0, 5), true},
        {"a text area", receiverStateEditor("AXTextArea", "Hello"), receiverStateRange(2, 1), true},
        {"a combo box", receiverStateEditor("AXComboBox", "Hello"), receiverStateRange(1, 0), true},
        {"a web area", receiverStateEditor("AXWebArea", "Hello"), receiverStateRange(0, 0), false},
        {"no role", ExactWindowFocusSnapshot{}, receiverStateRange(0, 0), false},
        {"a secure field", secure, receiverStateRange(0, 0), false},
        {"an unreadable subrole", unreadableSubrole, receiverStateRange(0, 0), false},
        {"no retained element", unretained, receiverStateRange(0, 0), false},
        {"no text", textless, receiverStateRange(0, 0), false},
        {"no selection", receiverStateEditor("AXTextField", "Hello"), std::nullopt, false},
        {"a caret at the end", receiverStateEditor("AXTextField", "Hello"), receiverStateRange(5, 0), true},
        {"one past the end", receiverStateEditor("AXTextField", "Hello"), receiverStateRange(5, 1), false},
        // "a😀" is three UTF-16 code units but five bytes and two graphemes.
        {"the end in UTF-16 units", receiverStateEditor("AXTextField", "a😀"), receiverStateRange(1, 2), true},
        {"past the end in UTF-16 units", receiverStateEditor("AXTextField", "a😀"), receiverStateRange(3, 1),
         false},
    };
    for (const auto& c : cases) {
        ScriptedReceiverReads reads{{c.snapshot}, {c.selection}};
        if (c.admitted) {
            const State state = reads.read();
            EXPECT_EQ(state.selection, *c.selection) << c.name;
            EXPECT_EQ(state.snapshot.value, c.snapshot.value) << c.name;
            EXPECT_EQ(reads.snapshotReads, 2U) << c.name;
        } else {
            expectReceiverStateRefusal([&] { reads.read(); }, c.name);
        }
    }
}

TEST(BackgroundKeyboardReceiverState, SamplesDifferingInTitleOrIdentifierAreTheSameState) {
    auto retitled = receiverStateEditor("AXTextField", "Hello");
    retitled.title = "Salutation";
    retitled.identifier = "salutation";
    ScriptedReceiverReads reads{{receiverStateEditor("AXTextField", "Hello"), retitled},
                                {receiverStateRange(5, 0)}};
    const State state = reads.read();
    EXPECT_EQ(state.snapshot.title, "Salutation"); // the second sample
    // Equal elements held through distinct reference objects are the same editor.
    EXPECT_FALSE(state.snapshot.nativeElement->element.sameObject(receiverStateEditorElement().element));
    EXPECT_EQ(state, (State{receiverStateEditor("AXTextField", "Hello"), receiverStateRange(5, 0)}));
}

TEST(BackgroundKeyboardReceiverState, AnythingThatMovedBetweenSamplesOrSinceTheRetainedReadRefuses) {
    const auto base = receiverStateEditor("AXTextField", "Hello");
    const State retained{base, receiverStateRange(5, 0)};
    struct Change {
        std::string name;
        std::function<void(ExactWindowFocusSnapshot&)> apply;
    };
    const std::vector<Change> changes = {
        {"another element", [](auto& s) { s.nativeElement = receiverStateEditorElement(8); }},
        {"no element on one side",
         [](auto& s) {
             s.nativeElement.reset();
             s.role = "AXTextField";
         }},
        {"another process", [](auto& s) { s.processIdentifier += 1; }},
        {"another window", [](auto& s) { s.windowID = 102; }},
        {"a frame moved by a fraction", [](auto& s) { s.frame.origin.x += 0.25; }},
        {"a frame drawn from another corner", [](auto& s) { s.frame = platform::Rect(592, 168, -480, -28); }},
        {"another subrole", [](auto& s) { s.subrole = "AXSearchField"; }},
        {"an edited text", [](auto& s) { s.value = "Hellp"; }},
    };
    for (const auto& change : changes) {
        auto moved = base;
        change.apply(moved);
        const State other{moved, receiverStateRange(5, 0)};
        EXPECT_FALSE(other == retained) << change.name;
    }
    // Canonically equivalent texts are still other code units: "é" precomposed against e + U+0301.
    auto precomposed = base;
    precomposed.value = "Caf\xC3\xA9";
    auto decomposed = base;
    decomposed.value = "Cafe\xCC\x81";
    EXPECT_FALSE((State{precomposed, receiverStateRange(0, 0)}) ==
                 (State{decomposed, receiverStateRange(0, 0)}));
    // Between the two samples: an edit and a selection that moved.
    auto edited = base;
    edited.value = "Hello!";
    ScriptedReceiverReads editedReads{{base, edited}, {receiverStateRange(5, 0)}};
    expectReceiverStateRefusal([&] { editedReads.read(); }, "edited between samples");
    ScriptedReceiverReads movedSelection{{base}, {receiverStateRange(5, 0), receiverStateRange(4, 1)}};
    expectReceiverStateRefusal([&] { movedSelection.read(); }, "selection moved between samples");
    // Stable, but not what was retained.
    ScriptedReceiverReads stable{{base}, {receiverStateRange(0, 5)}};
    expectReceiverStateRefusal([&] { stable.read(retained); }, "selection moved since the retained read");
    ScriptedReceiverReads same{{base}, {receiverStateRange(5, 0)}};
    EXPECT_EQ(same.read(retained), retained);
}

TEST(BackgroundKeyboardReceiverState, ReaderErrorsPassThroughUnchanged) {
    const auto read = [] {
        State::read([]() -> ExactWindowFocusSnapshot { throw platform::CancellationError(); },
                    [](const RetainedFocusElement&) { return std::optional<TextSelectionRange>(); },
                    std::nullopt);
    };
    EXPECT_THROW(read(), platform::CancellationError);
}

} // namespace
} // namespace tovik::automation
