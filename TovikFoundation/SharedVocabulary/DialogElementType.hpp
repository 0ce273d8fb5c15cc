/*
 * Lists the kinds of dialog element once in an X-macro, from which PLATFORM_ENUM declares
 * DialogElementType, so a new kind needs just one new row.
 */
#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik {

// Unlike the dialog actions, multi-word strings here keep the camel case of the case name, as in
// "textField".
#define TOVIK_DIALOG_ELEMENT_TYPE_CASES(X)                                                                   \
    X(button, "button")                                                                                      \
    X(textField, "textField")                                                                                \
    X(checkbox, "checkbox")                                                                                  \
    X(radioButton, "radioButton")                                                                            \
    X(dropdown, "dropdown")                                                                                  \
    X(alert, "alert")                                                                                        \
    X(other, "other")
// Expands the list, so it has to come before the #undef.
PLATFORM_ENUM(DialogElementType, TOVIK_DIALOG_ELEMENT_TYPE_CASES)
#undef TOVIK_DIALOG_ELEMENT_TYPE_CASES

} // namespace tovik
