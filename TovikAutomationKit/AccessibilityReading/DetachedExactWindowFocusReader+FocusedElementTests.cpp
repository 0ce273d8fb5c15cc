/*
 * Runs the exact-window focus reader against a simulated desktop, covering a successful search,
 * the error named by a failing check, deadlines and an application that hangs. The fixture
 * installs the simulated backends, which the reader then picks up by itself, and builds an
 * expected identity from a live snapshot. Tests change one thing in the identity, the desktop or
 * the clock, and compare the resolution, which holds either a snapshot or a receipt error. The
 * last test needs no desktop: it hands made-up frames, flags and window reads straight to the
 * selection and window checks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <memory>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/ForwardingAXBackend.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/AccessibilityReading/WindowReadLaneTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopOperationDeadline.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedExactWindowFocusReader.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

namespace reader = DetachedExactWindowFocusReader;
namespace code = platform::ax::error;
using Error = FocusedElementReceiptError;
using Stage = Error::WindowObservationStage;
using Phase = KeyboardFocusValidationPhase;
using platform::Value;

// Starts a test with "field" focused and the document window's number recorded. The backends must
// be scoped before expected() is called, because the reader it uses takes them from the current
// scope.
class FocusedElementSearchTest : public platform::testing::EditorDesktopTest {
protected:
    void SetUp() override {
        EditorDesktopTest::SetUp();
        scoped.emplace(desktop.backends());
        documentID = *desktop.windowID(editor, "document");
        focus("field");
    }

    void focus(const std::string& name) {
        // A failed ASSERT returns from this helper only, so the calling test carries on after
        // recording the failure.
        ASSERT_EQ(ax->setAttributeValue(el(name), "AXFocused", Value::boolean(true)), code::success);
    }

    // Takes the identity from the reader's own snapshot, so it agrees exactly with the element
    // until a test spoils it. The element must be readable and have a role, since both optionals
    // are dereferenced. The window number is the fixture's and not the snapshot's.
    FocusedElementIdentity expected(const std::string& name) const {
        const auto snapshot = reader::read(el(name), editor, std::nullopt);
        return {editor, documentID, *snapshot->role, snapshot->title, snapshot->identifier, snapshot->frame};
    }

    // An empty result means the search ended in a snapshot, which lets a table of expected errors
    // state success as nullopt.
    static std::optional<Error> errorOf(const reader::FocusResolution& resolution) {
        if (const auto* error = std::get_if<Error>(&resolution))
            return *error;
        return std::nullopt;
    }

    // Optional so that the scope opens in SetUp, once the base class has prepared the desktop, and
    // closes with the fixture.
    std::optional<platform::ScopedBackends> scoped;
    std::uint32_t documentID = 0;
};

TEST_F(FocusedElementSearchTest, TheExpectedElementIsFoundAndItsValueReadBetweenTwoAgreeingSnapshots) {
    const auto identity = expected("field");
    const auto resolved = reader::read(identity, Phase::initial);
    // The streamed text is evaluated only when the assertion fails, which is when the variant
    // holds an Error, so the dereference has something to read.
    ASSERT_TRUE(std::holds_alternative<ExactWindowFocusSnapshot>(resolved)) << errorOf(resolved)->localizedDescription();
    const auto& snapshot = std::get<ExactWindowFocusSnapshot>(resolved);
    EXPECT_EQ(snapshot.nativeElement, RetainedFocusElement{el("field")});
    EXPECT_EQ(snapshot.windowID, std::int64_t{documentID});
    // The plain search leaves the value unset; it takes readValue to fill it.
    EXPECT_EQ(snapshot.value, std::nullopt);

    // The value read must give the same text whether it searches from nothing or starts with an
    // element retained from an earlier search.
    for (const auto& retained : {std::optional<RetainedFocusElement>(), std::optional(RetainedFocusElement{el("field")})}) {
        const auto withValue = reader::readValue(identity, retained);
        ASSERT_TRUE(std::holds_alternative<ExactWindowFocusSnapshot>(withValue));
        EXPECT_EQ(std::get<ExactWindowFocusSnapshot>(withValue).value, "Hello");
    }

    // A secure field is found and confirmed, but its text is never read.
    focus("secret");
    // Focus has to move to the secure field first: with it still on "field", the search would end
    // in focusNotConfirmed.
    const auto secret = reader::readValue(expected("secret"), std::nullopt);
    ASSERT_TRUE(std::holds_alternative<ExactWindowFocusSnapshot>(secret));
    EXPECT_EQ(std::get<ExactWindowFocusSnapshot>(secret).value, std::nullopt);
}

// Covers three sources of failure in turn: the expected identity, the focus, and the numbers of
// the windows in the list.
TEST_F(FocusedElementSearchTest, TheFirstFailingCheckNamesTheError) {
    const auto identity = expected("field");
    struct Case {
        const char* name;
        // Takes the identity by value and returns the altered copy, so one row's change can't leak
        // into the next.
        std::function<FocusedElementIdentity(FocusedElementIdentity)> change;
        Phase phase;
        std::optional<Error> error;
    };
    // Each row spoils one part of a matching identity. The 0.5 shift in x shows what the phase
    // decides: the initial search rejects it as a frame mismatch, while a continuation accepts it
    // and returns a snapshot. A different role has no error of its own and also comes back as a
    // frame mismatch.
    const Case cases[] = {
        {"no process", [](auto e) { return e.processIdentifier = 0, e; }, Phase::initial, Error::missingProcessIdentifier()},
        {"no window", [](auto e) { return e.windowID = 0, e; }, Phase::initial, Error::missingWindowIdentifier()},
        {"no frame", [](auto e) { return e.frame.size.width = 0, e; }, Phase::initial, Error::missingElementFrame()},
        {"another window", [](auto e) { return e.windowID += 1000, e; }, Phase::initial, Error::windowNotFound()},
        {"frame off by half a point", [](auto e) { return e.frame.origin.x += 0.5, e; }, Phase::initial,
         Error::frameMismatch()},
        {"moved, continuing", [](auto e) { return e.frame.origin.x += 0.5, e; }, Phase::continuation, std::nullopt},
        {"another role", [](auto e) { return e.role = "AXSlider", e; }, Phase::initial, Error::frameMismatch()},
        {"another identifier", [](auto e) { return e.identifier = "other", e; }, Phase::initial,
         Error::identifierMismatch()},
        {"another title", [](auto e) { return e.title = "Other", e; }, Phase::initial, Error::titleMismatch()},
    };
    for (const Case& c : cases) {
        desktop.clearCallLog();
        EXPECT_EQ(errorOf(reader::read(c.change(identity), c.phase)), c.error) << c.name;
    }
    // The checks of the expected identity come before any message.
    desktop.clearCallLog();
    // The row with process identifier 0 must be refused with an empty call log, so the desktop is
    // not asked at all.
    reader::read(cases[0].change(identity), Phase::initial);
    EXPECT_TRUE(desktop.callLog().empty());

    // Focus moved elsewhere.
    focus("secret");
    EXPECT_EQ(errorOf(reader::read(identity, Phase::initial)), Error::focusNotConfirmed());
    // A retained element is no shortcut past the focus check: the field still exists and matches,
    // but its value is refused once focus has left it.
    EXPECT_EQ(errorOf(reader::readValue(identity, RetainedFocusElement{el("field")})), Error::focusNotConfirmed());

    // The window list's numbers: the first failure wins when no window matches.
    desktop.setWindowNumberFault(window(), code::cannotComplete);
    EXPECT_EQ(errorOf(reader::read(identity, Phase::initial)),
              Error::windowObservationFailed(Stage::inventoryWindowID, code::cannotComplete));
    // With a fault of 0 there is no failure code to pass on, so the error names the stage alone.
    desktop.setWindowNumberFault(window(), 0);
    EXPECT_EQ(errorOf(reader::read(identity, Phase::initial)),
              Error::windowObservationFailed(Stage::inventoryWindowID, std::nullopt));
}

// Counts the role reads of the search; the first one takes the operation's time.
class RoleReadsTakingTheTime final : public platform::testing::ForwardingAXBackend {
public:
    RoleReadsTakingTheTime(std::shared_ptr<platform::ax::Backend> inner,
                           std::shared_ptr<ManualDetectionClock> clock)
        : ForwardingAXBackend(std::move(inner)), clock_(std::move(clock)) {}
    platform::ax::AttributeRead copyAttributeValue(const platform::ax::ElementRef& element,
                                                   std::string_view attribute) override {
        // The attribute is compared first, so other reads leave the count alone. The clock
        // advances before the read is forwarded, so by the time the first role is answered the
        // second has gone.
        if (attribute == "AXRole" && ++roleReads == 1)
            clock_->advance(std::chrono::seconds(1));
        return ForwardingAXBackend::copyAttributeValue(element, attribute);
    }
    // Atomic so that the count holds even when the reads run on a different thread from the test
    // that resets and checks it.
    std::atomic<int> roleReads{0};

private:
    std::shared_ptr<ManualDetectionClock> clock_;
};

// The walk of the window stops once the operation's deadline has passed: between two elements,
// or before the first message when it passed before the call. Before it, the search answers as
// without one.
TEST_F(FocusedElementSearchTest, TheSearchEndsAtTheOperationsDeadline) {
    // Read before the counting backend is installed, so building the identity spends none of the
    // manual time.
    const auto identity = expected("field");
    const auto clock = std::make_shared<ManualDetectionClock>();
    // True only for a TovikError that is a Timeout. A normal return or another TovikError gives
    // false, and other exceptions pass through.
    const auto timedOut = [](const std::function<void()>& search) {
        try {
            search();
        } catch (const TovikError& error) {
            return error.is<TovikError::Timeout>();
        }
        return false;
    };

    platform::Backends timed = desktop.backends();
    // Wraps the original backend before timed.ax is replaced, so forwarded calls reach the
    // simulated desktop and not the wrapper itself.
    const auto counting = std::make_shared<RoleReadsTakingTheTime>(timed.ax, clock);
    timed.ax = counting;
    {
        const platform::ScopedBackends scopedTimed(timed);
        for (const Phase phase : {Phase::initial, Phase::continuation}) {
            // Only the read that brings the count to 1 advances the clock. Without the reset the
            // second phase would start at 2, its deadline would never arrive and the search would
            // not time out.
            counting->roleReads = 0;
            EXPECT_TRUE(timedOut([&] {
                // The deadline is taken from the clock's present reading in each pass, since the
                // previous pass has moved it on. It lies one second ahead and the first role read
                // takes exactly that second, so the walk must stop before a second role read.
                desktopOperationDeadline().withValue(
                    platform::Deadline::at(clock->now() + std::chrono::seconds(1)),
                    [&] { (void)reader::read(identity, phase, clock); });
            }));
            // The window itself was read, none of the elements inside it.
            EXPECT_EQ(counting->roleReads, 1);
        }

        desktop.clearCallLog();
        // A deadline equal to the present moment already counts as passed, so not one message may
        // be sent.
        const auto passed = platform::Deadline::at(clock->now());
        EXPECT_TRUE(timedOut([&] {
            desktopOperationDeadline().withValue(
                passed, [&] { (void)reader::read(identity, Phase::initial, clock); });
        }));
        EXPECT_TRUE(desktop.callLog().empty());
    }

    // Outside the timed scope the fixture's own backends answer again, and an hour leaves ample
    // room for the search to finish.
    const auto ahead = platform::Deadline::afterSeconds(3600);
    const auto found =
        desktopOperationDeadline().withValue(ahead, [&] { return reader::read(identity, Phase::initial); });
    EXPECT_TRUE(std::holds_alternative<ExactWindowFocusSnapshot>(found));
}

// Asked on the main actor, every read of an application that does not answer goes to its lane
// and leaves the main actor free: a snapshot or a key window not read in time is absent, as one
// cut by its deadline; a search or a value read ends with a time-out naming the application.
TEST_F(FocusedElementSearchTest, AHungApplicationsFocusReadsEndWhileTheMainActorStaysFree) {
    // The identity and the element are obtained while the editor still answers; once it hangs,
    // expected() would have no snapshot to dereference.
    const auto identity = expected("field");
    const auto field = el("field");
    const std::string timedOut = "Operation timed out: The focus of ";
    // Reduces the three possible endings, a snapshot, a receipt error or a thrown error, to text,
    // so that every row can be compared by its beginning.
    const auto outcome = [](const std::function<reader::FocusResolution()>& read) -> std::string {
        try {
            const auto resolution = read();
            return std::holds_alternative<ExactWindowFocusSnapshot>(resolution) ? "snapshot" : "receipt error";
        } catch (const TovikError& error) {
            return error.localizedDescription();
        }
    };
    struct Case {
        const char* name;
        std::function<std::string()> read;
        std::string startsWith;
    };
    const Case cases[] = {
        {"snapshot", [&] { return reader::read(field, editor, std::nullopt) ? "snapshot" : "absent"; }, "absent"},
        {"key window", [&] { return reader::readKeyWindow(editor) ? "key window" : "absent"; }, "absent"},
        {"search", [&] { return outcome([&] { return reader::read(identity, Phase::initial); }); }, timedOut},
        {"value", [&] { return outcome([&] { return reader::readValue(identity, std::nullopt); }); }, timedOut},
    };
    // Lets the editor answer again however the test is left. It runs after the final search below,
    // which therefore relies on the helper having ended the hang already.
    const platform::ScopeExit release([&] { desktop.setHung(editor, false); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.setHung(editor, true);
        const std::string ended = testing::endedWhileTheOwnerHangs(desktop, editor, c.read);
        EXPECT_TRUE(ended.starts_with(c.startsWith)) << ended;
    }
    // Answering again, the same search on the main actor finds the field.
    EXPECT_EQ(platform::MainActor::run([&] { return outcome([&] { return reader::read(identity, Phase::initial); }); }),
              "snapshot");
}

TEST(FocusedElementSearchSteps, ContinuationReceiversAndOwningWindows) {
    const platform::Rect expected(0, 0, 10, 10);
    const platform::Rect other(5, 5, 10, 10);
    // A lone candidate is taken even when its frame differs and its flag is false, but not when
    // the two lists differ in length, as with one frame and two flags.
    EXPECT_EQ(reader::selectContinuationReceiver({}, {}, expected), std::nullopt);
    EXPECT_EQ(reader::selectContinuationReceiver({other}, {false, true}, expected), std::nullopt);
    EXPECT_EQ(reader::selectContinuationReceiver({other}, {false}, expected), 0u);
    // Among several candidates the frame decides before the flag: index 1 has the expected frame
    // and wins over index 0, which only has the flag. With two equal frames the flag breaks the
    // tie, and two flagged candidates with the wrong frame give no receiver.
    EXPECT_EQ(reader::selectContinuationReceiver({other, expected}, {true, false}, expected), 1u);
    EXPECT_EQ(reader::selectContinuationReceiver({expected, expected}, {false, true}, expected), 1u);
    EXPECT_EQ(reader::selectContinuationReceiver({other, other}, {true, true}, expected), std::nullopt);

    // Answers 7 for whatever element it is given, so the expected number alone, 7 or 8, decides
    // between agreement and mismatch.
    const reader::WindowNumberCall numbered = [](const platform::ax::ElementRef&) {
        return platform::ax::Result<std::uint32_t>{code::success, 7u};
    };
    const auto window = Value::element(platform::ax::ElementRef::node(1, 2, 3));
    // The read of the owning window is judged before its number is asked for. An absent read has
    // no code to report, while a failed one passes its code on.
    EXPECT_EQ(reader::validateOwningWindow(std::nullopt, 7, numbered),
              Error::windowObservationFailed(Stage::owningWindow, std::nullopt));
    EXPECT_EQ(reader::validateOwningWindow(reader::SingleAttributeRead{code::noValue, std::nullopt}, 7, numbered),
              Error::windowObservationFailed(Stage::owningWindow, code::noValue));
    // The read succeeded but holds a string instead of an element, so the stage is reported
    // without a code.
    EXPECT_EQ(reader::validateOwningWindow(reader::SingleAttributeRead{code::success, Value::string("w")}, 7, numbered),
              Error::windowObservationFailed(Stage::owningWindow, std::nullopt));
    EXPECT_EQ(reader::validateOwningWindow(reader::SingleAttributeRead{code::success, window}, 8, numbered),
              Error::windowMismatch());
    EXPECT_EQ(reader::validateOwningWindow(reader::SingleAttributeRead{code::success, window}, 7, numbered),
              std::nullopt);
    // The window is found but its number isn't, which is reported under a stage of its own,
    // owningWindowID, together with the call's code.
    const reader::WindowNumberCall failing = [](const platform::ax::ElementRef&) {
        return platform::ax::Result<std::uint32_t>{code::cannotComplete, std::nullopt};
    };
    EXPECT_EQ(reader::validateOwningWindow(reader::SingleAttributeRead{code::success, window}, 7, failing),
              Error::windowObservationFailed(Stage::owningWindowID, code::cannotComplete));
}

} // namespace
} // namespace tovik::automation
