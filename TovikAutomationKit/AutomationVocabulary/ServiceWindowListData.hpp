/*
 * Pairs a list of windows with the application they were listed for, both held by value.
 */
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"

namespace tovik::automation {

// The payload of one application's window listing.
struct ServiceWindowListData {
    std::vector<ServiceWindowInfo> windows;
    // Absent when the listing names no application; the windows themselves carry no full
    // application description, so nothing here fills the gap.
    std::optional<ServiceApplicationInfo> targetApplication;

    static constexpr std::string_view typeName = "ServiceWindowListData";
    void encode(platform::json::Encoder& encoder) const;
    static ServiceWindowListData decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
