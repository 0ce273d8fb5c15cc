#pragma once

#include <array>

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// An application's activation policy as the library reports it; "unknown" when it could not be
// read or the platform reported a value of its own.
#define TOVIK_SERVICE_ACTIVATION_POLICY_CASES(X)                                                             \
    X(regular, "regular") X(accessory, "accessory") X(prohibited, "prohibited") X(unknown, "unknown")
PLATFORM_ENUM(ServiceApplicationActivationPolicy, TOVIK_SERVICE_ACTIVATION_POLICY_CASES)
#undef TOVIK_SERVICE_ACTIVATION_POLICY_CASES

} // namespace tovik::automation
