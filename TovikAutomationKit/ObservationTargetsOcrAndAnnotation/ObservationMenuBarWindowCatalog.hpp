#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Desktop/Value.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationMenuBarPopoverCandidate.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationMenuBarPopoverSnapshot.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationMenuBarPopoverWindowInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenInfo.hpp"

namespace tovik::automation {

// Queries over the window list for menu-bar popovers and the windows near a status item. The
// `current…` functions read the live list (an unreadable list counts as empty) on the caller's
// thread; the others work on a given list. Screens are taken as the screen service lists them.
class ObservationMenuBarWindowCatalog {
public:
    ObservationMenuBarWindowCatalog() = delete;

    static ObservationMenuBarPopoverSnapshot currentPopoverSnapshot(const std::vector<ScreenInfo>& screens,
                                                                    std::optional<std::int32_t> ownerPID,
                                                                    bool includeOffscreen);
    static std::vector<ObservationMenuBarPopoverCandidate>
    currentBandCandidates(double preferredX, const std::vector<ScreenInfo>& screens);
    // Off-screen windows included.
    static std::vector<std::int64_t> currentWindowIDs(std::int32_t ownerPID);
    static std::vector<std::int64_t> currentWindowIDs(const std::string& matchingOwnerNameOrTitle);

    // The popover candidates (of one owner, when given) and the names of every listed window.
    static ObservationMenuBarPopoverSnapshot snapshot(const std::vector<platform::Value>& windowList,
                                                      const std::vector<ScreenInfo>& screens,
                                                      std::optional<std::int32_t> ownerPID);
    // The windows at least 40 points square reaching within 260 points of `preferredX`, neither
    // nearly screen-high nor hanging far below the menu bar; no visibility or layer test.
    static std::vector<ObservationMenuBarPopoverCandidate>
    bandCandidates(const std::vector<platform::Value>& windowList, double preferredX,
                   const std::vector<ScreenInfo>& screens);
    static std::vector<std::int64_t> windowIDsForPID(std::int32_t ownerPID,
                                                     const std::vector<platform::Value>& windowList);
    // Lowercased containment in the owner name or the window name.
    static std::vector<std::int64_t>
    windowIDsMatchingOwnerNameOrTitle(const std::string& query,
                                      const std::vector<platform::Value>& windowList);
    // Later entries of a window number replace earlier ones; number 0 is left out.
    static std::map<std::int64_t, ObservationMenuBarPopoverWindowInfo>
    windowInfoByID(const std::vector<platform::Value>& from);
};

} // namespace tovik::automation
