#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationLaunchRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"

namespace tovik::automation {

// Quit one application and launch it again; pinned to the observed generation when one is given.
struct ApplicationRelaunchRequest {
    std::string targetIdentifier;
    std::optional<ApplicationProcessIdentity> expectedTargetIdentity;
    ApplicationLaunchRequest launchRequest;
    bool force = false;
    // Seconds.
    double waitSeconds = 0;

    friend bool operator==(const ApplicationRelaunchRequest&, const ApplicationRelaunchRequest&) = default;

    static constexpr std::string_view typeName = "ApplicationRelaunchRequest";
    void encode(platform::json::Encoder& encoder) const;
    static ApplicationRelaunchRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
