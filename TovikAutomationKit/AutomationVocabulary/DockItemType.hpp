#pragma once

#include "Platform/Core/Enum.hpp"

namespace tovik::automation {

// The kind of a Dock item. Coded as its raw value; a minimized window is "minimized_window".
#define TOVIK_DOCK_ITEM_TYPE_CASES(X)                                                                        \
    X(application, "application")                                                                            \
    X(folder, "folder") X(file, "file") X(url, "url") X(separator, "separator") X(spacer, "spacer")          \
        X(minimizedWindow, "minimized_window") X(trash, "trash") X(unknown, "unknown")
PLATFORM_ENUM(DockItemType, TOVIK_DOCK_ITEM_TYPE_CASES)
#undef TOVIK_DOCK_ITEM_TYPE_CASES

} // namespace tovik::automation
