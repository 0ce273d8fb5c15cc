#pragma once

#include "TovikAutomationKit/AutomationVocabulary/PermissionsStatus.hpp"

namespace tovik::automation {

// What the bridge asks of the permissions service for its handshake and status replies.
class PermissionsStatusProviding {
public:
    virtual ~PermissionsStatusProviding() = default;

    // Answered in the main domain; may throw.
    virtual PermissionsStatus permissionsStatus() = 0;
};

} // namespace tovik::automation
