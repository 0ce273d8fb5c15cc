#pragma once

#include <array>

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// What a text selection makes of the matched text: the text itself, or an empty selection
// (the caret) just before or just after it.
#define TOVIK_TEXT_SELECTION_TYPE_CASES(X)                                                                    \
    X(text, "text") X(cursorBefore, "cursor_before") X(cursorAfter, "cursor_after")
PLATFORM_ENUM(TextSelectionType, TOVIK_TEXT_SELECTION_TYPE_CASES)
#undef TOVIK_TEXT_SELECTION_TYPE_CASES

} // namespace tovik::automation
