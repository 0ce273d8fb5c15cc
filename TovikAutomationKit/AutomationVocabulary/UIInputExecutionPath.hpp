#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// The path that actually delivered an input.
#define TOVIK_UI_INPUT_EXECUTION_PATH_CASES(X) X(action, "action") X(synth, "synth")
PLATFORM_ENUM(UIInputExecutionPath, TOVIK_UI_INPUT_EXECUTION_PATH_CASES)
#undef TOVIK_UI_INPUT_EXECUTION_PATH_CASES

} // namespace tovik::automation
