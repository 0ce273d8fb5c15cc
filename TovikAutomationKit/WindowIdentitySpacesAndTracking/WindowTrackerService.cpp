/*
 * Fills one window table from two sources: a poll loop that replaces it whole, and notification
 * handlers that update single entries. start() raises run_ and gives the new number to the
 * watchers and to the poll task, which hand it back with each result they want stored. stop()
 * moves run_ on and clears the table under the same lock, so late results no longer match and are
 * dropped. Providers are called before mutex_ is taken, and the lock covers only the short reads
 * and writes of shared state.
 */
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowTrackerService.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

// The window-list options of a visible-window read: on screen only, no desktop elements.
constexpr std::uint32_t kTrackerVisibleWindowOptions = 17;
// The shortest pause between two polls, whatever the interval.
constexpr double kTrackerMinimumSleepSeconds = 0.05;
// The longest poll interval the sleep of a poll can hold in nanoseconds.
constexpr double kTrackerMaximumIntervalSeconds = 18446744073.0;
constexpr float kTrackerMessagingTimeout = 0.25F;

// installObservers creates one watcher per entry. The size is written out, so a ninth entry needs
// 9 here, and a size larger than the list would add value-initialized entries that get registered
// too.
constexpr std::array<ulmark::AXNotification, 8> kTrackedWindowNotifications = {
    ulmark::AXNotification::windowCreated,        ulmark::AXNotification::windowMoved,
    ulmark::AXNotification::windowResized,        ulmark::AXNotification::windowMinimized,
    ulmark::AXNotification::windowDeminiaturized, ulmark::AXNotification::uiElementDestroyed,
    ulmark::AXNotification::mainWindowChanged,    ulmark::AXNotification::focusedWindowChanged,
};

// Runs while config_ is being initialized, so a refused interval throws before a tracker exists.
WindowTrackerConfiguration checkedTrackerConfiguration(WindowTrackerConfiguration configuration) {
    // NaN compares false with every number, so the magnitude test alone would let it through. Zero
    // and negative intervals are accepted; the poll loop then uses its minimum pause.
    if (!std::isfinite(configuration.pollInterval) ||
        std::fabs(configuration.pollInterval) > kTrackerMaximumIntervalSeconds) {
        throw TovikError::invalidInput("pollInterval",
                                       "must be a finite number of seconds up to 18446744073");
    }
    return configuration;
}

