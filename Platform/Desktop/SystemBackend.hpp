#pragma once

#include <optional>
#include <string_view>

#include "Platform/Desktop/Value.hpp"

namespace platform::system {

// The session dictionary key that is true while the screen is locked (absent otherwise).
inline constexpr std::string_view kCGSSessionScreenIsLocked = "CGSSessionScreenIsLocked";

// Session state and the privacy permissions of this process.
class Backend {
public:
    virtual ~Backend() = default;

    // The current session's dictionary; nothing outside a graphical session.
    virtual std::optional<Value> copySessionDictionary() = 0;

    virtual bool preflightScreenCaptureAccess() = 0;
    // May show the consent prompt; the answer is the access at the time of the call.
    virtual bool requestScreenCaptureAccess() = 0;

    // The event-posting permission belongs to the event system, which is what drops events
    // posted without it; these ask the installed one (cg::eventSystem), so the two never
    // disagree.
    bool preflightPostEventAccess();
    bool requestPostEventAccess();
};

} // namespace platform::system
