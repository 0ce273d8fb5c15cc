/*
 * Runs the whole geometry sequence against a scripted window, then exercises the admission on its
 * own. A typical test scripts the answers of the window, passes its operations to the change, and
 * compares the disposition, the cause of a failure and the ordered log of calls. The length of
 * that log shows where a sequence stopped. Time moves only when a script moves it, so deadline
 * results do not depend on the speed of the machine. The cancellation test is the one that brings
 * in a second task, held in place by two latches.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PinnedWindowGeometry.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PinnedWindowGeometryFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using platform::Rect;
using Instant = platform::ContinuousClock::time_point;
using State = PinnedWindowGeometryDispatch::State;
using Disposition = DesktopActionMutationDisposition;
using UnitCount = DesktopActionOutcome::DispatchUnitCount;

// Frame the pinned window starts from. Whether a test plans a position write, a size write, both
// or none follows from how its target differs from these four numbers.
const Rect kCaptured(10, 20, 800, 600);

// Passing `std::nullopt` gives an identity without captured bounds, which the sequence rejects
// before it calls any window operation.
WindowMutationIdentity pinned(std::optional<Rect> bounds = kCaptured) {
    return WindowMutationIdentity{4711, 321, 99, bounds, false};
}

std::string text(const Rect& r) {
    return platform::text::describe(r.origin.x) + "," + platform::text::describe(r.origin.y) + "," +
           platform::text::describe(r.size.width) + "," + platform::text::describe(r.size.height);
}

// Scripted platform work on a fake continuous clock; every call is logged in order.
struct ScriptedWindow {
    // Held by pointer so that the `now` operation and the confirmation that advances time work on
    // the same instant. Starting at 100 s, a timeout of 2 s puts the deadline at 102 s.
    std::shared_ptr<Instant> clock = std::make_shared<Instant>(Instant(100s));
    std::vector<std::string> calls;
    std::vector<PinnedWindowGeometryDispatch> dispatches; // one per write, in order
    // Offset of the read-back from the expected bounds, per confirmation.
    std::vector<double> readBackOffsets;
    bool unchanged = true;
    // Time the fake clock advances inside each confirmation.
    std::chrono::nanoseconds confirmCost{0};
    // Runs after the write is logged and before its report is returned, which lets a test hold the
    // sequence in the middle of a write.
    std::function<void()> duringWrite;
    std::optional<Instant> confirmDeadline;
    // The window ignores every write: each confirmation reads the frame the write found.
    bool ignoresWrites = false;
    // The window's application quit and started again before any write.
    bool ownerRestarted = false;

    // The write and confirmation callbacks capture `this`, so the scripted window must outlive the
    // returned operations and stay where it is. The counters belong to the window, not to the
    // operations: a second run on the same window carries on in the scripts and the log.
    PinnedWindowGeometryOperations operations() {
        PinnedWindowGeometryOperations ops;
        ops.now = [clock = clock] { return *clock; };
        ops.dispatchWrite = [this](const WindowMutationIdentity&, const PinnedWindowGeometryValue& value,
                                   const PinnedWindowGeometryAdmission&) {
            // `as` gives null for the kind the value does not hold, so a write logs either a
            // position or a size.
            if (const auto* position = value.as<PinnedWindowGeometryValue::Position>())
                calls.push_back("position " + platform::text::describe(position->point.x) + "," +
                                platform::text::describe(position->point.y));
            if (const auto* size = value.as<PinnedWindowGeometryValue::Size>())
                calls.push_back("size " + platform::text::describe(size->size.width) + "," +
                                platform::text::describe(size->size.height));
            if (duringWrite) duringWrite();
            const std::size_t writes = writeCount++;
            // Writes past the end of the script are accepted with the identity still pinned, so a
            // test lists reports only up to the last one that matters to it.
            return writes < dispatches.size() ? dispatches[writes] : PinnedWindowGeometryDispatch{State::accepted, true};
        };
        ops.confirmWrite = [this](const WindowMutationIdentity& current, const Rect& expected, Instant deadline) {
            calls.push_back("confirm " + text(expected));
            confirmDeadline = deadline;
            *clock += confirmCost;
            // The offset shifts x alone, even when the step being confirmed is a size write; a
            // missing entry means an exact read-back.
            const double offset = confirmCount < readBackOffsets.size() ? readBackOffsets[confirmCount] : 0.0;
            ++confirmCount;
            // Starting from the current identity keeps the window and owner fields equal to the
            // pinned ones, so only the bounds can make the read-back fail. With `ignoresWrites`
            // the bounds stay those found by the write.
            WindowMutationIdentity next = current;
            if (!ignoresWrites)
                next.capturedBounds =
                    Rect(expected.origin.x + offset, expected.origin.y, expected.size.width, expected.size.height);
            return next;
        };
        ops.confirmUnchanged = [this](const WindowMutationIdentity&, const PinnedWindowGeometryAdmission&) {
            calls.push_back("unchanged");
            return unchanged;
        };
        // Replaces the default resolver, so the answer comes from the script and not from the
        // processes running on the machine.
        ops.ownerGenerationHolds = [this](const WindowMutationIdentity&) { return !ownerRestarted; };
        return ops;
    }

    std::size_t writeCount = 0;
    std::size_t confirmCount = 0;
};

// The failure a change ends with; records a test failure when it succeeds.
PinnedWindowGeometryFailure failureOf(ScriptedWindow& window, const WindowMutationIdentity& identity, const Rect& bounds,
                                      std::chrono::nanoseconds timeout = 2s) {
    // Only the documented failure type is caught; an error that escaped the wrapping would
    // propagate and fail the test.
    try {
        completePinnedWindowGeometry(identity, bounds, window.operations(), timeout);
    } catch (const PinnedWindowGeometryFailure& failure) {
        return failure;
    }
    ADD_FAILURE() << "completed";
    // The function has to return something after the non-fatal failure above, so this placeholder
    // only lets the caller finish.
    return PinnedWindowGeometryFailure(Disposition::none(), nullptr);
}

// The fatal assertion leaves this helper alone, not the calling test, whose later expectations
// still run.
void expectCause(const PinnedWindowGeometryFailure& failure, const TovikError& cause) {
    const auto* error = platform::errorAs<TovikError>(failure.cause);
    ASSERT_NE(error, nullptr) << platform::descriptionOf(failure.cause);
    EXPECT_EQ(*error, cause);
}

TEST(PinnedWindowGeometry, WritesPositionBeforeSizeAndCountsEachConfirmedWrite) {
    ScriptedWindow both;
    // Both origin and size differ, so two steps are planned. The first expects the new origin with
    // the old size, 50,60,800,600, and the second expects the full target.
    EXPECT_EQ(completePinnedWindowGeometry(pinned(), Rect(50, 60, 1024, 768), both.operations(), 2s),
              Disposition::definite(UnitCount::make(2)));
    EXPECT_EQ(both.calls, (std::vector<std::string>{"position 50.0,60.0", "confirm 50.0,60.0,800.0,600.0",
                                                    "size 1024.0,768.0", "confirm 50.0,60.0,1024.0,768.0"}));
    // Confirmation waits until the one shared deadline, not a fresh one per step.
    EXPECT_EQ(both.confirmDeadline, Instant(102s));

    ScriptedWindow originOnly;
    EXPECT_EQ(completePinnedWindowGeometry(pinned(), Rect(11, 20, 800, 600), originOnly.operations(), 2s),
              Disposition::definite(UnitCount::one()));
    EXPECT_EQ(originOnly.calls, (std::vector<std::string>{"position 11.0,20.0", "confirm 11.0,20.0,800.0,600.0"}));

    // Half a point of height is enough to plan a write because planning compares exactly; the 1 pt
    // tolerance applies to the read-back only.
    ScriptedWindow sizeOnly;
    EXPECT_EQ(completePinnedWindowGeometry(pinned(), Rect(10, 20, 800, 600.5), sizeOnly.operations(), 2s),
              Disposition::definite(UnitCount::one()));
    EXPECT_EQ(sizeOnly.calls, (std::vector<std::string>{"size 800.0,600.5", "confirm 10.0,20.0,800.0,600.5"}));
}

TEST(PinnedWindowGeometry, UnchangedTargetWritesNothingAndAsksForTheUnchangedProof) {
    ScriptedWindow window;
    EXPECT_EQ(completePinnedWindowGeometry(pinned(), kCaptured, window.operations(), 2s), Disposition::none());
    EXPECT_EQ(window.calls, std::vector<std::string>{"unchanged"});

    // The same window is used again, so its log now holds the first run as well and is not
    // compared a second time.
    window.unchanged = false;
    const auto failure = failureOf(window, pinned(), kCaptured);
    EXPECT_EQ(failure.mutation, Disposition::none());
    expectCause(failure, TovikError::windowNotFound("The exact unchanged window could not be verified"));
}

TEST(PinnedWindowGeometry, ReadBackWithinOnePointPassesAndBeyondFailsAfterTheWrite) {
    ScriptedWindow onePoint;
    // Target x is 50 and the window reads back 51: exactly 1 pt off still passes, and 51 differs
    // from the captured 10, so the move counts as seen.
    onePoint.readBackOffsets = {1.0};
    EXPECT_EQ(completePinnedWindowGeometry(pinned(), Rect(50, 20, 800, 600), onePoint.operations(), 2s),
              Disposition::definite(UnitCount::one()));

    ScriptedWindow beyond;
    // Reads back x 51.5 for a target of 50. The accepted write was recorded before the
    // confirmation, hence one definite unit in the failure.
    beyond.readBackOffsets = {1.5};
    const auto failure = failureOf(beyond, pinned(), Rect(50, 60, 1024, 768));
    EXPECT_EQ(failure.mutation, Disposition::definite(UnitCount::one()));
    expectCause(failure, TovikError::commandFailed("Geometry readback did not preserve the exact expected target"));
    // The size is never written once the position failed to confirm.
    EXPECT_EQ(beyond.calls.size(), 2u);
}

// A move or resize of less than a point asks for a frame within the tolerance of the one the
// window already has: a window that ignored the write reads back a frame that passes for the one
// asked, but shows nothing moved, so the write is accepted and never confirmed.
TEST(PinnedWindowGeometry, AReadBackThatStillShowsTheFrameBeforeConfirmsNothing) {
    struct Row {
        const char* name;
        Rect asked;
    };
    // From the captured x 10 or height 600 these targets lie 0.5, 0.5 and 1 pt away, all inside
    // the tolerance. The bounds match alone would pass an ignored write, so these rows depend on
    // the check that the written part changed.
    for (const Row& row : {Row{"a half-point move", Rect(10.5, 20, 800, 600)},
                           Row{"a half-point resize", Rect(10, 20, 800, 600.5)},
                           Row{"a move by a point", Rect(11, 20, 800, 600)}}) {
        SCOPED_TRACE(row.name);
        ScriptedWindow ignoring;
        ignoring.ignoresWrites = true;
        const auto failure = failureOf(ignoring, pinned(), row.asked);
        EXPECT_EQ(failure.mutation, Disposition::definite(UnitCount::one()));
        expectCause(failure, TovikError::commandFailed("Geometry readback did not preserve the exact expected target"));

        // The same write, carried out: the frame it reads back is the one asked for.
        ScriptedWindow moving;
        EXPECT_EQ(completePinnedWindowGeometry(pinned(), row.asked, moving.operations(), 2s),
                  Disposition::definite(UnitCount::one()));
    }
}

// A write whose completion is unknown (answered with an error, or timed out) may have gone out:
// the window showing the frame asked for proves the change; a window that still shows the frame
// before leaves it possibly applied, never refused.
TEST(PinnedWindowGeometry, AWriteOfUnknownCompletionIsTheChangeTheReadBackShows) {
    ScriptedWindow carried;
    // The false identity flag has no effect here: the sequence reads it only for an accepted
    // write, and for an unknown one it compares the identity read back.
    carried.dispatches = {{State::completionUnknown, false}};
    EXPECT_EQ(completePinnedWindowGeometry(pinned(), Rect(50, 20, 800, 600), carried.operations(), 2s),
              Disposition::definite(UnitCount::one()));
    EXPECT_EQ(carried.calls, (std::vector<std::string>{"position 50.0,20.0", "confirm 50.0,20.0,800.0,600.0"}));

    ScriptedWindow ignored;
    ignored.dispatches = {{State::completionUnknown, false}};
    ignored.ignoresWrites = true;
    const auto failure = failureOf(ignored, pinned(), Rect(50, 60, 1024, 768));
    // Reading back x 10 shows no change, so the write is recorded as possibly dispatched, and the
    // error ends the sequence before the size step.
    EXPECT_EQ(failure.mutation, Disposition::possible(UnitCount::one()));
    expectCause(failure, TovikError::commandFailed("The native geometry write's completion is unknown"));
    EXPECT_EQ(ignored.calls.size(), 2u) << "the size is never written after an unknown position";
}

TEST(PinnedWindowGeometry, EachFailureCarriesTheDispositionReachedSoFar) {
    struct Row {
        std::string name;
        std::vector<PinnedWindowGeometryDispatch> dispatches;
        std::vector<double> readBackOffsets;
        Disposition mutation;
        TovikError cause;
    };
    // The rows stop at different points. A write not dispatched records nothing. In the second row
    // the first write is confirmed, then the size read-back is 1.5 pt off in x, so one definite
    // and one possible unit make two possible ones. In the third, the accepted write is recorded
    // before the identity flag is examined, so it still counts.
    const std::vector<Row> rows = {
        {"not admitted", {{State::notDispatched, false}}, {}, Disposition::none(),
         TovikError::interactionFailed("window geometry", "The native geometry write was not admitted")},
        {"second write of unknown completion, not seen to land",
         {{State::accepted, true}, {State::completionUnknown, false}},
         {0.0, 1.5},
         Disposition::possible(UnitCount::make(2)),
         TovikError::commandFailed("The native geometry write's completion is unknown")},
        {"identity changed", {{State::accepted, false}}, {}, Disposition::definite(UnitCount::one()),
         TovikError::commandFailed("Window identity changed during geometry dispatch")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedWindow window;
        window.dispatches = row.dispatches;
        window.readBackOffsets = row.readBackOffsets;
        const auto failure = failureOf(window, pinned(), Rect(50, 60, 1024, 768));
        EXPECT_EQ(failure.mutation, row.mutation);
        expectCause(failure, row.cause);
    }

    ScriptedWindow unbounded;
    const auto noBounds = failureOf(unbounded, pinned(std::nullopt), kCaptured);
    EXPECT_EQ(noBounds.mutation, Disposition::none());
    expectCause(noBounds, TovikError::commandFailed("Window geometry receipt lacks capture-time bounds"));
    // The bounds are examined before any step is planned, so not even the unchanged proof is asked
    // for.
    EXPECT_TRUE(unbounded.calls.empty());
}

// A write held back because the window's application started again is told as that, nothing
// sent, with the listing of applications to go to; one held back otherwise stays as it was.
TEST(PinnedWindowGeometry, AWriteHeldBackForARestartedApplicationSaysSo) {
    ScriptedWindow restarted;
    restarted.dispatches = {{State::notDispatched, false}};
    restarted.ownerRestarted = true;
    const auto failure = failureOf(restarted, pinned(), Rect(50, 60, 1024, 768));
    // The owner is questioned only after the write was reported as not dispatched, when nothing
    // has been recorded yet.
    EXPECT_EQ(failure.mutation, Disposition::none());
    const auto* refusal = platform::errorAs<DesktopActionFailure>(failure.cause);
    ASSERT_NE(refusal, nullptr) << platform::descriptionOf(failure.cause);
    EXPECT_EQ(refusal->outcome().refusalReason(), DesktopActionOutcome::RefusalReason::targetUnavailable);
    EXPECT_EQ(refusal->message(),
              "The application of window 4711 quit or was restarted since the window was listed; nothing was sent.");
    EXPECT_EQ(refusal->hint(), "List the running applications again (`apps`) and retry with the target it gives.");
    EXPECT_EQ(restarted.calls.size(), 1u) << "nothing is written after the held-back write";
}

TEST(PinnedWindowGeometry, TheSharedDeadlineIsCheckedOnEntryAndBetweenSteps) {
    const TovikError timeout = TovikError::timeout("Window geometry exceeded its shared deadline");

    ScriptedWindow onEntry;
    // A timeout of zero puts the deadline at 100 s, the instant the clock already shows, so the
    // entry check fails.
    const auto expired = failureOf(onEntry, pinned(), Rect(50, 60, 1024, 768), 0s);
    EXPECT_EQ(expired.mutation, Disposition::none());
    expectCause(expired, timeout);
    EXPECT_TRUE(onEntry.calls.empty());

    // The first confirmation uses up the budget: the size is never written.
    ScriptedWindow slow;
    // The clock goes from 100 s to 102 s inside the confirmation. The read-back itself is
    // accepted, and the check that follows it reports the timeout with one definite write.
    slow.confirmCost = 2s;
    const auto late = failureOf(slow, pinned(), Rect(50, 60, 1024, 768));
    EXPECT_EQ(late.mutation, Disposition::definite(UnitCount::one()));
    expectCause(late, timeout);
    EXPECT_EQ(slow.calls.size(), 2u);
}

TEST(PinnedWindowGeometry, CancellingTheCallerFailsTheNextAdmissionCheck) {
    ScriptedWindow window;
    // `writing` tells the test that the write is in progress; `release` keeps it there until
    // cancellation was requested. Without both, the cancellation could land before the write or
    // after the whole change.
    platform::Latch writing(1);
    platform::Latch release(1);
    window.duringWrite = [&] {
        writing.countDown();
        release.wait();
    };
    // The closure borrows the window and the latches by reference, so the test must wait for the
    // task's value before they go out of scope. The failure travels back as a value, and an empty
    // result means that the change completed.
    auto task = platform::Task<std::optional<PinnedWindowGeometryFailure>>::detached([&]() -> std::optional<PinnedWindowGeometryFailure> {
        try {
            completePinnedWindowGeometry(pinned(), Rect(50, 60, 1024, 768), window.operations(), 2s);
        } catch (const PinnedWindowGeometryFailure& failure) {
            return failure;
        }
        return std::nullopt;
    });
    writing.wait();
    task.cancel();
    release.countDown();
    const auto failure = task.value();
    ASSERT_TRUE(failure.has_value());
    // The held write returns as accepted and is recorded; the check before its confirmation then
    // throws, which leaves the position write as the single logged call.
    EXPECT_EQ(failure->mutation, Disposition::definite(UnitCount::one()));
    EXPECT_NE(platform::errorAs<platform::CancellationError>(failure->cause), nullptr);
    EXPECT_EQ(window.calls.size(), 1u);
}

TEST(PinnedWindowGeometryAdmission, CopiesShareTheFlagAndReadTheInjectedClock) {
    auto clock = std::make_shared<Instant>(Instant(10s));
    const PinnedWindowGeometryAdmission admission(Instant(12s), [clock] { return *clock; });
    const PinnedWindowGeometryAdmission copy = admission;
    EXPECT_EQ(copy.remainingSeconds(), 2.0);
    *clock = Instant(11500ms);
    // At 11.5 s the deadline of 12 s is 0.5 s away. Both 2.0 and 0.5 are exact in binary, so
    // comparing for equality is sound.
    EXPECT_EQ(admission.remainingSeconds(), 0.5);
    EXPECT_NO_THROW(admission.check());

    copy.cancel();
    EXPECT_TRUE(admission.cancelled());
    EXPECT_EQ(admission.remainingSeconds(), std::nullopt);
    EXPECT_THROW(admission.check(), platform::CancellationError);

    // A new admission is needed because the first one is cancelled for good and would report
    // cancellation instead of the timeout. With the clock at exactly 12 s no time is left and the
    // check throws.
    const PinnedWindowGeometryAdmission expired(Instant(12s), [clock] { return *clock; });
    *clock = Instant(12s);
    EXPECT_EQ(expired.remainingSeconds(), std::nullopt);
    EXPECT_THROW(expired.check(), TovikError);
}

} // namespace
} // namespace tovik::automation
