#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/BackgroundInput/ExecutedAction.hpp"

namespace tovik::automation {

// A scripted run: the snapshot it worked on and its steps in order.
struct AutomationResult {
    std::string snapshotId;
    std::vector<ExecutedAction> actions;
    std::optional<std::string> initialScreenshot;

    friend bool operator==(const AutomationResult&, const AutomationResult&) = default;
};

} // namespace tovik::automation
