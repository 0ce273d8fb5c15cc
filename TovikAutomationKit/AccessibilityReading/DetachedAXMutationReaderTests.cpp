/*
 * Checks the mutation read-back at two levels. The core tests run it on scripted readers, where a
 * list of answers decides what each successive call sees, so a change can be placed between the
 * first and second look at the element. The desktop tests go through the pool and the
 * accessibility calls of a simulated application, covering time-outs, a hung process and a
 * relaunch under the same pid. Manual clocks replace waiting, so the time-out cases depend on the
 * order of steps and not on real time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXMutationReader.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using Attribute = AXMutationObservationAttribute;
using platform::Value;
using platform::ValueBox;
using Instant = DetachedAXMutationReader::Instant;

// ---- The core, with scripted readers ------------------------------------------------------

ExactWindowFocusSnapshot fieldSnapshot() {
    // Passes every check of the core as it stands, so each case needs to change only the detail it
    // is about.
    ExactWindowFocusSnapshot snapshot;
    snapshot.processIdentifier = 42;
    snapshot.windowID = 7;
    snapshot.frame = platform::Rect(10, 20, 200, 24);
    snapshot.role = "AXTextField";
    snapshot.subroleIsReadable = true;
    snapshot.title = "Name";
    snapshot.nativeElement = RetainedFocusElement{platform::ax::ElementRef::node(42, 1, 9)};
    return snapshot;
}

// One scripted run of the core. The defaults describe an unchanged, focused field, and the run
// keeps its counters local, so the same script can be changed and run again from the start.
struct Script {
    // The answers to the first and second generation read. The core asks at most twice; a third
    // call would throw from at().
    std::vector<std::uint64_t> generations = {9, 9};
    ExactWindowFocusSnapshot before = fieldSnapshot();
    ExactWindowFocusSnapshot after = fieldSnapshot();
    // The answers for each attribute in order of reading; the last one repeats once the list is
    // used up. An attribute that is not listed reads as missing.
    std::map<std::string, std::vector<Value>> attributes = {{"AXFocused", {Value::boolean(true)}}};
    std::optional<FocusedElementIdentity> expected;
    // How many clock checks still see time left. The next one gets the deadline itself, which
    // already counts as late.
    std::int64_t clockTicksBeforeDeadline = 1000;

    std::optional<AXMutationObservationSnapshot> run(Attribute attribute, bool requiresFocusedReceiver) {
        const Instant deadline{std::chrono::seconds(100)};
        std::int64_t ticks = 0;
        std::size_t generationReads = 0;
        std::int64_t snapshots = 0;
        std::map<std::string, std::size_t> reads;
        return DetachedAXMutationReader::readSynchronously(
            {{42, 9, expected}, attribute, deadline}, requiresFocusedReceiver,
            [&] { return ++ticks > clockTicksBeforeDeadline ? deadline : Instant{}; },
            [&]() -> std::optional<std::uint64_t> { return generations.at(generationReads++); },
            [&](Instant) -> std::optional<ExactWindowFocusSnapshot> { return snapshots++ == 0 ? before : after; },
            [&](const std::string& name, Instant) -> std::optional<Value> {
                const auto found = attributes.find(name);
                if (found == attributes.end())
                    return std::nullopt;
                // With {true, false}, the first read gives index 0 and all later ones stay at
                // index 1. The list must not be empty, or size() - 1 would wrap around.
                const std::size_t index = std::min(reads[name]++, found->second.size() - 1);
                return found->second[index];
            });
    }
};

// Each case changes one side of the read or the expectation, and the table says whether a snapshot
// may still come out. Generations {8, 8} fail the first check against the target's 9, while {9,
// 10} pass it and are caught only by the second.
TEST(DetachedAXMutationReaderCore, TheGenerationAndIdentityMustHoldOnBothSides) {
    struct Case {
        const char* name;
        std::function<void(Script&)> change;
        bool snapshot;
    };
    const Case cases[] = {
        {"unchanged", [](Script&) {}, true},
        {"restarted before", [](Script& s) { s.generations = {8, 8}; }, false},
        {"restarted during", [](Script& s) { s.generations = {9, 10}; }, false},
        {"another window after", [](Script& s) { s.after.windowID = 8; }, false},
        {"another role after", [](Script& s) { s.after.role = "AXButton"; }, false},
        {"moved and resized", [](Script& s) { s.after.frame = platform::Rect(50, 60, 300, 30); }, true},
        {"retitled without identifier", [](Script& s) { s.after.title = "Other"; }, false},
        {"no window number", [](Script& s) { s.before.windowID = 0; }, false},
        {"empty frame", [](Script& s) { s.after.frame = platform::Rect(0, 0, 0, 24); }, false},
        {"infinite frame", [](Script& s) { s.before.frame = platform::Rect(INFINITY, 0, 10, 10); }, false},
        {"expected identifier matches though retitled",
         [](Script& s) {
             // With an identifier on both sides, the changed title no longer matters. The
             // expectation's empty frame does no harm either, as frames are not compared.
             s.before.identifier = s.after.identifier = "name-field";
             s.after.title = "Other";
             s.expected = FocusedElementIdentity{42, 7, "AXTextField", "Name", "name-field", platform::Rect()};
         },
         true},
        {"expected identifier differs",
         [](Script& s) {
             s.before.identifier = s.after.identifier = "name-field";
             s.expected = FocusedElementIdentity{42, 7, "AXTextField", "Name", "other", platform::Rect()};
         },
         false},
        {"deadline passes midway", [](Script& s) { s.clockTicksBeforeDeadline = 4; }, false},
    };
    // In the deadline case four checks pass: at the start, after the generation, after the first
    // snapshot and before the second. The fifth, after the second snapshot, finds no time left.
    for (const Case& c : cases) {
        Script script;
        c.change(script);
        EXPECT_EQ(script.run(Attribute::identity, false).has_value(), c.snapshot) << c.name;
    }
    // A moved element is accepted, and the snapshot must carry the new frame, not the one seen
    // first.
    Script moved;
    moved.after.frame = platform::Rect(50, 60, 300, 30);
    EXPECT_EQ(moved.run(Attribute::identity, false)->identity.frame, moved.after.frame);
}

// An attribute that is missing or of the wrong kind leaves its field empty and does not fail the
// read; fields that were not requested stay empty too.
TEST(DetachedAXMutationReaderCore, AttributesFillOnlyTheirFields) {
    Script script;
    // NaN must vanish from the value and from its presentation alike, or a caller could still see
    // it as text.
    script.attributes["AXValue"] = {Value::real(NAN)};
    // A string is not taken for a boolean, so focus is unknown here and not false.
    script.attributes["AXFocused"] = {Value::string("yes")};
    script.attributes["AXSelected"] = {Value::boolean(true)};
    auto read = script.run(Attribute::value, false);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value, std::nullopt);
    EXPECT_EQ(read->legacyPresentation, std::nullopt);
    read = script.run(Attribute::focused, false);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->focused, std::nullopt);
    EXPECT_EQ(script.run(Attribute::selected, false)->selected, true);

    script.attributes["AXValue"] = {Value::integer(5)};
    read = script.run(Attribute::value, false);
    EXPECT_EQ(read->value, ElementValueReadback::int_(5));
    EXPECT_EQ(read->legacyPresentation, "5");
    EXPECT_EQ(read->selected, std::nullopt);

    // A range is required only of a focused receiver.
    EXPECT_EQ(script.run(Attribute::selectedTextRange, false)->selectedTextRange, std::nullopt);
    // The string set above would fail the receiver check first; with real focus, the missing range
    // is the only reason left for giving none.
    script.attributes["AXFocused"] = {Value::boolean(true)};
    EXPECT_EQ(script.run(Attribute::selectedTextRange, true), std::nullopt);
    script.attributes["AXSelectedTextRange"] = {Value::box(ValueBox::range({1, 2}))};
    read = script.run(Attribute::selectedTextRange, true);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->selectedTextRange, TextSelectionRange::make(1, 2));
    // Filled although the range was requested, because a required receiver has its focus confirmed
    // on the way.
    EXPECT_EQ(read->focused, true);
}

// A text and a selection are returned together or not at all, and offsets count UTF-16 code units.
TEST(DetachedAXMutationReaderCore, TextSelectionsMustBeStableAndInsideTheText) {
    Script script;
    // Location 1 plus length 2 ends at 3, exactly the length of the text, so the bound is
    // inclusive.
    script.attributes["AXSelectedTextRange"] = {Value::box(ValueBox::range({1, 2}))};
    script.attributes["AXValue"] = {Value::string("h😀")}; // three UTF-16 code units
    auto read = script.run(Attribute::textSelection, false);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value, ElementValueReadback::string("h😀"));
    EXPECT_EQ(read->selectedTextRange, TextSelectionRange::make(1, 2));

    // This range ends at 4, one past the text. Both fields must be empty, since the text alone
    // would suggest that there was no selection.
    script.attributes["AXSelectedTextRange"] = {Value::box(ValueBox::range({2, 2}))};
    read = script.run(Attribute::textSelection, false);
    EXPECT_EQ(read->value, std::nullopt);
    EXPECT_EQ(read->selectedTextRange, std::nullopt);

    // Lies inside both forms of the text below, so only the comparison of the two reads can reject
    // it.
    script.attributes["AXSelectedTextRange"] = {Value::box(ValueBox::range({0, 1}))};
    // Canonically equivalent but not the same code units: not stable.
    script.attributes["AXValue"] = {Value::string("\xC3\xA9"), Value::string("e\xCC\x81")};
    read = script.run(Attribute::textSelection, false);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value, std::nullopt);
}

// Covers focus missing at the start, focus lost during the read, and an element swapped for a
// lookalike.
TEST(DetachedAXMutationReaderCore, AFocusedReceiverMustStayTheSameFocusedElement) {
    Script unfocused;
    unfocused.attributes["AXFocused"] = {Value::boolean(false)};
    EXPECT_EQ(unfocused.run(Attribute::identity, true), std::nullopt);
    Script focusLost;
    // The identity case reads no attribute of its own, so these two answers go to the receiver
    // check before and the one after.
    focusLost.attributes["AXFocused"] = {Value::boolean(true), Value::boolean(false)};
    EXPECT_EQ(focusLost.run(Attribute::identity, true), std::nullopt);
    Script replaced;
    // Same role, title and window but another node. This fails a required receiver only; without
    // that demand, the equal identity is enough, as the last line of this case shows.
    replaced.after.nativeElement = RetainedFocusElement{platform::ax::ElementRef::node(42, 2, 9)};
    EXPECT_EQ(replaced.run(Attribute::identity, true), std::nullopt);
    EXPECT_TRUE(replaced.run(Attribute::identity, false));
    Script secure;
    // Refused as a receiver although the script reports it focused, because its value may not be
    // read.
    secure.before.subrole = secure.after.subrole = "AXSecureTextField";
    EXPECT_EQ(secure.run(Attribute::identity, true), std::nullopt);
    // The script would hand out this text if asked, so the empty value below shows that the core
    // holds it back.
    secure.attributes["AXValue"] = {Value::string("hunter2")};
    const auto read = secure.run(Attribute::value, false);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value, std::nullopt);
}

// ---- On the simulated desktop ------------------------------------------------------------

class MutationReadBackTest : public platform::testing::EditorDesktopTest {
protected:
    // The simulated backends are installed before the generation is read, so the target names the
    // simulated process.
    void SetUp() override {
        EditorDesktopTest::SetUp();
        scoped.emplace(desktop.backends());
        target = {editor, *SystemIdentityResolver::processStartIdentity(editor), std::nullopt};
    }
    // Lets a read that is still blocked in the application finish, even when a test ended early.
    void TearDown() override { desktop.setHung(editor, false); }

    // Goes through the fixture's own pool with a generous time-out, so a read stuck in one test
    // cannot occupy a lane of another.
    std::optional<AXMutationObservationSnapshot> readBack(const std::string& name, Attribute attribute,
                                                          bool requiresFocusedReceiver = false) {
        return DetachedAXMutationReader::read(RetainedFocusElement{el(name)}, target, attribute, 30s,
                                              requiresFocusedReceiver, pool);
    }

    // Declared before the pool, so destroyed after it: the backends stay installed while the pool
    // is torn down.
    std::optional<platform::ScopedBackends> scoped;
    AXObservationWorkerPool pool;
    AXMutationObservationTarget target;
};

TEST_F(MutationReadBackTest, AReadBackSeesTheElementInItsExactWindow) {
    const auto read = readBack("field", Attribute::value);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value, ElementValueReadback::string("Hello"));
    EXPECT_EQ(read->legacyPresentation, "Hello");
    EXPECT_EQ(read->identity.windowID, std::int64_t{*desktop.windowID(editor, "document")});
    EXPECT_EQ(read->identity.role, "AXTextField");

    // Cleared so that the log holds only what the zero time-out causes, which must be nothing.
    desktop.clearCallLog();
    EXPECT_EQ(DetachedAXMutationReader::read(RetainedFocusElement{el("field")}, target, Attribute::value, 0ns, false,
                                             pool),
              std::nullopt);
    EXPECT_TRUE(desktop.callLog().empty());
}

// The text must stay out of the snapshot, out of the combined text and selection, and out of the
// log messages. Requiring a focused receiver gives no snapshot at all.
TEST_F(MutationReadBackTest, ASecureFieldsTextIsNeverReadBack) {
    platform::testing::LogCapture logs;
    const auto read = readBack("secret", Attribute::value);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value, std::nullopt);
    EXPECT_EQ(read->legacyPresentation, std::nullopt);
    EXPECT_EQ(readBack("secret", Attribute::textSelection)->value, std::nullopt);
    EXPECT_EQ(readBack("secret", Attribute::value, true), std::nullopt);
    for (const auto& message : logs.messages()) {
        EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
    }
}

// The lane's race and the read's own checks judge the budget on the clock it was counted on:
// one of a clock standing still hours behind the continuous clock has all of its time left, and
// one of a clock whose budget has been used up has none, although the continuous clock would say
// the first passed long ago and the second never comes.
TEST_F(MutationReadBackTest, TheBudgetIsJudgedOnTheClockItWasCountedOn) {
    const auto behind = std::make_shared<ManualDetectionClock>(ManualDetectionClock::Instant{});
    const auto read = DetachedAXMutationReader::read(RetainedFocusElement{el("field")}, target,
                                                     Attribute::value, 30s, false, pool, behind);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value, ElementValueReadback::string("Hello"));

    const auto held = desktop.readBudgetClock();
    const platform::ReadBudgetClock::Deadline spent = platform::ReadBudgetClock::now() + 1s;
    // Puts the clock on the deadline itself, the earliest moment that must count as too late.
    held->advance(1s);
    desktop.clearCallLog();
    EXPECT_EQ(DetachedAXMutationReader::readSynchronously(RetainedFocusElement{el("field")}, target,
                                                          Attribute::value, spent, false),
              std::nullopt);
    const auto log = desktop.callLog();
    // Only attribute copies are counted, so the test says nothing about other calls.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const auto& call) { return call.function == "copyAttributeValue"; }),
              0);
}

// Follows one lane from a hung read, through the refusal of the next, to normal service once the
// application answers again.
TEST_F(MutationReadBackTest, AHungGenerationTimesOutRefusesASecondReadAndDrainsAfterRelease) {
    const auto clock = std::make_shared<ManualDetectionClock>(ManualDetectionClock::Instant{});
    const auto element = RetainedFocusElement{el("field")};
    desktop.setHung(editor, true);
    // Also runs if the test leaves through an exception, so the worker is not left blocked.
    platform::ScopeExit release([&]() noexcept { desktop.setHung(editor, false); });
    const auto firstDeadline = clock->now() + 250ms;
    // Runs apart from the test, which has to advance the clock while this read waits. It gives the
    // seconds of a time-out, and an empty value if the read returned or failed in another way.
    auto first = platform::Task<std::optional<double>>::detached([&, element] {
        try {
            DetachedAXMutationReader::read(element, target, Attribute::value, 250ms, false, pool, clock);
        } catch (const CaptureError& error) {
            if (const auto* timedOut = error.as<CaptureError::DetectionTimedOut>())
                return std::optional<double>(timedOut->seconds);
        }
        return std::optional<double>();
    });
    // Both waits are needed before the clock moves: the first makes sure the read is stuck inside
    // the application, the second that the time-out is already waiting at its deadline.
    desktop.waitUntilBlocked(editor, 1);
    clock->waitForSleeperAt(firstDeadline);
    clock->advance(250ms);
    // The 250 ms budget, reported in seconds. Taking the value also waits for the task, which uses
    // this test's locals by reference.
    EXPECT_EQ(first.value(), 0.25);

    // The first read still blocks its lane: the next one of this generation is refused at once.
    try {
        // The clock is not advanced again, so this time-out can only come from the occupied lane,
        // not from the budget running out.
        DetachedAXMutationReader::read(element, target, Attribute::value, 250ms, false, pool, clock);
        ADD_FAILURE() << "a second read-back was admitted behind a hung one";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error, CaptureError::detectionTimedOut(0.25));
    }

    desktop.setHung(editor, false);
    // Queued behind the released read, so the lane has drained once this answers.
    EXPECT_EQ(ElementDetectionTimeoutRunner::runDetached(editor, target.processStartIdentity, 30.0, std::nullopt,
                                                         [] { return 1; }, pool),
              1);
    // The same generation is served normally afterwards: one time-out does not close its lane for
    // good.
    const auto served = readBack("field", Attribute::value);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->value, ElementValueReadback::string("Hello"));
}

// The pid alone cannot tell the two launches apart, so the start identity has to.
TEST_F(MutationReadBackTest, AnOldTargetGivesNoSnapshotAfterARelaunchUnderTheSamePid) {
    const auto oldTarget = target;
    const auto oldField = el("field");
    desktop.quit(editor);
    auto spec = platform::testing::editorApp();
    spec.pid = editor;
    ASSERT_EQ(desktop.launch(spec), editor);
    const auto newGeneration = SystemIdentityResolver::processStartIdentity(editor);
    ASSERT_TRUE(newGeneration);
    // The test would prove nothing if both launches had the same generation.
    ASSERT_NE(*newGeneration, oldTarget.processStartIdentity);

    // Tried with the old element and then with one from the new launch. The second shows that a
    // live element does not make up for an outdated target.
    EXPECT_EQ(DetachedAXMutationReader::read(RetainedFocusElement{oldField}, oldTarget, Attribute::value, 30s, false,
                                             pool),
              std::nullopt);
    EXPECT_EQ(DetachedAXMutationReader::read(RetainedFocusElement{el("field")}, oldTarget, Attribute::value, 30s,
                                             false, pool),
              std::nullopt);
    // Only the generation is replaced, and the read succeeds, so it was what stood in the way.
    target.processStartIdentity = *newGeneration;
    EXPECT_TRUE(readBack("field", Attribute::identity));
}

} // namespace
} // namespace tovik::automation
