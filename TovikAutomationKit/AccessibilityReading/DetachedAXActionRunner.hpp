#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::automation {

// One accessibility action sent to another application, performed on a thread of its own so
// the caller suspends instead of blocking. The caller is answered no later than the grace period
// and no later than the deadline of the desktop operation it runs for (desktopOperationDeadline):
// a call still running by then is reported as dispatched but unverified, because it may land
// after the caller has moved on. The call itself is never abandoned; it runs to its end and its
// late result is dropped. Calls are counted while they run, for the process, and once their
// caller has stopped waiting for them, for the application each goes into, so that an
// application that never answers can neither pile up threads without end nor hold back the
// actions into every other application: at either count's limit new actions are refused before
// anything is sent. A slow application that answers every call its callers still wait for is
// never refused, however many of them run at once.
class DetachedAXActionRunner {
public:
    DetachedAXActionRunner() = delete;

    // A platform accessibility call; 0 is success. Called once, on the worker thread, so it
    // must be safe to call from any thread and hold only values and shared pointers.
    using Operation = std::function<std::int32_t()>;
    using Clock = std::shared_ptr<const ElementDetectionClock>;

    // The calls of the process that may be inside their platform call at once. A call whose
    // caller stopped waiting keeps its thread parked in the platform for as long as its
    // application does not answer, and a hung application may never answer. Services wait for
    // one call at a time, so an honest load has one or two in flight; sixteen are reached only
    // once calls keep being left behind, and beyond that each new one would only park another
    // thread that may never come back.
    static constexpr std::int64_t kMaximumRunningCalls = 16;
    // The calls into one process generation that may still be inside their platform call after
    // their callers stopped waiting for them (their grace period or their operation's deadline
    // passed). Past two such calls the application is not answering, and one more call would
    // only take a place that the other applications' actions need. Calls whose callers still
    // wait are not counted here: requests into several windows of one application may run at
    // once.
    static constexpr std::int64_t kMaximumLeftBehindCallsPerTarget = 2;

    // The application a call goes into: one process generation.
    struct CallTarget {
        std::int32_t processIdentifier = 0;
        // Nothing when it could not be read; such calls of one id share their count.
        std::optional<std::uint64_t> processStartIdentity;

        // The process of the element, with its start identity read now; nothing for an element
        // of no process (the system-wide one).
        static std::optional<CallTarget> of(const platform::ax::ElementRef& element);

        friend auto operator<=>(const CallTarget&, const CallTarget&) = default;
    };

    // The counts of running calls for the process and of calls left behind per target, and their
    // limits. Shared by every call admitted under it (the counts outlive the object while calls
    // it admitted still run).
    class CallCapacity {
    public:
        // `released`, when given, runs on the worker thread each time a call has returned and
        // given its place back.
        CallCapacity(std::int64_t limit, std::int64_t limitPerTarget, std::function<void()> released = {});

        // The process's own, of kMaximumRunningCalls and kMaximumLeftBehindCallsPerTarget; never
        // destroyed.
        static CallCapacity& shared();

        std::int64_t limit() const;
        std::int64_t limitPerTarget() const;
        // Calls admitted whose platform call has not returned yet.
        std::int64_t running() const;
        // Of those, the calls into `target` whose callers have stopped waiting for them.
        std::int64_t leftBehind(const CallTarget& target) const;

    private:
        friend class DetachedAXActionRunner;
        struct State;
        class Place;
        // What keeps a call from being admitted.
        enum class Refusal : std::uint8_t { targetFull, processFull };
        // A place, or the refusal.
        struct Admission {
            std::shared_ptr<Place> place;
            std::optional<Refusal> refusal;
        };
        // A place for one call into `target` (none: counted for the process only), or the limit
        // that is reached; the target's own limit is looked at first.
        Admission admit(const std::optional<CallTarget>& target);

        std::shared_ptr<State> state_;
    };

    // The accepted outcome when the call returns 0 in time, the still-running outcome when the
    // grace period or the operation's deadline passes first; throws ulmark::AccessibilitySystemError
    // carrying any other code. Without a delivery, accessibility_action in the background. A grace
    // period that is not a number or not positive is due at once; one that is infinite or beyond
    // what the clock can hold sets no limit, as none does. Refused before anything is sent, with
    // a pre-dispatch DesktopActionFailure coded "TIMEOUT", once the operation's deadline has
    // passed, while `capacity` holds as many calls left behind in `into` as it admits per target
    // (the refusal names that application), or while it is full for the process. Cancellation of
    // the caller is not looked at. The grace period, a budget on the application's answer, is
    // read on `clock` and its timer sleeps on it; the operation's deadline, the request's own
    // limit in real time, on `deadlineClock`.
    static DesktopActionOutcome run(std::optional<double> gracePeriod,
                                    std::optional<DesktopActionOutcome::Delivery> delivery,
                                    Operation operation, const std::optional<CallTarget>& into,
                                    const Clock& clock = platform::ReadBudgetClock::shared(),
                                    CallCapacity& capacity = CallCapacity::shared(),
                                    const Clock& deadlineClock = platform::StateWaitClock::shared());

    // How long an application may take to answer "AXShowMenu" before the menu counts as still
    // opening: every road that opens a context menu waits the same.
    static constexpr double kShowMenuGracePeriod = 0.5;

    // Performs the named action (for example "AXPress") on the element, counted against the
    // element's process.
    static DesktopActionOutcome perform(const std::string& action, const platform::ax::ElementRef& on,
                                        std::optional<double> gracePeriod);

    // Moves keyboard focus to the element ("AXFocused" set to true), without a grace period,
    // counted against the element's process.
    static void focus(const platform::ax::ElementRef& on);

    // When the waiting side stops waiting for a call with this grace period, counted from
    // `from`; nothing for no limit.
    static std::optional<platform::Deadline>
    graceDeadline(std::optional<double> gracePeriod,
                  platform::ContinuousClock::time_point from = platform::ContinuousClock::now());

    // The refusals' texts.
    static std::string deadlinePassedMessage();
    static std::string capacityReachedMessage(std::int64_t limit);
    // `application` as applicationName gives it.
    static std::string targetCapacityReachedMessage(std::int64_t limit, const std::string& application);
    // The application of a target as a refusal names it: its executable's name and its process
    // id, or the process id alone when the executable cannot be read. Read through the process
    // seam, never from the application itself, which may be the one that does not answer.
    static std::string applicationName(const CallTarget& target);
};

} // namespace tovik::automation
