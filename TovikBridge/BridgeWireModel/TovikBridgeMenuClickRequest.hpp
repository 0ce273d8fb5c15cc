#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuItemActionRequest.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::bridge {

// Clicks an application menu item by its path (request case `clickMenuItem`). A record built
// here always states the delivery mode; only a decoded one can lack it or the pin, and the host
// decides what an absent one means. The pin is the client's expectation, checked by the host.
struct TovikBridgeMenuClickRequest {
    std::string appIdentifier;
    // Titles from the menu bar down, separated by ">".
    std::string itemPath;
    std::optional<automation::ApplicationProcessIdentity> expectedIdentity;
    std::optional<DesktopActionOutcome::Delivery::Mode> deliveryMode;

    TovikBridgeMenuClickRequest(std::string appIdentifier_, std::string itemPath_,
                                std::optional<automation::ApplicationProcessIdentity> expectedIdentity_,
                                DesktopActionOutcome::Delivery::Mode deliveryMode_);
    // Carries the request's pin and mode, which it always holds.
    explicit TovikBridgeMenuClickRequest(const automation::MenuItemActionRequest& request);

private:
    TovikBridgeMenuClickRequest() = default;

public:
    static constexpr std::string_view typeName = "TovikBridgeMenuClickRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeMenuClickRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
