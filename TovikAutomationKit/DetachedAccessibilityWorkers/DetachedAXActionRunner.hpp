#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::automation {

// One accessibility action sent to another application, performed on a thread of its own so
// the caller suspends instead of blocking. With a grace period the caller is answered no later
// than the grace period: a call still running by then is reported as dispatched but
// unverified, because it may land after the caller has moved on. The call itself is never
// abandoned; it runs to its end and its late result is dropped. Stateless.
class DetachedAXActionRunner {
public:
    DetachedAXActionRunner() = delete;

    // A platform accessibility call; 0 is success. Called once, on the worker thread, so it
    // must be safe to call from any thread and hold only values and shared pointers.
    using Operation = std::function<std::int32_t()>;

    // The accepted outcome when the call returns 0 in time, the still-running outcome when the
    // grace period passes first; throws ulmark::AccessibilitySystemError carrying any other
    // code. Without a delivery, accessibility_action in the background. A grace period that is
    // not a number or not positive is due at once; one that is infinite or beyond what the
    // clock can hold sets no limit, as none does. Cancellation of the caller is not looked at.
    static DesktopActionOutcome run(std::optional<double> gracePeriod,
                                    std::optional<DesktopActionOutcome::Delivery> delivery, Operation operation);

    // Performs the named action (for example "AXPress") on the element.
    static DesktopActionOutcome perform(const std::string& action, const platform::ax::ElementRef& on,
                                        std::optional<double> gracePeriod);

    // Moves keyboard focus to the element ("AXFocused" set to true), without a grace period.
    static void focus(const platform::ax::ElementRef& on);

    // When the waiting side stops waiting for a call with this grace period; nothing for no limit.
    static std::optional<platform::Deadline> graceDeadline(std::optional<double> gracePeriod);
};

} // namespace tovik::automation
