/*
 * Checks that edits to focused text reach the receiver only while its focus, text and selection
 * still match the state the caller observed. A script object supplies the closures that the edit
 * access calls and logs the raw writes. That lets a test change the receiver either before a call
 * or inside the write, just ahead of the write's own check. A refused edit has to surface as a
 * failure with an exact message and leave the log empty, while a cancellation has to come through
 * unconverted.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver+FocusedText.hpp"

namespace tovik::automation {
namespace {

using platform::Range;
using State = BackgroundInputDriver::FocusedTextEditState;
using Result = BackgroundInputDriver::FocusedTextValueResult;
using Access = BackgroundInputDriver::FocusedTextEditAccess<int>;

// Receivers are plain ints here, compared with ==, so kGuardReceiver + 1 is enough to stand for a
// different field.
constexpr int kGuardReceiver = 7;

// One receiver whose focus, text and selection the test sets, and the raw writes it was given.
struct FocusedTextGuardScript {
    std::optional<int> focused = kGuardReceiver;
    std::optional<std::string> text = "Hello";
    // Position 5 with length 0, a caret just after "Hello".
    std::optional<Range> selection = Range{5, 0};
    std::function<void()> beforeRead; // runs before each text read
    std::function<void()> validate = [] {};
    std::vector<std::string> writes;
    std::function<void()> duringWrite; // runs inside a raw write, before its check

    // The closures capture this, so the script must outlive the access and stay where it is. They
    // read the fields at call time, which is why a test may change the script after the access has
    // been built.
    Access access() {
        return Access(
            [this] { return focused; }, [](int a, int b) { return a == b; }, [](int) { return true; },
            [this](int) {
                if (beforeRead)
                    beforeRead();
                return text;
            },
            [this](int) { return selection; }, [](int) { return std::nullopt; }, [this](int) { validate(); },
            [this](const std::string& written, int, const std::function<void()>& beforeMutation) {
                if (duringWrite)
                    duringWrite();
                // Refuses by throwing, so it has to run before the lines below: a refused write
                // then changes neither the log nor the text.
                beforeMutation();
                writes.push_back(written);
                text = written;
                // Reports the state after the write. The script leaves the selection alone, so a
                // caret at 5 is still at 5 in the result.
                return Result::accessibilityValue(State{text, selection});
            },
            [this](Range range, int, const std::function<bool()>& beforeMutation) {
                if (duringWrite)
                    duringWrite();
                // Unlike the text check, this one also has a return value: true means the wanted
                // range is already selected, and the closure leaves without logging. A refusal
                // still arrives as an exception.
                if (beforeMutation())
                    return FocusedTextKeyDispatch::noChange;
                writes.push_back("select");
                selection = range;
                return FocusedTextKeyDispatch::accessibilityValue;
            });
    }
    State observed() const { return State{text, selection}; }
};

// Returns the refusal's message, or "no refusal" when the body finishes normally, so a missing
// refusal shows up as a plain string mismatch. Exceptions of other types are not caught and fail
// the test.
std::string refusalMessageOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused);
        EXPECT_EQ(failure.outcome().refusalReason(), DesktopActionOutcome::RefusalReason::targetUnavailable);
        EXPECT_EQ(failure.hint(), std::nullopt);
        return failure.message();
    }
    return "no refusal";
}

TEST(BackgroundInputDriverFocusedTextGuards, WritesLandOnTheObservedStateOnly) {
    FocusedTextGuardScript script;
    auto access = script.access();
    const State seen = script.observed();
    EXPECT_EQ(access.setText("Hello!", kGuardReceiver, seen),
              Result::accessibilityValue(State{"Hello!", Range{5, 0}}));
    EXPECT_EQ(script.writes, std::vector<std::string>{"Hello!"});

    // The text already there needs no write; nor does the range already selected.
    EXPECT_EQ(access.setText("Hello!", kGuardReceiver, script.observed()), Result::noChange());
    EXPECT_EQ(access.selectRange(Range{5, 0}, kGuardReceiver, script.observed()),
              FocusedTextKeyDispatch::noChange);
    // Still one entry: a raw write would have added to the log even if it carried the same text or
    // range.
    EXPECT_EQ(script.writes.size(), 1u);
    EXPECT_EQ(access.selectRange(Range{0, 6}, kGuardReceiver, script.observed()),
              FocusedTextKeyDispatch::accessibilityValue);
    EXPECT_EQ(script.writes.size(), 2u);
}

TEST(BackgroundInputDriverFocusedTextGuards, ChangesSinceTheObservationAreRefused) {
    // One way the receiver can drift from the observation, and the exact message that both kinds
    // of edit must then give.
    struct Case {
        const char* name;
        std::function<void(FocusedTextGuardScript&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"typed by the user", [](FocusedTextGuardScript& s) { s.text = "Hello?"; },
         "The focused text or selection changed before mutation; observe it again."},
        {"caret moved",
         [](FocusedTextGuardScript& s) {
             s.selection = Range{0, 0};
         },
         "The focused text or selection changed before mutation; observe it again."},
        // "é" precomposed where the decomposed form was observed: other code units.
        {"renormalised", [](FocusedTextGuardScript& s) { s.text = "H\xC3\xA9llo"; },
         "The focused text or selection changed before mutation; observe it again."},
        {"focus on another field", [](FocusedTextGuardScript& s) { s.focused = kGuardReceiver + 1; },
         "The focused Accessibility text receiver changed before mutation."},
        {"no focus", [](FocusedTextGuardScript& s) { s.focused = std::nullopt; },
         "The focused Accessibility text receiver changed before mutation."},
        {"unreadable",
         [](FocusedTextGuardScript& s) { s.beforeRead = [] { throw std::runtime_error("gone"); }; },
         "The focused receiver state could not be read before mutation."},
        {"validation refused",
         [](FocusedTextGuardScript& s) {
             // This refusal carries its own message, which must arrive unchanged. The
             // runtime_error in the case before it is instead replaced by the general "could not
             // be read" message.
             s.validate = [] {
                 throw focused_text_detail::receiverRefusal(
                     "The Accessibility text receiver process changed before mutation.");
             };
         },
         "The Accessibility text receiver process changed before mutation."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each change is tried at two moments. In the first round it happens before the call. In
        // the second it happens once setText has already reached the raw write, so only the check
        // made inside that write can notice it.
        for (const bool inTheWrite : {false, true}) {
            SCOPED_TRACE(inTheWrite ? "immediately before the write" : "before the write is attempted");
            FocusedTextGuardScript script;
            // Every case starts from this text, so the renormalised case differs from it in
            // encoding alone: "e" plus U+0301 takes three bytes, the single U+00E9 takes two.
            script.text = "He\xCC\x81llo"; // the accent decomposed
            auto access = script.access();
            // Taken before the change, so it is the stale snapshot that both edits below present.
            const State seen = script.observed();
            if (inTheWrite) {
                script.duringWrite = [&] { c.change(script); };
            } else {
                c.change(script);
            }
            EXPECT_EQ(refusalMessageOf([&] { access.setText("Bye", kGuardReceiver, seen); }), c.message);
            EXPECT_EQ(refusalMessageOf([&] {
                          access.selectRange(Range{0, 1}, kGuardReceiver, seen);
                      }),
                      c.message);
            EXPECT_TRUE(script.writes.empty());
        }
    }
}

TEST(BackgroundInputDriverFocusedTextGuards, ASelectionAppliedMeanwhileCountsAsDone) {
    FocusedTextGuardScript script;
    auto access = script.access();
    const State seen = script.observed();
    // The user selects the very range between the attempt and the write.
    script.duringWrite = [&] { script.selection = Range{0, 5}; };
    // The selection no longer equals the observed caret at 5, which would refuse any other range.
    // Here it equals the requested one, so the check returns true and nothing is written.
    EXPECT_EQ(access.selectRange(Range{0, 5}, kGuardReceiver, seen), FocusedTextKeyDispatch::noChange);
    EXPECT_TRUE(script.writes.empty());
}

TEST(BackgroundInputDriverFocusedTextGuards, CancellationPassesThroughTheReads) {
    FocusedTextGuardScript script;
    // Thrown from the same place as the runtime_error of the "unreadable" case, yet it must not be
    // turned into a refusal, or a cancelled caller would see a failed edit instead.
    script.beforeRead = [] { throw platform::CancellationError(); };
    auto access = script.access();
    EXPECT_THROW(access.textValue(kGuardReceiver), platform::CancellationError);
    EXPECT_THROW(access.setText("Bye", kGuardReceiver, State{"Hello", Range{5, 0}}),
                 platform::CancellationError);
    EXPECT_TRUE(script.writes.empty());
}

TEST(BackgroundInputDriverFocusedTextGuards, StatesCompareCodeUnits) {
    // The outer parentheses keep the preprocessor from splitting the braced initialisers at their
    // commas.
    EXPECT_EQ((State{"e\xCC\x81", Range{0, 0}}), (State{"e\xCC\x81", Range{0, 0}}));
    EXPECT_NE((State{"\xC3\xA9", Range{0, 0}}), (State{"e\xCC\x81", Range{0, 0}}));
    // Text that could not be read is different from text that is empty.
    EXPECT_NE((State{std::nullopt, Range{0, 0}}), (State{"", Range{0, 0}}));
    EXPECT_NE((State{"a", std::nullopt}), (State{"a", Range{0, 0}}));
    EXPECT_EQ((State{std::nullopt, std::nullopt}), (State{std::nullopt, std::nullopt}));
    // Two invalid bytes are one U+FFFD each, as the platform reads them.
    EXPECT_EQ((State{"\xFF", std::nullopt}), (State{"\xFE", std::nullopt}));
}

} // namespace
} // namespace tovik::automation
