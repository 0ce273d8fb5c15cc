/*
 * Lists the label positions once and builds the enum LabelPlacementPositionType from that list.
 */
#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// Where a label sits beside its element; the raw value is the case name.
#define TOVIK_LABEL_PLACEMENT_POSITION_TYPE_CASES(X)                                                         \
    X(externalTopLeft, "externalTopLeft")                                                                    \
    X(externalTopRight, "externalTopRight")                                                                  \
    X(externalBottomLeft, "externalBottomLeft")                                                              \
    X(externalBottomRight, "externalBottomRight")                                                            \
    X(externalLeft, "externalLeft")                                                                          \
    X(externalRight, "externalRight")                                                                        \
    X(externalAbove, "externalAbove")                                                                        \
    X(externalBelow, "externalBelow")
// The list must still be defined here and is dropped right after, since macros ignore namespaces
// and would reach every including file. Row order is unrelated to the candidate indexes in
// LabelPlacementGeometry: externalAbove has index 0 there but is seventh here.
PLATFORM_ENUM(LabelPlacementPositionType, TOVIK_LABEL_PLACEMENT_POSITION_TYPE_CASES)
#undef TOVIK_LABEL_PLACEMENT_POSITION_TYPE_CASES

} // namespace tovik::automation
