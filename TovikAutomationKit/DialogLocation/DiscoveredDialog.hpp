#pragma once

#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/DialogLocation/DialogElements.hpp"

namespace tovik::automation {

// One dialog a discovery scan found, with its owner and how the owner came to be scanned.
class DiscoveredDialog {
public:
    // The display title is the dialog's title, or "Untitled Dialog" when that is empty.
    DiscoveredDialog(ServiceApplicationInfo owner, DialogElements elements, std::string source);

    const ServiceApplicationInfo& owner() const { return owner_; }
    const DialogElements& elements() const { return elements_; }
    // "focused_owner" or "system_alert_host".
    const std::string& source() const { return source_; }
    const std::string& displayTitle() const { return displayTitle_; }

    friend bool operator==(const DiscoveredDialog&, const DiscoveredDialog&) = default;

    static constexpr std::string_view typeName = "DiscoveredDialog";
    void encode(platform::json::Encoder& encoder) const;
    // Takes the display title as written.
    static DiscoveredDialog decode(const platform::json::Decoder& decoder);

private:
    DiscoveredDialog(ServiceApplicationInfo owner, DialogElements elements, std::string source,
                     std::string displayTitle);

    ServiceApplicationInfo owner_;
    DialogElements elements_;
    std::string source_;
    std::string displayTitle_;
};

} // namespace tovik::automation
