/*
 * Declares a request that names a process by number and may also pin its identity.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"

namespace tovik::bridge {

// Reads the focused element of one process (request case `getFocusedElement`).
struct TovikBridgeFocusedElementRequest {
    std::int32_t targetProcessIdentifier = 0;
    // The system can reuse a process identifier after a process exits, so the number alone does
    // not prove that it is still the same process.
    std::optional<automation::ApplicationProcessIdentity> expectedProcessIdentity;

    static constexpr std::string_view typeName = "TovikBridgeFocusedElementRequest";
    void encode(platform::json::Encoder& encoder) const;
    static TovikBridgeFocusedElementRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
