#pragma once

#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/AXTraversalBudget.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DetectionMode.hpp"

namespace tovik::automation {

// How an observation detects elements.
struct DesktopDetectionOptions {
    DetectionMode mode = DetectionMode::accessibility;
    // Detection may focus web content to expose its accessibility tree.
    bool allowWebFocusFallback = false;
    bool includeMenuBarElements = false;
    // Recognise text over the whole image, and let it stand in for the elements when found.
    bool preferOCR = false;
    // Read from the process environment at decode time when the JSON carries none.
    AXTraversalBudget traversalBudget;
    // The traversal must provably not come from a cache.
    bool requiresFreshAccessibilityTree = false;

    friend bool operator==(const DesktopDetectionOptions&, const DesktopDetectionOptions&) = default;

    static constexpr std::string_view typeName = "DesktopDetectionOptions";
    void encode(platform::json::Encoder& encoder) const;
    static DesktopDetectionOptions decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
