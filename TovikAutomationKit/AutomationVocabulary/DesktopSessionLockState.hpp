#pragma once

#include <optional>

#include "Platform/Desktop/Value.hpp"

namespace tovik::automation {

// Whether the login session's screen is locked, read from a session dictionary that the caller
// obtained from the window server.
class DesktopSessionLockState {
public:
    DesktopSessionLockState() = delete;

    // Nothing without a dictionary, or when its "CGSSessionScreenIsLocked" entry is missing or
    // not a Boolean.
    static std::optional<bool> screenIsLocked(const std::optional<platform::Value>& sessionDictionary);
};

} // namespace tovik::automation
