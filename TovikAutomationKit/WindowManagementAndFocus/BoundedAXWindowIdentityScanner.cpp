/*
 * Searches the accessibility windows of a list of processes for one window id and returns that
 * window's title, bounds and minimized flag with the owner's pid and start identity. find fixes
 * one deadline at the start, and ScanMessenger derives the time-outs from what is left of it, so
 * list reads and window reads draw on the same budget. For each process the start identity comes
 * first, then the window list, then window ids until one matches. After a match the identity is
 * asked for again, and the snapshot is returned only when both readings agree.
 */
#include "TovikAutomationKit/WindowManagementAndFocus/BoundedAXWindowIdentityScanner.hpp"

#include <chrono>
#include <cmath>
#include <memory>
#include <string_view>
#include <utility>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"

namespace tovik::automation {

namespace {

using Instant = ElementDetectionClock::Instant;
using platform::Value;

constexpr double kPerCallCap = 0.1;

// One scan's messages, each bounded by what is left of its budget.
class ScanMessenger {
public:
    ScanMessenger(Instant deadline, std::shared_ptr<const ElementDetectionClock> clock)
        : ax_(platform::ax::backend()), deadline_(deadline), clock_(std::move(clock)) {}

    // Lets find skip the identity lookup for a process once the budget is gone; perCallTimeout
    // makes its own check right before a message.
    bool hasTimeLeft() const { return clock_->now() < deadline_; }

    // The time left, at most the per-call cap, as the single-precision time-out the platform
    // takes; nothing when it is not a positive finite number after narrowing.
    std::optional<float> perCallTimeout() const {
        // Negative once the deadline has passed, which the check below turns into nothing.
        const double left = std::chrono::duration<double>(deadline_ - clock_->now()).count();
        // With 2 s left this gives 0.1, with 0.03 s left it gives 0.03.
        const auto seconds = static_cast<float>(left < kPerCallCap ? left : kPerCallCap);
        // A tiny positive double can become 0 as a float, and 0 is the value bounded uses to
        // restore the default time-out, so it must not get through as a short one.
        if (!(seconds > 0) || !std::isfinite(seconds))
            return std::nullopt;
        return seconds;
    }

    // Runs `call` with the element's messaging time-out set, and resets it to the default
    // afterwards on every path.
    template <typename F> auto bounded(const platform::ax::ElementRef& element, float timeout, F call) const {
        // The guard is made right after the time-out is set and runs when the scope ends, so every
        // read made inside `call` comes before the reset. This is why snapshotOf is called from
        // within `call` and not on its result.
        ax_->setMessagingTimeout(element, timeout);
        const platform::ScopeExit reset([&]() noexcept { ax_->setMessagingTimeout(element, 0); });
        return call(*ax_);
    }

    static std::optional<Value> read(platform::ax::Backend& ax, const platform::ax::ElementRef& element,
                                     std::string_view attribute) {
        platform::ax::AttributeRead result = ax.copyAttributeValue(element, attribute);
        if (result.error != platform::ax::error::success)
            return std::nullopt;
        return std::move(result.value);
    }

