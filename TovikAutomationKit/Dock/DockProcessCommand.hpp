#pragma once

#include <string>
#include <vector>

namespace tovik::automation {

// One run of a system tool that changes the Dock's items.
struct DockProcessCommand {
    // Absolute.
    std::string executable;
    // Without the tool's own name.
    std::vector<std::string> arguments;
    // The message's first part when the tool exits with another status than 0.
    std::string failureMessage;

    friend bool operator==(const DockProcessCommand&, const DockProcessCommand&) = default;
};

} // namespace tovik::automation
