#pragma once

#include <map>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"

namespace tovik::automation {

// The closed list of system processes that show alerts on behalf of other applications.
class DialogSystemAlertHosts {
public:
    DialogSystemAlertHosts() = delete;

    // Bundle identifier to executable path.
    static const std::map<std::string, std::string>& executables();

    // True only when bundle identifier, executable path and bundle path are all exactly those
    // of a listed host; nothing else of the application is consulted.
    static bool contains(const ServiceApplicationInfo& application);
};

} // namespace tovik::automation