// A window-list entry as a tracked window. The bounds are a dictionary of numbers whose four
// edges default to 0; the owner must be a real process id.
std::optional<WindowTrackerService::TrackedWindow> trackedWindowFromEntry(const platform::Value& entry) {
    const platform::Value* boundsValue = entry.find(platform::cg::kCGWindowBounds);
    const platform::Value::Dictionary* bounds = boundsValue ? boundsValue->dictionaryValue() : nullptr;
    if (bounds == nullptr)
        return std::nullopt;
    // One unreadable value under any key discards the whole entry, whereas a missing edge does
    // not. Bounds with only Width 300 and Height 200 give a window at 0, 0, but a text under "X"
    // gives none.
    for (const auto& [key, value] : *bounds) {
        if (!SystemIdentityResolver::cgFloatValue(&value))
            return std::nullopt;
    }
    const auto edge = [&](std::string_view key) {
        // The loop above has already refused values that are present but unreadable, so the 0
        // stands for an absent edge only.
        return SystemIdentityResolver::cgFloatValue(boundsValue->find(key)).value_or(0);
    };
    const auto owner = SystemIdentityResolver::intValue(entry.find(platform::cg::kCGWindowOwnerPID));
    // The range must be tested before the narrowing cast: 4294967297 cut to 32 bits would become
    // process 1.
    if (!owner || *owner < 1 || *owner > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return WindowTrackerService::TrackedWindow{
        platform::Rect(edge("X"), edge("Y"), edge("Width"), edge("Height")),
        static_cast<std::int32_t>(*owner)};
}

// The window a notification's information names under "AXWindow", as the platform value it
// was converted from.
std::optional<platform::Value>
notifiedWindowAttribute(const ulmark::AXObservationRegistry::UserInfo& userInfo) {
    if (!userInfo)
        return std::nullopt;
    const auto found = userInfo->find("AXWindow");
    if (found == userInfo->end())
        return std::nullopt;
    // The platform value is taken from these two kinds only. Another kind stored under the key is
    // treated as if no window had been named.
    if (const auto* number = found->second.as<ulmark::PlainValue::Number>())
        return number->object;
    if (const auto* opaque = found->second.as<ulmark::PlainValue::Opaque>())
        return opaque->object;
    return std::nullopt;
}

// The table a visible-window list makes; nothing for a failed read.
std::optional<std::map<std::uint32_t, WindowTrackerService::TrackedWindow>>
trackedTableFrom(const std::optional<std::vector<platform::Value>>& entries) {
    // A failed read must stay distinct from an empty list: callers keep their old table for the
    // first and end up with an empty one for the second.
    if (!entries)
        return std::nullopt;
    std::map<std::uint32_t, WindowTrackerService::TrackedWindow> table;
    for (const platform::Value& entry : *entries) {
        // Numbers outside the window-server range are as unusable as missing ones.
        const auto number = SystemIdentityResolver::windowNumber(entry);
        if (!number)
            continue;
        // An unusable entry is skipped without spoiling the rest of the list. If a window number
        // appears twice, the later usable entry replaces the earlier one.
        if (auto window = trackedWindowFromEntry(entry))
            table.insert_or_assign(*number, *window);
    }
    return table;
}

// A window's catalog state stored, or the window forgotten when the catalog has none.
void storeWindowLocked(std::map<std::uint32_t, WindowTrackerService::TrackedWindow>& windows, std::uint32_t windowID,
                       const std::optional<SystemWindowIdentity>& identity) {
    // The caller must hold mutex_, since the map passed in is the shared table. The owner is
    // stored as the catalog gives it, without the range check that list entries go through, so
    // windowOwnerProcessIdentifier filters it on reading.
    if (identity) {
        windows.insert_or_assign(windowID,
                                 WindowTrackerService::TrackedWindow{identity->bounds, identity->ownerProcessIdentifier});
    } else {
        windows.erase(windowID);
    }
}

} // namespace

// Supplies the two system-backed providers and leaves the sleeper and both clocks to the defaults
// declared with the other constructor.
WindowTrackerService::WindowTrackerService(WindowTrackerConfiguration configuration)
    : WindowTrackerService(
          configuration,
          [](std::uint32_t windowID) { return SystemIdentityResolver::windowIdentity(windowID); },
          [] { return SystemIdentityResolver::copyWindowList(kTrackerVisibleWindowOptions, 0); }) {}

WindowTrackerService::WindowTrackerService(WindowTrackerConfiguration configuration,
                                           ExactWindowIdentityProvider exactWindowIdentityProvider,
                                           VisibleWindowInfoProvider visibleWindowInfoProvider,
                                           Sleeper sleeper,
                                           std::shared_ptr<const ElementDetectionClock> clock,
                                           std::shared_ptr<const platform::WallClock> wallClock)
    : logger_("app.tovik.core", "WindowTracker"), config_(checkedTrackerConfiguration(configuration)),
      exactWindowIdentityProvider_(std::move(exactWindowIdentityProvider)),
      visibleWindowInfoProvider_(std::move(visibleWindowInfoProvider)), sleeper_(std::move(sleeper)),
      clock_(std::move(clock)), wallClock_(std::move(wallClock)) {}

// Only reached stopped or never started, since a running poll holds the tracker; watchers
// still held give their subscriptions back as they go.
WindowTrackerService::~WindowTrackerService() = default;

WindowTrackerService::Sleeper WindowTrackerService::defaultSleeper() {
    return [](std::uint64_t nanoseconds) {
        // The chrono count is signed, so a value above 9223372036854775807 would turn negative in
        // the cast. Longer requests are cut to that limit, roughly 292 years.
        const auto limit =
            static_cast<std::uint64_t>(std::numeric_limits<std::chrono::nanoseconds::rep>::max());
        platform::taskSleep(
            std::chrono::nanoseconds(static_cast<std::int64_t>(std::min(nanoseconds, limit))));
    };
}

