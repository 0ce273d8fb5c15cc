#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/DialogLocation/DiscoveredDialog.hpp"

namespace tovik::automation {

// Everything one discovery scan found.
struct DialogDiscoveryInventory {
    // In the order the scan found them.
    std::vector<DiscoveredDialog> dialogs;
    // True exactly when the scan recorded no issue.
    bool isComplete = false;
    // Why the scan is incomplete, in the order recorded.
    std::vector<std::string> issues;

    friend bool operator==(const DialogDiscoveryInventory&, const DialogDiscoveryInventory&) = default;

    static constexpr std::string_view typeName = "DialogDiscoveryInventory";
    void encode(platform::json::Encoder& encoder) const;
    static DialogDiscoveryInventory decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
