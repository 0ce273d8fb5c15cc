#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectedElement.hpp"

namespace tovik::automation {

// The elements of one result in nine groups by kind; `other` holds every kind without a group
// of its own. Membership is the builder's rule and is not re-checked here.
struct DetectedElements {
    std::vector<DetectedElement> buttons;
    std::vector<DetectedElement> textFields;
    std::vector<DetectedElement> links;
    std::vector<DetectedElement> images;
    std::vector<DetectedElement> groups;
    std::vector<DetectedElement> sliders;
    std::vector<DetectedElement> checkboxes;
    std::vector<DetectedElement> menus;
    std::vector<DetectedElement> other;

    // The groups concatenated in declaration order: the order every consumer walks a result in.
    std::vector<DetectedElement> all() const;
    // The first element of `all()` whose identifier equals `id` (canonically equivalent texts
    // count as equal).
    std::optional<DetectedElement> findById(std::string_view id) const;

    friend bool operator==(const DetectedElements&, const DetectedElements&) = default;

    static constexpr std::string_view typeName = "DetectedElements";
    void encode(platform::json::Encoder& encoder) const;
    static DetectedElements decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
