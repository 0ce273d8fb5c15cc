#pragma once

#include <cstdint>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerReceipt.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerTerminalReason.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::automation {

// How a hold ended.
struct ExactWindowHeldPointerTermination {
    ExactWindowHeldPointerReceipt receipt;
    // The first reason given for ending the hold.
    ExactWindowHeldPointerTerminalReason reason = ExactWindowHeldPointerTerminalReason::released;
    // The outcome of the cleanup mouse-up.
    tovik::DesktopActionOutcome cleanupOutcome;
    // Every event posted over the hold's life; 0 when nothing was posted.
    std::int64_t lifecycleDispatchedUnitCount = 0;

    friend bool operator==(const ExactWindowHeldPointerTermination&,
                           const ExactWindowHeldPointerTermination&) = default;

    static constexpr std::string_view typeName = "ExactWindowHeldPointerTermination";
    void encode(platform::json::Encoder& encoder) const;
    static ExactWindowHeldPointerTermination decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
