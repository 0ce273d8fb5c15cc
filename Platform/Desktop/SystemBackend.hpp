#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

#include "Platform/Desktop/Value.hpp"

namespace platform::system {

// The session dictionary key that is true while the screen is locked (absent otherwise).
inline constexpr std::string_view kCGSSessionScreenIsLocked = "CGSSessionScreenIsLocked";

// A version of the operating system, compared part by part.
struct OperatingSystemVersion {
    std::int64_t majorVersion = 0;
    std::int64_t minorVersion = 0;
    std::int64_t patchVersion = 0;

    friend auto operator<=>(const OperatingSystemVersion&, const OperatingSystemVersion&) = default;
};

// The version this machine stands in for: the system the callers were written against has no
// Linux counterpart, so they see a fixed release that has every facility they ask about.
inline constexpr OperatingSystemVersion kStandInOperatingSystemVersion{15, 4, 0};

// Session state and the privacy permissions of this process.
class Backend {
public:
    virtual ~Backend() = default;

    // The running operating system's version (the stand-in unless a backend says otherwise).
    virtual OperatingSystemVersion operatingSystemVersion() { return kStandInOperatingSystemVersion; }
    bool isOperatingSystemAtLeast(const OperatingSystemVersion& version) {
        return operatingSystemVersion() >= version;
    }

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
