#pragma once

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/TaggedUnion.hpp"

namespace tovik::automation {

// Whether and how an observation detects elements.
#define TOVIK_DETECTION_MODE_CASES(X)                                                                        \
    X(none, "none") X(accessibility, "accessibility") X(accessibilityAndOCR, "accessibilityAndOCR")
PLATFORM_ENUM(DetectionMode, TOVIK_DETECTION_MODE_CASES)
#undef TOVIK_DETECTION_MODE_CASES

} // namespace tovik::automation

// {"none":{}}, {"accessibility":{}} or {"accessibilityAndOCR":{}}.
template <>
struct platform::json::Coding<tovik::automation::DetectionMode>
    : platform::json::CaseNamedEnumCoding<tovik::automation::DetectionMode> {};
