#pragma once

#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"

namespace tovik::automation {

// Hide one application, always pinned: the identifier is the pinned form of the identity's
// process id, character for character.
class ApplicationHideRequest {
public:
    // Throws `TovikError.invalidInput` when the identifier is not "PID:<pid>" of the identity.
    ApplicationHideRequest(std::string identifier, ApplicationProcessIdentity expectedIdentity);
    // Throws `TovikError.serviceUnavailable` when discovery gave no start identity.
    explicit ApplicationHideRequest(const ServiceApplicationInfo& application);

    const std::string& identifier() const { return identifier_; }
    const ApplicationProcessIdentity& expectedIdentity() const { return expectedIdentity_; }

    friend bool operator==(const ApplicationHideRequest&, const ApplicationHideRequest&) = default;

    // A contradicting identifier fails decoding as corrupted data on "identifier".
    static constexpr std::string_view typeName = "ApplicationHideRequest";
    void encode(platform::json::Encoder& encoder) const;
    static ApplicationHideRequest decode(const platform::json::Decoder& decoder);

private:
    std::string identifier_;
    ApplicationProcessIdentity expectedIdentity_;
};

} // namespace tovik::automation
