#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationHideRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"

namespace tovik::bridge {

// Names one application, optionally pinned to one process generation (request cases
// `findApplication`, `isApplicationRunning`, `launchApplication`, `activateApplication`,
// `hideApplication`, `unhideApplication`, `hideOtherApplications`). The pin is the client's
// expectation; the host decides what an absent one means and checks a present one.
struct TovikBridgeAppIdentifierRequest {
    std::string identifier;
    std::optional<automation::ApplicationProcessIdentity> expectedIdentity;

    TovikBridgeAppIdentifierRequest(std::string identifier_,
                                    std::optional<automation::ApplicationProcessIdentity> expectedIdentity_);
    // Always pinned: a hide request always holds its pin.
    explicit TovikBridgeAppIdentifierRequest(const automation::ApplicationHideRequest& request);

    static constexpr std::string_view typeName = "TovikBridgeAppIdentifierRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeAppIdentifierRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
