#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// Whether a result that carries no content digest at all may be used unverified. A result that
// carries one is always verified.
#define TOVIK_DESKTOP_OBSERVATION_CONTENT_VERIFICATION_REQUIREMENT_CASES(X)                                  \
    X(allowUnsignedLegacy, "allowUnsignedLegacy")                                                            \
    X(requireDigest, "requireDigest")
PLATFORM_ENUM(DesktopObservationContentVerificationRequirement,
              TOVIK_DESKTOP_OBSERVATION_CONTENT_VERIFICATION_REQUIREMENT_CASES)
#undef TOVIK_DESKTOP_OBSERVATION_CONTENT_VERIFICATION_REQUIREMENT_CASES

} // namespace tovik::automation
