#pragma once

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/TaggedUnion.hpp"

namespace tovik::automation {

// Deliver a capture at one pixel per point, or at the source's own pixel density.
#define TOVIK_CAPTURE_SCALE_PREFERENCE_CASES(X) X(logical1x, "logical1x") X(native, "native")
PLATFORM_ENUM(CaptureScalePreference, TOVIK_CAPTURE_SCALE_PREFERENCE_CASES)
#undef TOVIK_CAPTURE_SCALE_PREFERENCE_CASES

} // namespace tovik::automation

// {"logical1x":{}} or {"native":{}}.
template <>
struct platform::json::Coding<tovik::automation::CaptureScalePreference>
    : platform::json::CaseNamedEnumCoding<tovik::automation::CaptureScalePreference> {};
