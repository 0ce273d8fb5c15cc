/*
 * Lists the dialog actions once in an X-macro and hands that list to PLATFORM_ENUM, which declares
 * DialogActionType from it.
 */
#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik {

// Each row pairs a case name with its string. The two are spelled differently for multi-word
// actions: clickButton goes with "click_button".
#define TOVIK_DIALOG_ACTION_TYPE_CASES(X)                                                                    \
    X(clickButton, "click_button")                                                                           \
    X(enterText, "enter_text")                                                                               \
    X(handleFileDialog, "handle_file_dialog")                                                                \
    X(dismiss, "dismiss")                                                                                    \
    X(toggle, "toggle")                                                                                      \
    X(select, "select")
PLATFORM_ENUM(DialogActionType, TOVIK_DIALOG_ACTION_TYPE_CASES)
#undef TOVIK_DIALOG_ACTION_TYPE_CASES

} // namespace tovik
