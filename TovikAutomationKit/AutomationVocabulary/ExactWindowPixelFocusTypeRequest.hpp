#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikFoundation/SharedVocabulary/TypeAction.hpp"
#include "TovikFoundation/SharedVocabulary/TypingCadence.hpp"

namespace tovik::automation {

// Typing into one exact window after focusing whatever lies under a point of it. Every key is
// required on read, the snapshot id included.
struct ExactWindowPixelFocusTypeRequest {
    // Screen coordinates, the space of `windowBounds`.
    platform::Point point;
    std::vector<TypeAction> actions;
    TypingCadence cadence;
    std::string snapshotID;
    WindowMutationIdentity windowIdentity;
    // As captured in the snapshot.
    platform::Rect windowBounds;

    static constexpr std::string_view typeName = "ExactWindowPixelFocusTypeRequest";
    void encode(platform::json::Encoder& encoder) const;
    static ExactWindowPixelFocusTypeRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
