#pragma once

#include <string>

#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"

namespace tovik::automation {

// How the capture services find the application whose window they capture. Both requirements
// are entered in the caller's context and answer there; an implementation may do its work in
// another domain meanwhile.
class ApplicationResolving {
public:
    virtual ~ApplicationResolving() = default;

    // The one live application the free-form identifier names.
    virtual ServiceApplicationInfo findApplication(const std::string& identifier) = 0;
    virtual ServiceApplicationInfo frontmostApplication() = 0;
};

} // namespace tovik::automation
