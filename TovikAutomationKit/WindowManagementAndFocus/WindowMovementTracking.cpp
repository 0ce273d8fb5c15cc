/*
 * Moves a point recorded in a snapshot to where its window is now, or reports the snapshot as
 * stale. The snapshot form finds the window through currentWindow, compares the owner, then the
 * size, and after that turns the change of origin into a delta. The frame form passes its centre
 * through the same path, while the store form first fetches the snapshot and turns a stale result
 * into a thrown error. The provider slot is shared by the whole process and guarded by its mutex,
 * so a provider has to be installed before the lookups meant to use it.
 */
#include "TovikAutomationKit/WindowManagementAndFocus/WindowMovementTracking.hpp"

#include <cmath>
#include <mutex>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowIdentityService.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

// Applied to width and height separately, in either direction, with a strict comparison: 800 to
// 804 is still accepted, 800 to 804.5 is not.
constexpr double kMovementSizeTolerance = 4.0;

// The mutex covers both replacing the weak pointer and locking it, because doing the two at once
// from different threads would be a data race.
struct MovementProviderSlot {
    std::mutex mutex;
    std::weak_ptr<WindowTrackingProviding> provider;
};

// Never destroyed: detached readers may still reach it while the process exits.
MovementProviderSlot& movementProviderSlot() {
    static auto* slot = new MovementProviderSlot();
    return *slot;
}

// Allocated on first use and not freed, so a detached thread can still log while static objects
// are being destroyed.
const platform::log::Logger& movementLogger() {
    static const auto* logger = new platform::log::Logger("app.tovik.core", "WindowMovementTracking");
    return *logger;
}

// An empty owner means the source could not name one; adjustPoint then skips the owner check and
// does not treat it as a mismatch.
struct CurrentWindow {
    platform::Rect bounds;
    std::optional<std::int32_t> ownerProcessIdentifier;
};

// The provider's answer when it knows the window (asked again once after a refresh), else the
// window server's catalog entry, which needs no main domain.
std::optional<CurrentWindow> currentWindow(std::uint32_t windowID) {
    // The returned shared_ptr keeps the provider alive for this block, although the slot's mutex
    // is already released. The provider's own calls therefore run without that lock held.
    if (const auto provider = WindowMovementTracking::provider()) {
        auto bounds = provider->windowBounds(windowID);
        if (!bounds) {
            provider->refreshWindow(windowID);
            bounds = provider->windowBounds(windowID);
        }
        if (bounds)
            return CurrentWindow{*bounds, provider->windowOwnerProcessIdentifier(windowID)};
    }
    // Reached when no provider is installed, when it has expired, and when it still does not know
    // the window after its refresh.
    const auto info = WindowIdentityService::exactWindowServerInfo(windowID);
    if (!info)
        return std::nullopt;
    // A PID of zero or less becomes an empty owner, so it cannot count as a different process in
    // the owner check.
    return CurrentWindow{info->bounds,
                         info->ownerPID > 0 ? std::optional<std::int32_t>(info->ownerPID) : std::nullopt};
}

std::string movementRectText(const platform::Rect& rect) {
    return "(" + platform::text::describe(rect.origin.x) + ", " + platform::text::describe(rect.origin.y) +
           ", " + platform::text::describe(rect.size.width) + ", " +
           platform::text::describe(rect.size.height) + ")";
}

// Absent values are dropped together with their label: a snapshot holding just a title gives
// "windowID: 7, title: Untitled".
std::string movementSnapshotDescription(std::uint32_t windowID, const UIAutomationSnapshot& snapshot) {
    std::string text = "windowID: " + platform::text::describe(windowID);
    const std::pair<const char*, const std::optional<std::string>*> parts[] = {
        {"app: ", &snapshot.applicationName},
        {"bundle: ", &snapshot.applicationBundleId},
        {"title: ", &snapshot.windowTitle},
    };
    for (const auto& [label, value] : parts)
        if (*value)
            text += ", " + std::string(label) + **value;
    return text;
}

} // namespace

std::shared_ptr<WindowTrackingProviding> WindowMovementTracking::provider() {
    auto& slot = movementProviderSlot();
    std::lock_guard lock(slot.mutex);
    return slot.provider.lock();
}

