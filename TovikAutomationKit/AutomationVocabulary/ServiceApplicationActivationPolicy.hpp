#pragma once

#include <array>

#include "Platform/Core/Enum.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"

namespace tovik::automation {

// An application's activation policy as the library reports it; "unknown" when it could not be
// read or the platform reported a value of its own.
#define TOVIK_SERVICE_ACTIVATION_POLICY_CASES(X)                                                             \
    X(regular, "regular") X(accessory, "accessory") X(prohibited, "prohibited") X(unknown, "unknown")
PLATFORM_ENUM(ServiceApplicationActivationPolicy, TOVIK_SERVICE_ACTIVATION_POLICY_CASES)
#undef TOVIK_SERVICE_ACTIVATION_POLICY_CASES

// The platform's policy as the library reports it.
inline ServiceApplicationActivationPolicy serviceActivationPolicy(platform::workspace::ActivationPolicy policy) {
    switch (policy) {
    case platform::workspace::ActivationPolicy::regular:
        return ServiceApplicationActivationPolicy::regular;
    case platform::workspace::ActivationPolicy::accessory:
        return ServiceApplicationActivationPolicy::accessory;
    case platform::workspace::ActivationPolicy::prohibited:
        return ServiceApplicationActivationPolicy::prohibited;
    }
    return ServiceApplicationActivationPolicy::unknown;
}

} // namespace tovik::automation
