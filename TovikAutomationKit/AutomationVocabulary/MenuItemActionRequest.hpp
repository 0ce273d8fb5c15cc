#pragma once

#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::automation {

// A menu-item click pinned to one process generation ("PID:" and its process id). The item
// text is kept as given; the delivery mode is what the click's outcome reports.
class MenuItemActionRequest {
public:
    using DeliveryMode = DesktopActionOutcome::Delivery::Mode;

    // Throws `TovikError.invalidInput` when the identifier is not the pinned text.
    MenuItemActionRequest(std::string appIdentifier, std::string itemPath,
                          ApplicationProcessIdentity expectedIdentity, DeliveryMode deliveryMode);

    const std::string& appIdentifier() const { return appIdentifier_; }
    // the item's path: the top-level title, then each nested title, separated by ">"
    const std::string& itemPath() const { return itemPath_; }
    const ApplicationProcessIdentity& expectedIdentity() const { return expectedIdentity_; }
    DeliveryMode deliveryMode() const { return deliveryMode_; }

    friend bool operator==(const MenuItemActionRequest&, const MenuItemActionRequest&) = default;

    static constexpr std::string_view typeName = "MenuItemActionRequest";
    void encode(platform::json::Encoder& encoder) const;
    // A missing or null mode is background.
    static MenuItemActionRequest decode(const platform::json::Decoder& decoder);

private:
    std::string appIdentifier_;
    std::string itemPath_;
    ApplicationProcessIdentity expectedIdentity_;
    DeliveryMode deliveryMode_;
};

} // namespace tovik::automation
