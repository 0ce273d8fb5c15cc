#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuItemByNameActionRequest.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::bridge {

// Clicks an application menu item by its title (request case `clickMenuItemByName`). A record
// built here always states the delivery mode; only a decoded one can lack it or the pin. The pin
// is the client's expectation, checked by the host.
struct TovikBridgeMenuClickByNameRequest {
    std::string appIdentifier;
    std::string itemName;
    std::optional<automation::ApplicationProcessIdentity> expectedIdentity;
    std::optional<DesktopActionOutcome::Delivery::Mode> deliveryMode;

    TovikBridgeMenuClickByNameRequest(std::string appIdentifier_, std::string itemName_,
                                      std::optional<automation::ApplicationProcessIdentity> expectedIdentity_,
                                      DesktopActionOutcome::Delivery::Mode deliveryMode_);
    // Carries the request's pin and mode, which it always holds.
    explicit TovikBridgeMenuClickByNameRequest(const automation::MenuItemByNameActionRequest& request);

private:
    TovikBridgeMenuClickByNameRequest() = default;

public:
    static constexpr std::string_view typeName = "TovikBridgeMenuClickByNameRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeMenuClickByNameRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
