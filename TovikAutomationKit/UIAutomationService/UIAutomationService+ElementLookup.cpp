#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Ulmark/AccessibilityValuesLoggingAndProcessHelpers/AXPermissionHelpers.hpp"

namespace tovik::automation {

bool UIAutomationService::hasAccessibilityPermission() {
    return platform::MainActor::run([&] {
        logger_.debug("Checking accessibility permission");
        return ulmark::AXPermissionHelpers::hasAccessibilityPermissions();
    });
}

} // namespace tovik::automation
