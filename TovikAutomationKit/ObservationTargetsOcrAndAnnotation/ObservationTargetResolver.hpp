#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/WindowSelection.hpp"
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

    // The window `selection` names in the list as given (unfiltered); nothing only for
    // `automatic` without a capture candidate. Throws `DesktopObservationError` when the index,
    // title or id names no window, or the title names several. Partial title matching follows the
    // user's locale.
    std::optional<ServiceWindowInfo> selectWindow(const std::vector<ServiceWindowInfo>& from,
                                                  const WindowSelection& selection) const;
    // The one window whose title equals `matchingTitle` ignoring case, else the one whose title
    // contains it ignoring case under the locale. Titles are compared untrimmed. Throws
    // `DesktopObservationError` when none or several match.
    static ServiceWindowInfo window(const std::string& matchingTitle, const std::vector<ServiceWindowInfo>& from);

private:
    static std::vector<ServiceWindowInfo> deduplicate(const std::vector<ServiceWindowInfo>& windows);
    static double windowScore(const ServiceWindowInfo& window);
    // "#index id=windowID 'title'" per window, joined by ", ".
    static std::string windowMatchSummary(const std::vector<ServiceWindowInfo>& windows);
};

} // namespace tovik::automation