void WindowTrackerService::start() {
    platform::MainActor::run([&] {
        // An existing poll task is what counts as running, so a second start() neither raises run_
        // nor registers watchers again.
        if (pollTask_)
            return;
        // The lock ends with this lambda because installObservers takes the same non-recursive
        // mutex. The number must be raised before watchers exist, as their callbacks carry it: a
        // first start gives 1, a stop 2, the next start 3.
        const std::uint64_t run = [&] {
            const std::lock_guard lock(mutex_);
            return ++run_;
        }();
        if (config_.useAXNotifications)
            installObservers(run);
        // The task begins with a weak reference, so a tracker released before the task gets going
        // is not kept alive by it. Once locked, the strong reference lasts until the loop ends.
        // The tracker must be owned by a shared_ptr, otherwise weak_from_this() is empty and the
        // poll ends at once.
        pollTask_ = platform::Task<void>::unstructured([weakSelf = weak_from_this(), run] {
            const std::shared_ptr<WindowTrackerService> self =
                platform::MainActor::run([&] { return weakSelf.lock(); });
            if (!self)
                return;
            self->runPollLoop(run);
        });
    });
}

void WindowTrackerService::installObservers(std::uint64_t run) {
    for (const ulmark::AXNotification notification : kTrackedWindowNotifications) {
        auto watcher = std::make_shared<ulmark::NotificationWatcher>(
            notification,
            [weakSelf = weak_from_this(), run](std::int32_t pid, ulmark::AXNotification delivered,
                                               const platform::ax::ElementRef& element,
                                               const ulmark::AXObservationRegistry::UserInfo& userInfo) {
                // The tracker owns its watchers, so a strong reference in the callback would form
                // a cycle that keeps both alive.
                if (const auto self = weakSelf.lock())
                    self->handleNotification(run, pid, delivered, element, userInfo);
            });
        // One failed registration is logged and skipped, and the others still go ahead. If two of
        // the eight fail, the count published below is 6.
        try {
            watcher->start();
        } catch (const platform::Error& error) {
            logger_.error("Failed to register AX notification {}: {}", platform::rawValue(notification),
                          error.localizedDescription());
            continue;
        }
        watchers_.push_back(std::move(watcher));
    }
    const std::lock_guard lock(mutex_);
    observerCount_ = static_cast<std::int64_t>(watchers_.size());
}

void WindowTrackerService::runPollLoop(std::uint64_t run) {
    while (!platform::isCancelled()) {
        // Taken before entering the main domain, so time spent waiting for it counts as part of
        // the poll.
        const auto started = clock_->now();
        platform::MainActor::run([&] {
            // A stop that came while this poll waited for the domain has emptied the table.
            if (platform::isCancelled())
                return;
            storeTableOfRun(run, visibleWindowInfoProvider_());
        });
        // The interval runs from start to start. With an interval of 1 s, a poll of 0.3 s leaves a
        // pause of 0.7 s; a poll of 1.2 s would leave -0.2 s and gets the 0.05 s minimum instead.
        const double spent = platform::secondsFrom(clock_->now() - started);
        const double pause = std::max(config_.pollInterval - spent, kTrackerMinimumSleepSeconds);
        const std::uint64_t nanoseconds = platform::truncatingInteger<std::uint64_t>(pause * 1e9)
                                              .value_or(std::numeric_limits<std::uint64_t>::max());
        // A sleeper may also return normally when cancelled, because the loop condition checks for
        // cancellation either way.
        try {
            sleeper_(nanoseconds);
        } catch (const platform::CancellationError&) {
            // The next check ends the loop.
        }
    }
}

void WindowTrackerService::stop() {
    platform::MainActor::run([&] {
        // Cancelling does not wait for the loop to finish. A poll still under way is kept out of
        // the table by the change of run_ below.
        if (pollTask_)
            pollTask_->cancel();
        pollTask_.reset();
        for (const auto& watcher : watchers_)
            watcher->stop();
        watchers_.clear();
        const std::lock_guard lock(mutex_);
        // Only an odd number is raised, which keeps a repeated stop() harmless: 1 becomes 2 and
        // then stays 2. Raising it again would give 3, and a stopped tracker would look like a
        // running one.
        if (run_ % 2 == 1)
            ++run_;
        observerCount_ = 0;
        // Clearing happens under the same lock as the change of run_. A store from the old run
        // either came earlier and is wiped here, or comes later and finds another number.
        windows_.clear();
    });
}