    platform::ax::ElementRef application(std::int32_t pid) const { return ax_->createApplication(pid); }

private:
    std::shared_ptr<platform::ax::Backend> ax_;
    Instant deadline_;
    std::shared_ptr<const ElementDetectionClock> clock_;
};

// Takes a boolean or a number, where 1 gives true and 0 gives false. A missing value or one of
// another type counts as not minimized.
bool minimizedFlag(const std::optional<Value>& value) {
    if (!value)
        return false;
    if (const auto flag = value->boolValue())
        return *flag;
    if (const auto number = value->doubleValue())
        return *number != 0;
    return false;
}

// Title, bounds and minimized flag of the matched window, each with its default when unreadable.
BoundedAXWindowIdentitySnapshot snapshotOf(platform::ax::Backend& ax, const platform::ax::ElementRef& window) {
    // The id and owner fields stay 0 here; find fills them in once the owner has been checked
    // again.
    BoundedAXWindowIdentitySnapshot snapshot;
    // The parts are read independently, so a position that cannot be read does not keep the size
    // or title from being filled in.
    if (const auto position = ScanMessenger::read(ax, window, "AXPosition")) {
        if (const platform::ValueBox* box = position->boxValue(); box && box->pointValue())
            snapshot.bounds.origin = *box->pointValue();
    }
    if (const auto size = ScanMessenger::read(ax, window, "AXSize")) {
        if (const platform::ValueBox* box = size->boxValue(); box && box->sizeValue())
            snapshot.bounds.size = *box->sizeValue();
    }
    if (const auto title = ScanMessenger::read(ax, window, "AXTitle")) {
        if (const std::string* text = title->stringValue())
            snapshot.title = *text;
    }
    snapshot.isMinimized = minimizedFlag(ScanMessenger::read(ax, window, "AXMinimized"));
    return snapshot;
}

} // namespace

bool operator==(const BoundedAXWindowIdentitySnapshot& a, const BoundedAXWindowIdentitySnapshot& b) {
    return a.windowID == b.windowID && a.ownerProcessIdentifier == b.ownerProcessIdentifier &&
           a.ownerProcessStartIdentity == b.ownerProcessStartIdentity && a.title == b.title &&
           platform::exactlyEqualBounds(a.bounds, b.bounds) && a.isMinimized == b.isMinimized;
}

std::optional<BoundedAXWindowIdentitySnapshot>
BoundedAXWindowIdentityScanner::find(std::int64_t windowID,
                                     const std::vector<std::int32_t>& processIdentifiers, double timeout,
                                     const ProcessStartIdentityProvider& processStartIdentityProvider,
                                     const std::shared_ptr<const ElementDetectionClock>& clock) {
    // An id that does not fit 32 unsigned bits, such as -1 or 4294967296, ends the search here
    // before a process is asked.
    const std::optional<std::uint32_t> wanted = platform::narrow<std::uint32_t>(windowID);
    // Written as a negation so that a NaN time-out is refused along with zero and negative ones.
    if (!wanted || !(timeout > 0))
        return std::nullopt;
    const auto budget = std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(timeout));
    const ScanMessenger messenger(clock->now() + budget, clock);

    for (const std::int32_t pid : processIdentifiers) {
        // Once time is up the remaining pids run through this same check, so the loop ends without
        // sending another message.
        if (!messenger.hasTimeLeft() || pid < 1)
            continue;
        // Must be read before the windows are: the check after the match compares against this
        // value, so the two readings enclose the window reads.
        const std::optional<std::uint64_t> startIdentity = SystemIdentityResolver::processStartIdentity(pid);
        if (!startIdentity)
            continue;
        const platform::ax::ElementRef application = messenger.application(pid);
        // Computed afresh, since the identity lookup above may have used part of the budget.
        const std::optional<float> listTimeout = messenger.perCallTimeout();
        if (!listTimeout)
            continue;
        const std::optional<Value> windows = messenger.bounded(
            application, *listTimeout, [&](platform::ax::Backend& ax) { return ScanMessenger::read(ax, application, "AXWindows"); });
        const Value::Array* list = windows ? windows->arrayValue() : nullptr;
        if (!list || list->empty())
            continue;

        for (const Value& entry : *list) {
            const std::optional<float> windowTimeout = messenger.perCallTimeout();
            // Leaves only this process's windows; the outer loop then meets the same spent budget.
            if (!windowTimeout)
                break;
            const platform::ax::ElementRef* window = entry.elementValue();
            if (!window)
                continue;
            // The time-out is set once for the id read and the reads of a match.
            const std::optional<BoundedAXWindowIdentitySnapshot> found =
                messenger.bounded(*window, *windowTimeout, [&](platform::ax::Backend& ax)
                                      -> std::optional<BoundedAXWindowIdentitySnapshot> {
                    const platform::ax::Result<std::uint32_t> id = ax.getWindow(*window);
                    if (id.error != platform::ax::error::success || id.value != *wanted)
                        return std::nullopt;
                    return snapshotOf(ax, *window);
                });
            // Covers another window's id as well as an id that could not be read, so one silent
            // window does not end the search.
            if (!found)
                continue;
            // The process must not have been replaced while its windows were read.
            if (processStartIdentityProvider(pid) != startIdentity)
                break;
            BoundedAXWindowIdentitySnapshot snapshot = *found;
            // The caller's 64-bit id is stored, equal in value to the narrowed one that was
            // matched.
            snapshot.windowID = windowID;
            snapshot.ownerProcessIdentifier = pid;
            snapshot.ownerProcessStartIdentity = *startIdentity;
            return snapshot;
        }
    }
    return std::nullopt;
}

} // namespace tovik::automation
