#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SelectorResolutionProof.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationActivationPolicy.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"

namespace tovik::automation {

// The observation pipeline's record of one running application, pinned to its process.
struct ApplicationIdentity {
    std::int32_t processIdentifier = 0;
    std::optional<std::uint64_t> processStartIdentity;
    std::optional<std::string> bundleIdentifier;
    std::string name;
    std::optional<std::string> bundlePath;
    std::optional<std::string> executablePath;
    std::optional<ServiceApplicationActivationPolicy> activationPolicy;
    std::optional<std::vector<SelectorResolutionProof>> selectorResolutionProofs;

    // The fields of the same names, value for value; activity, hidden state, windows, launch
    // state and metadata warnings are not carried.
    static ApplicationIdentity from(const ServiceApplicationInfo& info);

    friend bool operator==(const ApplicationIdentity&, const ApplicationIdentity&) = default;

    static constexpr std::string_view typeName = "ApplicationIdentity";
    void encode(platform::json::Encoder& encoder) const;
    static ApplicationIdentity decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
