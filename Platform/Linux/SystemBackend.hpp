#pragma once

#include "Platform/Desktop/SystemBackend.hpp"

namespace platform::linux_ {

// The system seam of a process on this machine outside any simulated desktop: there is no
// graphical login session to describe and no screen-capture grant to hold, so the session
// dictionary is absent and every capture check answers false.
class SystemBackend final : public system::Backend {
public:
    std::optional<Value> copySessionDictionary() override;
    bool preflightScreenCaptureAccess() override;
    bool requestScreenCaptureAccess() override;
};

} // namespace platform::linux_
