#pragma once

#include <array>

#include "Platform/Core/Enum.hpp"

namespace ulmark {

// The command names a JSON command envelope may carry; each raw value is the case's name. Some
// have no typed command behind them.
#define ULMARK_COMMAND_TYPE_CASES(X)                                                                         \
    X(ping, "ping") X(query, "query") X(getAttributes, "getAttributes") X(describeElement, "describeElement") \
        X(getElementAtPoint, "getElementAtPoint") X(getFocusedElement, "getFocusedElement")                 \
            X(performAction, "performAction") X(batch, "batch") X(observe, "observe")                       \
                X(collectAll, "collectAll") X(stopObservation, "stopObservation")                           \
                    X(isProcessTrusted, "isProcessTrusted") X(isAXFeatureEnabled, "isAXFeatureEnabled")     \
                        X(setFocusedValue, "setFocusedValue") X(extractText, "extractText")                 \
                            X(setNotificationHandler, "setNotificationHandler")                             \
                                X(removeNotificationHandler, "removeNotificationHandler")                   \
                                    X(getElementDescription, "getElementDescription")
PLATFORM_ENUM(CommandType, ULMARK_COMMAND_TYPE_CASES)
#undef ULMARK_COMMAND_TYPE_CASES

} // namespace ulmark