WindowTrackerStatus WindowTrackerService::status() const {
    const std::lock_guard lock(mutex_);
    // All values are read under one lock, so they describe the same moment. The interval is
    // reported in whole milliseconds with the fraction cut off: 0.0015 s becomes 1.
    return WindowTrackerStatus{
        static_cast<std::int64_t>(windows_.size()), lastEventAt_, lastPollAt_, observerCount_,
        platform::truncatingInteger<std::int64_t>(config_.pollInterval * 1000).value_or(0)};
}

std::optional<platform::Rect> WindowTrackerService::windowBounds(std::uint32_t for_) {
    const std::lock_guard lock(mutex_);
    const auto found = windows_.find(for_);
    if (found == windows_.end())
        return std::nullopt;
    // The bounds are copied into the result while the lock is held, so later table changes do not
    // affect the caller.
    return found->second.bounds;
}

std::optional<std::int32_t> WindowTrackerService::windowOwnerProcessIdentifier(std::uint32_t for_) {
    const std::lock_guard lock(mutex_);
    const auto found = windows_.find(for_);
    if (found == windows_.end() || found->second.ownerProcessIdentifier < 1)
        return std::nullopt;
    return found->second.ownerProcessIdentifier;
}

// Unlike the stores made for a run, this one compares no run number, so a direct call also fills a
// tracker that is not running.
void WindowTrackerService::refreshWindow(std::uint32_t for_) {
    const std::optional<SystemWindowIdentity> identity = exactWindowIdentityProvider_(for_);
    const std::lock_guard lock(mutex_);
    storeWindowLocked(windows_, for_, identity);
}

// Does the table part of a poll on request: it checks no run number and leaves the date of the
// last poll as it was.
void WindowTrackerService::refreshAllWindows() {
    std::optional<std::map<std::uint32_t, TrackedWindow>> table = trackedTableFrom(visibleWindowInfoProvider_());
    if (!table)
        return;
    const std::lock_guard lock(mutex_);
    windows_ = std::move(*table);
}

void WindowTrackerService::storeWindowOfRun(std::uint64_t run, std::uint32_t windowID,
                                            const std::optional<SystemWindowIdentity>& identity) {
    const std::lock_guard lock(mutex_);
    // The comparison and the store share one lock, so a stop() cannot slip in between them. A
    // refresh begun in run 1 is dropped after a restart, when run_ is 3.
    if (run_ == run)
        storeWindowLocked(windows_, windowID, identity);
}

void WindowTrackerService::storeTableOfRun(std::uint64_t run, std::optional<std::vector<platform::Value>> entries) {
    // The list is converted before locking, so readers wait only for the finished table to be
    // moved in.
    std::optional<std::map<std::uint32_t, TrackedWindow>> table = trackedTableFrom(std::move(entries));
    const platform::Date finished = wallClock_->now();
    const std::lock_guard lock(mutex_);
    if (run_ != run)
        return;
    if (table)
        windows_ = std::move(*table);
    // The date moves even when the read failed and the old table was kept, so it tells when a poll
    // last finished, not when it last succeeded.
    lastPollAt_ = finished;
}

void WindowTrackerService::handleNotification(std::uint64_t run, std::int32_t pid,
                                              ulmark::AXNotification notification,
                                              const platform::ax::ElementRef& element,
                                              const ulmark::AXObservationRegistry::UserInfo& userInfo) {
    {
        // The inner block releases the lock before the lookups below; storeWindowOfRun locks the
        // same mutex and would deadlock otherwise. The date is set first, so an event without a
        // window id still counts.
        const platform::Date now = wallClock_->now();
        const std::lock_guard lock(mutex_);
        lastEventAt_ = now;
    }
    std::optional<std::uint32_t> windowID =
        windowIdentityService_.getWindowID(ulmark::Element(element), kTrackerMessagingTimeout);
    // The element itself is asked first, and the notification's own information serves only as a
    // fallback.
    if (!windowID) {
        if (const auto attribute = notifiedWindowAttribute(userInfo))
            windowID = windowIdentityService_.windowIDFromAttribute(attribute);
    }
    if (windowID) {
        // When the catalog no longer knows the window, the empty answer erases its entry, so a
        // destroyed window needs no branch of its own.
        storeWindowOfRun(run, *windowID, exactWindowIdentityProvider_(*windowID));
        return;
    }
    // Without an id the table stays as it is, and the next successful poll brings it up to date.
    logger_.debug("Window tracker event missing window ID pid={} notification={}", pid,
                  platform::rawValue(notification));
}

} // namespace tovik::automation
