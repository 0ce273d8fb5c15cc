/*
 * Wraps a list of applications in a named object, so the JSON form is an object with a key rather
 * than a bare array. Equality is not declared for it.
 */
#pragma once

#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"

namespace tovik::automation {

// The payload of an application listing.
struct ServiceApplicationListData {
    std::vector<ServiceApplicationInfo> applications;

    static constexpr std::string_view typeName = "ServiceApplicationListData";
    void encode(platform::json::Encoder& encoder) const;
    static ServiceApplicationListData decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