// An empty pointer uninstalls the provider, and later lookups go to the catalog.
void WindowMovementTracking::setProvider(const std::weak_ptr<WindowTrackingProviding>& provider) {
    auto& slot = movementProviderSlot();
    std::lock_guard lock(slot.mutex);
    slot.provider = provider;
}

WindowMovementAdjustment WindowMovementTracking::adjustPoint(platform::Point point,
                                                             const UIAutomationSnapshot& snapshot) {
    if (!snapshot.windowID)
        return WindowMovementAdjustment::unchanged(point);
    const std::uint32_t windowID = *snapshot.windowID;
    const auto current = currentWindow(windowID);
    if (!current)
        return WindowMovementAdjustment::stale("Snapshot window is no longer available (" +
                                               movementSnapshotDescription(windowID, snapshot) + ")");
    // Runs ahead of the bounds check, so a window id now held by another process is stale even if
    // the snapshot stored no bounds. If either PID is missing, the check is passed over.
    if (snapshot.applicationProcessId && current->ownerProcessIdentifier &&
        *snapshot.applicationProcessId != *current->ownerProcessIdentifier)
        return WindowMovementAdjustment::stale("Snapshot window now belongs to PID " +
                                               platform::text::describe(*current->ownerProcessIdentifier) +
                                               ", not PID " +
                                               platform::text::describe(*snapshot.applicationProcessId) +
                                               " (" + movementSnapshotDescription(windowID, snapshot) + ")");
    if (!snapshot.windowBounds)
        return WindowMovementAdjustment::unchanged(point);
    const platform::Rect& before = *snapshot.windowBounds;
    const platform::Rect& now = current->bounds;
    // The correction below is a pure translation, which cannot tell where a point belongs once the
    // window's content has been laid out at another size.
    if (std::abs(now.size.width - before.size.width) > kMovementSizeTolerance ||
        std::abs(now.size.height - before.size.height) > kMovementSizeTolerance)
        return WindowMovementAdjustment::stale(
            "Snapshot window changed size (" + movementSnapshotDescription(windowID, snapshot) +
            "). Previous bounds: " + movementRectText(before) + "; current bounds: " + movementRectText(now));
    // Current minus recorded origin: a window that went from (10, 20) to (40, 8) gives (30, -12),
    // so the point (100, 200) becomes (130, 188).
    const double dx = now.origin.x - before.origin.x;
    const double dy = now.origin.y - before.origin.y;
    if (dx == 0 && dy == 0)
        return WindowMovementAdjustment::unchanged(point);
    movementLogger().debug("Adjusted point for moved window dx={:f} dy={:f}", platform::log::Public{dx},
                           platform::log::Public{dy});
    return WindowMovementAdjustment::adjusted(platform::Point{point.x + dx, point.y + dy},
                                              platform::Point{dx, dy});
}

WindowMovementAdjustment WindowMovementTracking::adjustFrame(const platform::Rect& frame,
                                                             const UIAutomationSnapshot& snapshot) {
    // The adjusted point in the result is the shifted centre, not the shifted origin of the frame.
    return adjustPoint(platform::Point{frame.midX(), frame.midY()}, snapshot);
}

platform::Point WindowMovementTracking::adjustPoint(platform::Point point,
                                                    const std::optional<std::string>& snapshotId,
                                                    SnapshotManagerProtocol& snapshots) {
    // Stands before the id check, so the domain is checked even for calls that would return
    // without touching the store.
    PLATFORM_PRECONDITION(platform::MainActor::isCurrent(), "The snapshot store is read in the main domain");
    if (!snapshotId)
        return point;
    std::optional<UIAutomationSnapshot> snapshot;
    // The try block covers the store's read alone; the stale error thrown further down must reach
    // the caller and not be swallowed here.
    try {
        snapshot = snapshots.getUIAutomationSnapshot(*snapshotId);
    } catch (...) {
        // A store that cannot be read again never fails the action; the stored point stands.
        return point;
    }
    if (!snapshot)
        return point;
    const auto adjustment = adjustPoint(point, *snapshot);
    if (const auto* stale = adjustment.as<WindowMovementAdjustment::Stale>())
        throw TovikError::snapshotStale(stale->message);
    if (const auto* adjusted = adjustment.as<WindowMovementAdjustment::Adjusted>())
        return adjusted->point;
    return point;
}

} // namespace tovik::automation
