#include "TovikAutomationKit/AutomationVocabulary/WindowObservationCapability.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

WindowObservationCapability::Mode WindowObservationCapability::mode() const {
    return visit(platform::Overloaded{
        [](const Unknown&) { return Mode::unknown; },
        [](const CombinedEligible&) { return Mode::combinedEligible; },
        [](const PixelsOnly&) { return Mode::pixelsOnly; },
    });
}

std::optional<WindowObservationCapability::Reason> WindowObservationCapability::reason() const {
    return visit(platform::Overloaded{
        [](const Unknown& value) -> std::optional<Reason> {
            switch (value.reason) {
            case UnknownReason::accessibilityEnumerationIncomplete:
                return Reason::accessibilityEnumerationIncomplete;
            case UnknownReason::rasterCaptureUnverified:
                return Reason::rasterCaptureUnverified;
            }
            return std::nullopt;
        },
        [](const CombinedEligible&) -> std::optional<Reason> { return std::nullopt; },
        [](const PixelsOnly& value) -> std::optional<Reason> {
            switch (value.reason) {
            case PixelsOnlyReason::noMatchingAccessibilityWindow:
                return Reason::noMatchingAccessibilityWindow;
            }
            return std::nullopt;
        },
    });
}

void WindowObservationCapability::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("mode", mode());
    object.encodeIfPresent("reason", reason());
}

WindowObservationCapability WindowObservationCapability::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    switch (object.decode<Mode>("mode")) {
    case Mode::combinedEligible:
        // Even a null reason would be a second, contradictory statement.
        if (object.contains("reason")) object.corrupted("reason", "combined_eligible must not include a reason");
        return combinedEligible();
    case Mode::pixelsOnly:
        return pixelsOnly(object.decode<PixelsOnlyReason>("reason"));
    case Mode::unknown:
        return unknown(object.decode<UnknownReason>("reason"));
    }
    object.corrupted("mode", "unlisted mode");
}

} // namespace tovik::automation
