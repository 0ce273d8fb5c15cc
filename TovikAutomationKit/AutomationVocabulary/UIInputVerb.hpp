#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// The inputs the automation layer performs on an element.
#define TOVIK_UI_INPUT_VERB_CASES(X)                                                                         \
    X(click, "click")                                                                                        \
    X(scroll, "scroll") X(type, "type") X(hotkey, "hotkey") X(setValue, "setValue")                          \
        X(selectText, "selectText") X(performAction, "performAction")
PLATFORM_ENUM(UIInputVerb, TOVIK_UI_INPUT_VERB_CASES)
#undef TOVIK_UI_INPUT_VERB_CASES

} // namespace tovik::automation
