#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "Platform/Core/Concurrency/Actor.hpp"
#include "Platform/Core/Concurrency/DeadlineClock.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "Ulmark/AccessibilityElementCore/AXTimeoutError.hpp"
#include "Ulmark/AccessibilityElementCore/AXTimeoutHelper.hpp"

namespace ulmark {

// A read that an application answers itself (an accessibility message to it, a property of its
// running application), made so that it never holds a domain while the application keeps it
// waiting. A hung application answers nothing whatever the messaging time-out, so one such read
// made inside the main domain would freeze every other request of the host with it.
//
// Outside every domain (a detached read lane, a test's own thread) the read runs on the calling
// thread, bounded by nothing but the platform. Inside a domain it runs on a thread of its own
// while the caller waits suspended, its domain free for other work, for at most a budget on the
// application's answer; at most `kPendingReadsPerProcess` such reads of one process are under
// way at once, since a read of an application that does not answer keeps its thread until the
// application answers.
class BoundedApplicationRead {
public:
    BoundedApplicationRead() = delete;

    static constexpr std::int64_t kPendingReadsPerProcess = 4;
    // What the platform waits for an answer when neither the element nor the process names a
    // messaging time-out of its own.
    static constexpr double kPlatformDefaultMessagingTimeout = 6.0;

    // The budget the platform gives a message to `element`: the element's own messaging
    // time-out, else this process's default (`AXTimeoutConfiguration`), else the platform's.
    static double budget(const platform::ax::ElementRef& element);
    // The same for a message without an element of its own (a running application's
    // properties): this process's default, else the platform's.
    static double budget();

    // Runs `read`, a read of process `pid`, and answers its value; nothing when, inside a
    // domain, `seconds` passed on `clock` first or the process already has as many reads under
    // way as it may. Throws CancellationError when the caller's task is cancelled while it
    // waits, and whatever `read` throws. `read` must capture only values and shared pointers: a
    // read left behind by its budget runs to its end and its value is dropped.
    template <typename Read, typename R = std::invoke_result_t<Read>>
    static std::optional<R> run(std::int32_t pid, double seconds, Read read,
                                std::shared_ptr<const platform::DeadlineClock> clock = platform::ReadBudgetClock::shared()) {
        if (platform::Actor::current() == nullptr)
            return read();
        auto admission = Admission::make(pid);
        if (!admission)
            return std::nullopt;
        try {
            return AXTimeoutHelper::withTimeout(
                seconds,
                [admission = std::move(admission), read = std::move(read)]() mutable -> R {
                    // The read's place is given back as soon as it has answered, also when the
                    // caller stopped waiting long before.
                    const std::shared_ptr<Admission> place = std::move(admission);
                    return read();
                },
                std::move(clock));
        } catch (const AXTimeoutError&) {
            return std::nullopt;
        }
    }

    // Reads of `pid` now under way off their callers' domains.
    static std::int64_t pendingReads(std::int32_t pid);
    // Returns once no read of `pid` is under way: a read left behind by its budget ends when the
    // application answers it, and only then gives its place back.
    static void waitUntilNoneUnderWay(std::int32_t pid);

private:
    // One place among a process's pending reads, given back when the last holder lets go.
    class Admission {
    public:
        explicit Admission(std::int32_t pid) : pid_(pid) {}
        Admission(const Admission&) = delete;
        Admission& operator=(const Admission&) = delete;
        ~Admission();

        // A place for a read of `pid`, or nothing when the process has none left.
        static std::shared_ptr<Admission> make(std::int32_t pid);

    private:
        std::int32_t pid_;
    };
};

} // namespace ulmark
