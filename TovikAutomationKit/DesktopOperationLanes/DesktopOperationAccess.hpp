#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// Whether an operation shares its lanes with other readers or excludes everybody else.
#define TOVIK_DESKTOP_OPERATION_ACCESS_CASES(X) X(read, "read") X(write, "write")
PLATFORM_ENUM(DesktopOperationAccess, TOVIK_DESKTOP_OPERATION_ACCESS_CASES)
#undef TOVIK_DESKTOP_OPERATION_ACCESS_CASES

} // namespace tovik::automation
