#pragma once

#include "Platform/Core/Enum.hpp"

namespace ulmark {

// The platform's accessibility notification names, offered to callers of the library. It holds
// the same names as `AXNotification` in another order and is deliberately never converted to or
// from it. `windowMinimized` carries the platform's spelling "AXWindowMiniaturized". Coded as its
// raw value.
#define ULMARK_AX_NOTIFICATION_NAME_CASES(X)                                                                 \
    X(focusedUIElementChanged, "AXFocusedUIElementChanged")                                                  \
    X(valueChanged, "AXValueChanged")                                                                        \
    X(uiElementDestroyed, "AXUIElementDestroyed")                                                            \
    X(mainWindowChanged, "AXMainWindowChanged")                                                              \
    X(focusedWindowChanged, "AXFocusedWindowChanged")                                                        \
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
PLATFORM_ENUM(AXNotificationName, ULMARK_AX_NOTIFICATION_NAME_CASES)
#undef ULMARK_AX_NOTIFICATION_NAME_CASES

} // namespace ulmark
