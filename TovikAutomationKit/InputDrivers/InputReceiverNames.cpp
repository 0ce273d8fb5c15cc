#include "TovikAutomationKit/InputDrivers/InputReceiverNames.hpp"

#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataCoordinator.hpp"

namespace tovik::automation {

std::string InputReceiverNames::application(std::int32_t processIdentifier) {
    const std::string pid = "PID " + std::to_string(processIdentifier);
    const auto metadata = DetachedApplicationMetadataCoordinator::answered(processIdentifier);
    if (metadata && metadata->name && !metadata->name->empty())
        return *metadata->name + " (" + pid + ")";
    return pid;
}

std::string InputReceiverNames::point(platform::Point at) {
    return "(" + platform::text::describe(at.x) + ", " + platform::text::describe(at.y) + ")";
}

} // namespace tovik::automation
