#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// How an input is routed: through the element's accessibility interface (the action path) or as synthetic
// events, and whether the other may serve as the fallback.
#define TOVIK_UI_INPUT_STRATEGY_CASES(X)                                                                     \
    X(actionFirst, "actionFirst")                                                                            \
    X(synthFirst, "synthFirst") X(actionOnly, "actionOnly") X(synthOnly, "synthOnly")
PLATFORM_ENUM(UIInputStrategy, TOVIK_UI_INPUT_STRATEGY_CASES)
#undef TOVIK_UI_INPUT_STRATEGY_CASES

} // namespace tovik::automation
