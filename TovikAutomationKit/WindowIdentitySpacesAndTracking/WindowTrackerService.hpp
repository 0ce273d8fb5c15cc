#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/Value.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemWindowIdentity.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowIdentityService.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowTrackerConfiguration.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowTrackerStatus.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowTrackingProviding.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/AXObservationRegistry.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/NotificationWatcher.hpp"

namespace tovik::automation {

// A live table of the on-screen windows of every application (bounds and owner by window id),
// fed by accessibility notifications that each refresh one window and by a poll that replaces
// the whole table from the visible window list. Held by `std::shared_ptr`: the running poll
// keeps it alive until `stop()`, the notification handlers hold it weakly.
//
// Starting, stopping, the poll and the handlers run in the main domain; the table sits behind
// the tracker's own lock, because the tracking answers may be asked from any thread.
class WindowTrackerService final : public WindowTrackingProviding,
                                   public std::enable_shared_from_this<WindowTrackerService> {
public:
    using ExactWindowIdentityProvider =
        std::function<std::optional<SystemWindowIdentity>(std::uint32_t windowID)>;
    using VisibleWindowInfoProvider = std::function<std::optional<std::vector<platform::Value>>()>;
    // Sleeps between two polls; may throw when the poll task is cancelled meanwhile.
    using Sleeper = std::function<void(std::uint64_t nanoseconds)>;

    struct TrackedWindow {
        platform::Rect bounds;
        std::int32_t ownerProcessIdentifier = 0;
        friend bool operator==(const TrackedWindow&, const TrackedWindow&) = default;
    };

    // A stopped tracker over the window server's catalog. A poll interval that is not a finite
    // number of seconds up to 18446744073 in magnitude is refused (TovikError::invalidInput).
    explicit WindowTrackerService(WindowTrackerConfiguration configuration);
    WindowTrackerService(
        WindowTrackerConfiguration configuration, ExactWindowIdentityProvider exactWindowIdentityProvider,
        VisibleWindowInfoProvider visibleWindowInfoProvider, Sleeper sleeper = defaultSleeper(),
        std::shared_ptr<const ElementDetectionClock> clock = ElementDetectionClock::continuous(),
        std::shared_ptr<const platform::WallClock> wallClock = platform::WallClock::system());
    ~WindowTrackerService() override;
    WindowTrackerService(const WindowTrackerService&) = delete;
    WindowTrackerService& operator=(const WindowTrackerService&) = delete;

    // Installs the eight notification watchers (when enabled) and starts the poll; nothing
    // while already running.
    void start();
    // Ends the poll and the watchers and empties the table; the two dates stay.
    void stop();
    WindowTrackerStatus status() const;

    std::optional<platform::Rect> windowBounds(std::uint32_t for_) override;
    // Absent for an unknown window and for a stored owner below 1.
    std::optional<std::int32_t> windowOwnerProcessIdentifier(std::uint32_t for_) override;
    // Stores the window's catalog state, or forgets the window when the catalog has none. The
    // catalog is read outside the lock.
    void refreshWindow(std::uint32_t for_) override;
    // Replaces the table with the visible window list; a failed read leaves it unchanged.
    void refreshAllWindows();

    // A cancellable task sleep.
    static Sleeper defaultSleeper();

private:
    void installObservers(std::uint64_t run);
    void runPollLoop(std::uint64_t run);
    // The stores of one run of the tracker (a poll, a notification's refresh): dropped once that
    // run has stopped, so nothing that began before `stop()` refills the table after it.
    void storeWindowOfRun(std::uint64_t run, std::uint32_t windowID,
                          const std::optional<SystemWindowIdentity>& identity);
    void storeTableOfRun(std::uint64_t run, std::optional<std::vector<platform::Value>> entries);
    void handleNotification(std::uint64_t run, std::int32_t pid, ulmark::AXNotification notification,
                            const platform::ax::ElementRef& element,
                            const ulmark::AXObservationRegistry::UserInfo& userInfo);

    platform::log::Logger logger_;
    WindowTrackerConfiguration config_;
    WindowIdentityService windowIdentityService_;
    ExactWindowIdentityProvider exactWindowIdentityProvider_;
    VisibleWindowInfoProvider visibleWindowInfoProvider_;
    Sleeper sleeper_;
    std::shared_ptr<const ElementDetectionClock> clock_;
    std::shared_ptr<const platform::WallClock> wallClock_;

    mutable std::mutex mutex_;
    std::map<std::uint32_t, TrackedWindow> windows_; // guarded by mutex_
    std::optional<platform::Date> lastEventAt_;      // guarded by mutex_
    std::optional<platform::Date> lastPollAt_;       // guarded by mutex_
    std::int64_t observerCount_ = 0;                 // guarded by mutex_
    // The current run, counted up by every start and stop; odd while running.
    std::uint64_t run_ = 0; // guarded by mutex_

    // Main domain only.
    std::vector<std::shared_ptr<ulmark::NotificationWatcher>> watchers_;
    std::optional<platform::Task<void>> pollTask_;
};

} // namespace tovik::automation
