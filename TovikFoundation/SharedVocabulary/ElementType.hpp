/*
 * Defines the shared vocabulary of interface element kinds as an X-macro list that PLATFORM_ENUM
 * turns into ElementType. Each row ties a case name to a string of the same spelling, so the two
 * must be changed together to stay alike.
 */
#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik {

// The kind of a detected or addressed user-interface element.
#define TOVIK_ELEMENT_TYPE_CASES(X)                                                                          \
    X(button, "button")                                                                                      \
    X(textField, "textField")                                                                                \
    X(link, "link")                                                                                          \
    X(image, "image")                                                                                        \
    X(group, "group")                                                                                        \
    X(slider, "slider")                                                                                      \
    X(checkbox, "checkbox")                                                                                  \
    X(menu, "menu")                                                                                          \
    X(other, "other")                                                                                        \
    X(staticText, "staticText")                                                                              \
    X(radioButton, "radioButton")                                                                            \
    X(menuItem, "menuItem")                                                                                  \
    X(window, "window")                                                                                      \
    X(dialog, "dialog")
// The list macro is needed just for this expansion and is undefined right after, which keeps its
// name out of the files that include this header. Several names, such as button, checkbox and
// other, also occur in DialogElementType, but the two are separate types and a value of one is not
// a value of the other.
PLATFORM_ENUM(ElementType, TOVIK_ELEMENT_TYPE_CASES)
#undef TOVIK_ELEMENT_TYPE_CASES

} // namespace tovik
