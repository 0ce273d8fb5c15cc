/*
 * Describes a quit as a plain value that can be compared and sent as JSON.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"

namespace tovik::automation {

// Quit one application; pinned to the observed generation when one is given.
struct ApplicationQuitRequest {
    std::string identifier;
    bool force = false;
    // Empty means that the identifier alone selects the target. When set, both the process id and
    // the start identity count, so {812, 5000} does not match {812, 6000}.
    std::optional<ApplicationProcessIdentity> expectedIdentity;

    friend bool operator==(const ApplicationQuitRequest&, const ApplicationQuitRequest&) = default;

    static constexpr std::string_view typeName = "ApplicationQuitRequest";
    void encode(platform::json::Encoder& encoder) const;
    static ApplicationQuitRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
