#pragma once

#include <optional>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationActivationPolicy.hpp"

namespace tovik::automation {

// What one running application says about itself.
struct DetachedApplicationMetadata {
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> name;
    std::optional<std::string> bundlePath;
    bool isHidden = false;
    ServiceApplicationActivationPolicy activationPolicy = ServiceApplicationActivationPolicy::unknown;
    bool isFinishedLaunching = false;
    // The file-system path of its executable, for the lookups that match a selector against it.
    std::optional<std::string> executablePath;

    friend bool operator==(const DetachedApplicationMetadata&, const DetachedApplicationMetadata&) = default;
};

} // namespace tovik::automation
