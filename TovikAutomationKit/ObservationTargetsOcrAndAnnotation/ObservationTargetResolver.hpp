#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowFiltering.hpp"

namespace tovik::automation {

// Chooses among an application's windows when an observation names the application rather
// than one exact window. The ranking is shared: every service that picks "the" window of an
// application calls `bestWindow` so they all agree with observation. Stateless.
class ObservationTargetResolver {
public:
    // The windows that pass the mode's rules, in order, later duplicates of a window id removed.
    static std::vector<ServiceWindowInfo> filteredWindows(const std::vector<ServiceWindowInfo>& from,
                                                          WindowFiltering::Mode mode);
    static std::vector<ServiceWindowInfo> captureCandidates(const std::vector<ServiceWindowInfo>& from);
    // The highest-ranked capture candidate; on equal rank the lower index, then the earlier one.
    static std::optional<ServiceWindowInfo> bestWindow(const std::vector<ServiceWindowInfo>& from);
    // One line naming the first `limit` windows and why each can or cannot be captured.
    static std::string captureCandidateSummary(const std::vector<ServiceWindowInfo>& from, std::int64_t limit);

private:
    static std::vector<ServiceWindowInfo> deduplicate(const std::vector<ServiceWindowInfo>& windows);
    static double windowScore(const ServiceWindowInfo& window);
};

} // namespace tovik::automation
