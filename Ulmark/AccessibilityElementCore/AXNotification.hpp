#pragma once

#include <string_view>

#include "Platform/Core/Enum.hpp"

namespace ulmark {

// The accessibility notifications the layer observes, by the platform's notification name.
// `windowMinimized` carries the platform's spelling "AXWindowMiniaturized".
#define ULMARK_AX_NOTIFICATION_CASES(X)                                                                      \
    X(mainWindowChanged, "AXMainWindowChanged")                                                              \
    X(focusedWindowChanged, "AXFocusedWindowChanged")                                                        \
    X(focusedUIElementChanged, "AXFocusedUIElementChanged")                                                  \
    X(applicationActivated, "AXApplicationActivated")                                                        \
    X(applicationDeactivated, "AXApplicationDeactivated")                                                    \
    X(applicationHidden, "AXApplicationHidden")                                                              \
    X(applicationShown, "AXApplicationShown")                                                                \
    X(windowCreated, "AXWindowCreated")                                                                      \
    X(windowResized, "AXWindowResized")                                                                      \
    X(windowMoved, "AXWindowMoved")                                                                          \
    X(announcementRequested, "AXAnnouncementRequested")                                                      \
    X(focusedApplicationChanged, "AXFocusedApplicationChanged")                                              \
    X(focusedTabChanged, "AXFocusedTabChanged")                                                              \
    X(windowMinimized, "AXWindowMiniaturized")                                                               \
    X(windowDeminiaturized, "AXWindowDeminiaturized")                                                        \
    X(sheetCreated, "AXSheetCreated")                                                                        \
    X(drawerCreated, "AXDrawerCreated")                                                                      \
    X(uiElementDestroyed, "AXUIElementDestroyed")                                                            \
    X(valueChanged, "AXValueChanged")                                                                        \
    X(titleChanged, "AXTitleChanged")                                                                        \
    X(resized, "AXResized")                                                                                  \
    X(moved, "AXMoved")                                                                                      \
    X(created, "AXCreated")                                                                                  \
    X(layoutChanged, "AXLayoutChanged")                                                                      \
    X(selectedTextChanged, "AXSelectedTextChanged")                                                          \
    X(rowCountChanged, "AXRowCountChanged")                                                                  \
    X(selectedChildrenChanged, "AXSelectedChildrenChanged")                                                  \
    X(selectedRowsChanged, "AXSelectedRowsChanged")                                                          \
    X(selectedColumnsChanged, "AXSelectedColumnsChanged")                                                    \
    X(rowExpanded, "AXRowExpanded")                                                                          \
    X(rowCollapsed, "AXRowCollapsed")                                                                        \
    X(selectedCellsChanged, "AXSelectedCellsChanged")                                                        \
    X(helpTagCreated, "AXHelpTagCreated")                                                                    \
    X(loadComplete, "AXLoadComplete")
PLATFORM_ENUM(AXNotification, ULMARK_AX_NOTIFICATION_CASES)

// The case's own name, the notification's textual form ("focusedUIElementChanged" for
// "AXFocusedUIElementChanged").
#define ULMARK_AX_NOTIFICATION_CASE_NAME(name, raw)                                                          \
    case AXNotification::name:                                                                               \
        return #name;
constexpr std::string_view caseName(AXNotification notification) {
    switch (notification) { ULMARK_AX_NOTIFICATION_CASES(ULMARK_AX_NOTIFICATION_CASE_NAME) }
    return {};
}
#undef ULMARK_AX_NOTIFICATION_CASE_NAME
#undef ULMARK_AX_NOTIFICATION_CASES

} // namespace ulmark
