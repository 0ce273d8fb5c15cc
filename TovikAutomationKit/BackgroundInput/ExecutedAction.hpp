#pragma once

#include <optional>
#include <string>

#include "TovikAutomationKit/BackgroundInput/AutomationAction.hpp"

namespace tovik::automation {

// One step of a scripted run as it went. The unit of `duration` is the script's own.
struct ExecutedAction {
    AutomationAction action;
    bool success = false;
    double duration = 0;
    std::optional<std::string> error;

    friend bool operator==(const ExecutedAction&, const ExecutedAction&) = default;
};

} // namespace tovik::automation
