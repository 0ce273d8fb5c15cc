#pragma once

#include "Platform/Core/Enum.hpp"

namespace ulmark {

// Where an attribute value came from.
#define ULMARK_ATTRIBUTE_SOURCE_CASES(X)                                                                     \
    X(direct, "direct") X(computed, "computed") X(prefetched, "prefetched")
PLATFORM_ENUM(AttributeSource, ULMARK_ATTRIBUTE_SOURCE_CASES)
#undef ULMARK_ATTRIBUTE_SOURCE_CASES

} // namespace ulmark
