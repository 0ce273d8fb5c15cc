#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationQuitRequest.hpp"

namespace tovik::bridge {

// Quits one application (request case `quitApplication`). The pin is the client's
// expectation; the host refuses a quit without one.
struct TovikBridgeQuitAppRequest {
    std::string identifier;
    bool force = false;
    std::optional<automation::ApplicationProcessIdentity> expectedIdentity;

    TovikBridgeQuitAppRequest(std::string identifier_, bool force_,
                              std::optional<automation::ApplicationProcessIdentity> expectedIdentity_);
    // Keeps the request's pin, present or absent.
    explicit TovikBridgeQuitAppRequest(const automation::ApplicationQuitRequest& request);

    static constexpr std::string_view typeName = "TovikBridgeQuitAppRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeQuitAppRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
