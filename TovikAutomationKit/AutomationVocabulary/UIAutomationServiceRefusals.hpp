#pragma once

#include <string>

namespace tovik::automation {

// The refusals of the capability defaults, thrown before anything is dispatched.
struct UIAutomationServiceRefusals {
    [[noreturn]] static void serviceUnavailable(const std::string& message);
    [[noreturn]] static void accessibilityValueOptOut();
};

} // namespace tovik::automation
