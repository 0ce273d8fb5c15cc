#pragma once

#include "Platform/Core/Json/CoderOptions.hpp"

// The two coders the bridge's tests encode and decode with: the wire's own and the canonical
// (sorted, signed) form. One header, so test files compiled together share one definition.
namespace tovik::bridge {
namespace {

[[maybe_unused]] const platform::json::CoderOptions bridge = platform::json::CoderOptions::bridge();
[[maybe_unused]] const platform::json::CoderOptions canonical = platform::json::CoderOptions::canonical();

} // namespace
} // namespace tovik::bridge
