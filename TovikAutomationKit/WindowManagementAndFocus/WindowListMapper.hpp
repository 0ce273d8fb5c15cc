#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowListSnapshot.hpp"

namespace tovik::automation {

// Short-lived copies of the window server's list and of ScreenCaptureKit's, and the mapping of
// a window between them by id, owner and title fragment (never by bounds). Bound to the main
// domain, without locks.
//
// A list is served while its age is below the time-to-live. Ages are read on a continuous
// clock, so a wall clock stepped back cannot keep a stale list alive.
class WindowListMapper {
public:
    explicit WindowListMapper(double cacheTTL, std::shared_ptr<const ElementDetectionClock> clock =
                                                   ElementDetectionClock::continuous());

    // The process-wide mapper (1.5 s); never destroyed.
    static WindowListMapper& shared();

    // The window-server list first, then ScreenCaptureKit's. When the ScreenCaptureKit query
    // throws, the window-server list is already refreshed and stored.
    WindowListSnapshot snapshot(bool forceRefresh);
    // Never fails: an unavailable list is empty.
    std::vector<CGWindowDescriptor> cgWindows(bool forceRefresh);
    // Throws what the capture gate's shareable-content query throws; the cache keeps what it held.
    std::vector<SCWindowDescriptor> scWindows(bool forceRefresh);

    // The windows owned by `ownerPID`, in order; windows without an owner are never among them.
    static std::vector<SCWindowDescriptor> scWindows(std::int32_t ownerPID,
                                                     const std::vector<SCWindowDescriptor>& in);
    static std::optional<std::int64_t> scWindowIndex(std::uint32_t windowID,
                                                     const std::vector<SCWindowDescriptor>& in);
    static std::optional<std::int64_t> scWindowIndex(const std::string& titleFragment,
                                                     const std::vector<SCWindowDescriptor>& in);
    static std::optional<std::uint32_t> cgWindowID(std::int32_t ownerPID, const std::string& titleFragment,
                                                   const std::vector<CGWindowDescriptor>& in);
    // The index among `ownerPID`'s ScreenCaptureKit windows of the window-server window the
    // fragment names; none when the two lists disagree.
    static std::optional<std::int64_t> scWindowIndex(std::int32_t ownerPID, const std::string& titleFragment,
                                                     const WindowListSnapshot& in);
    static std::optional<std::int64_t> axWindowIndex(std::uint32_t windowID,
                                                     const std::vector<ServiceWindowInfo>& in);

private:
    template <typename T> struct CacheEntry {
        T value;
        ElementDetectionClock::Instant timestamp;
    };

    template <typename T> bool serves(const std::optional<CacheEntry<T>>& entry) const;

    double cacheTTL_;
    std::shared_ptr<const ElementDetectionClock> clock_;
    std::optional<CacheEntry<std::vector<CGWindowDescriptor>>> cachedCGWindows_;
    std::optional<CacheEntry<std::vector<SCWindowDescriptor>>> cachedSCWindows_;
};

} // namespace tovik::automation
