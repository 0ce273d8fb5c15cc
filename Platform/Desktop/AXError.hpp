/*
 * Gives each accessibility result a fixed number: success is 0 and the failures run from -25200
 * down to -25214 without a gap. The values follow those of the macOS accessibility API, so a
 * renumbered constant would no longer match what callers compare with.
 */
#pragma once

#include <cstdint>

// The platform's accessibility error codes; callers see and compare these numbers.
namespace platform::ax::error {

inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t failure = -25200;
inline constexpr std::int32_t illegalArgument = -25201;
inline constexpr std::int32_t invalidUIElement = -25202;
inline constexpr std::int32_t invalidUIElementObserver = -25203;
inline constexpr std::int32_t cannotComplete = -25204;
inline constexpr std::int32_t attributeUnsupported = -25205;
inline constexpr std::int32_t actionUnsupported = -25206;
inline constexpr std::int32_t notificationUnsupported = -25207;
inline constexpr std::int32_t notImplemented = -25208;
inline constexpr std::int32_t notificationAlreadyRegistered = -25209;
inline constexpr std::int32_t notificationNotRegistered = -25210;
inline constexpr std::int32_t apiDisabled = -25211;
inline constexpr std::int32_t noValue = -25212;
inline constexpr std::int32_t parameterizedAttributeUnsupported = -25213;
inline constexpr std::int32_t notEnoughPrecision = -25214;

} // namespace platform::ax::error
