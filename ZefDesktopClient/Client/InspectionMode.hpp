#pragma once

#include "Platform/Core/Enum.hpp"

namespace zef::client {

// What an inspection observes: the window's accessibility elements, or its pixels alone.
#define ZEF_INSPECTION_MODE_CASES(X) X(accessibility, "accessibility") X(pixels, "pixels")
PLATFORM_ENUM(InspectionMode, ZEF_INSPECTION_MODE_CASES)
#undef ZEF_INSPECTION_MODE_CASES

} // namespace zef::client
