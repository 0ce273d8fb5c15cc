#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"

namespace tovik::automation {

// Activate one application; pinned to the observed generation when one is given.
struct ApplicationActivationRequest {
    std::string identifier;
    std::optional<ApplicationProcessIdentity> expectedIdentity;

    explicit ApplicationActivationRequest(
        std::string identifier_, std::optional<ApplicationProcessIdentity> expectedIdentity_ = std::nullopt)
        : identifier(std::move(identifier_)), expectedIdentity(expectedIdentity_) {}
    // Pinned to a discovered application: "PID:<pid>" and its generation. Throws
    // `TovikError.serviceUnavailable` when discovery gave no start identity.
    explicit ApplicationActivationRequest(const ServiceApplicationInfo& application);

    friend bool operator==(const ApplicationActivationRequest&,
                           const ApplicationActivationRequest&) = default;

    static constexpr std::string_view typeName = "ApplicationActivationRequest";
    void encode(platform::json::Encoder& encoder) const;
    static ApplicationActivationRequest decode(const platform::json::Decoder& decoder);
};

// "PID:" and the process id in plain decimal: how a request names one pinned process.
std::string pinnedApplicationIdentifier(std::int32_t processIdentifier);
// The generation discovery reported for an application, for the exact `action` ("activation",
// "hide"); throws `TovikError.serviceUnavailable` when discovery gave no start identity.
ApplicationProcessIdentity discoveredProcessIdentity(const ServiceApplicationInfo& application,
                                                     std::string_view action);

} // namespace tovik::automation
