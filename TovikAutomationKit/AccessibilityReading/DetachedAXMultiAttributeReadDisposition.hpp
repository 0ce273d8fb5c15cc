#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// What a batched read of one node's attributes gave: values to use, a call to repeat as single
// reads, or nothing to trust. The raw value is what a diagnostic line prints.
#define TOVIK_DETACHED_AX_MULTI_ATTRIBUTE_READ_DISPOSITION_CASES(X)                                          \
    X(values, "values")                                                                                      \
    X(fallback, "fallback")                                                                                  \
    X(incomplete, "incomplete")
PLATFORM_ENUM(DetachedAXMultiAttributeReadDisposition, TOVIK_DETACHED_AX_MULTI_ATTRIBUTE_READ_DISPOSITION_CASES)
#undef TOVIK_DETACHED_AX_MULTI_ATTRIBUTE_READ_DISPOSITION_CASES

} // namespace tovik::automation
