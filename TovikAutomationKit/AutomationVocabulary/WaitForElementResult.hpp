#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectedElement.hpp"

namespace tovik::automation {

// The result of waiting for an element to appear.
struct WaitForElementResult {
    bool found = false;
    std::optional<DetectedElement> element;
    // Seconds spent waiting.
    double waitTime = 0;
    // Notes gathered while waiting; always written, empty when there are none.
    std::vector<std::string> warnings;

    WaitForElementResult(bool found_, std::optional<DetectedElement> element_, double waitTime_,
                         std::vector<std::string> warnings_ = {})
        : found(found_), element(std::move(element_)), waitTime(waitTime_), warnings(std::move(warnings_)) {}

    friend bool operator==(const WaitForElementResult&, const WaitForElementResult&) = default;

    static constexpr std::string_view typeName = "WaitForElementResult";
    void encode(platform::json::Encoder& encoder) const;
    static WaitForElementResult decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
