#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Desktop/Value.hpp"
#include "TovikAutomationKit/ClickServiceAndBackgroundInput/AutomationFeedbackClient.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SpaceInfo.hpp"

namespace tovik::automation {

// The system's access to the window server's Spaces and window levels. Bound to the main
// domain; every call asks the window server again (no cache).
class SpaceManagementService {
public:
    // Starts connecting the feedback client on the main queue without waiting for it.
    explicit SpaceManagementService(std::shared_ptr<AutomationFeedbackClient> feedbackClient);

    // The window's Spaces in the window server's order, `displayID` absent; empty without a
    // connection or when the window server answers nothing.
    std::vector<SpaceInfo> getSpacesForWindow(std::uint32_t windowID);
    // The window's level; none without a connection or when the read fails.
    std::optional<std::int32_t> getWindowLevel(std::uint32_t windowID);

    const std::shared_ptr<AutomationFeedbackClient>& feedbackClient() const { return feedbackClient_; }

private:
    // Obtained on first use and kept, 0 (none) included: a failed attempt is never retried.
    std::uint32_t connection();
    // The Spaces named by an array of entries (a bare id, or a dictionary holding it), in order;
    // entries without a usable id are skipped.
    std::vector<SpaceInfo> readSpaces(std::uint32_t connection, const platform::Value& entries);

    std::shared_ptr<AutomationFeedbackClient> feedbackClient_;
    std::optional<std::uint32_t> connection_;
};

} // namespace tovik::automation
